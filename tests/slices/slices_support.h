// Fixtures shared by the slice tests: "sino.tmp" as the sinogram builders
// write it, and the filtered back projection written out plainly.
#pragma once

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "sino_tmp.h"

namespace slices_test {

// The six lines of "sino.tmp", the centre in the middle of the row.
inline std::string SinoTmpText(int width, int count, int layer) {
  return pct_test::SinoTmpText(width, count, layer, width / 2.0, 1.5, 0.25);
}

// ---------------------------------------------------------------------------
// Filtered back projection written out plainly, for expected values
// ---------------------------------------------------------------------------

// Value of `row` at position u: linear between samples, samples outside the
// row count as 0.
inline double At(const std::vector<double>& row, double u) {
  const int width = static_cast<int>(row.size());
  const int k = static_cast<int>(std::floor(u));
  const double f = u - k;
  auto get = [&](int i) { return i >= 0 && i < width ? row[static_cast<size_t>(i)] : 0.0; };
  if (k < -1 || k >= width) return 0.0;
  return get(k) * (1.0 - f) + get(k + 1) * f;
}

// The ramp filter as a plain convolution with the band-limited ramp of unit
// spacing: h(0) = 1/4, h(n) = -1/(pi^2 n^2) for odd n, 0 for even n.
inline std::vector<double> RampConvolved(const std::vector<double>& row) {
  const int width = static_cast<int>(row.size());
  std::vector<double> out(row.size(), 0.0);
  for (int n = 0; n < width; ++n)
    for (int m = 0; m < width; ++m) {
      const int d = n - m;
      const double h = d == 0 ? 0.25 : (d % 2 != 0 ? -1.0 / (std::numbers::pi * std::numbers::pi * d * d) : 0.0);
      out[static_cast<size_t>(n)] += row[static_cast<size_t>(m)] * h;
    }
  return out;
}

// Mean chord length of a disc of radius r over the pixel [s0, s1] (positions
// relative to the disc centre's projection).
inline double MeanChord(double s0, double s1, double r) {
  auto integral = [r](double u) {
    if (u <= -r) return -0.5 * std::numbers::pi * r * r;
    if (u >= r) return 0.5 * std::numbers::pi * r * r;
    return u * std::sqrt(r * r - u * u) + r * r * std::asin(u / r);
  };
  return (integral(s1) - integral(s0)) / (s1 - s0);
}

}  // namespace slices_test
