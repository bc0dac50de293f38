/*
 * Fills the transmission window of one block of pixels. When the build has PCT_HAVE_AVX2 and the
 * processor reports AVX2, PixelsAvx2 does four pixels per step and hands back where it stopped.
 * The scalar loop finishes the rest, or every pixel otherwise. Both paths use one expression in
 * one order, so they give the same values.
 */
#include "transmission.h"

#include <cstddef>

#include "cpu_avx2.h"

namespace {

#if PCT_HAVE_AVX2
// Four pixels per step, each with the same operations in the same order as
// the loop below; returns the first pixel left to do.
__attribute__((target("avx2"))) size_t PixelsAvx2(const uint16_t* i01, const uint16_t* i02,
                                                  const uint16_t* tr1, const uint16_t* dark,
                                                  size_t count, double t1, double t2, double tx,
                                                  double span, double* window) {
  const __m256d vt1 = _mm256_set1_pd(t1);
  const __m256d vt2 = _mm256_set1_pd(t2);
  const __m256d vtx = _mm256_set1_pd(tx);
  const __m256d vspan = _mm256_set1_pd(span);
  // Masks each 32-bit difference p - e to its low 16 bits, as the scalar cast to uint16_t does: p
  // 10 and e 20 give 65526, not -10.
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128i a = LoadFourPixels(i01 + k);
    const __m128i b = LoadFourPixels(i02 + k);
    const __m128i p = LoadFourPixels(tr1 + k);
    const __m128i e = LoadFourPixels(dark + k);
    const __m256d flat = _mm256_div_pd(
        _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(a), vt2),
                                    _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(b, a)), vtx)),
                      _mm256_mul_pd(_mm256_cvtepi32_pd(b), vt1)),
        vspan);
    const __m256d numerator = _mm256_cvtepi32_pd(_mm_and_si128(_mm_sub_epi32(p, e), low16));
    const __m256d value = _mm256_div_pd(numerator, _mm256_sub_pd(flat, _mm256_cvtepi32_pd(e)));
    _mm256_storeu_pd(window + k, value);
  }
  // The last multiple of four not above count: count 10 returns 8, and the scalar loop does pixels
  // 8 and 9.
  return k;
}
#endif

}  // namespace

void ComputeTransmission(const uint16_t* i01, const uint16_t* i02, const uint16_t* tr1,
                         const uint16_t* dark, int width, int height, double t1, double t2,
                         double tx, double* window) {
  // An empty image writes nothing to window.
  if (width <= 0 || height <= 0) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const double span = t2 - t1;
  size_t k = 0;
#if PCT_HAVE_AVX2
  // The processor is asked only once, on the first call of the process.
  static const bool avx2 = CpuHasAvx2();
  if (avx2) k = PixelsAvx2(i01, i02, tr1, dark, count, t1, t2, tx, span, window);
#endif
  for (; k < count; ++k) {
    const int a = i01[k];
    const int b = i02[k];
    const double flat =
        ((static_cast<double>(a) * t2 + static_cast<double>(b - a) * tx) - static_cast<double>(b) * t1) / span;
    const uint16_t numerator = static_cast<uint16_t>(tr1[k] - dark[k]);
    window[k] = static_cast<double>(numerator) / (flat - static_cast<double>(dark[k]));
  }
}
