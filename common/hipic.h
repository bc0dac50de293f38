// HiPic raw images (".img"): a 64-byte header ("IM", comment length,
// width, height, 56 reserved bytes), the comment text, then width*height
// little-endian uint16 pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HiPic_Header {
  unsigned char bytes[64] = {};  // the header exactly as read
  std::string comment;           // the comment text (comment_length bytes)

  uint16_t comment_length() const;
  int16_t width() const;
  int16_t height() const;
};

// Header and comment of `name`. 0, -10 (cannot open), -1 (short header),
// -11 (not "IM"), -12 (no memory for the comment), -13 (short comment),
// -14 (negative width or height).
int ReadHiPicHeader(const char* name, HiPic_Header& header);

// Header, comment and all pixels. 0, a code of ReadHiPicHeader, 1 (short
// pixel data) or -15 (no memory for the pixels).
int ReadHiPicImage(const char* name, HiPic_Header& header, std::vector<uint16_t>& pixels);

// Where ReadHiPicRow finds its files: image 0 is `dark`, any other number
// FormatImageName(head, n, ".img"). `width` is set by every successful call.
extern std::string hipic_row_head;
extern std::string hipic_row_dark;
extern int16_t hipic_row_width;

// Row `layer` of image `image_no` into `row`, which holds `capacity` values.
// 0, a code of ReadHiPicHeader, or layer + 1 (cannot seek or short row).
int ReadHiPicRow(int image_no, uint16_t* row, size_t capacity, HiPic_Header& header, int layer);
