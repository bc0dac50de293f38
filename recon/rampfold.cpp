// rampfold: the convolution step of the per-layer batch. Reads the width
// and layer from "sino.tmp" and the layer's sinogram "s%04d.sin" (rows of
// width doubles, as many as the file holds), moves every row so that the
// rotation axis lies at the row centre, applies the ramp filter of filtered
// back projection and writes the filtered sinogram "s%04d.flt" in the
// phase-map file layout (width x rows).
//
//   rampfold axis        (axis: detector position of the rotation axis,
//                         in pixels from 0, within 0 .. width - 1)
#include <cstdio>
#include <memory>

#include "layer_step.h"
#include "recon.h"
#include "sinogram_reader.h"

int main(int argc, char** argv) {
  LayerStep step;
  if (StartLayerStep(argc, argv, "rampfold", "axis", "rotation axis in pixels from 0", ".sin", ".flt",
                     &step) != 0) {
    return 1;
  }
  const int width = step.info.width;
  // The axis must lie on the row: one off it moves every row wholly or half
  // off the grid, and the filtered sinogram is zeros where a slice should be.
  if (step.value < 0.0 || step.value > width - 1) {
    std::fprintf(stderr, "axis %s is outside the row of %d pixels (0 to %d)\n", argv[1], width, width - 1);
    return 1;
  }

  std::unique_ptr<double[]> rows;
  int row_count = 0;
  if (ReadSinogramRows(step.input, width, rows, &row_count) != 0) return 1;

  if (RampFilterRows(rows.get(), width, row_count, step.value) != 0) {
    std::fprintf(stderr, "cannot allocate memory for filtering %s\n", step.input.c_str());
    return 1;
  }
  return WriteLayerResult(step.output, rows.get(), width, row_count);
}
