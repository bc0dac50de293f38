// Replays inputs through a fuzz harness the way libFuzzer replays a corpus:
// every file named, and every file in every folder named (a folder that does
// not exist counts as empty). The tests run it over each harness's seeds and
// kept inputs, so every harness keeps building and every kept input keeps
// passing. At least one input must have been replayed, and every file named
// or found must be readable.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// False when the file cannot be read.
bool Replay(const std::filesystem::path& file, int& count) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ++count;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Absolute paths first: the harnesses of readers of fixed names move the
  // process into a folder of their own at the first input.
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) paths.push_back(std::filesystem::absolute(argv[i]));
  int count = 0;
  bool all_read = true;
  for (const std::filesystem::path& path : paths) {
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && entry.path().filename() != "README") all_read &= Replay(entry.path(), count);
      }
    } else if (std::filesystem::exists(path)) {
      all_read &= Replay(path, count);
    }
  }
  std::printf("%d inputs replayed\n", count);
  return count > 0 && all_read ? 0 : 1;
}
