// A TIFF read back through libtiff, as the tests check what the programs
// write: the fields of the first directory, the description and artist,
// the strips as stored, and every sample (8 or 16 bits).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pct_test {

struct TiffBack {
  bool opened = false;  // libtiff opened the file
  bool ok = false;      // opened, one sample per pixel of 8 or 16 bits, every row read
  uint32_t width = 0, height = 0, rows_per_strip = 0, strips = 0;
  uint16_t bits = 0, samples_per_pixel = 0, photometric = 0, compression = 0, planar = 0;
  std::vector<uint64_t> strip_sizes;  // the stored byte count of every strip
  bool little_endian = false;
  bool has_description = false;
  std::string description;
  bool has_artist = false;
  std::string artist;
  std::vector<uint16_t> samples;  // row by row (8 or 16 bits only)
};

inline TiffBack ReadTiffBack(const std::string& path) {
  TiffBack t;
  const TIFFErrorHandler old_warning = TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif != nullptr) {
    t.opened = true;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples_per_pixel);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rows_per_strip);
    t.little_endian = !TIFFIsBigEndian(tif);
    const char* text = nullptr;
    t.has_description = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text != nullptr;
    if (t.has_description) t.description = text;
    text = nullptr;
    t.has_artist = TIFFGetField(tif, TIFFTAG_ARTIST, &text) == 1 && text != nullptr;
    if (t.has_artist) t.artist = text;
    t.strips = TIFFNumberOfStrips(tif);
    uint64_t* sizes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) == 1 && sizes != nullptr) {
      t.strip_sizes.assign(sizes, sizes + t.strips);
    }
    bool rows_read = t.bits == 8 || t.bits == 16;
    std::vector<unsigned char> line(rows_read ? static_cast<size_t>(TIFFScanlineSize(tif)) : 0);
    for (uint32_t y = 0; rows_read && y < t.height; ++y) {
      rows_read = TIFFReadScanline(tif, line.data(), y, 0) == 1;
      if (!rows_read) break;
      if (t.bits == 8) {
        t.samples.insert(t.samples.end(), line.begin(), line.end());
      } else {
        for (size_t i = 0; i + 1 < line.size(); i += 2) {
          uint16_t v;
          std::memcpy(&v, line.data() + i, 2);
          t.samples.push_back(v);
        }
      }
    }
    TIFFClose(tif);
    t.ok = rows_read && t.samples_per_pixel == 1;
  }
  TIFFSetWarningHandler(old_warning);
  return t;
}

}  // namespace pct_test
