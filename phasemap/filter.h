// The frequency-filter pipeline shared by every phase-map maker: the window
// goes into a zeroed fft_size x fft_size grid, is transformed, multiplied by
// mu / (mu + coef_a*coef_b*(2*pi/(fft_size*pixel_pitch))^2*(u^2+v^2)),
// transformed back, and -ln|re/fft_size^2| is cropped back to the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fft.h"
#include "large_buffer.h"
#include "prpar.h"

// Smallest power of two from 2 up that is at least `width`; 0 above 4096.
int ChooseFftSize(int width);

// Whether the frequency filter of `params` on the fft_size grid is a finite
// number at every frequency: the factor mu / den, den = ((u^2+v^2)*K)*P + mu,
// K = (2*pi/(fft_size*pixel_pitch))^2 and P = coef_b*coef_a, formed exactly
// as the pipeline forms them. False when it is; true when it is not, with
// the first such frequency (|u|, |v|), v <= u, in ascending u, then v. A
// filter that is not a finite number somewhere makes every value of a map
// NaN. Takes a few milliseconds at fft_size 4096.
bool FindUndefinedFilterFrequency(const PrParams& params, int fft_size, int* u, int* v);

// The one large buffer of the pipeline: a grid of fft_size x fft_size
// complex values (an FftBuffer of 2*fft_size^2+1 doubles). A maker hands
// its window over row by row straight into the grid, runs the pipeline, and
// finds the cropped map at the start of the same buffer, so it needs no
// window or map buffer of its own. The row pass of each transform runs one
// grid row at a time in a small buffer that stays in the processor's cache,
// together with the placement of the window (forward) and the frequency
// filter (inverse).
class FilterGrid {
 public:
  FilterGrid() = default;
  FilterGrid(const FilterGrid&) = delete;
  FilterGrid& operator=(const FilterGrid&) = delete;

  // The grid for a width x height window, with or without the column
  // rotation. False when the sizes are not the pipeline's (fft_size a power
  // of two from 2 to 4096, 1 <= width <= fft_size, 1 <= height <= fft_size)
  // or the memory cannot be had.
  bool Allocate(int width, int height, int fft_size, bool column_rotation);

  // The window rows are handed over in order, y = 0 to height - 1: row y
  // is written to WindowRow()[0 .. width - 1], then NextWindowRow() takes it
  // into the grid. With the column rotation the window starts half a row
  // further on for an odd height (a window row may then run on into the
  // next grid row).
  double* WindowRow() { return rows_.data() + (next_y_ % 2 == 0 ? width_ : 0); }
  void NextWindowRow();

  // Once every window row is in: forward transform, frequency filter,
  // inverse transform (printing "fft\t" and "ifft\n" on standard error),
  // then -ln|re/fft_size^2| of the crop and its extremes. Afterwards the
  // grid holds the cropped map: Map()[y * width + x].
  void Filter(const PrParams& params, double* maximum, double* minimum);
  const double* Map() const { return data_ + 1; }

  // Gives the grid beyond the map back to the system, so that writing the
  // map can take those pages (already in use by this process) for the
  // file instead of fresh ones.
  void ReleaseBeyondMap();

 private:
  void StoreRow(const double* line, size_t row);

  LargeBuffer grid_;
  double* data_ = nullptr;  // position 0 of the FftBuffer
  std::vector<double> lines_;   // two grid rows for the row passes
  std::vector<double> rows_;    // two window rows and a 0 (see NextWindowRow)
  std::vector<std::uint32_t> sources_;  // where each place of a line takes its value
  Fft2d forward_;
  Fft2d inverse_;
  int width_ = 0;
  int height_ = 0;
  int size_ = 0;
  bool column_rotation_ = false;
  std::size_t first_ = 0;      // grid element of window value (0, 0)
  int next_y_ = 0;             // window row handed over next
  bool same_row_before_ = false;  // window rows next_y_ - 1 and next_y_ - 2 were equal
  std::size_t line_row_ = 0;   // grid row held by the first line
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
