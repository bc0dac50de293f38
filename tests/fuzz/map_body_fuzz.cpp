// Fuzz harness: ReadPhaseMapBody, deltawave's reader of a whole map without
// its header. The first four bytes of the input choose the call: bytes 0-1
// the count of values wanted (0 to 65535), bytes 2-3 the room of the buffer
// (low 14 bits) and the file (top two bits: 0 or 1 the rest of the input as
// a file, 2 as a pipe, 3 no file at all); the rest is the map.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "map_body_reader.h"

using pct_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t count = data[0] | (data[1] << 8);
  const size_t capacity = (data[2] | (data[3] << 8)) & 0x3fff;
  const int kind = data[3] >> 6;
  const uint8_t* file = data + 4;
  const size_t file_size = size - 4;

  // Whole values after the 4-byte header, no more than the buffer takes.
  const size_t held = file_size > 4 ? (file_size - 4) / 8 : 0;
  const size_t want = capacity < count ? capacity : count;
  const size_t got = held < want ? held : want;
  int expected = got < count ? static_cast<int>(got) + 1 : 0;

  // Exactly the room promised, so that any write past it is caught.
  std::vector<double> values(capacity, -1.5);
  int result = 0;
  if (kind == 3) {
    result = ReadPhaseMapBody(pct_fuzz::MissingFile(), values.data(), capacity, count);
    expected = -10;
  } else if (kind == 2) {
    const pct_fuzz::InputPipe pipe(file, file_size);
    result = ReadPhaseMapBody(pipe.path().c_str(), values.data(), capacity, count);
    expected = 5;  // the header of a pipe cannot be skipped by positioning
  } else {
    result = ReadPhaseMapBody(pct_fuzz::InputFile(file, file_size).c_str(), values.data(), capacity, count);
  }
  Check(result == expected);
  // The bytes read (a short map may end inside a value), as the file holds
  // them; the rest of the buffer untouched.
  const size_t stored = kind >= 2 || file_size <= 4 ? 0 : std::min(file_size - 4, 8 * want);
  Check(stored == 0 || std::memcmp(values.data(), file + 4, stored) == 0);
  Check(pct_fuzz::Untouched(values, stored, -1.5));
  return 0;
}
