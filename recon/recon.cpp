#include "recon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <numbers>
#include <vector>

#include "fft.h"

namespace {

double RowCentre(int width) { return (width - 1) / 2.0; }

// ---------------------------------------------------------------------------
// Ramp filter
// ---------------------------------------------------------------------------

// Smallest power of two of at least twice the width.
int PaddedLength(int width) {
  int length = 2;
  while (length < 2 * width) length *= 2;
  return length;
}

// Transfer function of the ramp on the padded grid: the transform of the
// spatial kernel laid out circularly (h(n) at n and at length - n), divided
// by the length so that forward and inverse transform leave the row at scale.
// Real and even, so one value per frequency.
std::vector<double> RampTransfer(int length) {
  std::vector<double> grid(2 * static_cast<size_t>(length) + 1, 0.0);
  const double pi2 = std::numbers::pi * std::numbers::pi;
  for (int k = 0; k < length; ++k) {
    const int n = k <= length / 2 ? k : k - length;
    double h = 0.0;
    if (n == 0) h = 0.25;
    else if (n % 2 != 0) h = -1.0 / (pi2 * static_cast<double>(n) * static_cast<double>(n));
    grid[2 * static_cast<size_t>(k) + 1] = h;
  }
  const int sizes[] = {0, length};
  ComputeFft(grid.data(), sizes, 1, -1);
  std::vector<double> transfer(static_cast<size_t>(length));
  for (int k = 0; k < length; ++k) transfer[static_cast<size_t>(k)] = grid[2 * static_cast<size_t>(k) + 1] / length;
  return transfer;
}

// Value of `row` at position u (linear between samples, 0 outside).
double Sample(const double* row, int width, double u) {
  if (!(u > -1.0 && u < width)) return 0.0;
  const double floor_u = std::floor(u);
  const int k = static_cast<int>(floor_u);
  const double f = u - floor_u;
  const double left = k >= 0 ? row[k] : 0.0;
  const double right = k + 1 < width ? row[k + 1] : 0.0;
  return left + f * (right - left);
}

// ---------------------------------------------------------------------------
// Back projection
// ---------------------------------------------------------------------------

// The pixels x in [*x0, *x1) of one slice row whose position
// start + x*cs lies in (0, upper): one interval, since the position moves
// one way along the row. Estimated by division, then settled with the very
// expression the loop evaluates, so no pixel is taken or lost by rounding.
void ValidRange(double start, double cs, double upper, int* x0, int* x1) {
  const int width = *x1;
  auto inside = [&](int x) {
    const double u = start + x * cs;
    return u > 0.0 && u < upper;
  };
  int lo = 0, hi = width;
  if (cs != 0.0) {
    double a = (0.0 - start) / cs, b = (upper - start) / cs;
    if (a > b) std::swap(a, b);
    lo = static_cast<int>(std::clamp(std::floor(a), 0.0, static_cast<double>(width)));
    hi = static_cast<int>(std::clamp(std::ceil(b) + 1.0, 0.0, static_cast<double>(width)));
  }
  while (lo < hi && !inside(lo)) ++lo;
  while (lo > 0 && inside(lo - 1)) --lo;
  while (hi > lo && !inside(hi - 1)) --hi;
  while (hi < width && inside(hi)) ++hi;
  *x0 = lo;
  *x1 = hi;
}

// Slice rows back-projected together: their accumulators stay in the cache
// while every filtered row passes over them once.
constexpr int kSliceRowsPerPass = 8;

}  // namespace

int RampFilterRows(double* rows, int width, int row_count, double axis) {
  if (width < 1 || row_count < 0 || !std::isfinite(axis)) return -1;
  const int length = PaddedLength(width);
  const size_t w = static_cast<size_t>(width);
  std::vector<double> transfer, grid;
  try {
    transfer = RampTransfer(length);
    grid.resize(2 * static_cast<size_t>(length) + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const double shift = axis - RowCentre(width);
  const int sizes[] = {0, length};
  for (int r = 0; r < row_count; ++r) {
    double* row = rows + static_cast<size_t>(r) * w;
    std::fill(grid.begin(), grid.end(), 0.0);
    for (int n = 0; n < width; ++n) grid[2 * static_cast<size_t>(n) + 1] = Sample(row, width, n + shift);
    ComputeFft(grid.data(), sizes, 1, -1);
    for (int k = 0; k < length; ++k) {
      const double t = transfer[static_cast<size_t>(k)];
      grid[2 * static_cast<size_t>(k) + 1] *= t;
      grid[2 * static_cast<size_t>(k) + 2] *= t;
    }
    ComputeFft(grid.data(), sizes, 1, 1);
    for (size_t n = 0; n < w; ++n) row[n] = grid[2 * n + 1];
  }
  return 0;
}

int BackProjectRows(const double* rows, int width, int row_count, double offset_degrees,
                    double* slice) {
  if (width < 1 || row_count < 1 || !std::isfinite(offset_degrees)) return -1;
  const size_t w = static_cast<size_t>(width);
  // Every row as width + 1 pairs (value at k, value at k+1 minus value at k)
  // over the positions k = -1 .. width - 1, with 0 outside the row: a
  // detector position u in (-1, width) becomes u + 1 in (0, width + 1),
  // interpolated from the one pair at its floor without testing neighbours.
  const size_t pairs = w + 1;
  std::vector<double> table, cosines, sines;
  try {
    table.resize(2 * pairs * static_cast<size_t>(row_count));
    cosines.resize(static_cast<size_t>(row_count));
    sines.resize(static_cast<size_t>(row_count));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int i = 0; i < row_count; ++i) {
    const double* src = rows + static_cast<size_t>(i) * w;
    double* pair = table.data() + 2 * pairs * static_cast<size_t>(i);
    for (size_t k = 0; k < pairs; ++k) {
      const double here = k == 0 ? 0.0 : src[k - 1];
      const double next = k < w ? src[k] : 0.0;
      pair[2 * k] = here;
      pair[2 * k + 1] = next - here;
    }
    const double degrees = offset_degrees + static_cast<double>(i) * 180.0 / row_count;
    const double radians = degrees * (std::numbers::pi / 180.0);
    cosines[static_cast<size_t>(i)] = std::cos(radians);
    sines[static_cast<size_t>(i)] = std::sin(radians);
  }

  std::fill(slice, slice + w * w, 0.0);
  const double c = RowCentre(width);
  const double upper = static_cast<double>(width) + 1.0;
  for (int y0 = 0; y0 < width; y0 += kSliceRowsPerPass) {
    const int y1 = std::min(width, y0 + kSliceRowsPerPass);
    for (int i = 0; i < row_count; ++i) {
      const double* pair = table.data() + 2 * pairs * static_cast<size_t>(i);
      const double cs = cosines[static_cast<size_t>(i)];
      const double sn = sines[static_cast<size_t>(i)];
      for (int y = y0; y < y1; ++y) {
        double* out = slice + static_cast<size_t>(y) * w;
        // Shifted detector position of pixel x: start + x*cs.
        const double start = (c + 1.0) + (y - c) * sn - c * cs;
        int x0 = 0, x1 = width;
        ValidRange(start, cs, upper, &x0, &x1);
        for (int x = x0; x < x1; ++x) {
          const double u = start + x * cs;
          const int k = static_cast<int>(u);
          out[x] += pair[2 * k] + (u - k) * pair[2 * k + 1];
        }
      }
    }
  }
  const double scale = std::numbers::pi / row_count;
  for (size_t p = 0; p < w * w; ++p) slice[p] *= scale;
  return 0;
}
