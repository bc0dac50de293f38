// A slice TIFF read back through libtiff: its fields, its samples and its
// byte order.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e.h"

namespace slices_test {

// Holds what ReadSliceTiff reads back from a TIFF: its tag fields, description and artist, every
// strip's samples widened to 32 bits, and the byte order taken from the file's first two bytes. If
// libtiff cannot open the file, opened stays false and every other field keeps its default.
struct SliceTiff {
  bool opened = false;
  uint32_t width = 0, length = 0, rows_per_strip = 0;
  uint16_t bits = 0, compression = 0, photometric = 0, samples_per_pixel = 0, planar = 0;
  std::string description, artist;
  bool little_endian = false;  // "II" at the start of the file
  std::vector<uint32_t> samples;  // every strip decoded, 8 or 16 bits
};

inline SliceTiff ReadSliceTiff(const std::string& path) {
  SliceTiff t;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return t;
  t.opened = true;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.length);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples_per_pixel);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rows_per_strip);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  char* text = nullptr;
  // The text points into libtiff's storage, so it is copied into the string before TIFFClose.
  if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text != nullptr) t.description = text;
  text = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ARTIST, &text) == 1 && text != nullptr) t.artist = text;
  // Only 8- and 16-bit images are decoded; any other depth leaves samples empty.
  if (t.bits == 8 || t.bits == 16) {
    const tmsize_t strip_size = TIFFStripSize(tif);
    std::vector<unsigned char> strip(static_cast<size_t>(strip_size));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.data(), strip_size);
      // A strip that fails to decode ends the reading and keeps the samples of the earlier strips.
      if (got < 0) break;
      if (t.bits == 8) {
        for (tmsize_t i = 0; i < got; ++i) t.samples.push_back(strip[static_cast<size_t>(i)]);
      } else {
        for (tmsize_t i = 0; i + 1 < got; i += 2) {
          uint16_t v;
          // libtiff hands back decoded samples in the host's order, so the bytes are copied as
          // they are; an odd last byte is dropped.
          std::memcpy(&v, strip.data() + i, 2);
          t.samples.push_back(v);
        }
      }
    }
  }
  TIFFClose(tif);
  const std::string bytes = pct_test::ReadFile(path);
  // This is a prefix test: a file that starts with "MM" or has fewer than two bytes gives false.
  t.little_endian = bytes.rfind("II", 0) == 0;
  return t;
}

}  // namespace slices_test
