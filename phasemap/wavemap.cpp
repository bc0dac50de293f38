// wavemap: the phase map of one sample exposure.
//
//   wavemap num I01 I02 TR1 t1 t2 tx
//
// The dark-corrected sample image TR1 (taken at tx) divided by the
// dark-corrected flat field, interpolated in time between the reference
// images I01 (at t1) and I02 (at t2), goes through the frequency filter and
// is written as "q%04d.img.pm" with the number num. Built as wavemap,
// wavemap_roll, wavemap_tif and wavemap_tif_roll (see maker_build.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "args.h"
#include "maker_build.h"
#include "transmission.h"

namespace {

// The pixels of `image` (`name`), whose header has been read, refused when
// its size is not the run's: an image of another size is refused before
// any pixel is decoded. 0, or the exit status of the run.
int ReadMatchingPixels(const char* name, int width, int height, maker::ImageRows& image) {
  if (image.width() == width && image.height() == height) {
    if (image.ReadPixels() != 0) return maker::kFailed;
    if (image.width() == width && image.height() == height) return 0;
  }
  std::fprintf(stderr, "image size of %s differs from the dark image\n", name);
  return maker::kRefused;
}

// Header and pixels of I01, I02 or TR1, as above.
int OpenMatchingImage(const char* name, int width, int height, maker::ImageRows& image) {
  if (image.OpenHeader(name) != 0) return maker::kFailed;
  return ReadMatchingPixels(name, width, height, image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::printf("The usage is '%s num I01 I02 TR1 t1 t2 tx'\n", argc > 0 ? argv[0] : "wavemap");
    return -1;
  }
  std::string name;
  if (const int status = maker::BeginRun(argv[1], name); status != 0) return status;

  FilterGrid grid;
  int width = 0;
  int height = 0;
  {
    // The four images live only until the window is built. The run's size
    // comes from the dark image's header and is checked before any pixel is
    // decoded.
    maker::ImageRows dark;
    maker::ImageRows i01;
    maker::ImageRows i02;
    maker::ImageRows tr1;
    if (dark.OpenHeader(maker::kDarkName) != 0) return maker::kFailed;
    width = dark.width();
    height = dark.height();
    if (!maker::DarkSizeAccepted(width, height)) return maker::kRefused;
    const int fft_size = ChooseFftSize(width);
    if (!maker::FilterDefined(fft_size)) return maker::kFailed;
    int status = ReadMatchingPixels(maker::kDarkName, width, height, dark);
    if (status == 0) status = OpenMatchingImage(argv[2], width, height, i01);
    if (status == 0) status = OpenMatchingImage(argv[3], width, height, i02);
    if (status == 0) status = OpenMatchingImage(argv[4], width, height, tr1);
    if (status != 0) return status;

    const double t1 = ArgDouble(argv[5]);
    const double t2 = ArgDouble(argv[6]);
    const double tx = ArgDouble(argv[7]);
    if (t1 == t2) {
      std::fprintf(stderr, "t1 and t2 must differ\n");
      return maker::kRefused;
    }

    // The window, handed over into the grid row by row as the images are read.
    if (!maker::AllocateGrid(grid, width, height, fft_size)) return maker::kRefused;
    const size_t w = static_cast<size_t>(width);
    const int block = maker::RowsPerBlock(width);
    for (int y = 0; y < height; y += block) {
      const int rows = height - y < block ? height - y : block;
      const uint16_t* e = dark.NextRows(rows);
      const uint16_t* a = e != nullptr ? i01.NextRows(rows) : nullptr;
      const uint16_t* b = a != nullptr ? i02.NextRows(rows) : nullptr;
      const uint16_t* p = b != nullptr ? tr1.NextRows(rows) : nullptr;
      if (p == nullptr) return maker::kFailed;
      for (int r = 0; r < rows; ++r) {
        const size_t at = static_cast<size_t>(r) * w;
        ComputeTransmission(a + at, b + at, p + at, e + at, width, 1, t1, t2, tx, grid.WindowRow());
        grid.NextWindowRow();
      }
    }
  }

  return maker::FilterAndSave(grid, width, height, name);
}
