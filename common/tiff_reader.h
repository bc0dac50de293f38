// The TIFF reader: first image of a file, one sample per pixel, 0 to 16
// bits, uncompressed, LZW or PackBits strips, either byte order, FillOrder 1
// or 2, optionally with horizontal differencing. Any file it cannot read
// ends the program: "%s : %s\n" (path, reason) on standard error, status 1.
// Besides the reasons of the format checks and the strip decoders, a file
// that ends where more bytes are needed gives "unexpected end of file.", a
// failed read or positioning "file read error.", and a RowsPerStrip of 0
// "bad rows per strip.". Memory and time follow the bytes of the file: strips
// whose byte counts add up to more than the file gives "overlapping
// strips.", and an image of 0-bit samples with more samples than 8 per byte
// of the file "too large image size." (only when the rows are read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TiffImage {
  int width = 0;
  int height = 0;
  int bits_per_sample = 0;
  std::vector<uint16_t> rows;  // height rows of width samples in one buffer, first row first
  bool has_description = false;
  std::string description;        // ImageDescription (without its NUL) when present as ASCII

  const uint16_t* row(int y) const { return rows.data() + static_cast<size_t>(y) * width; }
};

// Reads `path` into `image`. With want_description false the description is
// not looked up; with want_rows false only the header is read (the strips
// are not looked at).
void ReadTiff(const char* path, TiffImage& image, bool want_rows = true, bool want_description = true);

// Memory of the caller for `samples` decoded samples (width*height of the
// image, row after row); nullptr when it cannot be had.
using TiffSampleMemory = std::function<uint16_t*(size_t samples)>;

// As ReadTiff with every output, but the samples go to memory that
// `memory` hands out, asked for once at the point where ReadTiff allocates
// its rows (a null result ends the program as a failed allocation does:
// "cell memory allocation error."); image.rows stays empty. For a caller
// that keeps large images in memory of its own.
void ReadTiffInto(const char* path, TiffImage& image, const TiffSampleMemory& memory);
