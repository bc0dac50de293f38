// Phase unwrapping of fringal and fringal_tif: removes the 2*pi jumps of a
// wrapped phase map in place, working outward from a seed point at 95 % of
// the width and of the height, in seven passes of fixed order.
#pragma once

// Most corrections one pass may make; the next one ends the unwrapping.
inline constexpr int kUnwrapLimit = 1000000;

// Unwraps the width x height map `phase` (row-major, row 0 first) in place.
// Needs width >= 2 and height >= 2. Returns 0 when all seven passes are
// done, or 1 when one pass needed more than `limit` corrections: its line
// ("too much YOKO unwrap 1\n", "too much YOKO unwrap 2\n",
// "too much YOKO unwrap\n" or "too much TATE unwrap\n") is then printed on
// standard output and the map is left as far as it was corrected.
// (`limit` other than kUnwrapLimit only for the tests.)
int UnwrapPhaseMap(double* phase, int width, int height, int limit = kUnwrapLimit);
