#include "retrieval.h"

#include <cmath>

namespace {

// 2*pi as the phase steps use it (not pi at full double precision).
constexpr double kMinusTwoPi = -6.28318530717958;

}  // namespace

void AddPhaseStep(const uint16_t* image, const uint16_t* dark, size_t count, int k, int n,
                  double* acc_cos, double* acc_sin) {
  const double theta = (static_cast<double>(k) * kMinusTwoPi) / static_cast<double>(n);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  for (size_t i = 0; i < count; ++i) {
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
  for (size_t i = 0; i < count; ++i) {
    const double q = ((phase[i] - minimum) * scale) / range;
    // Every value lies between the extremes, so q is NaN or in 0 .. scale
    // (a rounding may take it a few ulps above scale, still truncated to it).
    image[i] = std::isnan(q) ? 0 : static_cast<uint16_t>(static_cast<int>(q));
  }
}
