// Writers of the 16-bit phase image: a HiPic raw image that carries the
// last input image's header and comment (fringal, fringal_wrapped), or a
// little-endian 16-bit TIFF written through libtiff (fringal_tif,
// fringal_wrapped_tif). Pixels are width*height values, first row first.
#pragma once

#include <cstdint>
#include <string>

#include "hipic.h"

// Result codes of WriteHiPicImage.
enum : int {
  kPhaseImageOpenFailed = -10,     // stdout "can not open %s for input\n"
  kPhaseImageShortHeader = -12,    // stderr "Error while writing header of %s.\n"
  kPhaseImageShortComment = -13,   // stderr "Error while writing comments of %s.\n"
  kPhaseImageShortPixels = 2       // stderr " Error writing %s at %d\n" (name, 1)
};

// Writes `name`: the 64 header bytes and the comment of `header` exactly as
// read, then header.width() * header.height() values of `pixels`. 0 or one
// of the codes above; a file that fails part way stays as far as written.
int WriteHiPicImage(const char* name, const HiPic_Header& header, const uint16_t* pixels);

// Results of WritePhaseTiff.
enum : int {
  kPhaseTiffWritten = 0,
  kPhaseTiffNotCreated = 1,  // TIFFOpen gave no handle: nothing more was tried
  kPhaseTiffWriteFailed = 2  // a strip could not be written, or the file not finished
};

// Writes `name` through libtiff: width x height, 16 bits, no compression,
// min-is-black, one sample, one row per strip, contiguous planes, the
// ImageDescription `description` when `has_description` (none otherwise)
// and the Artist "Tomvar". libtiff reports its own failures on standard
// error; this routine prints nothing.
int WritePhaseTiff(const char* name, int width, int height, const uint16_t* pixels,
                   bool has_description, const std::string& description);
