// In-place radix-2 complex FFT of any number of dimensions.
//
// data: 2*N+1 doubles, element 0 unused, complex value k at data[2k+1]
// (real) and data[2k+2] (imaginary), row-major with the last dimension
// fastest. sizes[1..dim_count]: the lengths, slowest first (sizes[0] unused).
// sign +1: exponent +2*pi*i*jk/n; -1: exponent -2*pi*i*jk/n. No scaling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An FftBuffer: the 2*N+1 doubles laid out as above.
using FftBuffer = double*;

// 0 on success (dim_count <= 0 changes nothing). Returns -1 without touching
// the data when a length is not a power of two (0 included), when sign is
// not +1 or -1, or when 2*N+1 does not fit in 32 bits.
int ComputeFft(FftBuffer data, const int* sizes, int dim_count, int sign);

// A two-dimensional transform of rows x columns complex values in its two
// passes, for a caller that runs the row pass itself, one row at a time,
// and does its own work on each row while the row is in the processor's
// cache (placing a window, a filter). Every value comes out bit for bit as
// from ComputeFft with sizes {rows, columns}: each row is transformed by
// TransformRow (or put in place and transformed by TransformPlacedRow) and
// stored as row RowPlace(r) (its bit reversal, which the column pass would
// otherwise do by exchanging rows), then TransformColumns runs the column
// pass.
class Fft2d {
 public:
  // rows and columns powers of two from 2 to 4096, sign +1 or -1; false
  // otherwise.
  bool Init(int rows, int columns, int sign);

  // Transforms one row of `columns` complex values (interleaved real,
  // imaginary) in place.
  void TransformRow(double* line) const;

  // The same for a row whose value s a caller has put at ColumnPlace(s)
  // (its bit reversal, which TransformRow would otherwise do by exchanging
  // values), while producing the row anyway.
  size_t ColumnPlace(size_t s) const { return column_places_[s]; }
  const uint16_t* ColumnPlaces() const { return column_places_.data(); }
  void TransformPlacedRow(double* line) const;

  // The row where the transformed row r is stored.
  size_t RowPlace(size_t r) const { return row_places_[r]; }

  // The column pass over all rows x columns values, complex value 0 at
  // values[0] (position 1 of an FftBuffer), every row transformed and
  // stored at its RowPlace.
  void TransformColumns(double* values) const;

 private:
  size_t rows_ = 0;
  size_t columns_ = 0;
  std::vector<double> row_table_;
  std::vector<double> column_table_;
  std::vector<uint32_t> pairs_;
  size_t pair_count_ = 0;
  std::vector<uint16_t> row_places_;
  std::vector<uint16_t> column_places_;
  bool avx2_ = false;
  bool avx512_ = false;
};
