#include "map_body_reader.h"

#include <bit>
#include <cstdio>

#include "file_handle.h"

static_assert(std::endian::native == std::endian::little,
              "map values are read as raw little-endian doubles");

int ReadPhaseMapBody(const char* name, double* values, size_t capacity, size_t count) {
  FilePtr f(std::fopen(name, "rb"));
  if (!f) {
    std::printf("can not open %s for input\n", name);
    return -10;
  }
  if (std::fseek(f.get(), 4, SEEK_SET) != 0) {
    f.reset();
    std::fprintf(stderr, " Error seeking %s.\n", name);
    std::fprintf(stderr, "File name = %s\n", name);
    return 5;
  }
  // All values with one read request (none for an empty buffer).
  const size_t want = capacity < count ? capacity : count;
  const size_t read = want == 0 ? 0 : std::fread(values, sizeof(double), want, f.get());
  f.reset();
  if (read < count) {
    std::fprintf(stderr, " Error reading %s at (%d)\n", name, static_cast<int>(read));
    std::fprintf(stderr, "File name = %s\n", name);
    return static_cast<int>(read) + 1;
  }
  return 0;
}
