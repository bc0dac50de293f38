// The frequency-filter pipeline shared by every phase-map maker: the window
// goes into a zeroed fft_size x fft_size grid, is transformed, multiplied by
// mu / (mu + coef_a*coef_b*(2*pi/(fft_size*pixel_pitch))^2*(u^2+v^2)),
// transformed back, and -ln|re/fft_size^2| is cropped back to the window.
#pragma once

#include <cstddef>
#include <vector>

#include "prpar.h"

// Smallest power of two from 2 up that is at least `width`; 0 above 4096.
int ChooseFftSize(int width);

// The one buffer of the pipeline: a grid of fft_size x fft_size complex
// values (an FftBuffer of 2*fft_size^2+1 doubles), all zero when allocated.
// A maker writes its window straight into the grid row by row, runs the
// pipeline, and finds the cropped map at the start of the same buffer, so
// no window or map buffer of its own is needed.
class FilterGrid {
 public:
  FilterGrid() = default;
  FilterGrid(const FilterGrid&) = delete;
  FilterGrid& operator=(const FilterGrid&) = delete;
  ~FilterGrid();

  // The zeroed grid for a width x height window. False when the sizes are
  // not the pipeline's (fft_size a power of two from 2 to 4096, 1 <= width
  // <= fft_size, 1 <= height <= fft_size) or the memory cannot be had.
  bool Allocate(int width, int height, int fft_size);

  // Where window row y goes: window value (y, x) is the real part at
  // WindowRow(y)[2 * x]; every other value of the grid must stay 0. With
  // the column rotation the window starts half a row further on for an odd
  // height (a row may then run on into the next grid row).
  double* WindowRow(int y, bool column_rotation) const;

  // Forward transform, frequency filter, inverse transform (printing "fft\t"
  // and "ifft\n" on standard error), then -ln|re/fft_size^2| of the crop.
  // Afterwards the grid holds the cropped map: Map()[y * width + x].
  void Filter(const PrParams& params, bool column_rotation, double* maximum, double* minimum);
  const double* Map() const { return data_; }

 private:
  double* data_ = nullptr;  // position 0 of the FftBuffer
  void* mapping_ = nullptr;
  std::size_t mapping_bytes_ = 0;
  std::vector<double> small_;
  std::vector<double> row_;  // one map row, for the first row of the crop
  int width_ = 0;
  int height_ = 0;
  int size_ = 0;
};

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
