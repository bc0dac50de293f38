// The phase-map file: int16 Nx, int16 Ny, then Nx*Ny little-endian doubles,
// row by row. Also used for the ".om" slice file.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the map read last by ReadPhaseMapSize or ReadPhaseMap; the size
// that WritePhaseMap writes.
extern int16_t Nx;
extern int16_t Ny;

// Result codes of the general routines.
enum : int {
  kPmOpenFailed = -10,    // cannot open (read) / create (write)
  kPmShortHeader = -11,   // fewer than two 16-bit sizes read / written
  kPmShortData = -12,     // fewer than Nx*Ny values read / written
  kPmBadSize = -14,       // a negative Nx or Ny
  kPmBufferTooSmall = -15 // the map holds more values than the caller's buffer
};

// Reads the header of `path` into Nx and Ny. 0, -10 (cannot open),
// -11 (short header), -14 (negative size). Nx, Ny change only on success.
//   standard output: "can not open %s for input\n"
//   standard error:  " Error reading %s at %d\n", " Bad size %s (%d x %d)\n"
int ReadPhaseMapSize(const char* path);

// The two sizes in the header of `path`, read silently and without touching
// Nx and Ny: false when the file cannot be opened or is shorter than its
// header. For a caller that must compare a map's size before reading it;
// any sizes, negative ones included, are handed back as they stand.
bool PeekPhaseMapSize(const char* path, int16_t* nx, int16_t* ny);

// Reads header and values of `path` into `values`, which holds `capacity`
// doubles. 0, -10, -11, -12 (short data: the file holds fewer than Nx*Ny
// values), -14 (negative size) or -15 (the map is larger than the buffer
// and the file really holds more values than the buffer; the buffer is
// left alone then; a file that ends within the buffer is short). Never more
// than `capacity` values are stored. Nx, Ny take the file's size once a valid header is read (also on
// -12 and -15); the "read  %s, ..." line is printed then.
//   standard output: "can not open %s for input\n", "read  %s, Nx=%d, Ny=%d\n"
//   standard error:  " Error reading size %s at %d\n",
//                    " Error reading data %s at (%d)\n",
//                    " Bad size %s (%d x %d)\n",
//                    " Map %s (%d x %d) is larger than its buffer of %zu values\n"
int ReadPhaseMap(const char* path, double* values, size_t capacity);

// The room to give the buffer of an nx x ny map stored at `path`: nx*ny, or
// fewer when the file holds fewer whole values after its header, so that a
// header alone never decides how much memory a program takes. (ReadPhaseMap
// then reports such a file as short.) nx*ny when the file is not a regular
// file; 0 for a negative size and when there is no file to look at (it
// cannot be opened either).
size_t PhaseMapValuesHeld(const char* path, int nx, int ny);

// Writes Nx, Ny and the first Nx*Ny of `values` to `path`. 0, -10, -11, -12
// (also when the finished file cannot be closed or take its name: " Error
// writing data %s at (0)"), or -14 when Nx or Ny is negative (nothing is
// created then).
//   standard output: "can not open %s for output\n", "write %s, Nx=%d, Ny=%d\n"
//   standard error:  " Error writing size %s at %d\n",
//                    " Error writing data %s at (%d)\n", " Bad size %s (%d x %d)\n"
int WritePhaseMap(const char* path, const double* values);

// The makers' writer: header width x height, then width*height values.
// 0, or -1 after its message: "can not open a file for output\n" (standard
// output); for a short write, or a close or rename that fails, standard
// error " Error writing size %s at %d\n" or " Error writing data %s at (%d)\n"
// (as WritePhaseMap, naming the map) and then "something wrong (1) \n"; or
// " Bad size %s (%d x %d)\n" (standard error) when width or height lies
// outside 1..32767 (nothing is created then).
int SavePhaseMap(const char* name, int width, int height, const double* values);
