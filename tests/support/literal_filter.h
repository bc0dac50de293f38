// A literal transcription of the frequency-filter pipeline, for tests only:
// two grid buffers A and B, the literal FFT, the whole log map, then the
// extremes and the crop, every operation in the documented order. The fast
// pipeline and the makers are checked against it bit for bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "literal_fft.h"
#include "prpar.h"

namespace pct_test {

struct LiteralMap {
  std::vector<double> values;  // width*height, row-major
  double maximum = 0.0;
  double minimum = 0.0;
};

// Preconditions: G must be a power of two, at least width and height, since LiteralFft does not
// check it; the buffers use its layout, with data[0] unused and cell k at 2k+1 (real) and 2k+2
// (imaginary).
inline LiteralMap LiteralFilterTransmission(const std::vector<double>& window, int width,
                                            int height, int G, const PrParams& p, bool rotation) {
  const std::size_t cells = static_cast<std::size_t>(G) * G;
  std::vector<double> A(2 * cells + 1, 0.0);
  std::vector<double> B(2 * cells + 1, 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With rotation the offset halves (G-height)*G as a whole: for G=8 and a 5x5 window the
      // first cell is 13 instead of 9, half a row further on.
      const long k = rotation ? (static_cast<long>(G - height) * G) / 2 + (G - width) / 2 +
                                    static_cast<long>(G) * y + x
                              : static_cast<long>((G - height) / 2 + y) * G + (G - width) / 2 + x;
      A[2 * k + 1] = window[static_cast<std::size_t>(y) * width + x];
    }
  }
  const int sizes[3] = {0, G, G};
  pct_test::LiteralFft(A.data(), sizes, 2, 1);

  // K is the squared frequency step, so d*K is the squared spatial frequency of cell (u, v).
  const double base = 6.283185307179586 / (static_cast<double>(G) * p.pixel_pitch);
  const double K = base * base;
  const double P = p.coef_b * p.coef_a;
  for (int r = 0; r < G; ++r) {
    for (int s = 0; s < G; ++s) {
      // Indices above G/2 wrap to negative frequencies: for G=8, r=5 gives v=-3, while r=4 stays
      // 4.
      const int v = r <= G / 2 ? r : r - G;
      const int u = s <= G / 2 ? s : s - G;
      const int d = u * u + v * v;
      // At zero frequency den is mu, so the gain mu/den is 1 there.
      const double den = ((static_cast<double>(d) * K) * P) + p.mu;
      const std::size_t k = static_cast<std::size_t>(r) * G + s;
      B[2 * k + 1] = (A[2 * k + 1] * p.mu) / den;
      B[2 * k + 2] = (A[2 * k + 2] * p.mu) / den;
    }
  }
  pct_test::LiteralFft(B.data(), sizes, 2, -1);

  std::vector<double> log_map(cells);
  for (int r = 0; r < G; ++r) {
    for (int s = 0; s < G; ++s) {
      // With rotation each row is read half a grid over: for G=8, s=1 reads column 5.
      const int sp = !rotation ? s : (s < G / 2 ? s + G / 2 : s - G / 2);
      // The inverse transform is unnormalised, hence the division by G*G.
      const double q = B[2 * (static_cast<std::size_t>(r) * G + sp) + 1] / static_cast<double>(G * G);
      log_map[static_cast<std::size_t>(r) * G + s] = 0.0 - std::log(std::sqrt(q * q));
    }
  }

  LiteralMap result;
  // Starting extremes of plus or minus 100000 stay in place when no value passes them.
  result.maximum = -100000.0;
  result.minimum = 100000.0;
  result.values.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The crop always takes the plain centred window, with or without rotation.
      const double t =
          log_map[static_cast<std::size_t>((G - height) / 2 + y) * G + (G - width) / 2 + x];
      if (t < result.minimum) result.minimum = t;
      if (t > result.maximum) result.maximum = t;
      result.values[static_cast<std::size_t>(y) * width + x] = t;
    }
  }
  return result;
}

}  // namespace pct_test
