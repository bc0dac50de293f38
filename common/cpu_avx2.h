// What the AVX2 code of the toolkit shares: it is built on x86-64 only
// (PCT_HAVE_AVX2), each routine runs it where the processor has AVX2 and
// keeps its portable loop for the rest, with the same operations in the
// same order.
#pragma once

#if defined(__x86_64__)
#define PCT_HAVE_AVX2 1
#include <immintrin.h>

#include <cstdint>

inline bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

inline bool CpuHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
}

// Four 16-bit pixels as 32-bit integers.
__attribute__((target("avx2"))) inline __m128i LoadFourPixels(const uint16_t* p) {
  return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
#else
#define PCT_HAVE_AVX2 0
#endif
