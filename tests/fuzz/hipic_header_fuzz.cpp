// Fuzz harness: ReadHiPicHeader.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "hipic.h"
#include "hipic_fuzz.h"

using pct_fuzz::Check;

// Writes each input to a memory file and has ExpectHiPic predict the opening code, which
// ReadHiPicHeader must return. On failure the preset comment "kept" must survive. On success the
// 64 header bytes must be copied as given, width, height and comment length must match the
// prediction, and the comment must equal the bytes after the header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = pct_fuzz::InputFile(data, size);
  const pct_fuzz::HiPicExpected e = pct_fuzz::ExpectHiPic(data, size);

  HiPic_Header h;
  h.comment = "kept";
  const int result = ReadHiPicHeader(path.c_str(), h);
  Check(result == e.opening);
  if (result != 0) {
    Check(h.comment == "kept");  // a failed call hands nothing back
    return 0;
  }
  Check(std::memcmp(h.bytes, data, 64) == 0);
  Check(h.width() == e.width && h.height() == e.height && h.comment_length() == e.comment_length);
  Check(h.comment == std::string(reinterpret_cast<const char*>(data) + 64, e.comment_length));
  return 0;
}
