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
#include <string>

#include "fringal_build.h"
#include "large_buffer.h"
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

bool SameSize(const char* name, const fringe::LastInput& image, int width, int height) {
  if (image.width == width && image.height == height) return true;
  std::fprintf(stderr, "image size of %s differs from the dark image\n", name);
  return false;
}

void ReportNoMemory() { std::fprintf(stderr, "cannot allocate memory for the work buffers\n"); }

// ---------------------------------------------------------------------------
// The sums
// ---------------------------------------------------------------------------

// acc_cos and acc_sin, `count` doubles each, one after the other in
// `sums`, every element 0.0 (fresh pages, huge pages asked for: see
// large_buffer.h); false (after the message) when the memory cannot be had.
bool AllocateSums(LargeBuffer& sums, size_t count, double** acc_cos, double** acc_sin) {
  void* memory = count <= SIZE_MAX / (2 * sizeof(double)) ? sums.Allocate(2 * count * sizeof(double)) : nullptr;
  if (memory == nullptr) {
    ReportNoMemory();
    return false;
  }
  *acc_cos = static_cast<double*>(memory);
  *acc_sin = *acc_cos + count;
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
  fringe::InputImage dark;
  if (dark.Open(argv[1], true, last) != 0) return fringe::kFailed;
  const int width = last.width;
  const int height = last.height;
  if (!DarkSizeUsable(argv[1], width, height)) return fringe::kRefused;
  if (dark.Read(last) != 0) return fringe::kFailed;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);

  // The images one at a time, each read into the memory of the one before
  // once that one is in the sums. The phase is then written over the
  // cosine sum.
  LargeBuffer sums;
  double* phase = nullptr;  // acc_cos, then the phase
  double* acc_sin = nullptr;
  fringe::InputImage image;
  for (int k = 0; k < n; ++k) {
    const char* name = argv[k + 2];
    if (image.Open(name, false, last) != 0) return fringe::kFailed;
    if (!SameSize(name, last, width, height)) return fringe::kRefused;
    if (image.Read(last) != 0) return fringe::kFailed;
    if (k == 0 && !AllocateSums(sums, count, &phase, &acc_sin)) return fringe::kRefused;
    AddPhaseStep(image.pixels(), dark.pixels(), count, k, n, phase, acc_sin);
  }
  ComputePhase(phase, acc_sin, count);
  // The sine sum and the dark are done with. Their pages go back to the
  // system, so that the files written below take pages this process
  // already had instead of fresh ones.
  sums.ReleaseFrom(count * sizeof(double));
  dark.memory().Release();

  if (fringe::kUnwrap && UnwrapPhaseMap(phase, width, height) != 0) return fringe::kRefused;
  double maximum = 0.0;
  double minimum = 0.0;
  FindPhaseExtremes(phase, count, &maximum, &minimum);

  // The 16-bit image, in the memory of the last input image (which has the
  // dark's size, so no memory is new), then the map.
  uint16_t* phase_image = image.memory().Room(count);
  if (phase_image == nullptr) {
    ReportNoMemory();
    return fringe::kRefused;
  }
  ScalePhaseImage(phase, count, maximum, minimum, fringe::kPhaseImageScale, phase_image);
  const int image_result = fringe::WritePhaseImage(output, last, phase_image);
  if (!fringe::kTiff && image_result != 0) return fringe::kFailed;
  image.memory().Release();
  const std::string map_name = std::string(output) + ".pm";
  const int saved = SavePhaseMap(map_name.c_str(), width, height, phase);
  const bool image_failed = fringe::kTiff && fringe::ReportPhaseImageFailure(output, image_result);
  if (saved != 0) return fringe::kFailed;
  std::printf("(%lf,%lf) (%d,%d)\n", maximum, minimum, width, height);
  return image_failed ? fringe::kRefused : 0;
}
