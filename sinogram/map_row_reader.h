// One row of a phase map, read without its header: what the layerweave
// builds read of every map of a layer.
#pragma once

#include <string>

// The result of a map whose header gives another size than the run's.
constexpr long long kMapRowOtherSize = -20;

// Reads row `layer` (0 or more) of the map `name`, `nx` values wide (1 or
// more), into `row` (room for nx doubles): one open, one positioned read of
// the 4-byte header, one positioned read of the row at byte
// 4 + 8*nx*layer, one close. The header must give nx values by ny rows, the
// size of "q0001.img.pm" that every map of the run has; a header cut short
// is not compared (the row read then finds the map short).
// Returns 0; -10 when the map cannot be opened; layer + 1 when it cannot be
// positioned (a pipe), when `layer` is not below ny (nothing read, whatever
// bytes follow the last row), or when it holds fewer than nx values there
// (`row` then holds what was read); kMapRowOtherSize when its header gives another size
// (`row` untouched).
//   standard output: "can not open %s for input\n"
//   standard error:  " Error seeking %s.\n", " Error reading %s at %d (%d)\n"
//                    (name, layer, doubles read), each then "File name = %s\n";
//                    "size of %s (%d x %d) differs from q0001.img.pm (%d x %d)\n"
//                    (name, its size, nx, ny), alone
long long ReadPhaseMapRow(const std::string& name, int layer, int nx, int ny, double* row);
