// Fuzz harness: ReadHiPicImage.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hipic.h"
#include "hipic_fuzz.h"

using pct_fuzz::Check;

// Predicts ReadHiPicImage's result: ExpectHiPic's opening code, else 1 when fewer whole two-byte
// pixels follow the comment than width times height (a 3 x 2 image with 9 such bytes holds 4 < 6),
// else 0. A failed call must leave the "kept" comment and the {7, 7} pixels unchanged. A
// successful one must copy the header, the comment and every little-endian pixel.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = pct_fuzz::InputFile(data, size);
  const pct_fuzz::HiPicExpected e = pct_fuzz::ExpectHiPic(data, size);
  const size_t count = static_cast<size_t>(e.width) * static_cast<size_t>(e.height);
  const int expected = e.opening != 0 ? e.opening : (size - e.pixels_at) / 2 < count ? 1 : 0;

  HiPic_Header h;
  h.comment = "kept";
  std::vector<uint16_t> pixels = {7, 7};
  const int result = ReadHiPicImage(path.c_str(), h, pixels);
  Check(result == expected);
  if (result != 0) {
    Check(h.comment == "kept" && pixels == std::vector<uint16_t>({7, 7}));
    return 0;
  }
  Check(std::memcmp(h.bytes, data, 64) == 0);
  Check(h.comment == std::string(reinterpret_cast<const char*>(data) + 64, e.comment_length));
  Check(pixels.size() == count);
  for (size_t i = 0; i < count; ++i) Check(pixels[i] == pct_fuzz::PixelAt(data, e.pixels_at + 2 * i));
  return 0;
}
