#include "map_row_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

long long ReadPhaseMapRow(const std::string& name, int layer, int nx, double* row) {
  const Descriptor map(open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (map.fd < 0) {
    std::printf("can not open %s for input\n", name.c_str());
    return -10;
  }
  const long long failed = static_cast<long long>(layer) + 1;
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
    } else if (r < 0 && got == 0 && errno == ESPIPE) {  // a pipe or a socket
      std::fprintf(stderr, " Error seeking %s.\n", name.c_str());
      std::fprintf(stderr, "File name = %s\n", name.c_str());
      return failed;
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
