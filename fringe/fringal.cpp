// fringal: the phase of a fringe scan.
//
//   fringal dark file1 file2 ... output
//
// The dark image and N images of one scene taken at N equal phase steps of
// a fringe pattern over one period, in step order. Per pixel: the dark is
// subtracted, the first harmonic summed over the N images, its phase taken
// with atan2 and (fringal, fringal_tif) unwrapped. Written twice: as the
// phase map "output.pm" in radians, and scaled onto 0..4000 (HiPic) or
// 0..10000 (TIFF) as the 16-bit image "output". Built as fringal,
// fringal_wrapped, fringal_tif and fringal_wrapped_tif (see fringal_build.h).
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "fringal_build.h"
#include "phasemap_file.h"
#include "retrieval.h"
#include "unwrap.h"

namespace {

// ---------------------------------------------------------------------------
// Refusals of inputs the run cannot handle (one line on standard error)
// ---------------------------------------------------------------------------

// The phase map stores its size as int16; a map has at least one value, and
// the unwrapping needs two rows and two columns.
bool DarkSizeUsable(const char* name, int width, int height) {
  if (width < 1 || width > 32767 || height < 1 || height > 32767) {
    std::fprintf(stderr, "bad image size %d x %d in %s\n", width, height, name);
    return false;
  }
  if (fringe::kUnwrap && (width < 2 || height < 2)) {
    std::fprintf(stderr, "image size %d x %d is too small to unwrap\n", width, height);
    return false;
  }
  return true;
}

bool SameSize(const char* name, int image_width, int image_height, int width, int height) {
  if (image_width == width && image_height == height) return true;
  std::fprintf(stderr, "image size of %s differs from the dark image\n", name);
  return false;
}

void ReportNoMemory() { std::fprintf(stderr, "cannot allocate memory for the work buffers\n"); }

// `buffer` resized to `count` elements of `value`; false (after the
// message) when the memory cannot be had.
template <typename T>
bool Allocate(std::vector<T>& buffer, size_t count, T value) {
  try {
    buffer.assign(count, value);
  } catch (const std::bad_alloc&) {
    ReportNoMemory();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // At least one image between the dark and the output.
  if (argc < 4) {
    std::printf("Usage is 'fringal dark file1 file2 ... output'\n");
    return fringe::kFailed;
  }
  const int n = argc - 3;
  const char* const output = argv[argc - 1];

  // The dark, kept until every image has been added in.
  fringe::LastInput last;
  std::vector<uint16_t> dark;
  auto usable = [&](int w, int h) { return DarkSizeUsable(argv[1], w, h); };
  if (const int status = fringe::ReadInput(argv[1], true, last, dark, usable); status != 0) return status;
  const int width = last.width;
  const int height = last.height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);

  // The images one at a time, each released once it is in the sums. The
  // phase is then written over the cosine sum.
  std::vector<double> phase;
  {
    std::vector<double> acc_sin;
    for (int k = 0; k < n; ++k) {
      const char* name = argv[k + 2];
      std::vector<uint16_t> image;
      auto same = [&](int w, int h) { return SameSize(name, w, h, width, height); };
      if (const int status = fringe::ReadInput(name, false, last, image, same); status != 0) return status;
      if (k == 0 && (!Allocate(phase, count, 0.0) || !Allocate(acc_sin, count, 0.0))) return fringe::kRefused;
      AddPhaseStep(image.data(), dark.data(), count, k, n, phase.data(), acc_sin.data());
    }
    std::vector<uint16_t>().swap(dark);
    ComputePhase(phase.data(), acc_sin.data(), count);
  }

  if (fringe::kUnwrap && UnwrapPhaseMap(phase.data(), width, height) != 0) return fringe::kRefused;
  double maximum = 0.0;
  double minimum = 0.0;
  FindPhaseExtremes(phase.data(), count, &maximum, &minimum);

  // The 16-bit image, then the map.
  int image_result = 0;
  {
    std::vector<uint16_t> image;
    if (!Allocate(image, count, uint16_t{0})) return fringe::kRefused;
    ScalePhaseImage(phase.data(), count, maximum, minimum, fringe::kPhaseImageScale, image.data());
    image_result = fringe::WritePhaseImage(output, last, image.data());
    if (!fringe::kTiff && image_result != 0) return fringe::kFailed;
  }
  const std::string map_name = std::string(output) + ".pm";
  const int saved = SavePhaseMap(map_name.c_str(), width, height, phase.data());
  const bool image_failed = fringe::kTiff && fringe::ReportPhaseImageFailure(output, image_result);
  if (saved != 0) return fringe::kFailed;
  std::printf("(%lf,%lf) (%d,%d)\n", maximum, minimum, width, height);
  return image_failed ? fringe::kRefused : 0;
}
