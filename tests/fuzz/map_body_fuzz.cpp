// Fuzz harness: ReadPhaseMapBody, deltawave's reader of a whole map without
// its header. The first four bytes of the input choose the call: byte 0 the
// run's width nx and byte 1 its height ny (1 to 255 each; 0 is skipped, the
// reader takes 1 or more), bytes 2-3 the room of the buffer (low 14 bits)
// and the file (top two bits: 0 or 1 the rest of the input as a file, 2 as
// a pipe, 3 no file at all); the rest is the map.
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
  const int nx = data[0];
  const int ny = data[1];
  if (nx == 0 || ny == 0) return 0;
  const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  const size_t capacity = (data[2] | (data[3] << 8)) & 0x3fff;
  const int kind = data[3] >> 6;
  const uint8_t* file = data + 4;
  const size_t file_size = size - 4;

  // A whole header (little-endian int16) of another size is refused before
  // any value is read; a header cut short is not compared.
  const bool whole_header = file_size >= 4;
  const int map_nx = whole_header ? static_cast<int16_t>(file[0] | (file[1] << 8)) : 0;
  const int map_ny = whole_header ? static_cast<int16_t>(file[2] | (file[3] << 8)) : 0;
  const bool other_size = kind <= 1 && whole_header && (map_nx != nx || map_ny != ny);

  // Whole values after the 4-byte header, no more than the buffer takes.
  const size_t held = file_size > 4 ? (file_size - 4) / 8 : 0;
  const size_t want = capacity < count ? capacity : count;
  const size_t got = held < want ? held : want;
  int expected = got < count ? static_cast<int>(got) + 1 : 0;
  if (other_size) expected = kMapBodyOtherSize;

  // Exactly the room promised, so that any write past it is caught.
  std::vector<double> values(capacity, -1.5);
  int result = 0;
  if (kind == 3) {
    result = ReadPhaseMapBody(pct_fuzz::MissingFile(), nx, ny, values.data(), capacity);
    expected = -10;
  } else if (kind == 2) {
    const pct_fuzz::InputPipe pipe(file, file_size);
    result = ReadPhaseMapBody(pipe.path().c_str(), nx, ny, values.data(), capacity);
    expected = 5;  // a pipe cannot be positioned, whatever its header
  } else {
    result = ReadPhaseMapBody(pct_fuzz::InputFile(file, file_size).c_str(), nx, ny, values.data(), capacity);
  }
  Check(result == expected);
  // The bytes read (a short map may end inside a value), as the file holds
  // them; the rest of the buffer untouched.
  const size_t stored = kind >= 2 || other_size || file_size <= 4 ? 0 : std::min(file_size - 4, 8 * want);
  Check(stored == 0 || std::memcmp(values.data(), file + 4, stored) == 0);
  Check(pct_fuzz::Untouched(values, stored, -1.5));
  return 0;
}
