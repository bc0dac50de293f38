// The raw sinogram "s%04d.sin" as rampfold reads it: no header, rows of
// `width` doubles, as many rows as the file holds.
#pragma once

#include <memory>
#include <string>

// Reads every row of the sinogram `name`, `width` (1 or more) values each:
// the row count is the file's size over 8 x width, and must be 1 to 32767.
// 0 with `rows` (row_count x width values, first row first) and
// `row_count` set; 1 after one line on standard error, with `rows` and
// `row_count` left alone:
//   "cannot open %s\n"
//   "cannot read %s\n"                       (not a regular file, or short)
//   "%s: %llu bytes are not whole rows of %d values\n"
//   "%s holds no rows\n"
//   "%s: %llu rows are more than 32767\n"
//   "cannot allocate memory for %s\n"
int ReadSinogramRows(const std::string& name, int width, std::unique_ptr<double[]>& rows, int* row_count);
