// Independent reference for the phase-map makers' tests: the transmission
// and the frequency-filter pipeline written out step by step in the plain
// order (two grids, the literal FFT, the whole log map, then the crop), plus
// small fixture writers and readers of the makers' files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e.h"
#include "gray.h"
#include "literal_filter.h"
#include "prpar.h"

namespace makers_test {

// window = ((p - e) mod 65536) / (((a*t2 + (b - a)*tx) - b*t1) / (t2 - t1) - e).
std::vector<double> RefTransmission(const std::vector<uint16_t>& i01, const std::vector<uint16_t>& i02,
                                    const std::vector<uint16_t>& tr1, const std::vector<uint16_t>& dark,
                                    double t1, double t2, double tx);

// The literal filter pipeline on a width x height window, on the grid
// ChooseFftSize(width).
pct_test::LiteralMap RefFilter(const std::vector<double>& window, int width, int height,
                               const PrParams& params, bool column_rotation);

// "%s\t%lf\t%lf\n"
std::string ResultLine(const std::string& name, double maximum, double minimum);

// flatwave's two size lines: "image size  %d x %d\n" "FFT  size   %d x %d\n".
std::string SizeLines(int width, int height, int fft_size);

// "pr.par" with the five values, and its reading (first number of each line).
void WritePrPar(const std::string& dir, const PrParams& params);
PrParams ReadPrParFile(const std::string& path);

using Gray = pct_test::Gray;

// HiPic ".img": header, comment, pixels (header_only: no pixel data).
void WriteHiPic(const std::string& path, const Gray& image, bool header_only = false);
// Reads a HiPic file written by anybody; false when it is not complete.
bool ReadHiPicFile(const std::string& path, Gray& image);
// Little-endian uncompressed 16-bit TIFF in one strip. `compression` other
// than 1 makes a file that readers must refuse.
void WriteTiff(const std::string& path, const Gray& image, int compression = 1);

// Pseudo-random image with values in [low, high].
Gray RandomImage(int width, int height, uint16_t low, uint16_t high, uint32_t seed);

}  // namespace makers_test
