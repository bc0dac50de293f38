// In-place radix-2 decimation-in-time complex FFT of any number of
// dimensions.
//
// Every value is bit-identical to the plain strided formulation: each
// dimension is bit-reversed, then transformed stage by stage; the twiddle
// factor of butterfly j of a stage of length len comes from the recurrence
//   w_0 = 1 + 0i,  w_{j+1} = w_j * exp(i*theta)  (theta = (sign+sign)*pi/len)
// evaluated as wr' = (wr*dr + wr) - wi*di, wi' = (wi*dr + wi) + wr*di with
// h = sin(theta/2), dr = (-2h)*h, di = sin(theta); and each butterfly computes
//   tr = wr*x2 - wi*y2,  ti = y2*wr + x2*wi,
//   x2 = x1 - tr, y2 = y1 - ti, x1 = x1 + tr, y1 = y1 + ti.
// Only the order in which independent butterflies run differs from the
// strided loop nest: the twiddles of a stage are computed once into a small
// stack table (by the same recurrence, so each butterfly gets the same
// value), the fastest dimension is transformed one contiguous line at a
// time, slower dimensions run butterflies on whole contiguous rows, and up
// to three neighbouring stages are fused into one pass over the data (held
// in registers in the vector code). Nothing is allocated; the tables live on
// the stack. No FMA is ever used (the build has -ffp-contract=off; the AVX2
// code never uses FMA instructions), and the vector code forms the same
// products and sums as the scalar code.
#include "fft.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cpu_avx2.h"

#if PCT_HAVE_AVX2 && !defined(PCT_FFT_NO_AVX2)
#define PCT_FFT_HAVE_AVX2 1
#else
#define PCT_FFT_HAVE_AVX2 0
#endif
// The two-pass form (Fft2d) also has AVX-512 kernels.
#if PCT_FFT_HAVE_AVX2 && !defined(PCT_FFT_NO_AVX512)
#define PCT_FFT_HAVE_AVX512 1
#else
#define PCT_FFT_HAVE_AVX512 0
#endif

namespace {

constexpr double kPi = 3.141592653589793;

// Longest dimension whose twiddles of all stages fit in the stack table
// (n - 1 complex values). Longer dimensions compute them in pieces.
constexpr size_t kTableLength = 4096;

// Complex values per row piece in the fused passes of the portable kernels:
// the eight pieces of a pass stay in the first-level cache.
constexpr size_t kChunk = 128;

// ---------------------------------------------------------------------------
// Twiddle factors
// ---------------------------------------------------------------------------

struct Rotation {
  double dr;
  double di;
};

// The rotation step of a stage whose sub-transforms have `len` points.
Rotation StageRotation(double base_angle, size_t len) {
  const double theta = base_angle / static_cast<double>(len);
  const double h = std::sin(0.5 * theta);
  return {(-2.0 * h) * h, std::sin(theta)};
}

// Writes `count` twiddles (interleaved real, imaginary) into w, starting
// from (wr, wi), and leaves (wr, wi) at the next one.
void FillTwiddles(double* w, size_t count, double& wr, double& wi, const Rotation& r) {
  for (size_t j = 0; j < count; ++j) {
    w[2 * j] = wr;
    w[2 * j + 1] = wi;
    const double old_wr = wr;
    wr = (wr * r.dr + wr) - wi * r.di;
    wi = (wi * r.dr + wi) + old_wr * r.di;
  }
}

// The twiddles of every stage of a dimension of length n (n <= kTableLength):
// the stage with half-length hl holds its hl values at complex offset hl - 1.
void FillStageTable(double* table, size_t n, double base_angle) {
  for (size_t hl = 1; hl < n; hl <<= 1) {
    const Rotation r = StageRotation(base_angle, 2 * hl);
    double wr = 1.0;
    double wi = 0.0;
    FillTwiddles(table + 2 * (hl - 1), hl, wr, wi, r);
  }
}

// ---------------------------------------------------------------------------
// Butterfly kernels, portable
// ---------------------------------------------------------------------------
// x1, x2 point at interleaved complex values (real, imaginary).

inline void Butterfly(double* x1, double* x2, double wr, double wi) {
  const double tr = wr * x2[0] - wi * x2[1];
  const double ti = x2[1] * wr + x2[0] * wi;
  x2[0] = x1[0] - tr;
  x2[1] = x1[1] - ti;
  x1[0] = x1[0] + tr;
  x1[1] = x1[1] + ti;
}

// Twiddles of a fused pass of S stages starting at half-length hl, for the
// pass's first column: stage s, row pair whose lower row index within the
// group has low bits `low` (low < 2^s), uses the stage table at
// stage[s] + low * step.
struct FusedTwiddles {
  const double* stage[3];
  size_t step;
};

struct PortableKernels {
  // count butterflies, all with the twiddle (wr, wi).
  static void Broadcast(double* x1, double* x2, size_t count, double wr, double wi) {
    for (size_t c = 0; c < count; ++c) Butterfly(x1 + 2 * c, x2 + 2 * c, wr, wi);
  }
  // count butterflies, butterfly c with the twiddle w[2c], w[2c+1].
  static void Table(double* x1, double* x2, size_t count, const double* w) {
    for (size_t c = 0; c < count; ++c) Butterfly(x1 + 2 * c, x2 + 2 * c, w[2 * c], w[2 * c + 1]);
  }
  // The two first stages of a contiguous line of n >= 4 values: w2 is the
  // twiddle table of the 2-point stage, w4 that of the 4-point stage.
  static void FirstTwoStages(double* x, size_t n, const double* w2, const double* w4) {
    for (size_t g = 0; g < n; g += 4) {
      double* p = x + 2 * g;
      Butterfly(p, p + 2, w2[0], w2[1]);
      Butterfly(p + 4, p + 6, w2[0], w2[1]);
      Butterfly(p, p + 4, w4[0], w4[1]);
      Butterfly(p + 2, p + 6, w4[2], w4[3]);
    }
  }
  // S stages over 2^S rows of count values (row t at base + t * row_step),
  // in pieces of kChunk columns. pair(s, low, x1, x2, n, c0) runs the n
  // butterflies from column c0 on of stage s between rows x1 and x2, the
  // row pair whose lower row index within the group has low bits `low`.
  template <int S, class RowPair>
  static void Fused(double* base, size_t row_step, size_t count, const RowPair& pair) {
    constexpr size_t rows = size_t{1} << S;
    for (size_t c0 = 0; c0 < count; c0 += kChunk) {
      const size_t n = count - c0 < kChunk ? count - c0 : kChunk;
      for (int s = 0; s < S; ++s) {
        const size_t bit = size_t{1} << s;
        for (size_t t = 0; t < rows; ++t) {
          if (t & bit) continue;
          double* x1 = base + t * row_step + 2 * c0;
          pair(s, t & (bit - 1), x1, x1 + bit * row_step, n, c0);
        }
      }
    }
  }
  // Column c of every row pair takes its own twiddle from the tables.
  template <int S>
  static void FusedTable(double* base, size_t row_step, size_t count, const FusedTwiddles& tw) {
    Fused<S>(base, row_step, count,
             [&tw](int s, size_t low, double* x1, double* x2, size_t n, size_t c0) {
               Table(x1, x2, n, tw.stage[s] + low * tw.step + 2 * c0);
             });
  }
  // One twiddle per row pair: stage s, low bits `low` at
  // w[2 * ((1 << s) - 1 + low)].
  template <int S>
  static void FusedBroadcast(double* base, size_t row_step, size_t count, const double* w) {
    Fused<S>(base, row_step, count,
             [w](int s, size_t low, double* x1, double* x2, size_t n, size_t) {
               const double* tw = w + 2 * ((size_t{1} << s) - 1 + low);
               Broadcast(x1, x2, n, tw[0], tw[1]);
             });
  }
};

// ---------------------------------------------------------------------------
// Butterfly kernels, vector (no FMA)
// ---------------------------------------------------------------------------
// A register holds kValues complex values, two (AVX2) or four (AVX-512).
// With x = [re, im] and a twiddle broadcast as [wr, wr] and [wi, wi]:
//   a = [wr*re, wr*im], b = [wi*im, wi*re], [a - b, a + b] = [tr, ti]
// which are the same products and the same additions as the scalar code.
// The fused passes keep the 2^S rows of kValues columns in registers
// through all S stages; they are written once, over the register type of
// an instruction set (a Vector: Reg, kValues and a few operations, each
// compiled for its instruction set; the entry points below inline them all
// into code compiled for it). Registers go in and out by reference, so that
// no register crosses a call boundary of code compiled without it.

template <class V>
struct FusedVectorKernels {
  using Reg = typename V::Reg;

  // S stages over 2^S rows, count a multiple of kValues: kValues columns per
  // step, the 2^S rows of them held in registers through all S stages.
  // Twiddles::At gives the twiddles of stage s, row pair with low bits
  // `low`, at the columns of the step from column c on.
  template <int S, class Twiddles>
  static void Fused(double* base, size_t row_step, size_t count, const Twiddles& tw) {
    constexpr int rows = 1 << S;
    for (size_t c = 0; c < count; c += V::kValues) {
      Reg v[rows];
#pragma GCC unroll 8
      for (int t = 0; t < rows; ++t) V::Load(v[t], base + t * row_step + 2 * c);
#pragma GCC unroll 3
      for (int s = 0; s < S; ++s) {
        const int bit = 1 << s;
#pragma GCC unroll 8
        for (int t = 0; t < rows; ++t) {
          if (t & bit) continue;
          Reg wr;
          Reg wi;
          tw.At(s, t & (bit - 1), c, wr, wi);
          V::Butterfly(v[t], v[t + bit], wr, wi);
        }
      }
#pragma GCC unroll 8
      for (int t = 0; t < rows; ++t) V::Store(base + t * row_step + 2 * c, v[t]);
    }
  }

  // Each column its own twiddle, read from the stage tables.
  struct ColumnTwiddles {
    const FusedTwiddles& tw;
    void At(int s, int low, size_t c, Reg& wr, Reg& wi) const {
      V::LoadTwiddles(wr, wi, tw.stage[s] + low * tw.step + 2 * c);
    }
  };

  // One twiddle per row pair for every column: stage s, low bits `low` at
  // w[2 * ((1 << s) - 1 + low)], broadcast once per pass.
  template <int S>
  struct HeldRowTwiddles {
    Reg wr[(1 << S) - 1];
    Reg wi[(1 << S) - 1];
    explicit HeldRowTwiddles(const double* w) {
      for (int k = 0; k < (1 << S) - 1; ++k) {
        V::Set1(wr[k], w[2 * k]);
        V::Set1(wi[k], w[2 * k + 1]);
      }
    }
    void At(int s, int low, size_t, Reg& r, Reg& i) const {
      const int k = (1 << s) - 1 + low;
      r = wr[k];
      i = wi[k];
    }
  };

  // The same, broadcast where it is used. A Vector takes one of the two
  // (kHoldRowTwiddles), whichever its code runs faster with.
  struct RowTwiddles {
    const double* w;
    void At(int s, int low, size_t, Reg& r, Reg& i) const {
      const int k = (1 << s) - 1 + low;
      V::Set1(r, w[2 * k]);
      V::Set1(i, w[2 * k + 1]);
    }
  };

  // The same passes as the portable FusedTable and FusedBroadcast; a count
  // that is not a multiple of kValues goes to the narrower kernels.
  template <int S>
  static void FusedTable(double* base, size_t row_step, size_t count, const FusedTwiddles& tw) {
    if constexpr (requires { typename V::Narrower; }) {
      if (count % V::kValues != 0) {
        V::Narrower::template FusedTable<S>(base, row_step, count, tw);
        return;
      }
    }
    Fused<S>(base, row_step, count, ColumnTwiddles{tw});
  }

  template <int S>
  static void FusedBroadcast(double* base, size_t row_step, size_t count, const double* w) {
    if constexpr (requires { typename V::Narrower; }) {
      if (count % V::kValues != 0) {
        V::Narrower::template FusedBroadcast<S>(base, row_step, count, w);
        return;
      }
    }
    if constexpr (V::kHoldRowTwiddles) {
      Fused<S>(base, row_step, count, HeldRowTwiddles<S>(w));
    } else {
      Fused<S>(base, row_step, count, RowTwiddles{w});
    }
  }
};

#if PCT_FFT_HAVE_AVX2

#define PCT_AVX2 __attribute__((target("avx2")))

// Two complex values per 256-bit register.
struct Avx2Vector {
  using Reg = __m256d;
  static constexpr size_t kValues = 2;
  static constexpr bool kHoldRowTwiddles = true;

  PCT_AVX2 static void Load(Reg& v, const double* p) { v = _mm256_loadu_pd(p); }
  PCT_AVX2 static void Store(double* p, const Reg& v) { _mm256_storeu_pd(p, v); }
  PCT_AVX2 static void Set1(Reg& v, double value) { v = _mm256_set1_pd(value); }
  // kValues consecutive twiddles (interleaved real, imaginary), each in the
  // lanes of its column.
  PCT_AVX2 static void LoadTwiddles(Reg& wr, Reg& wi, const double* w) {
    const __m256d tw = _mm256_loadu_pd(w);
    wr = _mm256_movedup_pd(tw);
    wi = _mm256_permute_pd(tw, 0xF);
  }
  PCT_AVX2 static void Butterfly(Reg& a, Reg& b, const Reg& vwr, const Reg& vwi) {
    const __m256d p = _mm256_mul_pd(vwr, b);
    const __m256d q = _mm256_mul_pd(vwi, _mm256_permute_pd(b, 0x5));
    const __m256d t = _mm256_addsub_pd(p, q);
    b = _mm256_sub_pd(a, t);
    a = _mm256_add_pd(a, t);
  }
};

PCT_AVX2 inline void ButterflyAvx(double* x1, double* x2, const __m256d& vwr, const __m256d& vwi) {
  __m256d a = _mm256_loadu_pd(x1);
  __m256d b = _mm256_loadu_pd(x2);
  Avx2Vector::Butterfly(a, b, vwr, vwi);
  _mm256_storeu_pd(x2, b);
  _mm256_storeu_pd(x1, a);
}

struct Avx2Kernels : FusedVectorKernels<Avx2Vector> {
  PCT_AVX2 static void Broadcast(double* x1, double* x2, size_t count, double wr, double wi) {
    const __m256d vwr = _mm256_set1_pd(wr);
    const __m256d vwi = _mm256_set1_pd(wi);
    size_t c = 0;
    for (; c + 2 <= count; c += 2) ButterflyAvx(x1 + 2 * c, x2 + 2 * c, vwr, vwi);
    for (; c < count; ++c) Butterfly(x1 + 2 * c, x2 + 2 * c, wr, wi);
  }

  PCT_AVX2 static void Table(double* x1, double* x2, size_t count, const double* w) {
    size_t c = 0;
    for (; c + 2 <= count; c += 2) {
      __m256d wr;
      __m256d wi;
      Avx2Vector::LoadTwiddles(wr, wi, w + 2 * c);
      ButterflyAvx(x1 + 2 * c, x2 + 2 * c, wr, wi);
    }
    for (; c < count; ++c) Butterfly(x1 + 2 * c, x2 + 2 * c, w[2 * c], w[2 * c + 1]);
  }

  PCT_AVX2 static void FirstTwoStages(double* x, size_t n, const double* w2, const double* w4) {
    const __m256d w2r = _mm256_set1_pd(w2[0]);
    const __m256d w2i = _mm256_set1_pd(w2[1]);
    __m256d w4r;
    __m256d w4i;
    Avx2Vector::LoadTwiddles(w4r, w4i, w4);
    for (size_t g = 0; g < n; g += 4) {
      double* p = x + 2 * g;
      const __m256d v0 = _mm256_loadu_pd(p);      // values 0, 1
      const __m256d v1 = _mm256_loadu_pd(p + 4);  // values 2, 3
      // 2-point stage: pairs (0, 1) and (2, 3).
      __m256d a = _mm256_permute2f128_pd(v0, v1, 0x20);  // 0, 2
      __m256d b = _mm256_permute2f128_pd(v0, v1, 0x31);  // 1, 3
      Avx2Vector::Butterfly(a, b, w2r, w2i);
      // 4-point stage: pairs (0, 2) and (1, 3).
      __m256d c = _mm256_permute2f128_pd(a, b, 0x20);  // 0, 1
      __m256d d = _mm256_permute2f128_pd(a, b, 0x31);  // 2, 3
      Avx2Vector::Butterfly(c, d, w4r, w4i);
      _mm256_storeu_pd(p, c);
      _mm256_storeu_pd(p + 4, d);
    }
  }
};

#endif  // PCT_FFT_HAVE_AVX2

#if PCT_FFT_HAVE_AVX512

#define PCT_AVX512 __attribute__((target("avx512f")))

// Four complex values per 512-bit register, the same products and sums as
// the AVX2 kernels: AVX-512 has no addsub, so the even lanes (real parts)
// take p - q by a masked subtraction over p + q. The row twiddles are
// broadcast from memory where they are used. Counts below four columns
// (grids of two) go to the AVX2 kernels.
struct Avx512Vector {
  using Reg = __m512d;
  using Narrower = Avx2Kernels;
  static constexpr size_t kValues = 4;
  static constexpr bool kHoldRowTwiddles = false;

  PCT_AVX512 static void Load(Reg& v, const double* p) { v = _mm512_loadu_pd(p); }
  PCT_AVX512 static void Store(double* p, const Reg& v) { _mm512_storeu_pd(p, v); }
  PCT_AVX512 static void Set1(Reg& v, double value) { v = _mm512_set1_pd(value); }
  // (The masked forms with a full mask avoid GCC's "undefined" source
  // operand, which its warnings trip on.)
  PCT_AVX512 static void LoadTwiddles(Reg& wr, Reg& wi, const double* w) {
    const __m512d tw = _mm512_loadu_pd(w);
    wr = _mm512_mask_movedup_pd(tw, 0xFF, tw);
    wi = _mm512_mask_permute_pd(tw, 0xFF, tw, 0xFF);
  }
  PCT_AVX512 static void Butterfly(Reg& a, Reg& b, const Reg& vwr, const Reg& vwi) {
    const __m512d p = _mm512_mul_pd(vwr, b);
    const __m512d q = _mm512_mul_pd(vwi, _mm512_mask_permute_pd(b, 0xFF, b, 0x55));  // [im, re]
    const __m512d t = _mm512_mask_sub_pd(_mm512_add_pd(p, q), 0x55, p, q);
    b = _mm512_sub_pd(a, t);
    a = _mm512_add_pd(a, t);
  }
};

struct Avx512Kernels : FusedVectorKernels<Avx512Vector> {
  PCT_AVX512 static void Table(double* x1, double* x2, size_t count, const double* w) {
    Avx2Kernels::Table(x1, x2, count, w);
  }

  // Two groups of four values per step: the 2-point stage on pairs (0, 1),
  // (2, 3), (4, 5), (6, 7), then the 4-point stage on (0, 2), (1, 3),
  // (4, 6), (5, 7).
  PCT_AVX512 static void FirstTwoStages(double* x, size_t n, const double* w2, const double* w4) {
    if (n < 8) {
      Avx2Kernels::FirstTwoStages(x, n, w2, w4);
      return;
    }
    const __m512d w2r = _mm512_set1_pd(w2[0]);
    const __m512d w2i = _mm512_set1_pd(w2[1]);
    const __m512d w4r = _mm512_setr_pd(w4[0], w4[0], w4[2], w4[2], w4[0], w4[0], w4[2], w4[2]);
    const __m512d w4i = _mm512_setr_pd(w4[1], w4[1], w4[3], w4[3], w4[1], w4[1], w4[3], w4[3]);
    // Complex value k of the two registers (0..7) in the register lanes
    // 2k, 2k+1 of v0 (k < 4) or of v1; index 8+ picks from the second.
    const __m512i even = _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13);     // 0, 2, 4, 6
    const __m512i odd = _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15);    // 1, 3, 5, 7
    const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);      // from a, b: 0, 1, 4, 5
    const __m512i high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);   // 2, 3, 6, 7
    const __m512i first = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);    // from c, d: 0, 1, 2, 3
    const __m512i second = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15); // 4, 5, 6, 7
    for (size_t g = 0; g < n; g += 8) {
      double* p = x + 2 * g;
      const __m512d v0 = _mm512_loadu_pd(p);
      const __m512d v1 = _mm512_loadu_pd(p + 8);
      __m512d a = _mm512_permutex2var_pd(v0, even, v1);
      __m512d b = _mm512_permutex2var_pd(v0, odd, v1);
      Avx512Vector::Butterfly(a, b, w2r, w2i);
      __m512d c = _mm512_permutex2var_pd(a, low, b);
      __m512d d = _mm512_permutex2var_pd(a, high, b);
      Avx512Vector::Butterfly(c, d, w4r, w4i);
      _mm512_storeu_pd(p, _mm512_permutex2var_pd(c, first, d));
      _mm512_storeu_pd(p + 8, _mm512_permutex2var_pd(c, second, d));
    }
  }
};

#endif  // PCT_FFT_HAVE_AVX512

// ---------------------------------------------------------------------------
// Transform of one dimension
// ---------------------------------------------------------------------------
// The dimension is seen as `rest` blocks, each of n rows of `width` complex
// values (width = product of the faster lengths); x points at complex value
// 0 (data + 1). Offsets in doubles are twice the complex offsets.

inline void SwapValues(double* a, double* b, size_t doubles) {
  for (size_t k = 0; k < doubles; ++k) {
    const double t = a[k];
    a[k] = b[k];
    b[k] = t;
  }
}

// Steps the bit-reversed counter r of indices below n to that of the next
// index.
inline size_t NextReversed(size_t r, size_t n) {
  size_t m = n >> 1;
  while (m >= 1 && r >= m) {
    r -= m;
    m >>= 1;
  }
  return r + m;
}

// Bit-reversal permutation of the n rows of one block.
inline void BitReverseRows(double* block, size_t n, size_t width) {
  size_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i < r) SwapValues(block + 2 * i * width, block + 2 * r * width, 2 * width);
    r = NextReversed(r, n);
  }
}

inline void PrefetchLine(const double* p, size_t doubles) {
  for (size_t k = 0; k < doubles; k += 8) __builtin_prefetch(p + k, 1, 3);
}

// Number of stages fused into one pass, starting at half-length hl.
inline int FusedStages(size_t hl, size_t n) {
  int k = 0;
  while (k < 3 && (hl << (k + 1)) <= n) ++k;
  return k;
}

// The exchanges of the bit-reversal permutation of a line of n values:
// pairs (i, r) with i < r, packed as i * 65536 + r (n <= kTableLength).
size_t FillReversalPairs(uint32_t* pairs, size_t n) {
  size_t count = 0;
  size_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i < r) pairs[count++] = static_cast<uint32_t>(i << 16 | r);
    r = NextReversed(r, n);
  }
  return count;
}

// One contiguous line of n <= kTableLength values (width 1): bit reversal
// and every stage, the stages after the first two fused three at a time.
template <class K>
void TransformLine(double* x, size_t n, const double* table, const uint32_t* pairs,
                   size_t pair_count) {
  for (size_t p = 0; p < pair_count; ++p) {
    const size_t i = pairs[p] >> 16;
    const size_t r = pairs[p] & 0xFFFF;
    SwapValues(x + 2 * i, x + 2 * r, 2);
  }
  if (n < 2) return;
  if (n == 2) {
    K::Table(x, x + 2, 1, table);
    return;
  }
  K::FirstTwoStages(x, n, table, table + 2);
  for (size_t hl = 4; hl < n;) {
    const int k = FusedStages(hl, n);
    const size_t group = hl << k;
    FusedTwiddles tw{};
    for (int s = 0; s < k; ++s) tw.stage[s] = table + 2 * ((hl << s) - 1);
    tw.step = 2 * hl;
    for (size_t g = 0; g < n; g += group) {
      double* base = x + 2 * g;
      switch (k) {
        case 3: K::template FusedTable<3>(base, 2 * hl, hl, tw); break;
        case 2: K::template FusedTable<2>(base, 2 * hl, hl, tw); break;
        default: K::template FusedTable<1>(base, 2 * hl, hl, tw); break;
      }
    }
    hl = group;
  }
}

// The stages of one block of n <= kTableLength rows of width >= 2 whose
// rows are already in bit-reversed order: butterflies on whole rows with
// one twiddle per row pair, three stages fused per pass.
template <class K>
void RowStages(double* block, size_t n, size_t width, const double* table) {
  for (size_t hl = 1; hl < n;) {
    const int k = FusedStages(hl, n);
    const size_t group = hl << k;
    const size_t row_step = 2 * hl * width;
    for (size_t g = 0; g < n; g += group) {
      for (size_t j = 0; j < hl; ++j) {
        // The pass's twiddles: stage s, low bits `low` at (1 << s) - 1 + low.
        double w[2 * 7];
        for (int s = 0; s < k; ++s) {
          const size_t bit = size_t{1} << s;
          for (size_t low = 0; low < bit; ++low) {
            const double* src = table + 2 * ((hl << s) - 1 + j + low * hl);
            w[2 * (bit - 1 + low)] = src[0];
            w[2 * (bit - 1 + low) + 1] = src[1];
          }
        }
        double* base = block + 2 * (g + j) * width;
        switch (k) {
          case 3: K::template FusedBroadcast<3>(base, row_step, width, w); break;
          case 2: K::template FusedBroadcast<2>(base, row_step, width, w); break;
          default: K::template FusedBroadcast<1>(base, row_step, width, w); break;
        }
      }
    }
    hl = group;
  }
}

// One block of n <= kTableLength rows of width >= 2: bit reversal of the
// rows, then the stages.
template <class K>
void TransformRows(double* block, size_t n, size_t width, const double* table) {
  BitReverseRows(block, n, width);
  RowStages<K>(block, n, width, table);
}

// Any length (used beyond kTableLength): stage by stage, the twiddles of a
// stage computed in pieces of at most kTableLength / 2 values into `piece`.
template <class K>
void TransformLong(double* x, size_t rest, size_t n, size_t width, double base_angle,
                   double* piece) {
  const size_t block = n * width;
  for (size_t o = 0; o < rest; ++o) BitReverseRows(x + 2 * o * block, n, width);
  const size_t piece_length = kTableLength / 2;
  for (size_t hl = 1; hl < n; hl <<= 1) {
    const Rotation r = StageRotation(base_angle, 2 * hl);
    double wr = 1.0;
    double wi = 0.0;
    for (size_t j0 = 0; j0 < hl; j0 += piece_length) {
      const size_t count = hl - j0 < piece_length ? hl - j0 : piece_length;
      FillTwiddles(piece, count, wr, wi, r);
      for (size_t o = 0; o < rest; ++o) {
        double* b = x + 2 * o * block;
        for (size_t g = 0; g < n; g += 2 * hl) {
          if (width == 1) {
            K::Table(b + 2 * (g + j0), b + 2 * (g + j0 + hl), count, piece);
          } else {
            for (size_t j = 0; j < count; ++j) {
              double* x1 = b + 2 * (g + j0 + j) * width;
              K::Broadcast(x1, x1 + 2 * hl * width, width, piece[2 * j], piece[2 * j + 1]);
            }
          }
        }
      }
    }
  }
}

template <class K>
void TransformDimension(double* x, size_t rest, size_t n, size_t width, double base_angle,
                        double* table) {
  if (n < 2) return;
  if (n > kTableLength) {
    TransformLong<K>(x, rest, n, width, base_angle, table);
    return;
  }
  FillStageTable(table, n, base_angle);
  const size_t block = n * width;
  if (width == 1) {
    uint32_t pairs[kTableLength / 2];
    const size_t pair_count = FillReversalPairs(pairs, n);
    for (size_t o = 0; o < rest; ++o) {
      // The bit reversal reads a line in scattered order, which the hardware
      // cannot prefetch: fetch the next line while this one is transformed.
      if (o + 1 < rest) PrefetchLine(x + 2 * (o + 1) * block, 2 * block);
      TransformLine<K>(x + 2 * o * block, n, table, pairs, pair_count);
    }
  } else {
    for (size_t o = 0; o < rest; ++o) TransformRows<K>(x + 2 * o * block, n, width, table);
  }
}

// ---------------------------------------------------------------------------
// Whole transform
// ---------------------------------------------------------------------------

template <class K>
void TransformAll(double* data, const int* sizes, int dim_count, size_t total, double base_angle) {
  double table[2 * kTableLength];
  double* x = data + 1;
  size_t width = 1;
  for (int d = dim_count; d >= 1; --d) {
    const size_t n = static_cast<size_t>(sizes[d]);
    const size_t rest = total / (n * width);
    TransformDimension<K>(x, rest, n, width, base_angle, table);
    width *= n;
  }
}

void TransformPortable(double* data, const int* sizes, int dim_count, size_t total,
                       double base_angle) {
  TransformAll<PortableKernels>(data, sizes, dim_count, total, base_angle);
}

#if PCT_FFT_HAVE_AVX2
// flatten inlines the whole engine here, so the kernels are inlined into
// code compiled for AVX2.
__attribute__((target("avx2"), flatten)) void TransformAvx2(double* data, const int* sizes,
                                                            int dim_count, size_t total,
                                                            double base_angle) {
  TransformAll<Avx2Kernels>(data, sizes, dim_count, total, base_angle);
}

__attribute__((target("avx2"), flatten)) void LineAvx2(double* x, size_t n, const double* table,
                                                        const uint32_t* pairs, size_t pair_count) {
  TransformLine<Avx2Kernels>(x, n, table, pairs, pair_count);
}

__attribute__((target("avx2"), flatten)) void RowStagesAvx2(double* block, size_t n, size_t width,
                                                             const double* table) {
  RowStages<Avx2Kernels>(block, n, width, table);
}
#endif

#if PCT_FFT_HAVE_AVX512
__attribute__((target("avx512f"), flatten)) void LineAvx512(double* x, size_t n, const double* table,
                                                            const uint32_t* pairs, size_t pair_count) {
  TransformLine<Avx512Kernels>(x, n, table, pairs, pair_count);
}

__attribute__((target("avx512f"), flatten)) void RowStagesAvx512(double* block, size_t n, size_t width,
                                                                 const double* table) {
  RowStages<Avx512Kernels>(block, n, width, table);
}
#endif

}  // namespace

int ComputeFft(FftBuffer data, const int* sizes, int dim_count, int sign) {
  if (dim_count <= 0) return 0;
  if (data == nullptr || sizes == nullptr) return -1;
  if (sign != 1 && sign != -1) return -1;
  // Positions up to 2*N must be addressable with 32-bit unsigned indices:
  // 2*N + 1 < 2^32, so N <= 2^31 - 1 (a power of two: N <= 2^30).
  uint64_t total = 1;
  for (int d = 1; d <= dim_count; ++d) {
    if (sizes[d] < 1 || !std::has_single_bit(static_cast<unsigned>(sizes[d]))) return -1;
    total *= static_cast<uint64_t>(sizes[d]);
    if (2 * total + 1 > UINT32_MAX) return -1;
  }
  const double base_angle = (static_cast<double>(sign) + static_cast<double>(sign)) * kPi;
#if PCT_FFT_HAVE_AVX2
  if (CpuHasAvx2()) {
    TransformAvx2(data, sizes, dim_count, static_cast<size_t>(total), base_angle);
    return 0;
  }
#endif
  TransformPortable(data, sizes, dim_count, static_cast<size_t>(total), base_angle);
  return 0;
}

// ---------------------------------------------------------------------------
// Two-dimensional transform in two passes
// ---------------------------------------------------------------------------
bool Fft2d::Init(int rows, int columns, int sign) {
  rows_ = 0;
  columns_ = 0;
  const auto usable = [](int n) {
    return n >= 2 && n <= static_cast<int>(kTableLength) && std::has_single_bit(static_cast<unsigned>(n));
  };
  if (!usable(rows) || !usable(columns) || (sign != 1 && sign != -1)) return false;
  const double base_angle = (static_cast<double>(sign) + static_cast<double>(sign)) * kPi;
  const size_t r = static_cast<size_t>(rows);
  const size_t c = static_cast<size_t>(columns);
  // The same twiddle tables and exchanges as ComputeFft uses for each
  // dimension: the columns of a row are the fastest dimension, the rows the
  // slower one.
  row_table_.assign(2 * c, 0.0);
  FillStageTable(row_table_.data(), c, base_angle);
  column_table_.assign(2 * r, 0.0);
  FillStageTable(column_table_.data(), r, base_angle);
  pairs_.assign(c / 2, 0);
  pair_count_ = FillReversalPairs(pairs_.data(), c);
  const auto fill_places = [](std::vector<uint16_t>& places, size_t n) {
    places.assign(n, 0);
    size_t reversed = 0;
    for (size_t i = 0; i < n; ++i) {
      places[i] = static_cast<uint16_t>(reversed);
      reversed = NextReversed(reversed, n);
    }
  };
  fill_places(row_places_, r);
  fill_places(column_places_, c);
#if PCT_FFT_HAVE_AVX2
  avx2_ = CpuHasAvx2();
#endif
#if PCT_FFT_HAVE_AVX512
  avx512_ = CpuHasAvx512();
#endif
  rows_ = r;
  columns_ = c;
  return true;
}

void Fft2d::TransformRow(double* line) const {
#if PCT_FFT_HAVE_AVX512
  if (avx512_) {
    LineAvx512(line, columns_, row_table_.data(), pairs_.data(), pair_count_);
    return;
  }
#endif
#if PCT_FFT_HAVE_AVX2
  if (avx2_) {
    LineAvx2(line, columns_, row_table_.data(), pairs_.data(), pair_count_);
    return;
  }
#endif
  TransformLine<PortableKernels>(line, columns_, row_table_.data(), pairs_.data(), pair_count_);
}

void Fft2d::TransformPlacedRow(double* line) const {
  // The stages alone: no exchange is left to do.
#if PCT_FFT_HAVE_AVX512
  if (avx512_) {
    LineAvx512(line, columns_, row_table_.data(), pairs_.data(), 0);
    return;
  }
#endif
#if PCT_FFT_HAVE_AVX2
  if (avx2_) {
    LineAvx2(line, columns_, row_table_.data(), pairs_.data(), 0);
    return;
  }
#endif
  TransformLine<PortableKernels>(line, columns_, row_table_.data(), pairs_.data(), 0);
}

void Fft2d::TransformColumns(double* values) const {
#if PCT_FFT_HAVE_AVX512
  if (avx512_) {
    RowStagesAvx512(values, rows_, columns_, column_table_.data());
    return;
  }
#endif
#if PCT_FFT_HAVE_AVX2
  if (avx2_) {
    RowStagesAvx2(values, rows_, columns_, column_table_.data());
    return;
  }
#endif
  RowStages<PortableKernels>(values, rows_, columns_, column_table_.data());
}
