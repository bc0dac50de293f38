#include "map_row_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>

// The header and the values are read as raw little-endian bytes.
static_assert(std::endian::native == std::endian::little,
              "map headers and values are read as raw little-endian bytes");

namespace {

// An open file descriptor that closes itself.
struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  const int fd;
};

}  // namespace

long long ReadPhaseMapRow(const std::string& name, int layer, int nx, int ny, double* row) {
  const Descriptor map(open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (map.fd < 0) {
    std::printf("can not open %s for input\n", name.c_str());
    return -10;
  }
  const long long failed = static_cast<long long>(layer) + 1;

  // The header: a map of another size would hold another row at the
  // offset of row `layer`, or the rows of another map shape.
  int16_t size[2] = {0, 0};
  ssize_t h = 0;
  do {
    h = pread(map.fd, size, sizeof size, 0);
  } while (h < 0 && errno == EINTR);
  if (h < 0 && errno == ESPIPE) {  // a pipe or a socket
    std::fprintf(stderr, " Error seeking %s.\n", name.c_str());
    std::fprintf(stderr, "File name = %s\n", name.c_str());
    return failed;
  }
  if (h == static_cast<ssize_t>(sizeof size) && (size[0] != nx || size[1] != ny)) {
    std::fprintf(stderr, "size of %s (%d x %d) differs from q0001.img.pm (%d x %d)\n", name.c_str(),
                 static_cast<int>(size[0]), static_cast<int>(size[1]), nx, ny);
    return kMapRowOtherSize;
  }

  // Every map has ny rows: a layer past them is a short read, whatever
  // bytes follow the last row.
  if (layer >= ny) {
    std::fprintf(stderr, " Error reading %s at %d (%d)\n", name.c_str(), layer, 0);
    std::fprintf(stderr, "File name = %s\n", name.c_str());
    return failed;
  }

  // At most 4 + 8 * 32767 * INT_MAX: well inside a 64-bit offset.
  const off_t offset = 4 + static_cast<off_t>(8) * nx * layer;
  const size_t want = static_cast<size_t>(nx) * sizeof(double);
  char* const dest = reinterpret_cast<char*>(row);
  size_t got = 0;
  while (got < want) {
    const ssize_t r = pread(map.fd, dest + got, want - got, offset + static_cast<off_t>(got));
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of the file, or a read error
    }
  }
  if (got < want) {
    std::fprintf(stderr, " Error reading %s at %d (%d)\n", name.c_str(), layer,
                 static_cast<int>(got / sizeof(double)));
    std::fprintf(stderr, "File name = %s\n", name.c_str());
    return failed;
  }
  return 0;
}
