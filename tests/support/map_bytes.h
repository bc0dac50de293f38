// Phase-map file bytes for fixtures and for checking files: int16 Nx,
// int16 Ny, doubles; and rows of doubles without a header, as a sinogram
// "s%04d.sin" holds them.
#pragma once

#include <cstdint>
#include <cstring>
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

// The values as little-endian doubles, no header.
inline std::string DoubleBytes(const std::vector<double>& values) {
  std::string s;
  for (double v : values) PutF64(s, v);
  return s;
}

// The whole doubles in `bytes` (a last piece of fewer than 8 bytes is left
// out).
inline std::vector<double> ParseDoubles(const std::string& bytes) {
  std::vector<double> v(bytes.size() / 8);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

inline std::string MapBytes(int nx, int ny, const std::vector<double>& values) {
  return Header(nx, ny) + DoubleBytes(values);
}

// A map file read back as it stands.
struct MapFile {
  int nx = -1, ny = -1;        // -1: missing or shorter than its header
  size_t size = 0;             // bytes of the file
  std::vector<double> values;  // the whole doubles after the header
};

inline MapFile ReadMap(const std::string& path) {
  const std::string bytes = ReadFile(path);
  MapFile m;
  m.size = bytes.size();
  if (bytes.size() < 4) return m;
  m.nx = static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
  m.ny = static_cast<int16_t>(static_cast<uint8_t>(bytes[2]) | (static_cast<uint8_t>(bytes[3]) << 8));
  m.values = ParseDoubles(bytes.substr(4));
  return m;
}

}  // namespace pct_test
