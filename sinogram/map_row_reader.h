// One row of a phase map, read without its header: what the layerweave
// builds read of every map of a layer.
#pragma once

#include <string>

// Reads row `layer` (0 or more) of the map `name`, `nx` values wide (1 or
// more), into `row` (room for nx doubles): one open, one positioned read of
// the row at byte 4 + 8*nx*layer, one close; the header is not looked at.
// Returns 0; -10 when the map cannot be opened; layer + 1 when it cannot be
// positioned (a pipe) or holds fewer than nx values there (`row` then holds
// what was read).
//   standard output: "can not open %s for input\n"
//   standard error:  " Error seeking %s.\n", " Error reading %s at %d (%d)\n"
//                    (name, layer, doubles read), each then "File name = %s\n"
long long ReadPhaseMapRow(const std::string& name, int layer, int nx, double* row);
