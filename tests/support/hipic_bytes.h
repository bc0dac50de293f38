// HiPic raw images as bytes, for fixtures and for checking files by hand:
// "IM", uint16 comment length, int16 width, int16 height, 56 reserved bytes,
// the comment, then little-endian uint16 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e.h"

namespace pct_test {

// The 64 header bytes. With `patterned` the reserved bytes hold a pattern
// (so that keeping them exactly can be checked), else zeros.
inline std::string HiPicHeaderBytes(int width, int height, size_t comment_length,
                                    const char* magic = "IM", bool patterned = false) {
  std::string s(magic, 2);
  PutU16(s, static_cast<uint16_t>(comment_length));
  PutU16(s, static_cast<uint16_t>(width));
  PutU16(s, static_cast<uint16_t>(height));
  for (int i = 0; i < 56; ++i) s.push_back(patterned ? static_cast<char>(i * 7 + 3) : '\0');
  return s;
}

// A whole file: header, comment, pixels.
inline std::string HiPicBytes(int width, int height, const std::string& comment,
                              const std::vector<uint16_t>& pixels) {
  std::string s = HiPicHeaderBytes(width, height, comment.size()) + comment;
  for (uint16_t v : pixels) PutU16(s, v);
  return s;
}

// A file taken apart by hand. `ok` only for "IM", sizes of 0 or more and
// every pixel present.
struct HiPicParts {
  bool ok = false;
  int comment_length = 0;
  int width = 0;
  int height = 0;
  std::string reserved;
  std::string comment;
  std::vector<uint16_t> pixels;
  size_t file_size = 0;
};

inline HiPicParts ParseHiPic(const std::string& b) {
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 (static_cast<unsigned char>(b[at + 1]) << 8));
  };
  HiPicParts h;
  h.file_size = b.size();
  if (b.size() < 64 || b[0] != 'I' || b[1] != 'M') return h;
  h.comment_length = u16(2);
  h.width = static_cast<int16_t>(u16(4));
  h.height = static_cast<int16_t>(u16(6));
  h.reserved = b.substr(8, 56);
  if (h.width < 0 || h.height < 0) return h;
  const size_t start = 64 + static_cast<size_t>(h.comment_length);
  const size_t count = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
  if (b.size() < start + 2 * count) return h;
  h.comment = b.substr(64, static_cast<size_t>(h.comment_length));
  h.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) h.pixels[i] = u16(start + 2 * i);
  h.ok = true;
  return h;
}

}  // namespace pct_test
