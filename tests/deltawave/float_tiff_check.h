// Checks of 32-bit floating-point TIFF files, shared by the writer's tests
// and deltawave's: the bytes such a file must hold, built here from the
// layout table alone, and what libtiff and its tools find in a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace float_tiff_check {

// The extremes as the writer finds them: the first value starts both; a
// value below min replaces min, otherwise one above max replaces max.
struct Extremes {
  double min, max;
};
Extremes FindExtremes(const std::vector<double>& values);

// "%lf\t%lf" of the extremes.
std::string RangeText(const Extremes& e);

// The float32 of each value, for values in the float range.
std::vector<float> ToFloats(const std::vector<double>& values);

// The bytes of a little-endian file with these float32 pixels, extremes and
// description (none: 13 entries).
std::string ExpectedFile(int width, int height, const std::vector<float>& pixels, float smin,
                         float smax, const std::optional<std::string>& description);

// The same for an image of doubles whose values all lie in the float range
// and whose description is its range text.
std::string ExpectedRangeFile(int width, int height, const std::vector<double>& values);

// What libtiff reads from a file.
struct LibtiffView {
  bool ok = false;           // opened, one directory, every field read
  std::string warnings;      // what libtiff warned about or reported as errors
  int directories = 0;
  unsigned width = 0, height = 0, rows_per_strip = 0;
  int bits = 0, sample_format = 0, compression = 0, photometric = 0;
  int samples_per_pixel = 0, planar = 0;
  double smin = 0.0, smax = 0.0;
  std::optional<std::string> description;
  std::vector<float> pixels;  // every sample, row 0 first
};
LibtiffView ReadWithLibtiff(const std::string& path);

// Runs libtiff's tiffinfo and tiffdump on `path` (in its folder) and checks
// that both read it without complaint; the expected lines of tiffinfo
// (width, height, sample format, extremes, description) must be in its
// report. Adds test failures; returns tiffinfo's report.
std::string CheckWithTiffTools(const std::string& path, int width, int height, float smin,
                               float smax, const std::optional<std::string>& description);

// The file at `path` must be exactly `expected`, be read by libtiff as the
// float image it describes with exactly `pixels`, and pass the tools.
void ExpectFloatTiff(const std::string& path, const std::string& expected, int width, int height,
                     const std::vector<float>& pixels, float smin, float smax,
                     const std::optional<std::string>& description);

}  // namespace float_tiff_check
