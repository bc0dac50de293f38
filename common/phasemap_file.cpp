// Phase-map files: the general reader and writer (module-wide Nx, Ny) and
// the makers' writer SavePhaseMap.
#include "phasemap_file.h"
#include "file_handle.h"
#include "output_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <bit>
#include <cstdio>
#include <memory>

// Values are moved between file and memory as raw bytes, so the host must
// store doubles the way the file does.
static_assert(std::endian::native == std::endian::little,
              "phase-map values are read and written as raw little-endian doubles");
static_assert(sizeof(double) == 8, "phase-map values are 8-byte doubles");

int16_t Nx = 0;
int16_t Ny = 0;

// ---------------------------------------------------------------------------
// Internals
// ---------------------------------------------------------------------------
namespace {

using File = FilePtr;

// Reads up to two int16 sizes; returns how many whole ones arrived.
size_t ReadSizes(std::FILE* f, int16_t* nx, int16_t* ny) {
  unsigned char b[4];
  const size_t got = std::fread(b, 2, 2, f);
  if (got == 2) {
    *nx = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    *ny = static_cast<int16_t>(static_cast<uint16_t>(b[2] | (b[3] << 8)));
  }
  return got;
}

// Opening steps of both readers: open `path`, read the two sizes into *nx,
// *ny and refuse negative ones. On 0 the file `f` stands at the first value;
// on failure it is closed and the message printed. The two readers name a
// short header differently (`whole_map`: ReadPhaseMap's text).
int OpenMapHeader(const char* path, bool whole_map, File& f, int16_t* nx, int16_t* ny) {
  f.reset(std::fopen(path, "rb"));
  if (!f) {
    std::printf("can not open %s for input\n", path);
    return kPmOpenFailed;
  }
  const size_t got = ReadSizes(f.get(), nx, ny);
  if (got < 2) {
    f.reset();
    std::fprintf(stderr, whole_map ? " Error reading size %s at %d\n" : " Error reading %s at %d\n",
                 path, static_cast<int>(got));
    return kPmShortHeader;
  }
  if (*nx < 0 || *ny < 0) {
    f.reset();
    std::fprintf(stderr, " Bad size %s (%d x %d)\n", path, *nx, *ny);
    return kPmBadSize;
  }
  return 0;
}

// Writes the two int16 sizes with one request; returns how many whole ones
// were written. Every request goes straight to the file, so a short count
// (a full disk) shows up here and not in a close.
size_t WriteSizes(OutputFile& out, int nx, int ny) {
  const unsigned char b[4] = {
      static_cast<unsigned char>(nx & 0xff), static_cast<unsigned char>((nx >> 8) & 0xff),
      static_cast<unsigned char>(ny & 0xff), static_cast<unsigned char>((ny >> 8) & 0xff)};
  return out.Write(b, sizeof b) / 2;
}

// Writes `count` values with one request (none for an empty map); returns
// how many whole ones were written.
size_t WriteValues(OutputFile& out, const double* values, size_t count) {
  return count == 0 ? 0 : out.Write(values, count * sizeof(double)) / sizeof(double);
}

size_t ValueCount(int nx, int ny) {
  return static_cast<size_t>(nx) * static_cast<size_t>(ny);
}

}  // namespace

// ---------------------------------------------------------------------------
// General reader
// ---------------------------------------------------------------------------
int ReadPhaseMapSize(const char* path) {
  File f;
  int16_t nx = 0, ny = 0;
  const int result = OpenMapHeader(path, false, f, &nx, &ny);
  if (result != 0) return result;
  Nx = nx;
  Ny = ny;
  return 0;
}

bool PeekPhaseMapSize(const char* path, int16_t* nx, int16_t* ny) {
  const File f(std::fopen(path, "rb"));
  return f && ReadSizes(f.get(), nx, ny) == 2;
}

int ReadPhaseMap(const char* path, double* values, size_t capacity) {
  File f;
  int16_t nx = 0, ny = 0;
  const int result = OpenMapHeader(path, true, f, &nx, &ny);
  if (result != 0) return result;
  Nx = nx;
  Ny = ny;
  std::printf("read  %s, Nx=%d, Ny=%d\n", path, Nx, Ny);

  const size_t count = ValueCount(Nx, Ny);
  // A map larger than the buffer is refused, without touching the buffer,
  // when the file really holds more values than the buffer; a file that ends
  // within the buffer is reported as short, as with a buffer of full size.
  size_t want = count;
  if (count > capacity) {
    want = capacity;
    const off_t past_buffer = static_cast<off_t>(4 + sizeof(double) * capacity);
    if (fseeko(f.get(), past_buffer, SEEK_SET) == 0) {
      double next;
      if (std::fread(&next, sizeof next, 1, f.get()) == 1) {
        f.reset();
        std::fprintf(stderr, " Map %s (%d x %d) is larger than its buffer of %zu values\n", path,
                     Nx, Ny, capacity);
        return kPmBufferTooSmall;
      }
      if (fseeko(f.get(), 4, SEEK_SET) != 0) want = 0;
    }
  }
  // All values with one read request (none for an empty map).
  const size_t read = want == 0 ? 0 : std::fread(values, sizeof(double), want, f.get());
  f.reset();
  if (read < count) {
    std::fprintf(stderr, " Error reading data %s at (%d)\n", path, static_cast<int>(read));
    return kPmShortData;
  }
  return 0;
}

size_t PhaseMapValuesHeld(const char* path, int nx, int ny) {
  const size_t count = nx < 0 || ny < 0 ? 0 : ValueCount(nx, ny);
  struct stat st;
  if (stat(path, &st) != 0) return 0;  // no file, no values
  if (!S_ISREG(st.st_mode)) return count;
  const long long held = st.st_size > 4 ? (st.st_size - 4) / 8 : 0;
  return static_cast<unsigned long long>(held) < count ? static_cast<size_t>(held) : count;
}

// ---------------------------------------------------------------------------
// General writer
// ---------------------------------------------------------------------------
int WritePhaseMap(const char* path, const double* values) {
  if (Nx < 0 || Ny < 0) {
    std::fprintf(stderr, " Bad size %s (%d x %d)\n", path, Nx, Ny);
    return kPmBadSize;
  }
  // The map takes its name only once it is whole; after a failure the name
  // keeps the file it had.
  OutputFile out;
  if (out.Open(path) != 0) {
    std::printf("can not open %s for output\n", path);
    return kPmOpenFailed;
  }
  const size_t sizes = WriteSizes(out, Nx, Ny);
  if (sizes < 2) {
    out.Discard();
    std::fprintf(stderr, " Error writing size %s at %d\n", path, static_cast<int>(sizes));
    return kPmShortHeader;
  }
  const size_t count = ValueCount(Nx, Ny);
  size_t written = WriteValues(out, values, count);
  // A close or rename that fails lands nothing of it, not even an empty map.
  const bool landed = written == count && out.Commit() == 0;
  if (!landed) {
    if (written == count) written = 0;
    out.Discard();
    std::fprintf(stderr, " Error writing data %s at (%d)\n", path, static_cast<int>(written));
    return kPmShortData;
  }
  std::printf("write %s, Nx=%d, Ny=%d\n", path, Nx, Ny);
  return 0;
}

// ---------------------------------------------------------------------------
// The makers' writer
// ---------------------------------------------------------------------------
int SavePhaseMap(const char* name, int width, int height, const double* values) {
  if (width < 1 || width > 32767 || height < 1 || height > 32767) {
    std::fprintf(stderr, " Bad size %s (%d x %d)\n", name, width, height);
    return -1;
  }
  OutputFile out;
  if (out.Open(name) != 0) {
    std::printf("can not open a file for output\n");
    return -1;
  }
  // A failure names the map in the general writer's words, then gives the
  // makers' own line.
  const size_t count = ValueCount(width, height);
  const size_t sizes = WriteSizes(out, width, height);
  if (sizes < 2) {
    out.Discard();
    std::fprintf(stderr, " Error writing size %s at %d\n", name, static_cast<int>(sizes));
    std::fprintf(stderr, "something wrong (%d) \n", 1);
    return -1;
  }
  size_t written = WriteValues(out, values, count);
  const bool landed = written == count && out.Commit() == 0;
  if (!landed) {
    if (written == count) written = 0;  // nothing of it has landed
    out.Discard();
    std::fprintf(stderr, " Error writing data %s at (%d)\n", name, static_cast<int>(written));
    std::fprintf(stderr, "something wrong (%d) \n", 1);
    return -1;
  }
  return 0;
}
