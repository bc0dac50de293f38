// The TIFF reader: the first image of a classic TIFF file, one sample per
// pixel, 0 to 16 bits, in uncompressed, LZW or PackBits strips, either byte
// order, FillOrder 1 or 2, optionally with horizontal differencing.
#include "tiff_reader.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "program_end.h"
#include "tiff_internal.h"

// ---------------------------------------------------------------------------
// Failure and the byte stream
// ---------------------------------------------------------------------------

void TiffFail(const TiffStream& s, const char* text) {
  std::fprintf(stderr, "%s : %s\n", s.path, text);
  EndProgram(1);
}

void TiffStream::Refill() {
  buffer_start += len;
  pos = 0;
  len = std::fread(buffer, 1, kBufferSize, file.get());
  if (len == 0) TiffFail(*this, std::ferror(file.get()) ? "file read error." : "unexpected end of file.");
}

void TiffStream::Seek(uint64_t offset) {
  if (offset >= buffer_start && offset - buffer_start <= len) {
    pos = static_cast<size_t>(offset - buffer_start);
    return;
  }
  if (fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) TiffFail(*this, "file read error.");
  buffer_start = offset;
  pos = 0;
  len = 0;
}

namespace {
constexpr std::array<uint8_t, 256> MakeReversedBits() {
  std::array<uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    table[b] = static_cast<uint8_t>(r);
  }
  return table;
}
}  // namespace

const std::array<uint8_t, 256> kReversedBits = MakeReversedBits();

// ---------------------------------------------------------------------------
// Module-wide state of the file being read
// ---------------------------------------------------------------------------

namespace {

uint8_t stream_buffer[TiffStream::kBufferSize];
LzwState lzw_state;

// The byte-order readers, chosen once from the header.
uint16_t ReadUInt16LE(TiffStream& s) {
  unsigned b0 = s.Take();
  unsigned b1 = s.Take();
  return static_cast<uint16_t>(b0 | (b1 << 8));
}
uint32_t ReadUInt32LE(TiffStream& s) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(s.Take()) << (8 * i);
  return v;
}
uint16_t ReadUInt16BE(TiffStream& s) {
  unsigned b0 = s.Take();
  unsigned b1 = s.Take();
  return static_cast<uint16_t>((b0 << 8) | b1);
}
uint32_t ReadUInt32BE(TiffStream& s) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | s.Take();
  return v;
}

uint16_t (*read_u16)(TiffStream&) = ReadUInt16LE;
uint32_t (*read_u32)(TiffStream&) = ReadUInt32LE;

constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagFillOrder = 266;
constexpr uint16_t kTagImageDescription = 270;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagPlanarConfiguration = 284;
constexpr uint16_t kTagPredictor = 317;

// ---------------------------------------------------------------------------
// Tags of the first IFD
// ---------------------------------------------------------------------------

// Scans the first IFD from its start; true with the stream at the type field
// of the first entry with `tag`, false when there is none.
bool FindTag(TiffStream& s, uint32_t ifd_offset, uint16_t tag) {
  s.Seek(ifd_offset);
  unsigned entries = read_u16(s);
  for (unsigned i = 0; i < entries; ++i) {
    if (read_u16(s) == tag) return true;
    s.Skip(10);
  }
  return false;
}

// `tag` present as one SHORT: its value.
bool ReadShortTag(TiffStream& s, uint32_t ifd_offset, uint16_t tag, uint32_t& value) {
  if (!FindTag(s, ifd_offset, tag)) return false;
  uint16_t type = read_u16(s);
  uint32_t count = read_u32(s);
  if (type != kTypeShort || count != 1) return false;
  value = read_u16(s);
  return true;
}

// `tag` present as one SHORT or one LONG: its value.
bool ReadShortOrLongTag(TiffStream& s, uint32_t ifd_offset, uint16_t tag, uint32_t& value) {
  if (!FindTag(s, ifd_offset, tag)) return false;
  uint16_t type = read_u16(s);
  uint32_t count = read_u32(s);
  if (count != 1) return false;
  if (type == kTypeShort) {
    value = read_u16(s);
    return true;
  }
  if (type == kTypeLong) {
    value = read_u32(s);
    return true;
  }
  return false;
}

// The n values of `tag` (SHORT or LONG) appended to `array`, which has room
// for them. 0 when done, 1 when the tag is missing or of another type, 2
// when its count is not n.
int ReadTagArray(TiffStream& s, uint32_t ifd_offset, uint16_t tag, uint32_t n, std::vector<uint32_t>& array) {
  if (!FindTag(s, ifd_offset, tag)) return 1;
  uint16_t type = read_u16(s);
  if (type == kTypeShort) {
    if (read_u32(s) != n) return 2;
    if (n > 2) s.Seek(read_u32(s));
    for (uint32_t i = 0; i < n; ++i) array.push_back(read_u16(s));
    return 0;
  }
  if (type == kTypeLong) {
    if (read_u32(s) != n) return 2;
    if (n > 1) s.Seek(read_u32(s));
    for (uint32_t i = 0; i < n; ++i) array.push_back(read_u32(s));
    return 0;
  }
  return 1;
}

// ReadTagArray, with 3 when the array cannot grow to hold the values read.
int ReadTagArrayChecked(TiffStream& s, uint32_t ifd_offset, uint16_t tag, uint32_t n,
                        std::vector<uint32_t>& array) {
  try {
    return ReadTagArray(s, ifd_offset, tag, n, array);
  } catch (const std::bad_alloc&) {
    return 3;
  } catch (const std::length_error&) {
    return 3;
  }
}

// ImageDescription of type ASCII into `image`: its count bytes, kept up to
// the first NUL.
void ReadDescription(TiffStream& s, uint32_t ifd_offset, TiffImage& image) {
  if (!FindTag(s, ifd_offset, kTagImageDescription)) return;
  if (read_u16(s) != kTypeAscii) return;
  const uint32_t count = read_u32(s);
  if (count > 4) s.Seek(read_u32(s));
  std::string text;
  bool ended = false;
  try {
    // Room grows with the bytes actually read, so that a count beyond the
    // end of the file is found before the memory is spent.
    text.reserve(count < (1u << 20) ? count : (1u << 20));
    for (uint32_t i = 0; i < count; ++i) {
      char c = static_cast<char>(s.Take());
      if (c == '\0') ended = true;
      if (!ended) text.push_back(c);
    }
  } catch (const std::bad_alloc&) {
    TiffFail(s, "image description memory allocation error.");
  } catch (const std::length_error&) {
    TiffFail(s, "image description memory allocation error.");
  }
  image.has_description = true;
  image.description = std::move(text);
}

// Room for n elements in `v` without initialising them; false when the
// memory cannot be had (a size beyond the address space included).
template <class T>
bool ReserveRoom(std::vector<T>& v, uint64_t n) {
  if (n > static_cast<uint64_t>(v.max_size())) return false;
#ifdef PCT_FUZZ
  if (n > (uint64_t{1} << 26)) return false;  // the fuzzing build stays within its memory limit
#endif
  try {
    v.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// What a file can describe
// ---------------------------------------------------------------------------
//
// Memory and time follow the bytes of the file, never a header value alone.
// Strips that do not overlap hold at most the file's bytes in all, and each
// strip byte decodes to at most a fixed number of bytes (uncompressed 1,
// PackBits 64: a run of 128 copies from two bytes; LZW 4097: a string of the
// longest kind from one code of at least 9 bits). So room is made up front
// only for the samples the file can describe; an image whose header promises
// more is appended to row by row as its strips really deliver.

// Size of the open file; 0 when it is not a regular file (then no room is
// made up front at all).
uint64_t FileBytes(const TiffStream& s) {
  struct stat st;
  if (fstat(fileno(s.file.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

uint64_t MaxDecodedPerStripByte(uint32_t compression) {
  switch (compression) {
    case 1: return 1;
    case 5: return 4097;
    default: return 64;
  }
}

// Samples that `file_bytes` can describe at `bits` bits per sample (1 to 16).
uint64_t DescribableSamples(uint64_t file_bytes, uint32_t compression, uint32_t bits) {
  const uint64_t per_byte = MaxDecodedPerStripByte(compression) * 8;
  if (file_bytes > UINT64_MAX / per_byte) return UINT64_MAX;
  return file_bytes * per_byte / bits;
}

// The byte counts of the strips that lie wholly within the file, added up:
// more than the file's size means that strips share bytes, so that a small
// file could make the reader decode the same bytes again and again. (A strip
// that reaches past the end of the file fails at the end of the file, or at
// its own end, with its decoder's message.)
bool StripsOverlap(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts,
                   uint64_t file_bytes) {
  uint64_t total = 0;
  for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    if (uint64_t{offsets[i]} + counts[i] <= file_bytes) total += counts[i];
  }
  return total > file_bytes;
}

// ---------------------------------------------------------------------------
// Strip decoders behind one compile-time interface
// ---------------------------------------------------------------------------

struct RawDecoder {
  TiffStream& s;
  void Begin(uint32_t offset, uint32_t count) { BeginRawStrip(s, offset, count); }
  uint8_t Read() { return ReadRawByte(s); }
  void Read(uint8_t* out, size_t n) { ReadRawBytes(s, out, n); }
  void End() { EndRawStrip(s); }
};

struct LzwDecoder {
  TiffStream& s;
  LzwState& z;
  void Begin(uint32_t offset, uint32_t count) { BeginLzwStrip(s, z, offset, count); }
  uint8_t Read() { return ReadLzwByte(s, z); }
  void Read(uint8_t* out, size_t n) { ReadLzwBytes(s, z, out, n); }
  void End() { EndLzwStrip(s, z); }
};

struct MpbDecoder {
  TiffStream& s;
  MpbState m;
  void Begin(uint32_t offset, uint32_t count) { BeginMpbStrip(s, m, offset, count); }
  uint8_t Read() { return ReadMpbByte(s, m); }
  void Read(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = ReadMpbByte(s, m);
  }
  void End() { EndMpbStrip(s, m); }
};

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

struct RowLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bits_per_sample = 0;
  bool little_endian = false;
  uint16_t predictor_mask = 0;
  uint32_t rows_per_strip = 0;
};

constexpr uint32_t kChunk = 4096;  // samples unpacked at a time

// A caller's memory with room for every sample, filled the way the rows of
// a TiffImage grow (FillRow appends).
struct SampleSpan {
  uint16_t* base = nullptr;
  size_t used = 0;
  size_t size() const { return used; }
  void resize(size_t n) { used = n; }
  uint16_t* data() { return base; }
};

// Appends one row of samples to `samples` (which has room for it), taking
// the bytes from the decoder: 8 bits one byte, 16 bits two bytes (first the
// high byte, exchanged in an "II" file), any other depth bit by bit from the
// most significant bit down, the row beginning on a fresh byte.
template <class Decoder, class Samples>
void FillRow(Decoder& d, const RowLayout& L, Samples& samples) {
  const size_t row_start = samples.size();
  const int bits = L.bits_per_sample;
  const uint32_t mask = (1u << bits) - 1;
  uint8_t bytes[2 * kChunk];
  uint32_t acc = 0;  // bits taken but not yet used (depths other than 0, 8, 16)
  int acc_bits = 0;
  for (uint32_t done = 0; done < L.width;) {
    const uint32_t n = L.width - done < kChunk ? L.width - done : kChunk;
    const size_t at = samples.size();
    samples.resize(at + n);
    uint16_t* out = samples.data() + at;
    if (bits == 8) {
      d.Read(bytes, n);
      for (uint32_t i = 0; i < n; ++i) out[i] = bytes[i];
    } else if (bits == 16) {
      d.Read(bytes, 2 * size_t{n});
      if (L.little_endian) {
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      } else {
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
      }
    } else if (bits != 0) {
      for (uint32_t i = 0; i < n; ++i) {
        while (acc_bits < bits) {
          acc = (acc << 8) | d.Read();
          acc_bits += 8;
        }
        acc_bits -= bits;
        out[i] = static_cast<uint16_t>((acc >> acc_bits) & mask);
      }
    } else {
      // 0 bits: every sample is 0. Written out, since a caller's memory may
      // still hold an earlier image.
      std::fill(out, out + n, uint16_t{0});
    }
    done += n;
  }
  if (L.predictor_mask != 0) {
    uint16_t* row = samples.data() + row_start;
    const uint16_t pm = L.predictor_mask;
    for (uint32_t x = 1; x < L.width; ++x) row[x] = static_cast<uint16_t>((row[x] + row[x - 1]) & pm);
  }
}

template <class Decoder, class Samples>
void DecodeRows(Decoder& d, const RowLayout& L, const std::vector<uint32_t>& strip_offsets,
                const std::vector<uint32_t>& strip_byte_counts, Samples& samples) {
  uint32_t strip = 0;
  uint32_t row_in_strip = 0;
  for (uint32_t y = 0; y < L.height; ++y) {
    if (row_in_strip == 0) d.Begin(strip_offsets[strip], strip_byte_counts[strip]);
    FillRow(d, L, samples);
    ++row_in_strip;
    if (y + 1 == L.height || row_in_strip == L.rows_per_strip) {
      d.End();
      ++strip;
      row_in_strip = 0;
    }
  }
}

// Every row of the image into `samples`, with the decoder of `compression`.
template <class Samples>
void DecodeStrips(TiffStream& s, uint32_t compression, const RowLayout& L,
                  const std::vector<uint32_t>& strip_offsets,
                  const std::vector<uint32_t>& strip_byte_counts, Samples& samples) {
  switch (compression) {
    case 1: {
      RawDecoder d{s};
      DecodeRows(d, L, strip_offsets, strip_byte_counts, samples);
      break;
    }
    case 5: {
      LzwDecoder d{s, lzw_state};
      DecodeRows(d, L, strip_offsets, strip_byte_counts, samples);
      break;
    }
    default: {
      MpbDecoder d{s, MpbState{}};
      DecodeRows(d, L, strip_offsets, strip_byte_counts, samples);
      break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// ReadTiff
// ---------------------------------------------------------------------------

namespace {

// ReadTiff and ReadTiffInto: the samples go to image.rows, or to the
// caller's `memory` when there is one.
void ReadFirstImage(const char* path, TiffImage& image, bool want_rows, bool want_description,
                    const TiffSampleMemory* memory) {
  image = TiffImage();
  TiffStream s;
  s.path = path;
  s.buffer = stream_buffer;
  s.file.reset(std::fopen(path, "rb"));
  if (!s.file) TiffFail(s, "file not found.");
  std::setvbuf(s.file.get(), nullptr, _IONBF, 0);  // our own buffer is enough

  // Header.
  const uint8_t order0 = s.Take();
  const uint8_t order1 = s.Take();
  if ((order0 != 'I' && order0 != 'M') || order1 != order0) TiffFail(s, "bad magic number.");
  const bool little_endian = order0 == 'I';
  read_u16 = little_endian ? ReadUInt16LE : ReadUInt16BE;
  read_u32 = little_endian ? ReadUInt32LE : ReadUInt32BE;
  if (read_u16(s) != 42) TiffFail(s, "bad magic number.");
  const uint32_t ifd_offset = read_u32(s);

  // The image attributes, each looked up afresh, checked in this order.
  uint32_t width = 0, height = 0, photometric = 0;
  if (!ReadShortOrLongTag(s, ifd_offset, kTagImageWidth, width) || width == 0 ||
      !ReadShortOrLongTag(s, ifd_offset, kTagImageLength, height) || height == 0) {
    TiffFail(s, "primary image attribute not found.");
  }
  if (!ReadShortTag(s, ifd_offset, kTagPhotometric, photometric) || photometric == 65535) {
    TiffFail(s, "primary image attribute not found.");
  }
  if (width >= 0x80000000u || height >= 0x80000000u) TiffFail(s, "too large image size.");
  if (photometric != 0 && photometric != 1 && photometric != 3 && photometric != 4) {
    TiffFail(s, "bad photometric interpretation.");
  }
  uint32_t value = 0;
  if (ReadShortTag(s, ifd_offset, kTagSamplesPerPixel, value) && value > 1) TiffFail(s, "too many samples per pixel.");
  uint32_t bits_per_sample = 1;
  if (ReadShortTag(s, ifd_offset, kTagBitsPerSample, value)) bits_per_sample = value;
  if (bits_per_sample > 16) TiffFail(s, "too many bits per sample.");
  if (ReadShortTag(s, ifd_offset, kTagPlanarConfiguration, value) && value != 1) TiffFail(s, "bad planar configuration.");
  uint32_t fill_order = 1;
  if (ReadShortTag(s, ifd_offset, kTagFillOrder, value)) fill_order = value;
  if (fill_order != 1 && fill_order != 2) TiffFail(s, "bad fill order.");
  uint32_t compression = 1;
  if (ReadShortTag(s, ifd_offset, kTagCompression, value)) compression = value;
  if (compression != 1 && compression != 5 && compression != 32773) TiffFail(s, "unknown image compression method.");
  uint32_t predictor = 1;
  if (ReadShortTag(s, ifd_offset, kTagPredictor, value)) predictor = value;
  uint16_t predictor_mask = 0;
  if (predictor == 2) {
    predictor_mask = static_cast<uint16_t>(((1u << bits_per_sample) - 1) & 65535u);
  } else if (predictor != 1) {
    TiffFail(s, "unknown differencing predictor.");
  }

  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bits_per_sample = static_cast<int>(bits_per_sample);

  if (want_description) ReadDescription(s, ifd_offset, image);
  if (!want_rows) return;

  // Room for the samples; rows are appended as they are decoded. Samples of
  // 0 bits take no byte at all, so such an image may hold no more samples
  // than a 1-bit uncompressed image of the same file could.
  const uint64_t file_bytes = FileBytes(s);
  const uint64_t samples = uint64_t{width} * height;
  if (bits_per_sample == 0 && (samples - 1) / 8 >= file_bytes) TiffFail(s, "too large image size.");
  SampleSpan span;
  if (memory != nullptr) {
    // The caller's memory, sized by the caller's own limits on the image.
    if (samples <= SIZE_MAX / sizeof(uint16_t)) span.base = (*memory)(static_cast<size_t>(samples));
    if (span.base == nullptr) TiffFail(s, "cell memory allocation error.");
  } else if (!ReserveRoom(image.rows, std::min(samples, bits_per_sample == 0
                                                            ? samples
                                                            : DescribableSamples(file_bytes, compression,
                                                                                 bits_per_sample)))) {
    TiffFail(s, "cell memory allocation error.");
  }

  RowLayout L;
  L.width = width;
  L.height = height;
  L.bits_per_sample = static_cast<int>(bits_per_sample);
  L.little_endian = little_endian;
  L.predictor_mask = predictor_mask;
  L.rows_per_strip = height;
  if (ReadShortOrLongTag(s, ifd_offset, kTagRowsPerStrip, value)) {
    if (value == 0) TiffFail(s, "bad rows per strip.");
    if (value < height) L.rows_per_strip = value;
  }
  const uint32_t strip_count = static_cast<uint32_t>((uint64_t{height} + L.rows_per_strip - 1) / L.rows_per_strip);

  // The strip arrays: room for as many values as the file can hold (two
  // values in the entry itself, else at least two bytes each).
  const uint64_t array_room = strip_count < file_bytes / 2 + 2 ? strip_count : file_bytes / 2 + 2;
  std::vector<uint32_t> strip_offsets;
  std::vector<uint32_t> strip_byte_counts;
  if (!ReserveRoom(strip_offsets, array_room)) TiffFail(s, "strip offset memory allocation error.");
  switch (ReadTagArrayChecked(s, ifd_offset, kTagStripOffsets, strip_count, strip_offsets)) {
    case 1: TiffFail(s, "strip offset not found.");
    case 2: TiffFail(s, "bad number of strip offset.");
    case 3: TiffFail(s, "strip offset memory allocation error.");
    default: break;
  }
  if (!ReserveRoom(strip_byte_counts, array_room)) TiffFail(s, "strip bytes count memory allocation error.");
  switch (ReadTagArrayChecked(s, ifd_offset, kTagStripByteCounts, strip_count, strip_byte_counts)) {
    case 1: TiffFail(s, "strip bytes count not found.");
    case 2: TiffFail(s, "bad number of strip bytes count.");
    case 3: TiffFail(s, "strip bytes count memory allocation error.");
    default: break;
  }
  if (StripsOverlap(strip_offsets, strip_byte_counts, file_bytes)) TiffFail(s, "overlapping strips.");

  s.reverse_bits = fill_order == 2;
  try {
    if (memory != nullptr) {
      DecodeStrips(s, compression, L, strip_offsets, strip_byte_counts, span);
    } else {
      DecodeStrips(s, compression, L, strip_offsets, strip_byte_counts, image.rows);
    }
  } catch (const std::bad_alloc&) {
    TiffFail(s, "cell memory allocation error.");
  } catch (const std::length_error&) {
    TiffFail(s, "cell memory allocation error.");
  }
}

}  // namespace

void ReadTiff(const char* path, TiffImage& image, bool want_rows, bool want_description) {
  ReadFirstImage(path, image, want_rows, want_description, nullptr);
}

void ReadTiffInto(const char* path, TiffImage& image, const TiffSampleMemory& memory) {
  ReadFirstImage(path, image, true, true, &memory);
}
