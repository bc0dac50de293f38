// wavemap: the phase map of one sample exposure.
//
//   wavemap num I01 I02 TR1 t1 t2 tx
//
// The dark-corrected sample image TR1 (taken at tx) divided by the
// dark-corrected flat field, interpolated in time between the reference
// images I01 (at t1) and I02 (at t2), goes through the frequency filter and
// is written as "q%04d.img.pm" with the number num. Built as wavemap,
// wavemap_roll, wavemap_tif and wavemap_tif_roll (see maker_build.h).
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "maker_build.h"
#include "transmission.h"

namespace {

// Reads `name` (the dark image, I01, I02 or TR1) and refuses it when its
// size is not the run's. The size is taken from the header first, so that
// an image of another size is refused before any pixel is decoded. 0, or
// the exit status of the run.
int ReadMatchingImage(const char* name, int width, int height, maker::Image& image) {
  int header_width = 0;
  int header_height = 0;
  if (maker::ReadImageSize(name, header_width, header_height) != 0) return maker::kFailed;
  if (header_width == width && header_height == height) {
    if (maker::ReadImage(name, image) != 0) return maker::kFailed;
    if (image.width == width && image.height == height) return 0;
  }
  std::fprintf(stderr, "image size of %s differs from the dark image\n", name);
  return maker::kRefused;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::printf("The usage is '%s num I01 I02 TR1 t1 t2 tx'\n", argc > 0 ? argv[0] : "wavemap");
    return -1;
  }
  std::string name;
  if (const int status = maker::BeginRun(argv[1], name); status != 0) return status;

  std::vector<double> window;
  int width = 0;
  int height = 0;
  int fft_size = 0;
  {
    // The four images live only until the window is built. The run's size
    // comes from the dark image's header and is checked before any pixel is
    // decoded.
    if (maker::ReadImageSize(maker::kDarkName, width, height) != 0) return maker::kFailed;
    if (!maker::DarkSizeAccepted(width, height)) return maker::kRefused;
    fft_size = ChooseFftSize(width);

    maker::Image dark;
    maker::Image i01;
    maker::Image i02;
    maker::Image tr1;
    int status = ReadMatchingImage(maker::kDarkName, width, height, dark);
    if (status == 0) status = ReadMatchingImage(argv[2], width, height, i01);
    if (status == 0) status = ReadMatchingImage(argv[3], width, height, i02);
    if (status == 0) status = ReadMatchingImage(argv[4], width, height, tr1);
    if (status != 0) return status;

    const double t1 = ArgDouble(argv[5]);
    const double t2 = ArgDouble(argv[6]);
    const double tx = ArgDouble(argv[7]);
    if (t1 == t2) {
      std::fprintf(stderr, "t1 and t2 must differ\n");
      return maker::kRefused;
    }

    if (!maker::AllocateWindow(window, static_cast<size_t>(width) * static_cast<size_t>(height), 0.0)) {
      return maker::kRefused;
    }
    ComputeTransmission(i01.pixels.data(), i02.pixels.data(), tr1.pixels.data(), dark.pixels.data(),
                        width, height, t1, t2, tx, window.data());
  }

  return maker::FilterAndSave(window, width, height, fft_size, name);
}
