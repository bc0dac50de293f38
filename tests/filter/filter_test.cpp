// ChooseFftSize and FilterTransmission: the grid-size table, bit-for-bit
// agreement with a plain two-buffer pipeline (full log map, then crop), the
// worked cases, the markers on standard error and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filter.h"
#include "literal_filter.h"

namespace {

using pct_test::LiteralMap;

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------
PrParams Params(double mu, double coef_a, double coef_b, double pixel_pitch) {
  // Builds filter parameters from the four values the tests vary.
  PrParams p;
  p.mu = mu;
  p.coef_a = coef_a;
  p.spare = 99.0;  // never used
  p.coef_b = coef_b;
  p.pixel_pitch = pixel_pitch;
  return p;
}

// The raw bit pattern of a double. Unlike ==, it tells -0.0 from 0.0 and counts two NaNs with the
// same payload as equal.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Runs FilterTransmission with its markers captured; fails the test when it
// does not return 0.
LiteralMap RunFilter(const std::vector<double>& window, int width, int height, int G,
                     const PrParams& p, bool rotation) {
  LiteralMap result;
  // The output starts at -7.0 everywhere, so a value the filter failed to write differs from the
  // reference instead of passing as a zero.
  result.values.assign(window.size(), -7.0);
  // Standard error is captured around the call alone, and exactly the two markers "fft" and "ifft"
  // on one line are required.
  testing::internal::CaptureStderr();
  const int status = FilterTransmission(window.data(), width, height, G, p, rotation,
                                        result.values.data(), &result.maximum, &result.minimum);
  const std::string err = testing::internal::GetCapturedStderr();
  // EXPECT rather than ASSERT, so the result is still returned and compared when the status or the
  // markers are wrong.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "fft\tifft\n");
  return result;
}

// Bit-for-bit equality, NaNs included; reports the first differing value.
void ExpectSameBits(const LiteralMap& got, const LiteralMap& want, const std::string& what) {
  // ASSERT returns before the loop could index past the shorter vector.
  ASSERT_EQ(got.values.size(), want.values.size()) << what;
  for (std::size_t i = 0; i < got.values.size(); ++i) {
    if (Bits(got.values[i]) != Bits(want.values[i])) {
      ADD_FAILURE() << what << ": value " << i << " is " << got.values[i] << ", expected "
                    << want.values[i];
      // Only the first difference is reported, and the extremes are then not compared.
      return;
    }
  }
  EXPECT_EQ(Bits(got.maximum), Bits(want.maximum)) << what << ": maximum";
  EXPECT_EQ(Bits(got.minimum), Bits(want.minimum)) << what << ": minimum";
}

// Each call advances the shared engine, so successive windows differ, while a fixed seed makes the
// whole sequence repeat from run to run.
std::vector<double> RandomWindow(std::mt19937_64& rng, int width, int height, double low,
                                 double high) {
  std::uniform_real_distribution<double> dist(low, high);
  std::vector<double> w(static_cast<std::size_t>(width) * height);
  for (double& v : w) v = dist(rng);
  return w;
}

// Label for failure messages, for example "G 16, 11x9, rotation, params 0".
std::string Describe(int G, int width, int height, bool rotation, int param_set) {
  return "G " + std::to_string(G) + ", " + std::to_string(width) + "x" + std::to_string(height) +
         (rotation ? ", rotation" : ", no rotation") + ", params " + std::to_string(param_set);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// ChooseFftSize
// ---------------------------------------------------------------------------
TEST(ChooseFftSize, SmallestPowerOfTwoFromTwoUpToAtLeastTheWidth) {
  // The sizes are the smallest power of two that is at least the width, never below 2, and 0 above
  // 4096. For example 1025 gives 2048, but 4097 gives 0 because 8192 exceeds the largest size;
  // zero and negative widths give 2.
  const struct {
    int width;
    int size;
  } cases[] = {{1, 2},       {2, 2},       {3, 4},       {5, 8},       {1000, 1024},
               {1024, 1024}, {1025, 2048}, {2049, 4096}, {4096, 4096}, {4097, 0},
               {0, 2},       {-5, 2},      {1 << 20, 0}, {std::numeric_limits<int>::max(), 0}};
  for (const auto& c : cases) EXPECT_EQ(ChooseFftSize(c.width), c.size) << "width " << c.width;
}

// ---------------------------------------------------------------------------
// Bit-for-bit agreement with the reference pipeline
// ---------------------------------------------------------------------------
TEST(FilterTransmission, MatchesTheTwoBufferPipelineBitForBit) {
  // A fixed seed keeps the random windows and parameter sets the same on every run.
  std::mt19937_64 rng(20240517);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<PrParams> param_sets = {
      Params(1.0, 1.0, 1.0, 1.0),
      Params(1.0e-3, 2.0e-7, 2.2e-7, 6.5e-6),     // a plausible filter
      Params(2.5, -0.75, 3.0, 0.125),             // negative coefficient
  };
  for (int i = 0; i < 2; ++i) {  // random ones
    // Two random sets: mu and pixel_pitch are (0.5 to 1.5) times 2^-k, with k from 0 to 11 and
    // from 0 to 7 since int truncates unit*12 and unit*8; coef_a lies in [-1, 3) and coef_b in [0,
    // 3).
    param_sets.push_back(Params(std::ldexp(0.5 + unit(rng), -int(unit(rng) * 12)),
                                unit(rng) * 4.0 - 1.0, unit(rng) * 3.0,
                                std::ldexp(0.5 + unit(rng), -int(unit(rng) * 8))));
  }

  for (int G : {2, 4, 8, 16, 32}) {
    // Shapes at, just below and well below the grid in each direction. Those outside 1..G are
    // skipped; for G 2 the shape {G/2 + 1, G - 3} is {2, -1}.
    const int shapes[][2] = {{G, G},         {G - 1, G - 1}, {G, G - 1},     {G - 1, G},
                             {1, G},         {G, 1},         {1, 1},         {G / 2 + 1, G - 3},
                             {G - 3, G / 2}, {3, G / 2 + 1}};
    for (const auto& shape : shapes) {
      const int width = shape[0];
      const int height = shape[1];
      if (width < 1 || height < 1 || width > G || height > G) continue;
      for (bool rotation : {false, true}) {
        for (std::size_t ps = 0; ps < param_sets.size(); ++ps) {
          // Even-numbered sets get windows in [0.2, 1.5), odd-numbered ones windows of both signs
          // in [-3, 3).
          const std::vector<double> window =
              ps % 2 == 0 ? RandomWindow(rng, width, height, 0.2, 1.5)
                          : RandomWindow(rng, width, height, -3.0, 3.0);
          const std::string what = Describe(G, width, height, rotation, static_cast<int>(ps));
          // The result must equal pct_test::LiteralFilterTransmission on the same inputs bit for
          // bit, in every value and both extremes.
          ExpectSameBits(RunFilter(window, width, height, G, param_sets[ps], rotation),
                         pct_test::LiteralFilterTransmission(window, width, height, G, param_sets[ps], rotation),
                         what);
          // Stops the whole sweep at the first failing combination, so the report names one case.
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Grids from 64 to 512, with the window filling the grid or falling short of it in width, height
// or both, all under one parameter set.
TEST(FilterTransmission, MatchesOnLargerGridsWithTheWindowInsideTheGrid) {
  std::mt19937_64 rng(7);
  const PrParams p = Params(1.0e-3, 2.0e-7, 2.2e-7, 6.5e-6);
  const struct {
    int G, width, height;
  } cases[] = {{64, 50, 37}, {64, 64, 63}, {256, 200, 255}, {256, 256, 256}, {512, 301, 511}};
  for (const auto& c : cases) {
    for (bool rotation : {false, true}) {
      const std::vector<double> window = RandomWindow(rng, c.width, c.height, 0.5, 1.2);
      ExpectSameBits(RunFilter(window, c.width, c.height, c.G, p, rotation),
                     pct_test::LiteralFilterTransmission(window, c.width, c.height, c.G, p, rotation),
                     Describe(c.G, c.width, c.height, rotation, 0));
    }
  }
}

TEST(FilterTransmission, WindowsWithRepeatedRowsMatchBitForBit) {
  // Runs of equal rows (the unit window is one long run), with rows that
  // run on into the next grid row (rotation, odd height) and without.
  std::mt19937_64 rng(23);
  const PrParams p = Params(1.0e-3, 2.0e-7, 2.2e-7, 6.5e-6);
  const struct {
    int G, width, height;
  } cases[] = {{16, 16, 15}, {16, 11, 9}, {32, 32, 32}, {32, 20, 25}};
  for (const auto& c : cases) {
    std::vector<double> window(static_cast<std::size_t>(c.width) * c.height);
    std::vector<double> row = RandomWindow(rng, c.width, 1, 0.5, 1.5);
    for (int y = 0; y < c.height; ++y) {
      // Row 0 always starts a new run; after that, a row y with y % 3 == 0 or y % 7 == 1 does
      // (rows 1, 3, 6, 8, 9, ...), so runs are one to three rows long.
      if (y % 3 == 0 || y % 7 == 1) row = RandomWindow(rng, c.width, 1, 0.5, 1.5);
      std::copy(row.begin(), row.end(), window.begin() + static_cast<std::ptrdiff_t>(y) * c.width);
    }
    for (bool rotation : {false, true}) {
      ExpectSameBits(RunFilter(window, c.width, c.height, c.G, p, rotation),
                     pct_test::LiteralFilterTransmission(window, c.width, c.height, c.G, p, rotation),
                     Describe(c.G, c.width, c.height, rotation, 0));
    }
  }
}

TEST(FilterTransmission, WritesIntoTheWindowItselfWithTheSameResult) {
  std::mt19937_64 rng(11);
  const PrParams p = Params(0.5, 1.5, 0.25, 0.5);
  for (bool rotation : {false, true}) {
    const int G = 16, width = 13, height = 11;
    const std::vector<double> window = RandomWindow(rng, width, height, 0.3, 1.4);
    const LiteralMap separate = RunFilter(window, width, height, G, p, rotation);

    // The same buffer serves as window and output, and the result must have the same bits as with
    // a separate output buffer.
    LiteralMap aliased;
    aliased.values = window;
    testing::internal::CaptureStderr();
    ASSERT_EQ(FilterTransmission(aliased.values.data(), width, height, G, p, rotation,
                                 aliased.values.data(), &aliased.maximum, &aliased.minimum),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fft\tifft\n");
    ExpectSameBits(aliased, separate, Describe(G, width, height, rotation, 0));
  }
}

// ---------------------------------------------------------------------------
// Worked cases
// ---------------------------------------------------------------------------
TEST(FilterTransmission, ZeroCoefficientGivesMinusLogOfTheWindow) {
  std::mt19937_64 rng(3);
  const struct {
    int G, width, height;
    double coef_a, coef_b;
  } cases[] = {{16, 16, 16, 0.0, 2.0}, {16, 11, 7, 3.0, 0.0}, {32, 20, 31, 0.0, 0.0},
               {8, 1, 5, 0.0, 1.0},    {64, 63, 64, 0.0, -4.0}};
  for (const auto& c : cases) {
    // With coef_a or coef_b zero, P = coef_b * coef_a is 0, so the factor mu/den in
    // FirstUndefinedByBruteForce is mu/mu = 1 at every frequency. The round trip then leaves
    // -log|window| within 1e-12.
    const PrParams p = Params(0.75, c.coef_a, c.coef_b, 0.01);
    std::vector<double> window = RandomWindow(rng, c.width, c.height, 0.25, 2.0);
    window[window.size() / 2] = -window[window.size() / 2];  // the sign is dropped
    const LiteralMap got = RunFilter(window, c.width, c.height, c.G, p, false);
    for (std::size_t i = 0; i < window.size(); ++i) {
      ASSERT_NEAR(got.values[i], -std::log(std::fabs(window[i])), 1e-12)
          << Describe(c.G, c.width, c.height, false, 0) << ", value " << i;
    }
    // The unit window gives values within rounding of 0.
    const LiteralMap unit =
        RunFilter(std::vector<double>(window.size(), 1.0), c.width, c.height, c.G, p, false);
    for (double v : unit.values) ASSERT_NEAR(v, 0.0, 1e-13);
    EXPECT_NEAR(unit.maximum, 0.0, 1e-13);
    EXPECT_NEAR(unit.minimum, 0.0, 1e-13);
  }
}

TEST(FilterTransmission, ZeroMuOrZeroPitchGivesNaNEverywhereAndLeavesTheExtremes) {
  std::mt19937_64 rng(5);
  // Each set makes the factor NaN at some frequency. mu 0 gives 0/0 at (0, 0); pitch 0 makes K
  // infinite, so 0 * K at (0, 0) is NaN. The test requires NaN in every value, with the extremes
  // left at -100000 and 100000, since no comparison with NaN holds.
  const PrParams cases[] = {Params(0.0, 1.0, 1.0, 1.0), Params(0.0, 0.0, 1.0, 1.0),
                            Params(1.0, 1.0, 1.0, 0.0), Params(0.5, 0.0, 0.0, 0.0)};
  for (const PrParams& p : cases) {
    for (bool rotation : {false, true}) {
      const std::vector<double> window = RandomWindow(rng, 7, 5, 0.5, 1.5);
      const LiteralMap got = RunFilter(window, 7, 5, 8, p, rotation);
      for (double v : got.values) ASSERT_TRUE(std::isnan(v)) << "mu " << p.mu << " pitch " << p.pixel_pitch;
      EXPECT_EQ(got.maximum, -100000.0);
      EXPECT_EQ(got.minimum, 100000.0);
    }
  }
}

TEST(FilterTransmission, OneNonFiniteWindowValueGivesNaNEverywhere) {
  for (double bad : {kInf, -kInf, kNaN}) {
    std::vector<double> window(6 * 4, 1.0);
    // Row 1, column 3 of the 6 x 4 window. The reference pipeline must also agree bit for bit, NaN
    // patterns included.
    window[9] = bad;
    const PrParams p = Params(1.0, 0.5, 0.5, 0.25);
    const LiteralMap got = RunFilter(window, 6, 4, 8, p, false);
    for (double v : got.values) ASSERT_TRUE(std::isnan(v)) << "window value " << bad;
    EXPECT_EQ(got.maximum, -100000.0);
    EXPECT_EQ(got.minimum, 100000.0);
    ExpectSameBits(got, pct_test::LiteralFilterTransmission(window, 6, 4, 8, p, false), "non-finite window");
  }
}

TEST(FilterTransmission, UnitMagnitudeGivesPositiveZeroAndZeroGivesInfinity) {
  // On a 2 x 2 grid every twiddle factor is 1 + 0i, so the round trip is
  // exact: q is the window value itself.
  const PrParams p = Params(1.0, 0.0, 1.0, 1.0);
  // +0.0 bits are required for both 1 and -1, not the -0.0 that negating log(1.0) gives.
  for (double one : {1.0, -1.0}) {
    const LiteralMap got = RunFilter({one, one, one, one}, 2, 2, 2, p, false);
    for (double v : got.values) EXPECT_EQ(Bits(v), Bits(0.0)) << "window " << one;
    EXPECT_EQ(Bits(got.maximum), Bits(0.0));
    EXPECT_EQ(Bits(got.minimum), Bits(0.0));
  }
  // The 0 at index 1 gives -log 0 = +inf, which becomes the maximum; the 1s give +0.0, which is
  // the minimum.
  const LiteralMap zero = RunFilter({1.0, 0.0, -1.0, 1.0}, 2, 2, 2, p, false);
  EXPECT_EQ(Bits(zero.values[0]), Bits(0.0));
  EXPECT_EQ(zero.values[1], kInf);
  EXPECT_EQ(zero.maximum, kInf);
  EXPECT_EQ(Bits(zero.minimum), Bits(0.0));
}

TEST(FilterTransmission, MagnitudeIsTakenAsTheRootOfTheSquare) {
  // q*q underflows to 0 (giving +inf) or overflows to +inf (giving -inf);
  // only one extreme moves each time.
  const PrParams p = Params(1.0, 0.0, 1.0, 1.0);
  // (1e-170)^2 = 1e-340 is below the smallest subnormal double and rounds to 0, so every value is
  // +inf; the minimum keeps 100000, since +inf is not below it.
  const LiteralMap tiny = RunFilter(std::vector<double>(4, 1e-170), 2, 2, 2, p, false);
  for (double v : tiny.values) EXPECT_EQ(v, kInf);
  EXPECT_EQ(tiny.maximum, kInf);
  EXPECT_EQ(tiny.minimum, 100000.0);
  // (1e200)^2 overflows to +inf, so every value is -inf and the maximum stays at -100000.
  const LiteralMap huge = RunFilter(std::vector<double>(4, -1e200), 2, 2, 2, p, false);
  for (double v : huge.values) EXPECT_EQ(v, -kInf);
  EXPECT_EQ(huge.maximum, -100000.0);
  EXPECT_EQ(huge.minimum, -kInf);
}

TEST(FilterTransmission, SingleValueIsBothMaximumAndMinimum) {
  // A 1 x 1 window on a 2 x 2 grid with both coefficients 0, so the factor is 1: -log 0.5 = log 2,
  // about 0.693.
  const LiteralMap got = RunFilter({0.5}, 1, 1, 2, Params(1.0, 0.0, 0.0, 1.0), false);
  EXPECT_NEAR(got.values[0], std::log(2.0), 1e-15);
  EXPECT_EQ(got.maximum, got.values[0]);
  EXPECT_EQ(got.minimum, got.values[0]);
}

TEST(FilterTransmission, RotationWithFullWidthAndEvenHeightSwapsRowHalves) {
  std::mt19937_64 rng(13);
  // coef_a 0 makes the factor 1, so each output is -log of the window value moved to its place.
  const PrParams p = Params(2.0, 0.0, 5.0, 0.1);
  const struct {
    int G, height;
  } cases[] = {{8, 6}, {16, 16}, {4, 2}};
  for (const auto& c : cases) {
    const int width = c.G;
    const std::vector<double> window = RandomWindow(rng, width, c.height, 0.3, 3.0);
    const LiteralMap got = RunFilter(window, width, c.height, c.G, p, true);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Output column x takes column (x + G/2) % G of the same row: for G 8, x 0 takes column 4
        // and x 5 takes column 1.
        const double want = -std::log(window[static_cast<std::size_t>(y) * width + (x + c.G / 2) % c.G]);
        ASSERT_NEAR(got.values[static_cast<std::size_t>(y) * width + x], want, 1e-12)
            << "G " << c.G << " row " << y << " column " << x;
      }
    }
  }
}

TEST(FilterTransmission, RotationWithOddHeightPlacesRowsHalfARowOn) {
  std::mt19937_64 rng(17);
  // coef_b 0 makes the factor 1, so each output is -log of the window value it came from.
  const PrParams p = Params(2.0, 3.0, 0.0, 0.1);
  const struct {
    int G, width, height;
  } cases[] = {{8, 8, 5}, {16, 11, 9}, {16, 5, 15}, {8, 3, 1}};
  for (const auto& c : cases) {
    const std::vector<double> window = RandomWindow(rng, c.width, c.height, 0.3, 3.0);
    const LiteralMap got = RunFilter(window, c.width, c.height, c.G, p, true);
    // Columns before split come from the same row, the rest from the row above. For G 16 and width
    // 11, split = 8 - 5/2 = 6. For G 8, width 3 and height 1, split = 4 - 2 = 2, and the columns
    // from 2 on have no source row.
    const int split = c.G / 2 - (c.G - c.width) / 2;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const double v = got.values[static_cast<std::size_t>(y) * c.width + x];
        const std::string where = Describe(c.G, c.width, c.height, true, 0) + ", row " +
                                  std::to_string(y) + " column " + std::to_string(x);
        if (x < split) {
          ASSERT_NEAR(v, -std::log(window[static_cast<std::size_t>(y) * c.width + x]), 1e-12) << where;
        } else if (y > 0) {
          ASSERT_NEAR(v, -std::log(window[static_cast<std::size_t>(y - 1) * c.width + x]), 1e-12) << where;
        } else {
          ASSERT_GT(v, 25.0) << where;  // no window value there: q is 0 or rounding noise
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Markers and refusals
// ---------------------------------------------------------------------------
TEST(FilterTransmission, PrintsTheTwoMarkersOnStandardErrorOnly) {
  const std::vector<double> window(3 * 2, 1.0);
  std::vector<double> out(window.size());
  double maximum = 0.0, minimum = 0.0;
  // Both streams are captured, so a marker on the wrong one fails.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(FilterTransmission(window.data(), 3, 2, 4, Params(1.0, 1.0, 1.0, 1.0), false,
                               out.data(), &maximum, &minimum),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fft\tifft\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(FilterTransmission, RefusesSizesOutsideTheGridWithoutOutputOrWrites) {
  // Refused cases: grids that are not a power of two from 2 to 4096 (3, 0, -2, 1, 6, 8192, 65536),
  // windows wider or taller than the grid, and widths or heights below 1.
  const struct {
    int width, height, G;
  } cases[] = {{4, 4, 3}, {4, 4, 0}, {2, 2, -2}, {5, 4, 4},    {4, 5, 4},     {0, 4, 4},
               {4, 0, 4}, {-1, 4, 4}, {1, 1, 1},  {1, 1, 8192}, {1, 1, 65536}, {1, 1, 6}};
  const std::vector<double> window(64, 1.0);
  for (const auto& c : cases) {
    // Output and extremes start at the marker values 42, 1.5 and 2.5; a refusal must leave all of
    // them unchanged and print nothing.
    std::vector<double> out(64, 42.0);
    double maximum = 1.5, minimum = 2.5;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(FilterTransmission(window.data(), c.width, c.height, c.G, Params(1, 1, 1, 1), false,
                                 out.data(), &maximum, &minimum),
              -1)
        << c.width << "x" << c.height << " in " << c.G;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (double v : out) ASSERT_EQ(v, 42.0);
    EXPECT_EQ(maximum, 1.5);
    EXPECT_EQ(minimum, 2.5);
  }
}


// ---------------------------------------------------------------------------
// Where the filter is not a finite number
// ---------------------------------------------------------------------------

// The first frequency (|u|, |v|), v <= u, in ascending u then v, where the
// factor mu/den of the literal pipeline is not a finite number, found by
// visiting every element of the G x G grid; {-1, -1} when there is none.
std::pair<int, int> FirstUndefinedByBruteForce(const PrParams& p, int G) {
  // base = 2*pi / (G * pixel_pitch), the spacing of grid frequencies; K is its square and P the
  // product of the coefficients.
  const double base = 6.283185307179586 / (static_cast<double>(G) * p.pixel_pitch);
  const double K = base * base;
  const double P = p.coef_b * p.coef_a;
  std::pair<int, int> first(-1, -1);
  // Visits all G * G elements, 65536 of them for G 256.
  for (int r = 0; r < G; ++r) {
    for (int s = 0; s < G; ++s) {
      // Index r becomes a signed frequency: values up to G/2 stay, larger ones wrap to negatives,
      // so for G 8, r 4 stays 4 and r 5 becomes -3.
      const int v = r <= G / 2 ? r : r - G;
      const int u = s <= G / 2 ? s : s - G;
      // The grouping ((n * K) * P) + mu is fixed, because another order of the products can round
      // to a different den, turning an exact zero into a tiny non-zero or back.
      const double den = ((static_cast<double>(u * u + v * v) * K) * P) + p.mu;
      // Not finite when den is 0 (mu/0 is infinite, 0/0 is NaN), or when a NaN or infinity among
      // the parameters carries through, such as a NaN mu.
      if (std::isfinite(p.mu / den)) continue;
      // Frequencies are keyed by (larger, smaller) magnitude and compared as pairs, so the
      // smallest larger magnitude wins and ties go to the smaller second one; u 3, v -4 gives (4,
      // 3).
      const std::pair<int, int> at(std::max(std::abs(u), std::abs(v)), std::min(std::abs(u), std::abs(v)));
      if (first.first < 0 || at < first) first = at;
    }
  }
  return first;
}

TEST(FindUndefinedFilterFrequency, AgreesWithEveryElementOfTheGrid) {
  // mu = d*K with P = -1 and pixel_pitch 1: the denominator is exactly 0 at
  // u^2+v^2 = d and nowhere else (when d is on the grid at all).
  const auto zero_at = [](int G, int d) {
    const double base = 6.283185307179586 / static_cast<double>(G);
    return Params(static_cast<double>(d) * (base * base), -1.0, 1.0, 1.0);
  };
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int G : {2, 4, 8, 16, 64, 256}) {
    // The fixed sets cover mu zero, negative zero, NaN and infinite; pitches of zero, NaN,
    // infinity and 1e-300; products that overflow; and a subnormal mu. 2 * (G/2)^2 is u^2 + v^2 at
    // the corner (G/2, G/2), the largest on the grid, so one more lies on no grid frequency.
    std::vector<PrParams> cases = {
        Params(1.0, 2e-10, 0.5, 1e-6),    Params(1.0e-3, 2.0e-7, 2.2e-7, 6.5e-6),
        Params(0.0, 2e-10, 0.5, 1e-6),    Params(-0.0, 1.0, 1.0, 1.0),
        Params(kNaN, 1.0, 1.0, 1.0),      Params(kInf, 1.0, 1.0, 1.0),
        Params(-kInf, 0.0, 0.0, kInf),    Params(1.0, 1.0, 1.0, 0.0),
        Params(1.0, 1.0, 1.0, -0.0),      Params(1.0, 1.0, 1.0, kNaN),
        Params(1.0, 1.0, 1.0, kInf),      Params(1.0, kInf, 1.0, kInf),
        Params(1.0, 2e-10, 0.5, 1e-300),  Params(1.0, kInf, 0.5, 1e-6),
        Params(1.0, 0.0, kNaN, 1e-6),     Params(1.0, 1e300, 1e300, 1e-6),
        Params(1.0, 1e200, 1e100, 1e-6),  Params(1e-320, 2e-10, 0.5, 1e-6),
        Params(-1.0, 2e-10, 0.5, 1e-6),   Params(2.0, -3.0, 0.0, 0.5),
        zero_at(G, 1),                    zero_at(G, 3),
        zero_at(G, 5),                    zero_at(G, 2 * (G / 2) * (G / 2)),
        zero_at(G, 2 * (G / 2) * (G / 2) + 1),
    };
    for (int i = 0; i < 4; ++i) {  // random denominators that cross 0, exactly or not
      // d lies in [0, (G/2)^2); many such d, 3 for one, are not a sum of two squares and so give
      // no exact zero.
      const int d = static_cast<int>(unit(rng) * (G / 2) * (G / 2));
      cases.push_back(zero_at(G, d));
      cases.push_back(Params(unit(rng) + 0.5, -unit(rng), unit(rng) + 0.1, 0.5 + unit(rng)));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const PrParams& p = cases[i];
      const std::pair<int, int> want = FirstUndefinedByBruteForce(p, G);
      int u = -1, v = -1;
      const bool found = FindUndefinedFilterFrequency(p, G, &u, &v);
      // found must agree with whether the brute force found any frequency, and the frequency
      // itself is compared only when both found one.
      EXPECT_EQ(found, want.first >= 0) << "G " << G << ", case " << i;
      if (found) {
        EXPECT_EQ(std::make_pair(u, v), want) << "G " << G << ", case " << i;
      }
    }
  }
}

TEST(FindUndefinedFilterFrequency, NamesTheFrequencyWhereTheDenominatorIsZero) {
  // G 8, pixel_pitch 1: K = (2*pi/8)^2; mu = 25*K, P = -1. 25 = 4^2 + 3^2
  // (5^2 lies beyond the grid's |u| <= 4).
  const double base = 6.283185307179586 / 8.0;
  int u = -1, v = -1;
  EXPECT_TRUE(FindUndefinedFilterFrequency(Params(25.0 * (base * base), -1.0, 1.0, 1.0), 8, &u, &v));
  EXPECT_EQ(u, 4);
  EXPECT_EQ(v, 3);
  // mu 0: the factor at (0, 0) is 0/0.
  EXPECT_TRUE(FindUndefinedFilterFrequency(Params(0.0, 1.0, 1.0, 1.0), 4096, &u, &v));
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
  // A filter the makers use, on the largest grid.
  EXPECT_FALSE(FindUndefinedFilterFrequency(Params(1.0e-3, 2.0e-7, 2.2e-7, 6.5e-6), 4096, &u, &v));
}

}  // namespace
