// The arithmetic of the fringe-scan programs: the first-harmonic sums over
// the phase-stepped images, the phase, its extremes and the 16-bit scaling.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds image k of n into the sums, pixel by pixel:
//   d = (image - dark) mod 65536, as a double
//   acc_cos += d * cos(theta), acc_sin += d * sin(theta),
//   theta = ((double)k * -6.28318530717958) / (double)n.
void AddPhaseStep(const uint16_t* image, const uint16_t* dark, size_t count, int k, int n,
                  double* acc_cos, double* acc_sin);

// phase[i] = atan2(acc_sin[i], acc_cos[i]), written over acc_cos.
void ComputePhase(double* acc_cos, const double* acc_sin, size_t count);

// Maximum and minimum of the map: they start at -10000.0 and 10000.0 and
// are replaced only by a greater or a smaller value (a NaN never is one).
void FindPhaseExtremes(const double* phase, size_t count, double* maximum, double* minimum);

// image[i] = ((phase[i] - minimum) * scale) / (maximum - minimum), truncated
// toward zero; 0 where that is not a number (every pixel when the maximum
// equals the minimum).
void ScalePhaseImage(const double* phase, size_t count, double maximum, double minimum, double scale,
                     uint16_t* image);
