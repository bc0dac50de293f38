// Fuzz harness: ReadHiPicRow. The first four bytes of the input choose the
// call: bytes 0-1 the layer (int16, so negative layers are tried too),
// bytes 2-3 the room of the row buffer, the top bit of byte 3 the image
// (0: the dark image, named as given; 1: image 1, named from the head); the
// rest is the file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hipic.h"
#include "hipic_fuzz.h"

using pct_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int layer = static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8)));
  const size_t capacity = (data[2] | (data[3] << 8)) & 0x7fff;
  const int image_no = data[3] >> 7;
  const uint8_t* file = data + 4;
  const size_t file_size = size - 4;

  hipic_row_dark = pct_fuzz::InputAsWorkingFile("q001.img", file, file_size);
  hipic_row_head = std::string("q");
  const pct_fuzz::HiPicExpected e = pct_fuzz::ExpectHiPic(file, file_size);
  int expected = 0;
  if (layer < 0) expected = kHiPicBadLayer;
  else if (e.opening != 0) expected = e.opening;
  else if (static_cast<size_t>(e.width) > capacity) expected = kHiPicRowTooSmall;
  else if (layer >= e.height) expected = layer + 1;  // a row of no image, whatever follows the pixels
  else if ((file_size - e.pixels_at) / 2 < static_cast<size_t>(e.width) * (static_cast<size_t>(layer) + 1)) expected = layer + 1;

  // Exactly the room promised, so that any write past it is caught.
  std::vector<uint16_t> row(capacity, 0x5a5a);
  HiPic_Header h;
  h.comment = "kept";
  hipic_row_width = -1;
  const int result = ReadHiPicRow(image_no, row.data(), capacity, h, layer);
  Check(result == expected);
  // Once the file is open the comment is released; before, nothing changes.
  Check(result >= 0 || result == kHiPicRowTooSmall ? h.comment.empty() : h.comment == "kept");
  if (result != 0) {
    Check(hipic_row_width == -1);
    return 0;
  }
  Check(hipic_row_width == e.width && std::memcmp(h.bytes, file, 64) == 0);
  const size_t at = e.pixels_at + 2 * static_cast<size_t>(e.width) * static_cast<size_t>(layer);
  for (int x = 0; x < e.width; ++x) Check(row[x] == pct_fuzz::PixelAt(file, at + 2 * static_cast<size_t>(x)));
  for (size_t x = static_cast<size_t>(e.width); x < capacity; ++x) Check(row[x] == 0x5a5a);
  return 0;
}
