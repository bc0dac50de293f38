// The floor of a layerweave run, as a process of its own started like the
// programs: the same file work and nothing else. In a scan folder of maps
// q0001.img.pm ... (rows of `width` doubles after the 4-byte header), read
// output.log (which images are projections: those strictly between two
// references), then for every map from 1 to the last logged image open it,
// read row `layer` with one pread and close it; append the row of every
// projection to "floor.sin", one unbuffered write per row. With `log`, the
// row written is the C library's natural logarithm of every value, as
// layerweave takes one per value.
//
//   layerweave_floor layer width [log]
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "log") == 0)) {
    std::fprintf(stderr, "usage: layerweave_floor layer width [log]\n");
    return 2;
  }
  const int layer = std::atoi(argv[1]);
  const int width = std::atoi(argv[2]);
  const bool take_log = argc == 4;
  if (layer < 0 || width < 1) return 2;

  // Image numbers and flags of the log; projections lie between references.
  std::FILE* log = std::fopen("output.log", "r");
  if (log == nullptr) return 1;
  std::vector<int> refs;
  int last = 0;
  char line[100];
  while (std::fgets(line, sizeof line, log) != nullptr) {
    int n = 0, flag = 0;
    float t = 0.0f, aux = 0.0f;
    if (std::sscanf(line, "%d %f %f %d", &n, &t, &aux, &flag) != 4) break;
    if (flag == 0) refs.push_back(n);
    last = n;
  }
  std::fclose(log);
  std::vector<char> projection(static_cast<size_t>(last) + 1, 0);
  for (size_t i = 0; i + 1 < refs.size(); ++i)
    for (int j = refs[i] + 1; j < refs[i + 1]; ++j) projection[static_cast<size_t>(j)] = 1;

  const int out = open("floor.sin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return 1;
  std::vector<double> row(static_cast<size_t>(width));
  const size_t bytes = row.size() * sizeof(double);
  const off_t offset = 4 + static_cast<off_t>(bytes) * layer;
  char name[32];
  for (int n = 1; n <= last; ++n) {
    std::snprintf(name, sizeof name, "q%04d.img.pm", n);
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    const bool read = pread(fd, row.data(), bytes, offset) == static_cast<ssize_t>(bytes);
    close(fd);
    if (!read) return 1;
    if (!projection[static_cast<size_t>(n)]) continue;
    if (take_log) {
      for (double& v : row) v = std::log(v);
    }
    if (write(out, row.data(), bytes) != static_cast<ssize_t>(bytes)) return 1;
  }
  return close(out) == 0 ? 0 : 1;
}
