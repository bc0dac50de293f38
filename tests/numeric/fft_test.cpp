// ComputeFft: bit for bit the plain strided transcription (LiteralFft) on
// random data of many shapes, the transcription itself a true DFT, the fixed
// examples, and the refusals that leave the data alone; the two-pass form
// Fft2d bit for bit the whole transform.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fft.h"
#include "literal_fft.h"

#ifndef FFT_SUITE
// The same tests can be compiled under another suite name by defining FFT_SUITE before this point.
#define FFT_SUITE Fft
#endif

namespace {

using pct_test::LiteralFft;

// The value kept at position 0, which no transform may touch.
constexpr double kSentinel = -1234.5;

// sizes in the routine's convention: position 0 unused, slowest first.
std::vector<int> Sizes(const std::vector<int>& lengths) {
  // The leading 0 fills the unused position 0, so sizes[d] is the length of dimension d counted
  // from 1: {8, 4} becomes {0, 8, 4}.
  std::vector<int> s(1, 0);
  s.insert(s.end(), lengths.begin(), lengths.end());
  return s;
}

size_t Count(const std::vector<int>& lengths) {
  // The product of the lengths is the number of complex values; an empty list gives 1.
  size_t n = 1;
  for (int l : lengths) n *= static_cast<size_t>(l);
  return n;
}

// 2*N+1 doubles: the sentinel, then random values in [-1, 1).
std::vector<double> RandomBuffer(size_t n, uint64_t seed) {
  // The std::mt19937_64 sequence is fixed by the standard, so a given seed yields the same data on
  // every run and platform.
  std::mt19937_64 rng(seed);
  // Element k's real part is at 2k+1 and its imaginary part at 2k+2, behind the sentinel.
  std::vector<double> b(2 * n + 1);
  b[0] = kSentinel;
  for (size_t i = 1; i < b.size(); ++i) {
    // 53 random bits scaled exactly, so every platform sees the same values.
    b[i] = static_cast<double>(static_cast<int64_t>(rng() >> 11) - (int64_t{1} << 52)) /
           static_cast<double>(int64_t{1} << 52);
  }
  return b;
}

std::string Describe(const std::vector<int>& lengths, int sign) {
  // Used in failure messages: lengths {4, 12} with sign -1 read "sizes 4 12, sign -1".
  std::string d = "sizes";
  for (int l : lengths) {
    d += ' ';
    d += std::to_string(l);
  }
  d += ", sign ";
  d += std::to_string(sign);
  return d;
}

// Runs both transforms on the same random data and compares every byte,
// position 0 included.
void ExpectSameAsLiteral(const std::vector<int>& lengths, int sign, uint64_t seed) {
  const std::vector<int> sizes = Sizes(lengths);
  std::vector<double> fast = RandomBuffer(Count(lengths), seed);
  // The copy is taken before either transform runs, so both start from identical bits.
  std::vector<double> slow = fast;
  ASSERT_EQ(ComputeFft(fast.data(), sizes.data(), static_cast<int>(lengths.size()), sign), 0)
      << Describe(lengths, sign);
  ASSERT_EQ(LiteralFft(slow.data(), sizes.data(), static_cast<int>(lengths.size()), sign), 0);
  ASSERT_EQ(fast[0], kSentinel) << Describe(lengths, sign);
  // memcmp compares bit patterns. +0 versus -0, or NaNs with different payloads, count as
  // differences where == would not.
  if (std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(double)) != 0) {
    size_t i = 0;
    while (std::memcmp(&fast[i], &slow[i], sizeof(double)) == 0) ++i;
    FAIL() << Describe(lengths, sign) << ": first difference at position " << i << ": "
           << fast[i] << " vs " << slow[i];
  }
}

const int kLengths[] = {1, 2, 4, 8, 16, 32, 64};

// ---------------------------------------------------------------------------
// Bit for bit against the strided transcription
// ---------------------------------------------------------------------------

TEST(FFT_SUITE, OneDimensionMatchesLiteralBitForBit) {
  uint64_t seed = 1;
  for (int sign : {1, -1}) {
    // The seed is incremented after every call so each shape and sign gets different data.
    for (int n : kLengths) ExpectSameAsLiteral({n}, sign, seed++);
    // Longest length with a full twiddle table, and beyond it.
    for (int n : {128, 1024, 4096, 8192, 16384}) ExpectSameAsLiteral({n}, sign, seed++);
  }
}

TEST(FFT_SUITE, TwoDimensionsMatchLiteralBitForBit) {
  uint64_t seed = 100;
  for (int sign : {1, -1}) {
    for (int rows : kLengths) {
      for (int cols : kLengths) ExpectSameAsLiteral({rows, cols}, sign, seed++);
    }
  }
}

TEST(FFT_SUITE, LongDimensionsMatchLiteralBitForBit) {
  // Full-table lines and rows at 4096, the piecewise twiddles beyond it.
  uint64_t seed = 300;
  for (int sign : {1, -1}) {
    for (const std::vector<int>& lengths : std::vector<std::vector<int>>{
             {4, 4096}, {4096, 4}, {2, 8192}, {8192, 2}, {8192, 1}, {1, 8192}}) {
      ExpectSameAsLiteral(lengths, sign, seed++);
    }
  }
}

TEST(FFT_SUITE, ThreeAndFourDimensionsMatchLiteralBitForBit) {
  uint64_t seed = 500;
  const int lengths[] = {1, 2, 8, 16, 64};
  for (int sign : {1, -1}) {
    for (int a : lengths) {
      for (int b : lengths) {
        for (int c : lengths) {
          // Each shape is capped at 32768 complex values: 64 x 64 x 8 runs, while 64 x 64 x 16
          // (65536) is skipped.
          if (a * b * c > 32768) continue;
          ExpectSameAsLiteral({a, b, c}, sign, seed++);
        }
      }
    }
    ExpectSameAsLiteral({4, 2, 8, 16}, sign, seed++);
    // This five-dimensional shape has a length-1 dimension in second place.
    ExpectSameAsLiteral({2, 1, 32, 4, 2}, sign, seed++);
  }
}

TEST(FFT_SUITE, Grid512MatchesLiteralBitForBit) {
  ExpectSameAsLiteral({512, 512}, 1, 900);
  ExpectSameAsLiteral({512, 512}, -1, 901);
}

// ---------------------------------------------------------------------------
// The two-pass form of the two-dimensional transform
// ---------------------------------------------------------------------------

TEST(FFT_SUITE, TwoPassFormMatchesTheWholeTransformBitForBit) {
  // The shapes cover both orientations, square and very long rows and columns, up to 4096.
  const std::vector<std::vector<int>> shapes = {{2, 2},   {2, 64},  {64, 2},   {16, 32},  {128, 8},
                                                {8, 256}, {512, 512}, {4096, 4}, {4, 4096}};
  uint64_t seed = 700;
  for (int sign : {1, -1}) {
    for (const std::vector<int>& lengths : shapes) {
      const size_t rows = static_cast<size_t>(lengths[0]);
      const size_t columns = static_cast<size_t>(lengths[1]);
      const std::vector<double> original = RandomBuffer(rows * columns, seed++);
      std::vector<double> want = original;
      // want is the whole two-dimensional ComputeFft, which the row-then-column path below must
      // reproduce bit for bit.
      ASSERT_EQ(ComputeFft(want.data(), Sizes(lengths).data(), 2, sign), 0);

      Fft2d fft;
      // Init must succeed before the transform calls are used; it takes rows, columns and sign.
      ASSERT_TRUE(fft.Init(lengths[0], lengths[1], sign)) << Describe(lengths, sign);
      std::vector<double> got(original.size(), 0.0);
      // got[0] holds the sentinel, the columns pass starts at got.data() + 1, and the final memcmp
      // covers position 0 as well.
      got[0] = kSentinel;
      std::vector<double> line(2 * columns);
      for (size_t r = 0; r < rows; ++r) {
        // Row r occupies 2 * columns doubles starting at 1 + 2 * columns * r.
        std::memcpy(line.data(), &original[1 + 2 * columns * r], line.size() * sizeof(double));
        fft.TransformRow(line.data());
        // The transformed row goes to row RowPlace(r), not r. The index is checked against rows
        // before it is used as a memcpy destination.
        ASSERT_LT(fft.RowPlace(r), rows);
        std::memcpy(&got[1 + 2 * columns * fft.RowPlace(r)], line.data(), line.size() * sizeof(double));
      }
      // The columns pass runs only once every row has been placed.
      fft.TransformColumns(got.data() + 1);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
          << Describe(lengths, sign);

      // The rows put in place by the caller instead.
      std::fill(got.begin() + 1, got.end(), 0.0);
      for (size_t r = 0; r < rows; ++r) {
        for (size_t s = 0; s < columns; ++s) {
          ASSERT_LT(fft.ColumnPlace(s), columns);
          // Here the caller scatters element s to position ColumnPlace(s) in the row itself, and
          // TransformPlacedRow takes the row arranged that way.
          line[2 * fft.ColumnPlace(s)] = original[1 + 2 * (columns * r + s)];
          line[2 * fft.ColumnPlace(s) + 1] = original[2 + 2 * (columns * r + s)];
        }
        fft.TransformPlacedRow(line.data());
        std::memcpy(&got[1 + 2 * columns * fft.RowPlace(r)], line.data(), line.size() * sizeof(double));
      }
      fft.TransformColumns(got.data() + 1);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
          << Describe(lengths, sign) << ", rows put in place";
    }
  }
}

TEST(FFT_SUITE, TwoPassFormRefusesWhatItCannotTransform) {
  // Each triple is rows, columns and sign. The refused cases are a length of 1, lengths 3 and 6,
  // 8192 in either direction, lengths of 0 or -4, and signs 0 and 2.
  const int cases[][3] = {{1, 4, 1}, {4, 1, 1}, {3, 4, 1}, {4, 6, -1}, {8192, 2, 1},
                          {2, 8192, 1}, {0, 4, 1}, {4, -4, 1}, {4, 4, 0}, {4, 4, 2}};
  for (const auto& c : cases) {
    Fft2d fft;
    EXPECT_FALSE(fft.Init(c[0], c[1], c[2])) << c[0] << " x " << c[1] << ", sign " << c[2];
  }
}

// ---------------------------------------------------------------------------
// The transcription is a transform
// ---------------------------------------------------------------------------

// Direct sum in long double with exactly reduced angles.
std::vector<std::complex<long double>> DirectDft(const std::vector<double>& buffer,
                                                 const std::vector<int>& lengths, int sign) {
  // This is a direct O(n^2) sum used as the reference; each output k adds up every input j.
  const size_t n = Count(lengths);
  const size_t dims = lengths.size();
  const long double two_pi = 6.283185307179586476925286766559L;
  std::vector<std::complex<long double>> out(n);
  std::vector<size_t> jk(dims), kk(dims);
  for (size_t k = 0; k < n; ++k) {
    size_t rest = k;
    // k is split into per-dimension indices, last dimension fastest: for lengths {4, 2, 8}, k 21
    // gives {1, 0, 5}.
    for (size_t d = dims; d-- > 0;) {
      kk[d] = rest % static_cast<size_t>(lengths[d]);
      rest /= static_cast<size_t>(lengths[d]);
    }
    std::complex<long double> sum = 0;
    for (size_t j = 0; j < n; ++j) {
      size_t r = j;
      long double turns = 0;
      for (size_t d = dims; d-- > 0;) {
        const size_t len = static_cast<size_t>(lengths[d]);
        jk[d] = r % len;
        r /= len;
        // j*k is reduced modulo the length before dividing, so each term stays below one turn: j
        // 5, k 7, length 8 gives 35 mod 8 = 3, which is 3/8 of a turn.
        turns += static_cast<long double>((jk[d] * kk[d]) % len) / static_cast<long double>(len);
      }
      // The sign enters the exponent directly, giving x * exp(sign * 2*pi*i * turns) with no
      // normalisation.
      const long double angle = sign * two_pi * turns;
      const std::complex<long double> x(buffer[2 * j + 1], buffer[2 * j + 2]);
      sum += x * std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

TEST(FFT_SUITE, LiteralTranscriptionIsTheDiscreteFourierTransform) {
  const std::vector<std::vector<int>> shapes = {{1},    {2},     {4},     {8},       {16},
                                                {32},   {64},    {2, 2},  {8, 16},   {16, 4},
                                                {1, 8}, {4, 1},  {4, 2, 8}, {2, 4, 2, 2}};
  uint64_t seed = 1000;
  for (int sign : {1, -1}) {
    for (const std::vector<int>& lengths : shapes) {
      const std::vector<int> sizes = Sizes(lengths);
      std::vector<double> b = RandomBuffer(Count(lengths), seed++);
      const std::vector<std::complex<long double>> want = DirectDft(b, lengths, sign);
      // The tolerance scales with the sum of the absolute inputs, which bounds the magnitude of
      // every output.
      double scale = 0;
      for (size_t i = 1; i < b.size(); ++i) scale += std::fabs(b[i]);
      LiteralFft(b.data(), sizes.data(), static_cast<int>(lengths.size()), sign);
      for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(b[2 * k + 1], static_cast<double>(want[k].real()), 1e-12 * scale)
            << Describe(lengths, sign) << " element " << k;
        EXPECT_NEAR(b[2 * k + 2], static_cast<double>(want[k].imag()), 1e-12 * scale)
            << Describe(lengths, sign) << " element " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Fixed examples
// ---------------------------------------------------------------------------

TEST(FFT_SUITE, FourPointsGiveThePowersOfI) {
  struct Case {
    int sign;
    double want[8];
  };
  // The input is a unit impulse at element 1, so output k is exp(sign * 2*pi*i * k/4). Sign 1
  // gives 1, i, -1, -i; sign -1 gives the conjugates.
  const Case cases[] = {{1, {1, 0, 0, 1, -1, 0, 0, -1}}, {-1, {1, 0, 0, -1, -1, 0, 0, 1}}};
  const int sizes[] = {0, 4};
  for (const Case& c : cases) {
    // b[3] is the real part of element 1, and it is the only nonzero input.
    double b[9] = {kSentinel, 0, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(ComputeFft(b, sizes, 1, c.sign), 0);
    EXPECT_EQ(b[0], kSentinel);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(b[i + 1], c.want[i], 1e-15) << "sign " << c.sign << " " << i;
  }
}

TEST(FFT_SUITE, ImpulseAtTheOriginGivesOneEverywhere) {
  for (int sign : {1, -1}) {
    const int sizes[] = {0, 16, 8};
    std::vector<double> b(2 * 128 + 1, 0.0);
    b[0] = kSentinel;
    // An impulse at element 0 must transform to exactly 1 + 0i at every one of the 16 * 8 = 128
    // elements, and the check uses exact equality.
    b[1] = 1.0;
    ASSERT_EQ(ComputeFft(b.data(), sizes, 2, sign), 0);
    EXPECT_EQ(b[0], kSentinel);
    for (size_t k = 0; k < 128; ++k) {
      EXPECT_EQ(b[2 * k + 1], 1.0) << k;
      EXPECT_EQ(b[2 * k + 2], 0.0) << k;
    }
  }
}

TEST(FFT_SUITE, ConstantGoesToTheZeroFrequency) {
  const std::complex<double> v(0.75, -1.25);
  for (int sign : {1, -1}) {
    const int sizes[] = {0, 32, 64};
    const size_t n = 32 * 64;
    std::vector<double> b(2 * n + 1);
    b[0] = kSentinel;
    for (size_t k = 0; k < n; ++k) {
      b[2 * k + 1] = v.real();
      b[2 * k + 2] = v.imag();
    }
    ASSERT_EQ(ComputeFft(b.data(), sizes, 2, sign), 0);
    EXPECT_EQ(b[0], kSentinel);
    // A constant v at all n = 2048 elements sums to n*v at frequency 0; every other frequency
    // cancels to within 1e-9.
    EXPECT_NEAR(b[1], n * v.real(), 1e-9);
    EXPECT_NEAR(b[2], n * v.imag(), 1e-9);
    for (size_t k = 1; k < n; ++k) {
      ASSERT_NEAR(b[2 * k + 1], 0.0, 1e-9) << k;
      ASSERT_NEAR(b[2 * k + 2], 0.0, 1e-9) << k;
    }
  }
}

TEST(FFT_SUITE, ForwardThenInverseMultipliesByTheCount) {
  const int sizes[] = {0, 64, 32};
  const size_t n = 64 * 32;
  const std::vector<double> original = RandomBuffer(n, 77);
  std::vector<double> b = original;
  // The transform is unnormalised, so a forward pass followed by an inverse pass returns each
  // value multiplied by n = 2048.
  ASSERT_EQ(ComputeFft(b.data(), sizes, 2, 1), 0);
  ASSERT_EQ(ComputeFft(b.data(), sizes, 2, -1), 0);
  EXPECT_EQ(b[0], kSentinel);
  for (size_t i = 1; i < b.size(); ++i) {
    ASSERT_NEAR(b[i], original[i] * static_cast<double>(n), 1e-10) << i;
  }
}

TEST(FFT_SUITE, PositionZeroIsNeverTouched) {
  // A NaN with a payload of its own: any write would change these bits.
  const uint64_t bits = 0x7ff4000000abcdefULL;
  double marker;
  // memcpy keeps the payload bits exactly; since == is false for any NaN, the check at the end
  // uses memcmp.
  std::memcpy(&marker, &bits, sizeof marker);
  const int sizes[] = {0, 8, 4, 2};
  std::vector<double> b = RandomBuffer(64, 5);
  b[0] = marker;
  ASSERT_EQ(ComputeFft(b.data(), sizes, 3, 1), 0);
  ASSERT_EQ(ComputeFft(b.data(), sizes, 3, -1), 0);
  EXPECT_EQ(std::memcmp(&b[0], &bits, sizeof bits), 0);
}

TEST(FFT_SUITE, AllLengthsOneAndNoDimensionsChangeNothing) {
  const std::vector<double> original = RandomBuffer(1, 9);
  const int ones[] = {0, 1, 1, 1};
  std::vector<double> b = original;
  // Lengths that are all 1 must leave the single value bit-identical. A dimension count of 0 or
  // below returns 0 and changes nothing.
  EXPECT_EQ(ComputeFft(b.data(), ones, 3, 1), 0);
  EXPECT_EQ(std::memcmp(b.data(), original.data(), b.size() * sizeof(double)), 0);
  EXPECT_EQ(ComputeFft(b.data(), ones, 0, 1), 0);
  EXPECT_EQ(ComputeFft(b.data(), ones, -3, -1), 0);
  EXPECT_EQ(ComputeFft(b.data(), nullptr, 0, 5), 0);  // nothing is read
  EXPECT_EQ(std::memcmp(b.data(), original.data(), b.size() * sizeof(double)), 0);
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

TEST(FFT_SUITE, RefusesBadLengthsAndSignsWithoutTouchingTheData) {
  struct Case {
    std::vector<int> lengths;
    int sign;
  };
  // The cases are zero, negative and non-power-of-two lengths, signs other than 1 and -1, and
  // three shapes that each total 2^31 complex values.
  const Case cases[] = {
      {{0}, 1},           {{3}, 1},          {{12}, -1},        {{-4}, 1},
      {{8, 0}, 1},        {{4, 12}, 1},      {{6, 4}, -1},      {{8}, 2},
      {{8}, 0},           {{8}, -2},         {{4, 4}, 3},       {{2147483647}, 1},
      {{1 << 30, 2}, 1},  {{65536, 32768}, -1},                 {{1024, 1024, 2048}, 1},
  };
  for (const Case& c : cases) {
    const std::vector<int> sizes = Sizes(c.lengths);
    // The buffer holds only 16 complex values, far fewer than most of these shapes describe, so
    // each refusal has to happen before the data is touched.
    const std::vector<double> original = RandomBuffer(16, 11);
    std::vector<double> b = original;
    EXPECT_EQ(ComputeFft(b.data(), sizes.data(), static_cast<int>(c.lengths.size()), c.sign), -1)
        << Describe(c.lengths, c.sign);
    EXPECT_EQ(std::memcmp(b.data(), original.data(), b.size() * sizeof(double)), 0)
        << Describe(c.lengths, c.sign);
  }
  const int sizes[] = {0, 4};
  double b[9] = {};
  // A null data pointer or a null sizes array with one dimension is refused with -1.
  EXPECT_EQ(ComputeFft(nullptr, sizes, 1, 1), -1);
  EXPECT_EQ(ComputeFft(b, nullptr, 1, 1), -1);
}

}  // namespace
