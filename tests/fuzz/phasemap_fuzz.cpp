// Fuzz harness: the phase-map readers (ReadPhaseMapSize, PeekPhaseMapSize,
// ReadPhaseMap) with the buffer a program gives them (PhaseMapValuesHeld),
// and with one value less.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "phasemap_file.h"

using pct_fuzz::Check;

// Returns 0 for every input it accepts; a failure shows only through `Check`.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = pct_fuzz::InputFile(data, size);
  const bool has_header = size >= 4;
  // The header's two 16-bit fields are read as signed, so the bytes ff ff give -1, and a negative
  // size is what sends ReadPhaseMapSize to kPmBadSize below.
  const int nx = has_header ? static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8))) : 0;
  const int ny = has_header ? static_cast<int16_t>(static_cast<uint16_t>(data[2] | (data[3] << 8))) : 0;
  const size_t held = has_header ? (size - 4) / 8 : 0;

  int16_t px = 0, py = 0;
  Check(PeekPhaseMapSize(path.c_str(), &px, &py) == has_header);
  if (has_header) Check(px == nx && py == ny);

  // Nx and Ny get the markers 11 and 13 so the checks can tell whether a failed size read left
  // them as they were.
  Nx = 11;
  Ny = 13;
  const int size_result = ReadPhaseMapSize(path.c_str());
  const int opening = !has_header ? kPmShortHeader : (nx < 0 || ny < 0) ? kPmBadSize : 0;
  Check(size_result == opening);
  if (size_result != 0) {
    Check(Nx == 11 && Ny == 13);
    return 0;
  }
  Check(Nx == nx && Ny == ny);

  const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  const size_t room = PhaseMapValuesHeld(path.c_str(), nx, ny);
  Check(room == (held < count ? held : count));
  // Each file is read twice, with the room PhaseMapValuesHeld reports and with one value less,
  // which stays 0 when the room is 0.
  for (const size_t capacity : {room, room > 0 ? room - 1 : 0}) {
    // Exactly the room given, so that any write past it is caught.
    std::vector<double> values(capacity);
    Nx = 11;
    Ny = 13;
    const int result = ReadPhaseMap(path.c_str(), values.data(), capacity);
    // Short data wins when the buffer could take all that is held. With count 6 and 4 values held,
    // a capacity of 4 gives kPmShortData and a capacity of 3 gives kPmBufferTooSmall.
    const int expected = held < count && held <= capacity ? kPmShortData : capacity < count ? kPmBufferTooSmall : 0;
    Check(result == expected);
    Check(Nx == nx && Ny == ny);
    if (result == 0) Check(count == 0 || std::memcmp(values.data(), data + 4, 8 * count) == 0);
  }
  return 0;
}
