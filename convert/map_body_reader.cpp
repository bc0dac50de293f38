#include "map_body_reader.h"

#include <bit>
#include <cstdint>
#include <cstdio>

#include "file_handle.h"

static_assert(std::endian::native == std::endian::little,
              "map headers and values are read as raw little-endian bytes");

int ReadPhaseMapBody(const char* name, int nx, int ny, double* values, size_t capacity) {
  FilePtr f(std::fopen(name, "rb"));
  if (!f) {
    std::printf("can not open %s for input\n", name);
    return -10;
  }
  // Positioned at the header, so that a map that cannot be positioned (a
  // pipe) fails before anything is read from it; the values follow the
  // header.
  if (std::fseek(f.get(), 0, SEEK_SET) != 0) {
    f.reset();
    std::fprintf(stderr, " Error seeking %s.\n", name);
    std::fprintf(stderr, "File name = %s\n", name);
    return 5;
  }
  int16_t size[2] = {0, 0};
  const bool whole_header = std::fread(size, sizeof size, 1, f.get()) == 1;
  if (whole_header && (size[0] != nx || size[1] != ny)) {
    f.reset();
    std::fprintf(stderr, "size of %s (%d x %d) differs from q0001.img.pm (%d x %d)\n", name,
                 static_cast<int>(size[0]), static_cast<int>(size[1]), nx, ny);
    return kMapBodyOtherSize;
  }
  // All values with one read request (none for an empty buffer).
  const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny);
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
