// Fixture makers for the TIFF reader tests: a builder of hand-made TIFF
// bytes, a small LZW and PackBits encoder, and libtiff writing and reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tiff_test {

// TIFF tag numbers and field types used by the fixtures.
enum : uint16_t {
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kByte = 1,
  kWidth = 256,
  kLength = 257,
  kBits = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kDescription = 270,
  kStripOffsets = 273,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kPlanar = 284,
  kPredictor = 317,
};

// Hand-made classic TIFF: header, then the IFD at offset 8, then the
// out-of-line tag values, then the strips, then any trailing bytes. Entries
// are written in the order they are added (the reader does not need them
// sorted).
class TiffBuilder {
 public:
  explicit TiffBuilder(bool big_endian = false) : big_endian_(big_endian) {}

  std::string U16(uint16_t v) const;
  std::string U32(uint32_t v) const;

  // An entry whose value bytes (already in the file's byte order) lie in the
  // value field when they fit in 4 bytes, else out of line.
  void Entry(uint16_t tag, uint16_t type, uint32_t count, const std::string& value);
  // An entry with the value field given as is (e.g. a wrong offset).
  void RawEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field);
  void Short(uint16_t tag, uint16_t v) { Entry(tag, kShort, 1, U16(v)); }
  void Long(uint16_t tag, uint32_t v) { Entry(tag, kLong, 1, U32(v)); }
  void Shorts(uint16_t tag, const std::vector<uint16_t>& v);
  void Longs(uint16_t tag, const std::vector<uint32_t>& v);
  void Ascii(uint16_t tag, const std::string& text_with_nul) {
    Entry(tag, kAscii, static_cast<uint32_t>(text_with_nul.size()), text_with_nul);
  }
  // The strips; StripOffsets and StripByteCounts entries of `type` (SHORT
  // or LONG) are added at this point of the entry order.
  void Strips(const std::vector<std::string>& strips, uint16_t type = kLong);

  // The usual tags of a minimum-is-black one-sample image.
  void Basic(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression = 1);

  std::string Build(uint32_t next_ifd = 0, const std::string& trailing = "") const;
  // Offset at which Build puts the trailing bytes.
  uint32_t TrailingOffset() const;

 private:
  struct Item {
    uint16_t tag, type;
    uint32_t count;
    std::string value;  // in-line or out-of-line value bytes
    bool raw = false;
    uint32_t field = 0;
    int strip_array = 0;  // 1 offsets, 2 byte counts (filled in by Build)
  };
  uint32_t IfdSize() const { return 2 + 12 * static_cast<uint32_t>(items_.size()) + 4; }
  // Offset of the first strip: after the header, the IFD and the
  // out-of-line values (each padded to an even length).
  uint32_t StripsAt() const;
  bool big_endian_;
  std::vector<Item> items_;
  std::vector<std::string> strips_;
};

// LZW as TIFF stores it: 9 to 12 bits, most significant bit first, width
// raised one code early, a clear code first. The end code is written with
// the width in force after the last table entry (as libtiff writes it) when
// `end_code_wide`, else with the width before that entry. With
// `clear_when_full` a clear code is written when the table is about to
// fill (as libtiff does); without, the table fills to 4096 entries.
std::string LzwEncode(const std::string& data, bool end_code_wide = true, bool clear_when_full = true);

// Codes most significant bit first, each of the given width (for hand-made
// LZW streams): {code, width} pairs.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes);

// PackBits as TIFF stores it.
std::string PackBitsEncode(const std::string& data);

// Every byte with its bits reversed (FillOrder 2).
std::string ReverseBits(std::string data);

// n bytes in which no pair of adjacent bytes repeats, so that LZW codes
// them one code per byte.
std::string NoRepeatedPairs(size_t n, uint32_t seed);

// Samples packed into row bytes as an uncompressed TIFF strip holds them
// (most significant bit first, rows starting on a byte, 16 bits big-endian
// or little-endian).
std::string PackRows(const std::vector<uint16_t>& samples, int width, int height, int bits, bool little_endian);

// Test image: runs, ramps and noise, each sample below 2^bits.
std::vector<uint16_t> MakeSamples(int width, int height, int bits, uint32_t seed);

// How libtiff is to write an image.
struct LibtiffOptions {
  int rows_per_strip = 1;
  const char* mode = "w";  // as TIFFOpen takes it: "w" (host order), "wl", "wb"
  int compression = 1;     // 1, 5 (LZW) or 32773 (PackBits)
  int predictor = 1;
  int fill_order = 1;
  const char* description = nullptr;
};

// libtiff writes a one-sample minimum-is-black image, scan line by scan line.
bool WriteWithLibtiff(const std::string& path, int width, int height, int bits,
                      const std::vector<uint16_t>& samples, const LibtiffOptions& options);

// libtiff's own reading of a one-sample image, scan line by scan line.
struct LibtiffImage {
  bool ok = false;
  int width = 0, height = 0, bits = 0;
  int compression = 0, fill_order = 0, predictor = 0, rows_per_strip = 0;
  bool big_endian = false;
  std::vector<uint16_t> samples;
  std::vector<uint64_t> strip_byte_counts;
};
LibtiffImage ReadWithLibtiff(const std::string& path);

}  // namespace tiff_test
