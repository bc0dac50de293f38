// The floating-point TIFF writer: an image of doubles as a baseline TIFF of
// 32-bit IEEE float samples, one sample per pixel, uncompressed, one strip,
// with the image's extremes in SMinSampleValue and SMaxSampleValue and an
// optional ImageDescription. It writes every byte itself, in file order and
// without seeking, so standard output is a target too.
#pragma once

// Room for "%lf\t%lf" of any two doubles: a "%lf" takes at most a sign,
// 309 integer digits, the point and 6 decimals.
inline constexpr int kRangeDescriptionSize = 2 * (1 + 309 + 1 + 6) + 1 + 1;

// Passed as the description, asks the writer to fill it with the image's
// minimum and maximum ("%lf\t%lf") and store that text.
extern char range_description[kRangeDescriptionSize];

// Writes the width x height image whose row y is rows[y] (width doubles
// each) to `name`, or to standard output when `name` is exactly "-" (left
// open). `description`: nullptr for none, range_description, or a text of
// the caller stored unchanged.
//
// Returns 0, or 1 after one line on standard error:
//   "%s : file not stored.\n"   the file cannot be created, or a write fails
//                               (the name keeps the file it had: the TIFF is
//                               written under a name of its own first)
//   "%s : image of %d x %d not stored.\n"
//                               width or height below 1, or a file too large
//                               for 32-bit offsets (nothing is opened)
int WriteFloatTiff(const char* name, int width, int height, const double* const* rows,
                   const char* description);
