// The seven unwrapping passes. Every jump is corrected where it is found by
// one step of 6.28318530717958 added to or subtracted from a stretch of
// samples, one sample at a time, so that a sample corrected twice sees two
// separate additions (never one of twice the step): the values depend on it.
#include "unwrap.h"

#include <cstddef>
#include <cstdio>

namespace {

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr double kSeedFraction = 0.95;
constexpr double kJumpThreshold = 3.14159265358979;
constexpr double kCoarseJumpThreshold = 30.0;
constexpr double kStep = 6.28318530717958;

constexpr const char* kYoko1 = "too much YOKO unwrap 1\n";
constexpr const char* kYoko2 = "too much YOKO unwrap 2\n";
constexpr const char* kYoko = "too much YOKO unwrap\n";
constexpr const char* kTate = "too much TATE unwrap\n";

// ---------------------------------------------------------------------------
// One pass: its counter, its limit and the stretch corrections
// ---------------------------------------------------------------------------

struct Pass {
  int limit;
  int count = 0;

  // Counts one correction; false (after `message`) once the count is above
  // the limit.
  bool Count(const char* message) {
    ++count;
    if (count <= limit) return true;
    std::fputs(message, stdout);
    return false;
  }
};

// Adds `delta` to samples first..last-1 (an empty stretch changes nothing).
void Shift(double* first, double* last, double delta) {
  for (double* v = first; v < last; ++v) *v += delta;
}

// -1: jump up (d > t), +1: jump down (d < -t), 0: no jump (NaN included).
// The result is the sign of the correction.
int Correction(double d, double t) {
  if (d > t) return -1;
  if (d < -t) return 1;
  return 0;
}

// Rightward scan of `row` from x = `from`: a jump at x shifts x..width-1.
bool ScanRight(double* row, int width, int from, double t, Pass& pass, const char* message) {
  for (int x = from; x < width; ++x) {
    const int sign = Correction(row[x] - row[x - 1], t);
    if (sign == 0) continue;
    Shift(row + x, row + width, sign * kStep);
    if (!pass.Count(message)) return false;
  }
  return true;
}

// Leftward scan of `row` from x = `from` down to 1: a jump at x shifts
// 1..x-1 the other way (column 0 never changes).
bool ScanLeft(double* row, int from, Pass& pass) {
  for (int x = from; x >= 1; --x) {
    const int sign = Correction(row[x] - row[x - 1], kJumpThreshold);
    if (sign == 0) continue;
    Shift(row + 1, row + x, -sign * kStep);
    if (!pass.Count(kYoko2)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------

int UnwrapPhaseMap(double* phase, int width, int height, int limit) {
  const size_t w = static_cast<size_t>(width);
  const int x0 = static_cast<int>(kSeedFraction * width);
  const int y0 = static_cast<int>(kSeedFraction * height);
  auto row = [&](int y) { return phase + static_cast<size_t>(y) * w; };
  double* const end = phase + static_cast<size_t>(height) * w;

  // 1: rows y0 .. height-1, rightward then leftward from the seed column.
  {
    Pass pass{limit};
    for (int y = y0; y < height; ++y) {
      if (!ScanRight(row(y), width, x0, kJumpThreshold, pass, kYoko1)) return 1;
      if (!ScanLeft(row(y), x0, pass)) return 1;
    }
  }
  // 2: rows y0 .. 1, the same.
  {
    Pass pass{limit};
    for (int y = y0; y >= 1; --y) {
      if (!ScanRight(row(y), width, x0, kJumpThreshold, pass, kYoko)) return 1;
      if (!ScanLeft(row(y), x0, pass)) return 1;
    }
  }
  // 3: down the seed column; a jump at row y shifts rows y .. height-1.
  {
    Pass pass{limit};
    for (int y = y0; y < height; ++y) {
      const int sign = Correction(row(y)[x0] - row(y - 1)[x0], kJumpThreshold);
      if (sign == 0) continue;
      Shift(row(y), end, sign * kStep);
      if (!pass.Count(kTate)) return 1;
    }
  }
  // 4: up the seed column; a jump at row y shifts rows 1 .. y-1 the other way.
  {
    Pass pass{limit};
    for (int y = y0; y >= 1; --y) {
      const int sign = Correction(row(y)[x0] - row(y - 1)[x0], kJumpThreshold);
      if (sign == 0) continue;
      Shift(row(1), row(y), -sign * kStep);
      if (!pass.Count(kTate)) return 1;
    }
  }
  // 5: column 0 takes the values of column 1.
  for (int y = 0; y < height; ++y) row(y)[0] = row(y)[1];
  // 6 and 7: jumps above 30 rad, rightward from column 1.
  {
    Pass pass{limit};
    for (int y = y0; y < height; ++y) {
      if (!ScanRight(row(y), width, 1, kCoarseJumpThreshold, pass, kYoko1)) return 1;
    }
  }
  {
    Pass pass{limit};
    for (int y = y0; y >= 1; --y) {
      if (!ScanRight(row(y), width, 1, kCoarseJumpThreshold, pass, kYoko)) return 1;
    }
  }
  return 0;
}
