// The values of a phase map, read without its header: what deltawave reads
// of every map, with the size of "q0001.img.pm".
#pragma once

#include <cstddef>

// The result of a map whose header gives another size than the run's.
constexpr int kMapBodyOtherSize = -20;

// Reads the nx*ny values (nx and ny 1 or more, nx*ny at most INT_MAX - 1)
// after the 4-byte header of the map `name` into `values`, which has room
// for `capacity` doubles: never more than that many are stored, so a buffer
// smaller than nx*ny values always gives a short read. The header must give
// nx by ny, the size of "q0001.img.pm" that every map of the run has; a
// header cut short is not compared (the map is then short).
// Returns 0 when all values were read; -10 when the file cannot be opened;
// 5 when it cannot be positioned past the header (a pipe);
// kMapBodyOtherSize when its header gives another size (`values`
// untouched); n + 1 when only n whole values could be read.
//   standard output: "can not open %s for input\n"
//   standard error:  " Error seeking %s.\n", " Error reading %s at (%d)\n"
//                    (name, values read), each then "File name = %s\n";
//                    "size of %s (%d x %d) differs from q0001.img.pm (%d x %d)\n"
//                    (name, its size, nx, ny), alone
int ReadPhaseMapBody(const char* name, int nx, int ny, double* values, size_t capacity);
