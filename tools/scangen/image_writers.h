// Writers of the two raw-image formats of a scan directory: HiPic ".img"
// (own writer) and 16-bit TIFF (libtiff).
#pragma once

#include <functional>
#include <string>

#include "scan_model.h"

enum class ImageFormat { kHiPic, kTiff };
enum class TiffCompression { kNone, kLzw, kLzwPredictor, kPackBits };

// Renders the rows of one image into a sink; returns 0 or the failure code.
using RowRenderer = std::function<int(const RowSink& sink)>;

// Creates `path` and writes a width x height image of unsigned 16-bit pixels
// with `comment` (the HiPic comment, or the TIFF ImageDescription; never
// empty), its rows taken from `render`. HiPic: 64-byte header ("IM", comment
// length, width, height, 56 zero bytes), comment, little-endian pixels.
// TIFF: little-endian, one sample of 16 bits, min-is-black, strips of about
// 8 KiB, compressed as asked. The compression is ignored for HiPic.
// Returns 0; 1 when the file cannot be created or written; the renderer's
// own nonzero result otherwise. The file takes its name only once it is
// whole (output_file.h).
int WriteImage(const std::string& path, ImageFormat format, TiffCompression compression, int width,
               int height, const std::string& comment, const RowRenderer& render);
