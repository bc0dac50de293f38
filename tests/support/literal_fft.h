// Reference transform for tests only: the in-place radix-2 FFT written out
// loop for loop, in the plain strided order, with every floating-point
// operation in the order the fast ComputeFft must reproduce bit for bit.
// Slow on purpose; never use it outside tests.
//
// Same layout and arguments as ComputeFft: data[0] unused, complex value k at
// data[2k+1] (real) and data[2k+2] (imaginary), sizes[1..dim_count] slowest
// first, sign +1 or -1. Every length must be a power of two (1 or more) and
// 2*N+1 must fit in 32 bits; this routine does not check them.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

namespace pct_test {

inline int LiteralFft(double* data, const int* sizes, int dim_count, int sign) {
  if (dim_count <= 0) return 0;
  uint32_t total = 1;
  for (int d = 1; d <= dim_count; ++d) total *= static_cast<uint32_t>(sizes[d]);
  const double base_angle = (static_cast<double>(sign) + static_cast<double>(sign)) * 3.141592653589793;
  uint32_t prev = 1;
  for (int d = dim_count; d >= 1; --d) {
    const uint32_t n = static_cast<uint32_t>(sizes[d]);
    const uint32_t rest = total / (n * prev);
    const uint32_t s1 = 2 * prev;
    const uint32_t s2 = s1 * n;
    const uint32_t s3 = s2 * rest;
    prev *= n;

    // Bit-reversal permutation along this dimension.
    uint32_t r = 1;
    for (uint32_t i = 1; i <= s2; i += s1) {
      if (i < r) {
        for (uint32_t a = i; a <= i + s1 - 2; a += 2) {
          for (uint32_t b = a; b <= s3; b += s2) {
            const uint32_t c = b + (r - i);
            std::swap(data[b], data[c]);
            std::swap(data[b + 1], data[c + 1]);
          }
        }
      }
      uint32_t m = s2 >> 1;
      while (m >= s1 && r > m) {
        r -= m;
        m >>= 1;
      }
      r += m;
    }

    // Butterfly stages.
    uint32_t half = s1;
    while (half < s2) {
      const uint32_t span = 2 * half;
      const double theta = base_angle / static_cast<double>(span / s1);
      const double h = std::sin(0.5 * theta);
      const double dr = (-2.0 * h) * h;
      const double di = std::sin(theta);
      double wr = 1.0;
      double wi = 0.0;
      for (uint32_t q = 1; q <= half; q += s1) {
        for (uint32_t a = q; a <= q + s1 - 2; a += 2) {
          for (uint32_t p = a; p <= s3; p += span) {
            const uint32_t k1 = p;
            const uint32_t k2 = p + half;
            const double tr = wr * data[k2] - wi * data[k2 + 1];
            const double ti = data[k2 + 1] * wr + data[k2] * wi;
            data[k2] = data[k1] - tr;
            data[k2 + 1] = data[k1 + 1] - ti;
            data[k1] = data[k1] + tr;
            data[k1 + 1] = data[k1 + 1] + ti;
          }
        }
        const double old_wr = wr;
        wr = (wr * dr + wr) - wi * di;
        wi = (wi * dr + wi) + old_wr * di;
      }
      half = span;
    }
  }
  return 0;
}

}  // namespace pct_test
