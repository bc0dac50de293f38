// Fuzz harness: ReadPhaseMapRow, layerweave's reader of one map row. The
// first four bytes of the input choose the call: bytes 0-1 the layer
// (0 to 65535), bytes 2-3 the row width nx (low 14 bits; 0 is skipped, the
// reader takes 1 or more) and the file (top two bits: 0 the rest of the
// input as a file, the run's height ny being the height its header gives;
// 1 the same with ny one more than that; 2 as a pipe; 3 no file at all);
// the rest is the map.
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

  // The map's own size, when its header is whole (little-endian int16).
  const bool whole_header = file_size >= 4;
  const int map_nx = whole_header ? static_cast<int16_t>(file[0] | (file[1] << 8)) : 0;
  const int map_ny = whole_header ? static_cast<int16_t>(file[2] | (file[3] << 8)) : 0;
  const int ny = kind == 1 ? map_ny + 1 : map_ny;

  // Row `layer` starts at byte 4 + 8*nx*layer; what the file holds from
  // there, whole doubles only, up to nx of them.
  const size_t at = 4 + 8 * static_cast<size_t>(nx) * static_cast<size_t>(layer);
  const size_t there = file_size > at ? (file_size - at) / 8 : 0;
  const size_t got = there < static_cast<size_t>(nx) ? there : static_cast<size_t>(nx);
  // A layer past the run's height is not read, whatever follows the rows.
  const bool past_height = layer >= ny;
  long long expected = got == static_cast<size_t>(nx) && !past_height ? 0 : layer + 1;
  // A whole header of another size is refused before the row is read.
  const bool other_size = kind <= 1 && whole_header && (map_nx != nx || map_ny != ny);
  if (other_size) expected = kMapRowOtherSize;

  // Exactly the room of the row, so that any write past it is caught.
  std::vector<double> row(static_cast<size_t>(nx), -1.5);
  long long result = 0;
  if (kind == 3) {
    result = ReadPhaseMapRow(pct_fuzz::MissingFile(), layer, nx, ny, row.data());
    expected = -10;
  } else if (kind == 2) {
    const pct_fuzz::InputPipe pipe(file, file_size);
    result = ReadPhaseMapRow(pipe.path(), layer, nx, ny, row.data());
    expected = layer + 1;  // a pipe cannot be positioned, whatever its header
  } else {
    result = ReadPhaseMapRow(pct_fuzz::InputFile(file, file_size), layer, nx, ny, row.data());
  }
  Check(result == expected);
  // The bytes read (a short row may end inside a value), as the file holds
  // them; the rest of the row untouched.
  const size_t stored =
      kind >= 2 || other_size || past_height || file_size <= at ? 0
                                                                : std::min(file_size - at, 8 * static_cast<size_t>(nx));
  Check(stored == 0 || std::memcmp(row.data(), file + at, stored) == 0);
  Check(pct_fuzz::Untouched(row, stored, -1.5));
  return 0;
}
