#include "reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "e2e.h"
#include "literal_fft.h"

namespace makers_test {

int RefFftSize(int width) {
  for (int g = 2; g <= 4096; g *= 2) {
    if (g >= width) return g;
  }
  return 0;
}

std::vector<double> RefTransmission(const std::vector<uint16_t>& i01, const std::vector<uint16_t>& i02,
                                    const std::vector<uint16_t>& tr1, const std::vector<uint16_t>& dark,
                                    double t1, double t2, double tx) {
  std::vector<double> window(dark.size());
  const double span = t2 - t1;
  for (size_t k = 0; k < dark.size(); ++k) {
    const double a = i01[k];
    const double b = i02[k];
    const double b_minus_a = static_cast<double>(static_cast<int>(i02[k]) - static_cast<int>(i01[k]));
    const double flat = ((a * t2 + b_minus_a * tx) - b * t1) / span;
    const uint16_t numerator = static_cast<uint16_t>((static_cast<int>(tr1[k]) - static_cast<int>(dark[k]) + 65536) % 65536);
    const double e = dark[k];
    window[k] = static_cast<double>(numerator) / (flat - e);
  }
  return window;
}

RefMap RefFilter(const std::vector<double>& window, int width, int height, const RefParams& params,
                 bool column_rotation) {
  const int g = RefFftSize(width);
  const size_t cells = static_cast<size_t>(g) * static_cast<size_t>(g);
  std::vector<double> a(2 * cells + 1, 0.0);
  std::vector<double> b(2 * cells + 1, 0.0);

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      long k;
      if (column_rotation) {
        k = (static_cast<long>(g - height) * g) / 2 + (g - width) / 2 + static_cast<long>(g) * y + x;
      } else {
        k = static_cast<long>((g - height) / 2 + y) * g + (g - width) / 2 + x;
      }
      a[2 * k + 1] = window[static_cast<size_t>(y) * width + x];
    }
  }

  int sizes[3] = {0, g, g};
  pct_test::LiteralFft(a.data(), sizes, 2, 1);

  double step = 6.283185307179586 / (static_cast<double>(g) * params.pixel_pitch);
  const double k_factor = step * step;
  const double p_factor = params.coef_b * params.coef_a;
  for (int r = 0; r < g; ++r) {
    for (int s = 0; s < g; ++s) {
      const int v = r <= g / 2 ? r : r - g;
      const int u = s <= g / 2 ? s : s - g;
      const int d = u * u + v * v;
      const double den = ((static_cast<double>(d) * k_factor) * p_factor) + params.mu;
      const size_t k = static_cast<size_t>(r) * g + s;
      b[2 * k + 1] = (a[2 * k + 1] * params.mu) / den;
      b[2 * k + 2] = (a[2 * k + 2] * params.mu) / den;
    }
  }

  pct_test::LiteralFft(b.data(), sizes, 2, -1);

  std::vector<double> log_map(cells);
  const double norm = static_cast<double>(g * g);
  for (int r = 0; r < g; ++r) {
    for (int s = 0; s < g; ++s) {
      int source = s;
      if (column_rotation) source = s < g / 2 ? s + g / 2 : s - g / 2;
      const double q = b[2 * (static_cast<size_t>(r) * g + source) + 1] / norm;
      log_map[static_cast<size_t>(r) * g + s] = 0.0 - std::log(std::sqrt(q * q));
    }
  }

  RefMap map;
  map.maximum = -100000.0;
  map.minimum = 100000.0;
  map.values.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double t = log_map[static_cast<size_t>((g - height) / 2 + y) * g + (g - width) / 2 + x];
      if (t < map.minimum) map.minimum = t;
      if (t > map.maximum) map.maximum = t;
      map.values[static_cast<size_t>(y) * width + x] = t;
    }
  }
  return map;
}

std::string MapFileBytes(int width, int height, const std::vector<double>& values) {
  std::string bytes;
  pct_test::PutU16(bytes, static_cast<uint16_t>(width));
  pct_test::PutU16(bytes, static_cast<uint16_t>(height));
  for (double v : values) pct_test::PutF64(bytes, v);
  return bytes;
}

std::string ResultLine(const std::string& name, double maximum, double minimum) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%s\t%lf\t%lf\n", name.c_str(), maximum, minimum);
  return buffer;
}

void WritePrPar(const std::string& dir, const RefParams& params) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%.17g\n%.17g\n%.17g\n%.17g\n%.17g\n", params.mu, params.coef_a,
                params.spare, params.coef_b, params.pixel_pitch);
  pct_test::WriteFile(dir + "/pr.par", buffer);
}

RefParams ReadPrParFile(const std::string& path) {
  std::ifstream in(path);
  double values[5] = {};
  std::string line;
  for (double& v : values) {
    if (!std::getline(in, line)) break;
    v = std::strtod(line.c_str(), nullptr);
  }
  return RefParams{values[0], values[1], values[2], values[3], values[4]};
}

void WriteHiPic(const std::string& path, const Gray& image, bool header_only) {
  const std::string comment = "test image";
  std::string bytes = "IM";
  pct_test::PutU16(bytes, static_cast<uint16_t>(comment.size()));
  pct_test::PutU16(bytes, static_cast<uint16_t>(image.width));
  pct_test::PutU16(bytes, static_cast<uint16_t>(image.height));
  bytes.append(56, '\0');
  bytes += comment;
  if (!header_only) {
    for (uint16_t v : image.pixels) pct_test::PutU16(bytes, v);
  }
  pct_test::WriteFile(path, bytes);
}

bool ReadHiPicFile(const std::string& path, Gray& image) {
  const std::string bytes = pct_test::ReadFile(path);
  if (bytes.size() < 64 || bytes[0] != 'I' || bytes[1] != 'M') return false;
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  const size_t comment = u16(2);
  image.width = static_cast<int16_t>(u16(4));
  image.height = static_cast<int16_t>(u16(6));
  if (image.width < 0 || image.height < 0) return false;
  const size_t count = static_cast<size_t>(image.width) * image.height;
  const size_t start = 64 + comment;
  if (bytes.size() < start + 2 * count) return false;
  image.pixels.resize(count);
  for (size_t k = 0; k < count; ++k) image.pixels[k] = u16(start + 2 * k);
  return true;
}

void WriteTiff(const std::string& path, const Gray& image, int compression) {
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t value;
  };
  const uint32_t data_bytes = static_cast<uint32_t>(image.pixels.size() * 2);
  const Entry entries[] = {
      {256, 4, static_cast<uint32_t>(image.width)},
      {257, 4, static_cast<uint32_t>(image.height)},
      {258, 3, 16},
      {259, 3, static_cast<uint32_t>(compression)},
      {262, 3, 1},
      {273, 4, 8},  // the pixels follow the 8-byte header
      {277, 3, 1},
      {278, 4, static_cast<uint32_t>(image.height)},
      {279, 4, data_bytes},
  };
  std::string bytes = "II";
  pct_test::PutU16(bytes, 42);
  pct_test::PutU32(bytes, 8 + data_bytes);
  for (uint16_t v : image.pixels) pct_test::PutU16(bytes, v);
  pct_test::PutU16(bytes, static_cast<uint16_t>(sizeof entries / sizeof entries[0]));
  for (const Entry& e : entries) {
    pct_test::PutU16(bytes, e.tag);
    pct_test::PutU16(bytes, e.type);
    pct_test::PutU32(bytes, 1);
    if (e.type == 3) {
      pct_test::PutU16(bytes, static_cast<uint16_t>(e.value));
      pct_test::PutU16(bytes, 0);
    } else {
      pct_test::PutU32(bytes, e.value);
    }
  }
  pct_test::PutU32(bytes, 0);
  pct_test::WriteFile(path, bytes);
}

Gray RandomImage(int width, int height, uint16_t low, uint16_t high, uint32_t seed) {
  Gray image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  uint32_t state = seed * 2654435761u + 12345u;
  for (uint16_t& v : image.pixels) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<uint16_t>(low + (state >> 8) % (static_cast<uint32_t>(high - low) + 1));
  }
  return image;
}

}  // namespace makers_test
