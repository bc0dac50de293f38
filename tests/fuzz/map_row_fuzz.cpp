// Fuzz harness: ReadPhaseMapRow, layerweave's reader of one map row. The
// first four bytes of the input choose the call: bytes 0-1 the layer
// (0 to 65535), bytes 2-3 the row width nx (low 14 bits; 0 is skipped, the
// reader takes 1 or more) and the file (top two bits: 0 or 1 the rest of the
// input as a file, 2 as a pipe, 3 no file at all); the rest is the map.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "map_row_reader.h"

using pct_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int layer = data[0] | (data[1] << 8);
  const int nx = (data[2] | (data[3] << 8)) & 0x3fff;
  const int kind = data[3] >> 6;
  if (nx == 0) return 0;
  const uint8_t* file = data + 4;
  const size_t file_size = size - 4;

  // Row `layer` starts at byte 4 + 8*nx*layer; what the file holds from
  // there, whole doubles only, up to nx of them.
  const size_t at = 4 + 8 * static_cast<size_t>(nx) * static_cast<size_t>(layer);
  const size_t there = file_size > at ? (file_size - at) / 8 : 0;
  const size_t got = there < static_cast<size_t>(nx) ? there : static_cast<size_t>(nx);
  long long expected = got == static_cast<size_t>(nx) ? 0 : layer + 1;

  // Exactly the room of the row, so that any write past it is caught.
  std::vector<double> row(static_cast<size_t>(nx), -1.5);
  long long result = 0;
  if (kind == 3) {
    result = ReadPhaseMapRow(pct_fuzz::MissingFile(), layer, nx, row.data());
    expected = -10;
  } else if (kind == 2) {
    const pct_fuzz::InputPipe pipe(file, file_size);
    result = ReadPhaseMapRow(pipe.path(), layer, nx, row.data());
    expected = layer + 1;  // a pipe cannot be positioned
  } else {
    result = ReadPhaseMapRow(pct_fuzz::InputFile(file, file_size), layer, nx, row.data());
  }
  Check(result == expected);
  // The bytes read (a short row may end inside a value), as the file holds
  // them; the rest of the row untouched.
  const size_t stored = kind >= 2 || file_size <= at ? 0 : std::min(file_size - at, 8 * static_cast<size_t>(nx));
  Check(stored == 0 || std::memcmp(row.data(), file + at, stored) == 0);
  Check(pct_fuzz::Untouched(row, stored, -1.5));
  return 0;
}
