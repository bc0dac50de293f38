#include "transmission.h"

#include <cstddef>

void ComputeTransmissionPixels(const uint16_t* i01, const uint16_t* i02, const uint16_t* tr1,
                               const uint16_t* dark, size_t count, double t1, double t2, double tx,
                               double* window, size_t stride) {
  const double span = t2 - t1;
  for (size_t k = 0; k < count; ++k) {
    const int a = i01[k];
    const int b = i02[k];
    const double flat =
        ((static_cast<double>(a) * t2 + static_cast<double>(b - a) * tx) - static_cast<double>(b) * t1) / span;
    const uint16_t numerator = static_cast<uint16_t>(tr1[k] - dark[k]);
    window[k * stride] = static_cast<double>(numerator) / (flat - static_cast<double>(dark[k]));
  }
}

void ComputeTransmission(const uint16_t* i01, const uint16_t* i02, const uint16_t* tr1,
                         const uint16_t* dark, int width, int height, double t1, double t2,
                         double tx, double* window) {
  if (width <= 0 || height <= 0) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  ComputeTransmissionPixels(i01, i02, tr1, dark, count, t1, t2, tx, window, 1);
}
