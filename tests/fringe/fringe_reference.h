// Independent reference for the fringe-scan tests: the sums, the phase,
// the seven unwrapping passes, the extremes and the scaling written out
// pixel by pixel in the plain order, plus fixture writers of the programs'
// images (HiPic by hand, TIFF through libtiff) and a reader of their maps
// (TIFF images are read back by tiff_back.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gray.h"

namespace fringe_test {

using Gray = pct_test::Gray;

// ---------------------------------------------------------------------------
// The arithmetic
// ---------------------------------------------------------------------------

// Per pixel: the sums over the images in step order, then atan2(sin, cos).
std::vector<double> RefPhase(const Gray& dark, const std::vector<Gray>& images);

struct UnwrapOutcome {
  int result = 0;       // 0 or 1
  std::string message;  // the line printed when a pass gives up
  int counts[8] = {};   // corrections of passes 1..7 (index = pass)
};

// The seven passes on `map` (width x height, row-major), in place.
UnwrapOutcome RefUnwrap(std::vector<double>& map, int width, int height, int limit = 1000000);

// Start at -10000 / 10000; strictly greater / smaller values replace them.
void RefExtremes(const std::vector<double>& map, double* maximum, double* minimum);

// ((v - minimum) * scale) / (maximum - minimum), truncated; NaN gives 0.
std::vector<uint16_t> RefScale(const std::vector<double>& map, double maximum, double minimum, double scale);

// "(%lf,%lf) (%d,%d)\n"
std::string ResultLine(double maximum, double minimum, int width, int height);

// What a run of a build leaves: the map of the ".pm" and the 16-bit image.
struct Expected {
  std::vector<double> map;
  double maximum = 0.0;
  double minimum = 0.0;
  std::vector<uint16_t> image;
  UnwrapOutcome unwrap;
};
Expected RefRun(const Gray& dark, const std::vector<Gray>& images, bool unwrap, double scale);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// HiPic file bytes: the given 64-byte header with the sizes and comment
// length filled in, the comment, the pixels.
std::string HiPicFile(const Gray& image, const std::string& comment, const std::string& header64);
// A header whose 56 reserved bytes hold a pattern made from `seed`.
std::string PatternedHeader(int seed);

// A little-endian 16-bit TIFF through libtiff, with an ImageDescription
// when `description` is not null; `compression` a libtiff COMPRESSION_*.
void WriteTiffFile(const std::string& path, const Gray& image, const char* description, int compression = 1);

// A phase-map file: int16 width, int16 height, doubles.
bool ReadMapFile(const std::string& path, int* width, int* height, std::vector<double>* values);

}  // namespace fringe_test
