// layerplan: prints the per-layer reconstruction batch for the layers from
// `from` to `to`: for each layer, the sinogram (layerweave), the convolution
// with the rotation axis of the layer (rampfold), the back projection with
// the offset angle (backsmear) and the slice conversion (sliceout). The axis
// is interpolated on the straight line through (from, axis1) and
// (to, axis2), with slope and intercept rounded to float. An axis or offset
// angle that is not a finite number is refused before any line is printed.
//
//   layerplan from axis1 to axis2 (offset angle) > output_file
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "args.h"

namespace {

struct AxisLine {
  float slope = 0.0f;
  float intercept = 0.0f;
};

// `v` rounded to float as the processor rounds it: to the nearest float, an
// infinity from half a step beyond the largest float on. A plain conversion
// of a value outside the float range has no defined result.
float RoundToFloat(double v) {
  const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);  // FLT_MAX + half a step
  if (std::fabs(v) >= overflow) return std::copysign(std::numeric_limits<float>::infinity(), v);
  if (std::fabs(v) > FLT_MAX) return std::copysign(FLT_MAX, v);
  return static_cast<float>(v);  // also a NaN
}

// Slope and intercept in double from the double axis1, the float axis2 and
// the integer difference of the layers, each rounded to float at the end;
// the intercept uses the slope before its rounding.
AxisLine FitAxisLine(int from, double axis1, int to, float axis2) {
  const double s = (axis1 - static_cast<double>(axis2)) /
                   static_cast<double>(static_cast<long long>(from) - to);
  AxisLine line;
  line.slope = RoundToFloat(s);
  line.intercept = RoundToFloat(axis1 - s * static_cast<double>(from));
  return line;
}

void PrintLayerBatch(int layer, double axis, float offset_angle) {
  std::printf("layerweave %d q\n", layer);
  std::printf("rampfold %f\n", axis);
  std::printf("backsmear %f\n", static_cast<double>(offset_angle));
  std::printf("sliceout 16 10000.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage : layerplan from axis1 to axis2 (offset angle)> output_file\n");
    return -1;
  }
  const int from = ArgInt(argv[1]);
  const double axis1 = ArgDouble(argv[2]);
  const int to = ArgInt(argv[3]);
  const float axis2 = RoundToFloat(ArgDouble(argv[4]));
  const float offset_angle = argc == 6 ? RoundToFloat(ArgDouble(argv[5])) : 0.0f;

  if (from > to) {
    std::printf("parameter is wrong. from %d to %d", from, to);
    return 1;
  }
  // One layer has no line through two points: its axis is axis1.
  const AxisLine line = from == to ? AxisLine{} : FitAxisLine(from, axis1, to, axis2);
  // Every axis is axis1, or layer * slope + intercept in double from two
  // floats (finite when both are: |layer * slope| stays far below the
  // largest double); so these values are all there is to check before the
  // first line is printed.
  if (from == to && !std::isfinite(axis1)) {
    std::fprintf(stderr, "axis1 %s is not a finite number of pixels\n", argv[2]);
    return 1;
  }
  if (from != to && (!std::isfinite(line.slope) || !std::isfinite(line.intercept))) {
    std::fprintf(stderr, "the axis line from %s at layer %d to %s at layer %d is not finite\n",
                 argv[2], from, argv[4], to);
    return 1;
  }
  if (!std::isfinite(offset_angle)) {
    std::fprintf(stderr, "offset angle %s is not a finite number of degrees\n", argv[5]);
    return 1;
  }
  for (long long layer = from; layer <= to; ++layer) {
    const double axis = from == to ? axis1
                                   : static_cast<double>(layer) * static_cast<double>(line.slope) +
                                         static_cast<double>(line.intercept);
    PrintLayerBatch(static_cast<int>(layer), axis, offset_angle);
  }
  // A batch cut short (a full disk behind the redirection) is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cannot write the batch to standard output\n");
    return 1;
  }
  return 0;
}
