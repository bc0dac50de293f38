// In-place radix-2 complex FFT of any number of dimensions.
//
// data: 2*N+1 doubles, element 0 unused, complex value k at data[2k+1]
// (real) and data[2k+2] (imaginary), row-major with the last dimension
// fastest. sizes[1..dim_count]: the lengths, slowest first (sizes[0] unused).
// sign +1: exponent +2*pi*i*jk/n; -1: exponent -2*pi*i*jk/n. No scaling.
#pragma once

// An FftBuffer: the 2*N+1 doubles laid out as above.
using FftBuffer = double*;

// 0 on success (dim_count <= 0 changes nothing). Returns -1 without touching
// the data when a length is not a power of two (0 included), when sign is
// not +1 or -1, or when 2*N+1 does not fit in 32 bits.
int ComputeFft(FftBuffer data, const int* sizes, int dim_count, int sign);
