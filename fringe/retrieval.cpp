#include "retrieval.h"

#include <cmath>

#include "cpu_avx2.h"

namespace {

// 2*pi as the phase steps use it (not pi at full double precision).
constexpr double kMinusTwoPi = -6.28318530717958;

#if PCT_HAVE_AVX2
// Four pixels per step, each with the operations of the loop in
// AddPhaseStep in the same order; returns the first pixel left to do.
__attribute__((target("avx2"))) size_t AddPixelsAvx2(const uint16_t* image, const uint16_t* dark, size_t count,
                                                     double c, double s, double* acc_cos, double* acc_sin) {
  const __m256d vc = _mm256_set1_pd(c);
  const __m256d vs = _mm256_set1_pd(s);
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d d = _mm256_cvtepi32_pd(_mm_and_si128(_mm_sub_epi32(LoadFourPixels(image + i), LoadFourPixels(dark + i)), low16));
    _mm256_storeu_pd(acc_cos + i, _mm256_add_pd(_mm256_loadu_pd(acc_cos + i), _mm256_mul_pd(d, vc)));
    _mm256_storeu_pd(acc_sin + i, _mm256_add_pd(_mm256_loadu_pd(acc_sin + i), _mm256_mul_pd(d, vs)));
  }
  return i;
}

// Four pixels per step, each with the operations of the loop in
// ScalePhaseImage in the same order: a NaN becomes 0.0, the rest is
// truncated toward zero to an int whose low 16 bits are the pixel. Returns
// the first pixel left to do.
__attribute__((target("avx2"))) size_t ScalePixelsAvx2(const double* phase, size_t count, double minimum,
                                                       double scale, double range, uint16_t* image) {
  const __m256d vmin = _mm256_set1_pd(minimum);
  const __m256d vscale = _mm256_set1_pd(scale);
  const __m256d vrange = _mm256_set1_pd(range);
  const __m128i low_halves = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d q = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(phase + i), vmin), vscale), vrange);
    const __m256d number = _mm256_and_pd(q, _mm256_cmp_pd(q, q, _CMP_ORD_Q));
    const __m128i pixels = _mm_shuffle_epi8(_mm256_cvttpd_epi32(number), low_halves);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(image + i), pixels);
  }
  return i;
}
#endif

}  // namespace

void AddPhaseStep(const uint16_t* image, const uint16_t* dark, size_t count, int k, int n,
                  double* acc_cos, double* acc_sin) {
  const double theta = (static_cast<double>(k) * kMinusTwoPi) / static_cast<double>(n);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  size_t i = 0;
#if PCT_HAVE_AVX2
  static const bool avx2 = CpuHasAvx2();
  if (avx2) i = AddPixelsAvx2(image, dark, count, c, s, acc_cos, acc_sin);
#endif
  for (; i < count; ++i) {
    const double d = static_cast<uint16_t>(image[i] - dark[i]);
    acc_cos[i] = acc_cos[i] + d * c;
    acc_sin[i] = acc_sin[i] + d * s;
  }
}

void ComputePhase(double* acc_cos, const double* acc_sin, size_t count) {
  for (size_t i = 0; i < count; ++i) acc_cos[i] = std::atan2(acc_sin[i], acc_cos[i]);
}

void FindPhaseExtremes(const double* phase, size_t count, double* maximum, double* minimum) {
  double hi = -10000.0;
  double lo = 10000.0;
  for (size_t i = 0; i < count; ++i) {
    if (phase[i] > hi) hi = phase[i];
    if (phase[i] < lo) lo = phase[i];
  }
  *maximum = hi;
  *minimum = lo;
}

void ScalePhaseImage(const double* phase, size_t count, double maximum, double minimum, double scale,
                     uint16_t* image) {
  const double range = maximum - minimum;
  size_t i = 0;
#if PCT_HAVE_AVX2
  static const bool avx2 = CpuHasAvx2();
  if (avx2) i = ScalePixelsAvx2(phase, count, minimum, scale, range, image);
#endif
  for (; i < count; ++i) {
    const double q = ((phase[i] - minimum) * scale) / range;
    // Every value lies between the extremes, so q is NaN or in 0 .. scale
    // (a rounding may take it a few ulps above scale, still truncated to it).
    image[i] = std::isnan(q) ? 0 : static_cast<uint16_t>(static_cast<int>(q));
  }
}
