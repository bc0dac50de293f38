// The floating-point TIFF writer. File layout, all numbers in the host's
// byte order:
//   0            "II" or "MM", 42, offset of the directory (8 + 4*W*H)
//   8            the pixels as float32, row 0 first, x fastest
//   8 + 4*W*H    the directory: entry count, 12-byte entries, next offset 0
//   4*W*H + 182  a description longer than 4 bytes with its NUL
// Every offset depends only on W, H and the entry count, so the file is
// written in one forward pass.
#include "float_tiff.h"

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "output_file.h"

char range_description[kRangeDescriptionSize];

namespace {

// ---------------------------------------------------------------------------
// Directory bytes
// ---------------------------------------------------------------------------

enum : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kFloat = 11 };

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kEntryBytes = 12;

void PutU16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void PutF32(std::string& out, float v) { out.append(reinterpret_cast<const char*>(&v), 4); }

void PutEntryHead(std::string& out, uint16_t tag, uint16_t type, uint32_t count) {
  PutU16(out, tag);
  PutU16(out, type);
  PutU32(out, count);
}

void PutLongEntry(std::string& out, uint16_t tag, uint32_t value) {
  PutEntryHead(out, tag, kLong, 1);
  PutU32(out, value);
}

// A SHORT takes the first two bytes of the value field.
void PutShortEntry(std::string& out, uint16_t tag, uint16_t value) {
  PutEntryHead(out, tag, kShort, 1);
  PutU16(out, value);
  PutU16(out, 0);
}

void PutFloatEntry(std::string& out, uint16_t tag, float value) {
  PutEntryHead(out, tag, kFloat, 1);
  PutF32(out, value);
}

// "II" when the host stores 42 low byte first, else "MM".
std::string ByteOrderMark() {
  const uint16_t probe = 42;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 42 ? "II" : "MM";
}

// ---------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------

// The float32 nearest to v, overflowing to an infinity as the IEEE
// conversion does (a double beyond the float range has no defined C++
// conversion). Values from FLT_MAX up to the midpoint between FLT_MAX and
// 2^128 (exclusive) round down to FLT_MAX; the midpoint itself ties to the
// even neighbour, the infinity.
float ToFloat32(double v) {
  constexpr double kOverflow = 0x1.ffffffp127;  // 2^128 - 2^103
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (v >= kOverflow) return kInfinity;
  if (v <= -kOverflow) return -kInfinity;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// The output stream and whether any write to it fell short; after a short
// write nothing more is tried.
struct Sink {
  std::FILE* f;
  bool failed = false;
  void Write(const void* data, size_t bytes) {
    if (!failed && bytes != 0 && std::fwrite(data, 1, bytes, f) != bytes) failed = true;
  }
};

// Writes every pixel as float32 in file order while finding the extremes:
// a value below min replaces min, otherwise one above max replaces max, so
// a NaN never changes them (and a NaN first value leaves both NaN).
void WritePixels(Sink& sink, int width, int height, const double* const* rows, double* min,
                 double* max) {
  constexpr size_t kChunk = 16384;
  std::vector<float> chunk(kChunk);
  size_t used = 0;
  double lo = rows[0][0];
  double hi = lo;
  for (int y = 0; y < height; ++y) {
    const double* row = rows[y];
    for (int x = 0; x < width; ++x) {
      const double v = row[x];
      if (v < lo) {
        lo = v;
      } else if (v > hi) {
        hi = v;
      }
      chunk[used++] = ToFloat32(v);
      if (used == kChunk) {
        sink.Write(chunk.data(), used * sizeof(float));
        used = 0;
      }
    }
  }
  sink.Write(chunk.data(), used * sizeof(float));
  *min = lo;
  *max = hi;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

int WriteFloatTiff(const char* name, int width, int height, const double* const* rows,
                   const char* description) {
  static_assert(sizeof(float) == 4, "samples are 4-byte floats");

  // Every offset of the file is a 32-bit number; the last one is the
  // description's, 4*W*H + 182.
  const uint64_t pixel_bytes = static_cast<uint64_t>(width < 0 ? 0 : width) *
                               static_cast<uint64_t>(height < 0 ? 0 : height) * 4u;
  const size_t text_length = description != nullptr && description != range_description
                                 ? std::strlen(description)
                                 : 0;
  if (width < 1 || height < 1 || pixel_bytes + 182u > UINT32_MAX || text_length >= UINT32_MAX) {
    std::fprintf(stderr, "%s : image of %d x %d not stored.\n", name, width, height);
    return 1;
  }
  const uint32_t strip_bytes = static_cast<uint32_t>(pixel_bytes);

  // A file takes its name only once it is whole (output_file.h).
  const bool to_stdout = std::strcmp(name, "-") == 0;
  OutputFile file;
  std::FILE* stream = stdout;
  if (!to_stdout) {
    stream = file.Open(name) == 0 ? file.Stream() : nullptr;
    if (stream == nullptr) {
      std::fprintf(stderr, "%s : file not stored.\n", name);
      return 1;
    }
  }
  Sink sink{stream};

  std::string head = ByteOrderMark();
  PutU16(head, 42);
  PutU32(head, kHeaderBytes + strip_bytes);
  sink.Write(head.data(), head.size());

  double min = 0.0, max = 0.0;
  WritePixels(sink, width, height, rows, &min, &max);

  if (description == range_description) {
    std::snprintf(range_description, sizeof range_description, "%lf\t%lf", min, max);
  }
  const uint32_t L =
      description != nullptr ? static_cast<uint32_t>(std::strlen(description)) + 1 : 0;
  const uint16_t entries = description != nullptr ? 14 : 13;
  const uint32_t text_offset = kHeaderBytes + strip_bytes + 2 + entries * kEntryBytes + 4;

  std::string ifd;
  ifd.reserve(2 + 14 * kEntryBytes + 4);
  PutU16(ifd, entries);
  PutLongEntry(ifd, 256, static_cast<uint32_t>(width));   // ImageWidth
  PutLongEntry(ifd, 257, static_cast<uint32_t>(height));  // ImageLength
  PutShortEntry(ifd, 258, 32);                            // BitsPerSample
  PutShortEntry(ifd, 259, 1);                             // Compression: none
  PutShortEntry(ifd, 262, 1);                             // Photometric: min-is-black
  if (description != nullptr) {                           // ImageDescription
    PutEntryHead(ifd, 270, kAscii, L);
    if (L <= 4) {
      ifd.append(description, L);  // the text and its NUL in place
      ifd.append(4 - L, '\0');
    } else {
      PutU32(ifd, text_offset);
    }
  }
  PutLongEntry(ifd, 273, kHeaderBytes);                    // StripOffsets
  PutShortEntry(ifd, 277, 1);                              // SamplesPerPixel
  PutLongEntry(ifd, 278, static_cast<uint32_t>(height));   // RowsPerStrip
  PutLongEntry(ifd, 279, strip_bytes);                     // StripByteCounts
  PutShortEntry(ifd, 284, 1);                              // PlanarConfiguration: contiguous
  PutShortEntry(ifd, 339, 3);                              // SampleFormat: IEEE float
  PutFloatEntry(ifd, 340, ToFloat32(min));                 // SMinSampleValue
  PutFloatEntry(ifd, 341, ToFloat32(max));                 // SMaxSampleValue
  PutU32(ifd, 0);                                          // no next directory
  if (description != nullptr && L > 4) ifd.append(description, L);
  sink.Write(ifd.data(), ifd.size());

  // A full disk shows up at the latest when the buffered bytes are handed
  // over: a file that could not be written whole never takes the name.
  bool failed = sink.failed;
  if (to_stdout) {
    failed = std::fflush(stdout) != 0 || failed;
  } else if (failed) {
    file.Discard();
  } else {
    failed = file.Commit() != 0;
  }
  if (failed) {
    std::fprintf(stderr, "%s : file not stored.\n", name);
    return 1;
  }
  return 0;
}
