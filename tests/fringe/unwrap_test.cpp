// UnwrapPhaseMap and the arithmetic of the fringe-scan programs, called
// directly: hand-made maps for every edge of the passes, the correction
// limit at its real value, and random maps bit for bit against the
// reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include "fringe_reference.h"
#include "retrieval.h"
#include "unwrap.h"

using fringe_test::RefUnwrap;
using fringe_test::UnwrapOutcome;
using pct_test::Captured;
using pct_test::Outcome;

namespace {

constexpr double kStep = 6.28318530717958;
constexpr double kPi = 3.14159265358979;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Runs UnwrapPhaseMap on a copy of `map`, with its output captured.
struct Unwrapped {
  Outcome outcome;
  std::vector<double> map;
};
Unwrapped Unwrap(std::vector<double> map, int width, int height, int limit = kUnwrapLimit) {
  Unwrapped u;
  u.outcome = Captured([&] { return UnwrapPhaseMap(map.data(), width, height, limit); });
  u.map = std::move(map);
  return u;
}

// The routine and the reference on the same map: same result, same line,
// same values bit for bit.
void ExpectLikeReference(const std::vector<double>& map, int width, int height, int limit = kUnwrapLimit) {
  std::vector<double> expected = map;
  const UnwrapOutcome ref = RefUnwrap(expected, width, height, limit);
  const Unwrapped u = Unwrap(map, width, height, limit);
  EXPECT_EQ(u.outcome.result, ref.result);
  EXPECT_EQ(u.outcome.out, ref.message);
  EXPECT_EQ(u.outcome.err, "");
  EXPECT_TRUE(SameBits(u.map, expected)) << width << " x " << height << ", limit " << limit;
}

std::vector<double> Rows(int width, const std::vector<std::vector<double>>& rows) {
  std::vector<double> map;
  for (const auto& r : rows) {
    EXPECT_EQ(static_cast<int>(r.size()), width);
    map.insert(map.end(), r.begin(), r.end());
  }
  return map;
}

// Deterministic pseudo-random numbers in [0, 1).
struct Lcg {
  uint64_t s;
  double Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  }
};

// ---------------------------------------------------------------------------
// Hand-made maps
// ---------------------------------------------------------------------------

TEST(Unwrap, MapWithoutJumpsChangesOnlyColumnZero) {
  const int w = 5, h = 4;
  std::vector<double> map;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) map.push_back(0.3 * x - 0.2 * y + (x == 0 ? 1.0 : 0.0));
  const Unwrapped u = Unwrap(map, w, h);
  EXPECT_EQ(u.outcome.result, 0);
  EXPECT_EQ(u.outcome.out, "");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double want = map[static_cast<size_t>(y * w + (x == 0 ? 1 : x))];
      EXPECT_EQ(u.map[static_cast<size_t>(y * w + x)], want) << y << "," << x;
    }
  }
}

TEST(Unwrap, RowZeroKeepsItsJumps) {
  // Row 0 holds a jump; rows 1 and 2 a jump at the same place. Seed (2, 2).
  const int w = 3, h = 3;
  const std::vector<double> map = Rows(w, {{0.0, 3.0, -3.0}, {0.0, 3.0, -3.0}, {0.0, 3.0, -3.0}});
  const Unwrapped u = Unwrap(map, w, h);
  EXPECT_EQ(u.outcome.result, 0);
  const std::vector<double> expected =
      Rows(w, {{3.0, 3.0, -3.0}, {3.0, 3.0, -3.0 + kStep}, {3.0, 3.0, -3.0 + kStep}});
  EXPECT_TRUE(SameBits(u.map, expected));
  ExpectLikeReference(map, w, h);
}

TEST(Unwrap, TwoByTwo) {
  // Seed (1, 1): row 1 is scanned by passes 1 and 2, then moved by pass 3.
  const int w = 2, h = 2;
  const std::vector<double> map = Rows(w, {{0.5, 1.0}, {-3.0, 2.0}});
  const Unwrapped u = Unwrap(map, w, h);
  EXPECT_EQ(u.outcome.result, 0);
  // Pass 1: d = 5 > pi, p[1][1] = 2 - step; pass 2 sees (2 - step) + 3, no jump.
  // Pass 3: p[1][1] - p[0][1] = (2 - step) - 1 < -pi: row 1 gets + step.
  // Pass 4 compares the same pair again: no jump. Pass 5: column 0 = column 1.
  const double corrected = (2.0 - kStep) + kStep;
  const std::vector<double> expected = Rows(w, {{1.0, 1.0}, {corrected, corrected}});
  EXPECT_TRUE(SameBits(u.map, expected));
  ExpectLikeReference(map, w, h);
}

TEST(Unwrap, ExactThresholdsAreNoJumps) {
  // Width 21: seed column 19, so column 20 is seen by the rightward scans
  // only. Height 3: seed row 2; passes 2 and 7 scan rows 2 and 1.
  const int w = 21, h = 3;
  // The value that pass 2 brings down to exactly 30.0 by one step.
  double coarse = 30.0 + kStep;
  for (int i = 0; i < 16 && coarse - kStep != 30.0; ++i) coarse = std::nextafter(coarse, coarse - kStep > 30.0 ? 0.0 : 100.0);
  ASSERT_EQ(coarse - kStep, 30.0);

  struct Case {
    const char* what;
    double value;     // at (1, 20), everything else 0
    double expected;  // at (1, 20) afterwards
  };
  const double above_pi = std::nextafter(kPi, 4.0);
  const double above_coarse = std::nextafter(coarse, 100.0);
  ASSERT_GT(above_coarse - kStep, 30.0);
  const Case cases[] = {
      {"+pi", kPi, kPi},
      {"-pi", -kPi, -kPi},
      {"just above pi", above_pi, above_pi - kStep},
      {"just below -pi", -above_pi, -above_pi + kStep},
      {"30 after one step", coarse, 30.0},
      {"-30 after one step", -coarse, -30.0},
      {"just above 30 after one step", above_coarse, (above_coarse - kStep) - kStep},
      {"just below -30 after one step", -above_coarse, (-above_coarse + kStep) + kStep},
  };
  for (const Case& c : cases) {
    std::vector<double> map(static_cast<size_t>(w * h), 0.0);
    map[static_cast<size_t>(w + 20)] = c.value;
    const Unwrapped u = Unwrap(map, w, h);
    EXPECT_EQ(u.outcome.result, 0) << c.what;
    EXPECT_EQ(u.map[static_cast<size_t>(w + 20)], c.expected) << c.what;
    ExpectLikeReference(map, w, h);
  }
}

TEST(Unwrap, LeftwardScanCountsAJumpAtColumnOneAndChangesNothing) {
  // Row 1 of a 3 x 3 map: 0, 9, 9. Seed (2, 2). Pass 2, rightward at x = 2:
  // no jump; leftward at x = 2: none; at x = 1: d = 9, a jump with an empty
  // stretch. Pass 2 makes exactly one correction: limit 0 stops it there.
  const int w = 3, h = 3;
  const std::vector<double> map = Rows(w, {{0.0, 0.0, 0.0}, {0.0, 9.0, 9.0}, {0.0, 0.0, 0.0}});
  const Unwrapped stopped = Unwrap(map, w, h, 0);
  EXPECT_EQ(stopped.outcome.result, 1);
  EXPECT_EQ(stopped.outcome.out, "too much YOKO unwrap 2\n");
  EXPECT_TRUE(SameBits(stopped.map, map));
  const Unwrapped done = Unwrap(map, w, h, 1);
  EXPECT_EQ(done.outcome.result, 0);
  ExpectLikeReference(map, w, h, 0);
  ExpectLikeReference(map, w, h, 1);
}

TEST(Unwrap, EveryPassStopsWithItsOwnLine) {
  // One correction allowed (limit 0 stops at the first). Seed (19, 19) of 21 x 21.
  const int w = 21, h = 21;
  struct Case {
    const char* what;
    int y_from, y_to, x_from, x_to;  // these samples hold 4.0, all others 0.0
    const char* line;
  };
  const Case cases[] = {
      {"pass 1 rightward", 20, 20, 20, 20, "too much YOKO unwrap 1\n"},
      {"pass 1 leftward", 20, 20, 5, 5, "too much YOKO unwrap 2\n"},
      {"pass 2 rightward", 3, 3, 20, 20, "too much YOKO unwrap\n"},
      {"pass 2 leftward", 3, 3, 5, 5, "too much YOKO unwrap 2\n"},
      // Whole rows moved: no horizontal jump, one vertical one.
      {"pass 3", 20, 20, 0, 20, "too much TATE unwrap\n"},
      {"pass 4", 0, 4, 0, 20, "too much TATE unwrap\n"},
  };
  for (const Case& c : cases) {
    std::vector<double> map(static_cast<size_t>(w * h), 0.0);
    for (int y = c.y_from; y <= c.y_to; ++y)
      for (int x = c.x_from; x <= c.x_to; ++x) map[static_cast<size_t>(y * w + x)] = 4.0;
    const Unwrapped u = Unwrap(map, w, h, 0);
    EXPECT_EQ(u.outcome.result, 1) << c.what;
    EXPECT_EQ(u.outcome.out, c.line) << c.what;
    ExpectLikeReference(map, w, h, 0);
  }
}

TEST(Unwrap, NaNIsNoJumpAndStretchesAreCorrectedAroundIt) {
  // Row 1: 0, NaN, 0, ..., 0, 4 (x = 18), 0, 0. The differences with the
  // NaN are no jumps; the leftward jump at x = 18 moves samples 1..17, the
  // NaN among them, which stays NaN.
  const int w = 21, h = 2;
  std::vector<double> map(static_cast<size_t>(w * h), 0.0);
  map[static_cast<size_t>(w + 1)] = kNaN;
  map[static_cast<size_t>(w + 18)] = 4.0;
  const Unwrapped u = Unwrap(map, w, h);
  EXPECT_EQ(u.outcome.result, 0);
  EXPECT_TRUE(std::isnan(u.map[static_cast<size_t>(w + 1)]));
  EXPECT_TRUE(std::isnan(u.map[static_cast<size_t>(w + 0)]));  // column 0 copies column 1
  ExpectLikeReference(map, w, h);

  std::vector<double> nan_only(static_cast<size_t>(w * h), kNaN);
  ExpectLikeReference(nan_only, w, h);
}

// ---------------------------------------------------------------------------
// The limit of 1000000 corrections in one pass
// ---------------------------------------------------------------------------

// Two columns, every row 0, v: seed column 1. A row of pass 2 (rows y0..1)
// holding 0, 4 makes one correction (rightward); 0, 10 makes two (the
// rightward one leaves 3.72, which the leftward scan counts at x = 1).
// Row y0 was already corrected by pass 1 and adds one correction less (10)
// or none (4).
std::vector<double> TwoColumns(int height, double v) {
  std::vector<double> map(static_cast<size_t>(2) * height, 0.0);
  for (int y = 0; y < height; ++y) map[static_cast<size_t>(2 * y + 1)] = v;
  return map;
}

TEST(Unwrap, OneMillionCorrectionsInAPassAreAllowed) {
  const int height = 1052633;  // y0 = 1000001: rows 1..1000000 correct once each
  ASSERT_EQ(static_cast<int>(0.95 * height), 1000001);
  std::vector<double> map = TwoColumns(height, 4.0);
  std::vector<double> expected = map;
  const UnwrapOutcome ref = RefUnwrap(expected, 2, height);
  ASSERT_EQ(ref.counts[2], 1000000);
  const Unwrapped u = Unwrap(std::move(map), 2, height);
  EXPECT_EQ(u.outcome.result, 0);
  EXPECT_EQ(u.outcome.out, "");
  EXPECT_TRUE(SameBits(u.map, expected));
}

TEST(Unwrap, TheCorrectionAfterTheMillionthEndsTheRun) {
  struct Case {
    int height;
    double v;
    const char* line;
  };
  const Case cases[] = {
      {1052634, 4.0, "too much YOKO unwrap\n"},     // 1000001st in a rightward scan (row 1)
      {526317, 10.0, "too much YOKO unwrap 2\n"},   // 1000001st in a leftward scan (row 1)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    std::vector<double> expected = TwoColumns(c.height, c.v);
    const UnwrapOutcome ref = RefUnwrap(expected, 2, c.height);
    ASSERT_EQ(ref.result, 1);
    ASSERT_EQ(ref.counts[2], 1000001);
    ASSERT_EQ(ref.message, c.line);
    const Unwrapped u = Unwrap(TwoColumns(c.height, c.v), 2, c.height);
    EXPECT_EQ(u.outcome.result, 1);
    EXPECT_EQ(u.outcome.out, c.line);
    // The last counted correction has been made (row 1), nothing after it.
    EXPECT_EQ(u.map[3], c.v - kStep);
    EXPECT_TRUE(SameBits(u.map, expected));
  }
}

// ---------------------------------------------------------------------------
// Random maps against the reference
// ---------------------------------------------------------------------------

TEST(Unwrap, RandomMapsMatchTheReferenceBitForBit) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{2, 2}, {2, 7}, {7, 2}, {3, 5}, {21, 21}, {40, 33}, {64, 48}};
  Lcg g{12345};
  for (const Size& s : sizes) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<double> map(static_cast<size_t>(s.w * s.h));
      for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
          double v;
          if (kind == 0) v = -kPi + 2 * kPi * g.Next();                     // wrapped noise
          else if (kind == 1) v = std::remainder(0.9 * x + 0.7 * y, 2 * kPi);  // wrapped ramps
          else if (kind == 2) v = 80.0 * (g.Next() - 0.5);                  // large jumps (coarse passes)
          else v = g.Next() < 0.05 ? kNaN : std::remainder(1.3 * x - 0.4 * y * y, 2 * kPi);
          map[static_cast<size_t>(y * s.w + x)] = v;
        }
      }
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " kind " + std::to_string(kind));
      ExpectLikeReference(map, s.w, s.h);
      ExpectLikeReference(map, s.w, s.h, 3);  // stops part way in most of them
    }
  }
}

// ---------------------------------------------------------------------------
// Sums, phase, extremes, scaling
// ---------------------------------------------------------------------------

// Pixel counts below, at and past a multiple of four: the pixels taken four
// at a time and those left over.
TEST(Retrieval, SumsAndPhaseMatchTheReference) {
  Lcg g{7};
  for (const int pixels : {3, 4, 45}) {
    for (int n : {1, 2, 3, 4, 5, 7, 16}) {
      fringe_test::Gray dark{pixels, 1, {}};
      std::vector<fringe_test::Gray> images(static_cast<size_t>(n), fringe_test::Gray{pixels, 1, {}});
      for (int i = 0; i < pixels; ++i) dark.pixels.push_back(static_cast<uint16_t>(g.Next() * 65536));
      for (auto& im : images)
        for (int i = 0; i < pixels; ++i) im.pixels.push_back(static_cast<uint16_t>(g.Next() * 65536));
      const std::vector<double> expected = fringe_test::RefPhase(dark, images);
      const size_t count = static_cast<size_t>(pixels);
      std::vector<double> acc_cos(count, 0.0), acc_sin(count, 0.0);
      for (int k = 0; k < n; ++k) AddPhaseStep(images[k].pixels.data(), dark.pixels.data(), count, k, n, acc_cos.data(), acc_sin.data());
      ComputePhase(acc_cos.data(), acc_sin.data(), count);
      EXPECT_TRUE(SameBits(acc_cos, expected)) << pixels << " pixels, N = " << n;
    }
  }
}

TEST(Retrieval, ExtremesAndScaling) {
  struct Case {
    const char* what;
    std::vector<double> map;
    double maximum, minimum;
    std::vector<uint16_t> image;  // scale 4000
  };
  const Case cases[] = {
      {"ramp", {-1.0, 0.0, 1.0, 0.5}, 1.0, -1.0, {0, 2000, 4000, 3000}},
      {"constant", {0.25, 0.25}, 0.25, 0.25, {0, 0}},
      {"NaN passed over", {kNaN, 2.0, -2.0}, 2.0, -2.0, {0, 4000, 0}},
      {"only NaN", {kNaN, kNaN}, -10000.0, 10000.0, {0, 0}},
      {"beyond the start values", {-20000.0, -30000.0}, -10000.0, -30000.0, {2000, 0}},
  };
  for (const Case& c : cases) {
    double maximum = 0.0, minimum = 0.0;
    FindPhaseExtremes(c.map.data(), c.map.size(), &maximum, &minimum);
    EXPECT_EQ(maximum, c.maximum) << c.what;
    EXPECT_EQ(minimum, c.minimum) << c.what;
    std::vector<uint16_t> image(c.map.size(), 77);
    ScalePhaseImage(c.map.data(), c.map.size(), maximum, minimum, 4000.0, image.data());
    EXPECT_EQ(image, c.image) << c.what;
  }
}

// The cases above as long maps (each value in every position of a group of
// four and in the pixels left over), and a random map holding its own
// extremes: the same pixels as the reference.
TEST(Retrieval, ScalingOfLongMapsMatchesTheReference) {
  const std::vector<std::vector<double>> maps = {
      {-1.0, 0.0, 1.0, 0.5, 0.25}, {0.25}, {kNaN, 2.0, -2.0}, {kNaN}, {-20000.0, -30000.0, kNaN, -25000.0, -10000.5},
  };
  Lcg g{11};
  std::vector<double> random(1003);
  for (double& v : random) v = (g.Next() - 0.5) * 2.0 * kPi;
  random[17] = kNaN;
  random[500] = kNaN;
  for (const std::vector<double>& pattern : maps) {
    std::vector<double> map;
    for (size_t i = 0; i < 4 * pattern.size() + 3; ++i) map.push_back(pattern[i % pattern.size()]);
    for (const std::vector<double>& m : {map, random}) {
      for (const double scale : {4000.0, 10000.0}) {
        double maximum = 0.0, minimum = 0.0, ref_maximum = 0.0, ref_minimum = 0.0;
        FindPhaseExtremes(m.data(), m.size(), &maximum, &minimum);
        fringe_test::RefExtremes(m, &ref_maximum, &ref_minimum);
        EXPECT_EQ(maximum, ref_maximum);
        EXPECT_EQ(minimum, ref_minimum);
        std::vector<uint16_t> image(m.size(), 77);
        ScalePhaseImage(m.data(), m.size(), maximum, minimum, scale, image.data());
        EXPECT_EQ(image, fringe_test::RefScale(m, ref_maximum, ref_minimum, scale)) << m.size() << " values, scale " << scale;
      }
    }
  }
}

}  // namespace
