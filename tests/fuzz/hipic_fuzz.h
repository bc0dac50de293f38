// The HiPic harnesses' own reading of a file, written apart from the reader:
// what the opening steps must give for these bytes.
#pragma once

#include <cstdint>
#include <string>

#include "hipic.h"

namespace pct_fuzz {

struct HiPicExpected {
  int opening = 0;           // 0 or the code of the opening steps
  int comment_length = 0;
  int width = 0;
  int height = 0;
  size_t pixels_at = 0;      // byte offset of the first pixel
};

inline HiPicExpected ExpectHiPic(const uint8_t* b, size_t size) {
  HiPicExpected e;
  if (size < 64) {
    e.opening = kHiPicShortHeader;
    return e;
  }
  if (b[0] != 'I' || b[1] != 'M') {
    e.opening = kHiPicNotHiPic;
    return e;
  }
  e.comment_length = b[2] | (b[3] << 8);
  e.width = static_cast<int16_t>(static_cast<uint16_t>(b[4] | (b[5] << 8)));
  e.height = static_cast<int16_t>(static_cast<uint16_t>(b[6] | (b[7] << 8)));
  if (e.width < 0 || e.height < 0) {
    e.opening = kHiPicBadSize;
    return e;
  }
  e.pixels_at = 64 + static_cast<size_t>(e.comment_length);
  if (size < e.pixels_at) e.opening = kHiPicShortComment;
  return e;
}

inline uint16_t PixelAt(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace pct_fuzz
