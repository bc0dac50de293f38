// flatwave: the background phase map of one reference-exposure slot.
//
//   flatwave nshot
//
// The unit window (1.0 at every pixel) of the dark image's size goes
// through the frequency filter and is written as "q%04d.img.pm" with the
// number nshot. Built as flatwave, flatwave_roll, flatwave_tif and
// flatwave_tif_roll (see maker_build.h).
#include <cstdio>
#include <string>

#include "maker_build.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("The usage is '%s nshot '\n", argc > 0 ? argv[0] : "flatwave");
    return -1;
  }
  std::string name;
  if (const int status = maker::BeginRun(argv[1], name); status != 0) return status;

  int width = 0;
  int height = 0;
  if (maker::ReadDarkSize(width, height) != 0) return maker::kFailed;

  const int fft_size = ChooseFftSize(width);
  std::fprintf(stderr, "image size  %d x %d\n", width, height);
  std::fprintf(stderr, "FFT  size   %d x %d\n", fft_size, fft_size);
  if (!maker::DarkSizeUsable(width, height)) return maker::kRefused;
  if (!maker::WindowFits(width, height, fft_size)) return maker::kRefused;
  if (!maker::FilterDefined(fft_size)) return maker::kFailed;

  // The unit window, written straight into the grid.
  FilterGrid grid;
  if (!maker::AllocateGrid(grid, width, height, fft_size)) return maker::kRefused;
  for (int y = 0; y < height; ++y) {
    double* row = grid.WindowRow();
    for (int x = 0; x < width; ++x) row[x] = 1.0;
    grid.NextWindowRow();
  }
  return maker::FilterAndSave(grid, width, height, name);
}
