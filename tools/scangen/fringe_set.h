// A synthetic fringe scan: the dark image and N images of one scene taken
// at N equal phase steps of a fringe pattern over one period, with a known
// phase. Image k (counted from 0) holds, above the dark,
//   A + B * cos(phase + 2*pi*k/N)  (+ noise),
// so the phase of the first harmonic over the N images is `phase` wrapped
// into (-pi, pi] (for N >= 3). The phase is a tilted plane plus a bump,
// from about -10 to 22 radians; between neighbouring pixels it changes by
// less than pi once the image is at least 16 pixels wide and high.
#pragma once

#include <string>

#include "image_writers.h"

struct FringeSettings {
  int width = 64;
  int height = 48;
  int steps = 4;       // N
  int seed = 1;
  double noise = 0.0;  // standard deviation of the added noise, counts
};

// Name of the known phase, a phase-map file (int16 width, int16 height,
// width*height doubles), written beside the images.
inline constexpr const char* kFringePhaseName = "fringe_phase.pm";

// Writes `dir`/dark.img (or .tif), the N images head + "%03d" + ext
// numbered 1..N in step order, and the known phase. Returns 0; 1 when a
// file cannot be written (after a line on standard error); 2 when memory
// runs out.
int WriteFringeSet(const FringeSettings& settings, const std::string& dir, ImageFormat format,
                   TiffCompression compression, const std::string& head);
