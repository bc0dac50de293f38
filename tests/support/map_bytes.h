// Phase-map file bytes for fixtures: int16 Nx, int16 Ny, doubles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e.h"

namespace pct_test {

inline std::string Header(int nx, int ny) {
  std::string s;
  PutU16(s, static_cast<uint16_t>(nx));
  PutU16(s, static_cast<uint16_t>(ny));
  return s;
}

inline std::string MapBytes(int nx, int ny, const std::vector<double>& values) {
  std::string s = Header(nx, ny);
  for (double v : values) PutF64(s, v);
  return s;
}

}  // namespace pct_test
