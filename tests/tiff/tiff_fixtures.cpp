#include "tiff_fixtures.h"

#include <tiffio.h>

#include <cstring>
#include <map>
#include <utility>

namespace tiff_test {

// ---------------------------------------------------------------------------
// Hand-made TIFF bytes
// ---------------------------------------------------------------------------

std::string TiffBuilder::U16(uint16_t v) const {
  std::string s(2, '\0');
  s[big_endian_ ? 0 : 1] = static_cast<char>(v >> 8);
  s[big_endian_ ? 1 : 0] = static_cast<char>(v & 0xff);
  return s;
}

std::string TiffBuilder::U32(uint32_t v) const {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) {
    char byte = static_cast<char>((v >> (8 * i)) & 0xff);
    s[big_endian_ ? 3 - i : i] = byte;
  }
  return s;
}

void TiffBuilder::Entry(uint16_t tag, uint16_t type, uint32_t count, const std::string& value) {
  items_.push_back(Item{tag, type, count, value});
}

void TiffBuilder::RawEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
  Item item{tag, type, count, ""};
  item.raw = true;
  item.field = field;
  items_.push_back(item);
}

void TiffBuilder::Shorts(uint16_t tag, const std::vector<uint16_t>& v) {
  std::string bytes;
  for (uint16_t x : v) bytes += U16(x);
  Entry(tag, kShort, static_cast<uint32_t>(v.size()), bytes);
}

void TiffBuilder::Longs(uint16_t tag, const std::vector<uint32_t>& v) {
  std::string bytes;
  for (uint32_t x : v) bytes += U32(x);
  Entry(tag, kLong, static_cast<uint32_t>(v.size()), bytes);
}

void TiffBuilder::Strips(const std::vector<std::string>& strips, uint16_t type) {
  strips_ = strips;
  const uint32_t n = static_cast<uint32_t>(strips.size());
  const size_t size = (type == kShort ? 2 : 4) * size_t{n};
  Item offsets{kStripOffsets, type, n, std::string(size, '\0')};
  offsets.strip_array = 1;
  Item counts{kStripByteCounts, type, n, std::string(size, '\0')};
  counts.strip_array = 2;
  items_.push_back(offsets);
  items_.push_back(counts);
}

void TiffBuilder::Basic(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression) {
  if (width < 65536) Short(kWidth, static_cast<uint16_t>(width));
  else Long(kWidth, width);
  if (height < 65536) Short(kLength, static_cast<uint16_t>(height));
  else Long(kLength, height);
  Short(kBits, bits);
  Short(kCompression, compression);
  Short(kPhotometric, 1);
}

uint32_t TiffBuilder::StripsAt() const {
  uint32_t at = 8 + IfdSize();
  for (const Item& item : items_) {
    if (!item.raw && item.value.size() > 4) at += static_cast<uint32_t>((item.value.size() + 1) & ~size_t{1});
  }
  return at;
}

uint32_t TiffBuilder::TrailingOffset() const {
  uint32_t at = StripsAt();
  for (const std::string& s : strips_) at += static_cast<uint32_t>(s.size());
  return at;
}

std::string TiffBuilder::Build(uint32_t next_ifd, const std::string& trailing) const {
  // Out-of-line values after the IFD, then the strips.
  std::vector<Item> items = items_;
  std::vector<uint32_t> strip_at;
  for (uint32_t at = StripsAt(); const std::string& s : strips_) {
    strip_at.push_back(at);
    at += static_cast<uint32_t>(s.size());
  }
  for (Item& item : items) {
    if (item.strip_array == 0) continue;
    std::string bytes;
    for (size_t k = 0; k < strips_.size(); ++k) {
      uint32_t v = item.strip_array == 1 ? strip_at[k] : static_cast<uint32_t>(strips_[k].size());
      bytes += item.type == kShort ? U16(static_cast<uint16_t>(v)) : U32(v);
    }
    item.value = bytes;
  }

  std::string out = big_endian_ ? "MM" : "II";
  out += U16(42);
  out += U32(8);
  out += U16(static_cast<uint16_t>(items.size()));
  uint32_t value_at = 8 + IfdSize();  // the next out-of-line value
  for (const Item& item : items) {
    out += U16(item.tag);
    out += U16(item.type);
    out += U32(item.count);
    if (item.raw) {
      out += U32(item.field);
    } else if (item.value.size() > 4) {
      out += U32(value_at);
      value_at += static_cast<uint32_t>((item.value.size() + 1) & ~size_t{1});
    } else {
      std::string field = item.value;
      field.resize(4, '\0');
      out += field;
    }
  }
  out += U32(next_ifd);
  for (const Item& item : items) {
    if (item.raw || item.value.size() <= 4) continue;
    out += item.value;
    if (item.value.size() % 2) out += '\0';
  }
  for (const std::string& s : strips_) out += s;
  out += trailing;
  return out;
}

// ---------------------------------------------------------------------------
// Encoders
// ---------------------------------------------------------------------------

namespace {

class BitWriter {
 public:
  void Put(int code, int width) {
    acc_ = (acc_ << width) | static_cast<uint64_t>(code);
    bits_ += width;
    while (bits_ >= 8) {
      out_ += static_cast<char>((acc_ >> (bits_ - 8)) & 0xff);
      bits_ -= 8;
    }
  }
  std::string Finish() {
    if (bits_ > 0) out_ += static_cast<char>((acc_ << (8 - bits_)) & 0xff);
    bits_ = 0;
    return out_;
  }

 private:
  uint64_t acc_ = 0;
  int bits_ = 0;
  std::string out_;
};

}  // namespace

std::string LzwEncode(const std::string& data, bool end_code_wide, bool clear_when_full) {
  BitWriter w;
  std::map<std::pair<int, int>, int> table;  // (code of a string, next byte) -> code
  int width = 9;
  int free_ent = 258;
  auto raise = [&] {
    if (free_ent > (1 << width) - 1 && width < 12) ++width;
  };
  w.Put(256, width);
  if (data.empty()) {
    w.Put(257, width);
    return w.Finish();
  }
  int ent = static_cast<uint8_t>(data[0]);
  for (size_t i = 1; i < data.size(); ++i) {
    const int c = static_cast<uint8_t>(data[i]);
    auto found = table.find({ent, c});
    if (found != table.end()) {
      ent = found->second;
      continue;
    }
    w.Put(ent, width);
    if (free_ent < 4096) {
      table[{ent, c}] = free_ent++;
      if (clear_when_full && free_ent == 4094) {
        w.Put(256, width);
        table.clear();
        free_ent = 258;
        width = 9;
      } else {
        raise();
      }
    }
    ent = c;
  }
  w.Put(ent, width);
  if (end_code_wide) {
    ++free_ent;
    if (clear_when_full && free_ent == 4094) {
      w.Put(256, width);
      width = 9;
    } else {
      raise();
    }
  }
  w.Put(257, width);
  return w.Finish();
}

std::string PackCodes(const std::vector<std::pair<int, int>>& codes) {
  BitWriter w;
  for (const auto& [code, width] : codes) w.Put(code, width);
  return w.Finish();
}

std::string PackBitsEncode(const std::string& data) {
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      out += static_cast<char>(257 - run);
      out += data[i];
      i += run;
      continue;
    }
    size_t lit = 1;  // up to the next pair of equal bytes
    while (i + lit < data.size() && lit < 128 &&
           !(i + lit + 1 < data.size() && data[i + lit] == data[i + lit + 1])) {
      ++lit;
    }
    out += static_cast<char>(lit - 1);
    out.append(data, i, lit);
    i += lit;
  }
  return out;
}

std::string ReverseBits(std::string data) {
  for (char& c : data) {
    unsigned b = static_cast<uint8_t>(c), r = 0;
    for (int k = 0; k < 8; ++k) r |= ((b >> k) & 1u) << (7 - k);
    c = static_cast<char>(r);
  }
  return data;
}

std::string NoRepeatedPairs(size_t n, uint32_t seed) {
  std::vector<bool> used(65536, false);
  std::string s;
  uint32_t state = seed;
  int prev = -1;
  while (s.size() < n) {
    state = state * 1664525u + 1013904223u;
    int c = static_cast<int>((state >> 13) & 0xff);
    if (prev >= 0 && used[prev * 256 + c]) continue;
    if (prev >= 0) used[prev * 256 + c] = true;
    s += static_cast<char>(c);
    prev = c;
  }
  return s;
}

std::string PackRows(const std::vector<uint16_t>& samples, int width, int height, int bits, bool little_endian) {
  std::string out;
  for (int y = 0; y < height; ++y) {
    const uint16_t* row = samples.data() + static_cast<size_t>(y) * width;
    if (bits == 16) {
      for (int x = 0; x < width; ++x) {
        char hi = static_cast<char>(row[x] >> 8), lo = static_cast<char>(row[x] & 0xff);
        out += little_endian ? lo : hi;
        out += little_endian ? hi : lo;
      }
      continue;
    }
    uint32_t acc = 0;
    int n = 0;
    for (int x = 0; x < width; ++x) {
      for (int b = bits - 1; b >= 0; --b) {
        acc = (acc << 1) | ((row[x] >> b) & 1u);
        if (++n == 8) {
          out += static_cast<char>(acc);
          acc = 0;
          n = 0;
        }
      }
    }
    if (n > 0) out += static_cast<char>(acc << (8 - n));
  }
  return out;
}

std::vector<uint16_t> MakeSamples(int width, int height, int bits, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const uint32_t mask = bits == 0 ? 0 : (bits >= 16 ? 0xffffu : (1u << bits) - 1);
  std::vector<uint16_t> v(static_cast<size_t>(width) * height);
  size_t i = 0;
  while (i < v.size()) {
    size_t len = 1 + next() % 40;
    uint32_t kind = next() % 3, base = next();
    for (size_t k = 0; k < len && i < v.size(); ++k, ++i) {
      uint32_t x = kind == 0 ? base : kind == 1 ? base + static_cast<uint32_t>(k) * 3 : next();
      v[i] = static_cast<uint16_t>(x & mask);
    }
  }
  return v;
}

// ---------------------------------------------------------------------------
// libtiff
// ---------------------------------------------------------------------------

bool WriteWithLibtiff(const std::string& path, int width, int height, int bits,
                      const std::vector<uint16_t>& samples, const LibtiffOptions& o) {
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), o.mode);
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(o.compression));
  if (o.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, static_cast<uint16_t>(o.predictor));
  if (o.fill_order != 1) TIFFSetField(tif, TIFFTAG_FILLORDER, static_cast<uint16_t>(o.fill_order));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(o.rows_per_strip));
  if (o.description) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, o.description);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    std::vector<uint16_t> row(samples.begin() + static_cast<size_t>(y) * width,
                              samples.begin() + static_cast<size_t>(y + 1) * width);
    std::string bytes;
    if (bits == 16) {
      bytes.assign(reinterpret_cast<const char*>(row.data()), row.size() * 2);  // host order
    } else {
      bytes = PackRows(row, width, 1, bits, false);
    }
    ok = TIFFWriteScanline(tif, bytes.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

LibtiffImage ReadWithLibtiff(const std::string& path) {
  LibtiffImage img;
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return img;
  uint32_t w = 0, h = 0, rps = 0;
  uint16_t bits = 1, compression = 1, fill = 1, predictor = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
  if (compression == COMPRESSION_LZW) TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.bits = bits;
  img.compression = compression;
  img.fill_order = fill;
  img.predictor = predictor;
  img.rows_per_strip = static_cast<int>(rps);
  img.big_endian = TIFFIsBigEndian(tif) != 0;
  uint64_t* counts = nullptr;
  if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
    img.strip_byte_counts.assign(counts, counts + TIFFNumberOfStrips(tif));
  }
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
  img.samples.reserve(static_cast<size_t>(w) * h);
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) {
    ok = TIFFReadScanline(tif, line.data(), y, 0) == 1;
    if (bits == 16) {
      for (uint32_t x = 0; x < w; ++x) {
        uint16_t v;
        std::memcpy(&v, line.data() + 2 * x, 2);
        img.samples.push_back(v);
      }
    } else {
      size_t bit = 0;
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = 0;
        for (int b = 0; b < bits; ++b, ++bit) v = (v << 1) | ((line[bit / 8] >> (7 - bit % 8)) & 1u);
        img.samples.push_back(static_cast<uint16_t>(v));
      }
    }
  }
  TIFFClose(tif);
  img.ok = ok;
  return img;
}

}  // namespace tiff_test
