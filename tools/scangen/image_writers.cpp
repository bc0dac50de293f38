/*
 * Writes one 16-bit grayscale image, as HiPic or TIFF, through an OutputFile, taking its rows from
 * the caller's renderer. WriteImage picks the writer. Each writer opens the file and writes its
 * header, then calls render with a sink lambda that converts and writes one row per call. It
 * commits the file only when render returns 0. Any nonzero sink or renderer result stops the
 * writer and is returned without a Commit. A bad_alloc thrown inside either writer becomes 2.
 */
#include "image_writers.h"
#include "output_file.h"
#include "tiff_output.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------
// HiPic

namespace {

void PutLe16(unsigned char* at, unsigned v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

int WriteHiPic(const std::string& path, int width, int height, const std::string& comment,
               const RowRenderer& render) {
  // The header holds the comment length in 16 bits, so an empty or longer comment is refused
  // before any file is opened.
  if (comment.empty() || comment.size() > 65535) return 1;
  OutputFile out;
  // Every later write goes straight to the OutputFile's stdio stream, and each one is checked.
  std::FILE* file = out.Open(path) == 0 ? out.Stream() : nullptr;
  if (file == nullptr) return 1;
  // The header is zero-filled, so bytes 8 to 63 stay zero.
  unsigned char header[64] = {};
  header[0] = 'I';
  header[1] = 'M';
  PutLe16(header + 2, static_cast<unsigned>(comment.size()));
  PutLe16(header + 4, static_cast<unsigned>(width));
  PutLe16(header + 6, static_cast<unsigned>(height));
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return 1;
  if (std::fwrite(comment.data(), 1, comment.size(), file) != comment.size()) return 1;

  // One buffer of 2*width bytes serves every row. Each pixel is stored low byte first.
  std::vector<unsigned char> bytes(2 * static_cast<size_t>(width));
  const int rc = render([&](const uint16_t* row) {
    for (int x = 0; x < width; ++x) PutLe16(bytes.data() + 2 * static_cast<size_t>(x), row[x]);
    // A short fwrite makes the sink return 1, which stops the renderer.
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() ? 0 : 1;
  });
  if (rc != 0) return rc;
  return out.Commit() == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// TIFF

struct TiffCloser {
  // Deleter for the unique_ptr, so every early return closes the TIFF handle.
  void operator()(TIFF* t) const {
    if (t != nullptr) TIFFClose(t);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

int WriteTiff(const std::string& path, TiffCompression compression, int width, int height,
              const std::string& comment, const RowRenderer& render) {
  OutputFile out;
  // In libtiff's mode string, "w" opens for writing and "l" asks for little-endian byte order.
  TiffPtr tif(OpenTiffOutput(out, path, "wl"));
  if (!tif) return 1;
  int code = COMPRESSION_NONE;
  // kLzwPredictor uses LZW here and sets the predictor tag further down. Every other value keeps
  // COMPRESSION_NONE unless it is PackBits.
  if (compression == TiffCompression::kLzw || compression == TiffCompression::kLzwPredictor) code = COMPRESSION_LZW;
  if (compression == TiffCompression::kPackBits) code = COMPRESSION_PACKBITS;
  const uint32_t rows_per_strip =
      static_cast<uint32_t>(std::max(1, std::min(height, 8192 / (2 * width))));
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, code);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, comment.c_str());
  if (compression == TiffCompression::kLzwPredictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);

  // libtiff's differencing changes the row it is given: hand it a copy.
  std::vector<uint16_t> copy(static_cast<size_t>(width));
  // y advances once per sink call, so scanlines are written strictly in render order from row 0.
  uint32_t y = 0;
  const int rc = render([&](const uint16_t* row) {
    std::memcpy(copy.data(), row, copy.size() * sizeof(uint16_t));
    return TIFFWriteScanline(t, copy.data(), y++, 0) == 1 ? 0 : 1;
  });
  if (rc != 0) return rc;
  // Flush, then close through reset, before Commit. The file is committed only after libtiff has
  // written everything.
  if (TIFFFlush(t) != 1) return 1;
  tif.reset();
  return out.Commit() == 0 ? 0 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Either format

int WriteImage(const std::string& path, ImageFormat format, TiffCompression compression, int width,
               int height, const std::string& comment, const RowRenderer& render) {
  // Both branches assign rc unless a bad_alloc escapes, in which case rc becomes 2.
  int rc = 1;
  try {
    rc = format == ImageFormat::kHiPic ? WriteHiPic(path, width, height, comment, render)
                                       : WriteTiff(path, compression, width, height, comment, render);
  } catch (const std::bad_alloc&) {
    rc = 2;
  }
  return rc;
}
