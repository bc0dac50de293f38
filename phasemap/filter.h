// The frequency-filter pipeline shared by every phase-map maker: the window
// goes into a zeroed fft_size x fft_size grid, is transformed, multiplied by
// mu / (mu + coef_a*coef_b*(2*pi/(fft_size*pixel_pitch))^2*(u^2+v^2)),
// transformed back, and -ln|re/fft_size^2| is cropped back to the window.
#pragma once

#include "prpar.h"

// Smallest power of two from 2 up that is at least `width`; 0 above 4096.
int ChooseFftSize(int width);

// Filters the width x height `window` (row-major) into `out` (width*height
// values; `out` may be `window` itself) and reports the extremes of the
// cropped map. Prints "fft\t" and "ifft\n" on standard error.
// column_rotation: the build that rotates the columns of the inverse
// transform by half the grid. Returns 0, or -1 when the grid buffer cannot
// be allocated (nothing printed, `out` untouched). Requires fft_size a
// power of two from 2 to 4096 (as ChooseFftSize gives), 1 <= width <=
// fft_size, 1 <= height <= fft_size and non-null pointers; otherwise it
// returns -1 the same way. Working memory: one grid of 2*fft_size^2+1
// doubles.
int FilterTransmission(const double* window, int width, int height, int fft_size,
                       const PrParams& params, bool column_rotation,
                       double* out, double* maximum, double* minimum);
