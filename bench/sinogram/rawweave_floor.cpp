// The floor of a rawweave run: the same file work and nothing else. In a
// scan folder, for the dark image and every raw image up to `total` (the
// last logged image number + 2), open the file, read its header, skip the
// comment and the rows before `layer`, read that row and close the file;
// then write width * nshot doubles to "floor.sin" in one request.
//
//   rawweave_floor layer
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

unsigned U16(const unsigned char* b) { return b[0] | (b[1] << 8); }

// Row `layer` of `name` into `row`; its width, or -1.
int ReadRow(const char* name, int layer, std::vector<uint16_t>& row) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return -1;
  unsigned char header[64];
  int width = -1;
  if (std::fread(header, 1, 64, f) == 64) {
    const int w = static_cast<int16_t>(U16(header + 4));
    const long skip = static_cast<long>(U16(header + 2)) + 2L * w * layer;
    row.resize(static_cast<size_t>(w));
    if (w >= 0 && std::fseek(f, skip, SEEK_CUR) == 0 &&
        std::fread(row.data(), 2, static_cast<size_t>(w), f) == static_cast<size_t>(w))
      width = w;
  }
  std::fclose(f);
  return width;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rawweave_floor layer\n");
    return 2;
  }
  const int layer = std::atoi(argv[1]);
  std::FILE* log = std::fopen("output.log", "r");
  if (log == nullptr) return 1;
  int last = 0, nshot = 0;
  char line[100];
  while (std::fgets(line, sizeof line, log) != nullptr) {
    int n = 0, flag = 0;
    float t = 0.0f, aux = 0.0f;
    if (std::sscanf(line, "%d %f %f %d", &n, &t, &aux, &flag) != 4) break;
    last = n;
    nshot += flag != 0;
  }
  std::fclose(log);
  const int total = last + 2;

  std::vector<uint16_t> row;
  const int width = ReadRow("dark.img", layer, row);
  if (width < 0) return 1;
  double sum = 0.0;
  for (int n = 1; n <= total; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, total < 1000 ? "q%03d.img" : "q%04d.img", n);
    if (ReadRow(name, layer, row) != width) return 1;
    sum += row[0];
  }
  std::vector<double> block(static_cast<size_t>(width) * static_cast<size_t>(nshot), sum);
  std::FILE* out = std::fopen("floor.sin", "wb");
  if (out == nullptr) return 1;
  const bool ok = std::fwrite(block.data(), sizeof(double), block.size(), out) == block.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
