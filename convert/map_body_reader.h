// The values of a phase map, read without its header: what deltawave reads
// of every map, with the size of "q0001.img.pm".
#pragma once

#include <cstddef>

// Reads `count` values (at most INT_MAX - 1) after the 4-byte header of the
// map `name` into `values`, which has room for `capacity` doubles: never
// more than that many are stored, so a buffer smaller than `count` values
// always gives a short read. The map's own header is skipped, not read.
// Returns 0 when all `count` values were read; -10 when the file cannot be
// opened; 5 when the header cannot be skipped; n + 1 when only n whole
// values could be read.
//   standard output: "can not open %s for input\n"
//   standard error:  " Error seeking %s.\n", " Error reading %s at (%d)\n"
//                    (name, values read), each then "File name = %s\n"
int ReadPhaseMapBody(const char* name, double* values, size_t capacity, size_t count);
