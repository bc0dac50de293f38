// Filtered back projection of one layer, the work of the two stand-ins
// rampfold (shift to the axis, ramp filter) and backsmear (back projection).
//
// Geometry: a row holds `width` detector values at positions 0 .. width-1;
// its centre is c = (width - 1) / 2. Row i of `row_count` rows was taken at
// the angle offset + i*180/row_count degrees. The slice is a width x width
// grid centred on the axis: pixel (x, y) (x fastest in memory) lies at
// X = x - c, Y = y - c and sees, at angle a, the detector position
// c + X*cos(a) + Y*sin(a) of the shifted row. Between two detector positions
// values are interpolated linearly; positions outside the row hold 0.
#pragma once

// Moves every row so that the detector position `axis` lands on the row
// centre c, then applies the ramp filter of filtered back projection (the
// band-limited ramp of unit pixel spacing, as a convolution with
// h(0) = 1/4, h(n) = -1/(pi^2 n^2) for odd n, 0 for even n; the rows are
// zero-padded to a power of two of at least twice the width, so nothing
// wraps around). In place: `rows` holds row_count x width values.
// Returns 0, or -1 when working memory cannot be had (rows untouched) or
// the arguments are out of range (width < 1, row_count < 0, axis not finite).
int RampFilterRows(double* rows, int width, int row_count, double axis);

// Back-projects the row_count filtered rows onto the width x width `slice`
// (overwritten) and scales by pi / row_count, so that a disc whose rows
// were its chord lengths times v comes back as about v per pixel. Returns
// 0, or -1 when working memory cannot be had or the arguments are out of
// range (width < 1, row_count < 1, offset not finite).
int BackProjectRows(const double* rows, int width, int row_count, double offset_degrees,
                    double* slice);
