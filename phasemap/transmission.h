// The transmission window of a sample exposure: the dark-corrected sample
// image divided by the dark-corrected flat field, the flat interpolated per
// pixel on the straight line through the two reference exposures.
#pragma once

#include <cstdint>

// For every pixel, with a, b, p, e the pixels of i01, i02, tr1 and dark:
//   flat   = ((a*t2 + (b - a)*tx) - b*t1) / (t2 - t1)
//   window = ((p - e) mod 65536) / (flat - e)
// in exactly this order (b - a an exact integer difference, t2 - t1 formed
// once). Every image and `window` hold width*height values, row-major.
// t1 equal to t2 gives non-finite values; the caller refuses it first.
void ComputeTransmission(const uint16_t* i01, const uint16_t* i02, const uint16_t* tr1,
                         const uint16_t* dark, int width, int height, double t1, double t2,
                         double tx, double* window);
