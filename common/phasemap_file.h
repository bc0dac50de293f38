// The phase-map file: int16 Nx, int16 Ny, then Nx*Ny little-endian doubles,
// row by row. Also used for the ".om" slice file.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the map read last by ReadPhaseMapSize or ReadPhaseMap; the size
// that WritePhaseMap writes.
extern int16_t Nx;
extern int16_t Ny;

// Reads the header of `path` into Nx and Ny. 0, -10 (cannot open),
// -11 (short header), -14 (negative size).
int ReadPhaseMapSize(const char* path);

// Reads header and values of `path` into `values`, which holds `capacity`
// doubles. 0, -10, -11, -12 (short data), -14 (negative size) or
// -15 (map larger than the buffer).
int ReadPhaseMap(const char* path, double* values, size_t capacity);

// Writes Nx, Ny and the first Nx*Ny of `values` to `path`. 0, -10, -11, -12.
int WritePhaseMap(const char* path, const double* values);

// The makers' writer: header width x height, then width*height values.
// 0, or -1 after its message.
int SavePhaseMap(const char* name, int width, int height, const double* values);
