// HiPic raw images (".img"): a 64-byte header ("IM", comment length,
// width, height, 56 reserved bytes), the comment text, then width*height
// little-endian uint16 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_handle.h"

struct HiPic_Header {
  unsigned char bytes[64] = {};  // the header exactly as read
  std::string comment;           // the comment text (comment_length bytes)

  uint16_t comment_length() const;  // bytes 2..3, little-endian
  int16_t width() const;            // bytes 4..5, little-endian
  int16_t height() const;           // bytes 6..7, little-endian
};

// Result codes. The readers also give 1 (short pixel data, ReadHiPicImage)
// and layer + 1 (cannot seek or short row, ReadHiPicRow).
enum : int {
  kHiPicOpenFailed = -10,      // stdout "can not open %s for input\n"
  kHiPicShortHeader = -1,      // "EOF in %s (header)\n"
  kHiPicNotHiPic = -11,        // "This is not HiPIc image file.\n"
  kHiPicNoCommentMemory = -12, // "Connot allocate memory (HiPic_Header.comment)\n"
  kHiPicShortComment = -13,    // "EOF found (comment)\n"
  kHiPicBadSize = -14,         // "Bad image size (%d x %d)\n": negative width or height
  kHiPicNoPixelMemory = -15,   // "Cannot allocate memory (pixels)\n"
  kHiPicBadLayer = -16,        // "Bad layer (%d)\n": layer below 0 (or INT_MAX)
  kHiPicRowTooSmall = -17      // "Row buffer too small (%d pixels, room for %zu)\n"
};
// Every message but the open failure (standard output) goes to standard
// error; every failure except -10 and -1 adds "File name = %s\n".

// Header and comment of `name`. 0, -10 (cannot open), -1 (short header),
// -11 (not "IM"), -12 (no memory for the comment), -13 (short comment),
// -14 (negative width or height). On failure `header.comment` is left as
// it was and `header.bytes` holds what was read.
int ReadHiPicHeader(const char* name, HiPic_Header& header);

// Header, comment and all pixels. 0, a code of ReadHiPicHeader, 1 (short
// pixel data: " Error reading %s at %d\n" with the whole values read) or
// -15 (no memory for the pixels). On failure `pixels` is left as it was.
int ReadHiPicImage(const char* name, HiPic_Header& header, std::vector<uint16_t>& pixels);

// Where ReadHiPicRow finds its files: image 0 is `dark` (default
// "dark.img"), any other number FormatImageName(head, n, ".img") (head
// default "q"). `width` is set by every successful call.
extern std::string hipic_row_head;
extern std::string hipic_row_dark;
extern int16_t hipic_row_width;

// Row `layer` of image `image_no` into `row`, which holds `capacity` values.
// 0, a code of ReadHiPicHeader, -16 (negative layer), -17 (`capacity` below
// the file's width), or layer + 1 (" Error seeking %s.\n", or a short row:
// " Error reading %s at %d (%d)\n" with layer and the values read; a layer
// at or beyond the file's height is such a row with 0 values read, whatever
// bytes follow the last pixel). The header keeps the file's 64 bytes; its
// comment is released.
int ReadHiPicRow(int image_no, uint16_t* row, size_t capacity, HiPic_Header& header, int layer);

// The pixels of one image taken in pieces, in file order, for a program
// that uses them a few rows at a time and reads several large images side
// by side: the whole image never sits in memory.
class HiPicPixelStream {
 public:
  // The steps of ReadHiPicImage up to its pixel read, with its messages and
  // results: 0, a code of ReadHiPicHeader, or 1 (short pixel data). The
  // pixels of a regular file are counted here from the file's size and
  // read by Read; those of any other file (a pipe) are read whole here
  // (-15 when they cannot be held). A file that lacks pixels thus fails
  // here, as ReadHiPicImage would. The file stays open until the stream is
  // opened again or destroyed.
  int Open(const char* name, HiPic_Header& header);

  // Open in two steps, for a caller that checks the header before any
  // pixel is looked at: OpenHeader reads header and comment (the file then
  // stands at the first pixel; a pipe is read only once), OpenPixels does
  // the rest of Open. Same messages and results as Open.
  int OpenHeader(const char* name, HiPic_Header& header);
  int OpenPixels(HiPic_Header& header);

  // The next `count` pixels into `out`. 0, or 1 after ReadHiPicImage's
  // short-data lines (with the number of pixels read in all) when the file
  // no longer holds them (it changed after Open) or `count` goes past the
  // last pixel.
  int Read(uint16_t* out, size_t count);

 private:
  int ReportShort();

  std::string name_;
  FilePtr file_;
  std::vector<uint16_t> whole_;  // the pixels of a file that is not a regular file
  std::string comment_;          // between OpenHeader and OpenPixels
  size_t count_ = 0;             // width*height
  size_t taken_ = 0;             // pixels handed out so far
};
