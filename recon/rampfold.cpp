// rampfold: the convolution step of the per-layer batch. Reads the width
// and layer from "sino.tmp" and the layer's sinogram "s%04d.sin" (rows of
// width doubles, as many as the file holds), moves every row so that the
// rotation axis lies at the row centre, applies the ramp filter of filtered
// back projection and writes the filtered sinogram "s%04d.flt" in the
// phase-map file layout (width x rows).
//
//   rampfold axis        (axis: detector position of the rotation axis,
//                         in pixels from 0)
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "args.h"
#include "phasemap_file.h"
#include "recon.h"
#include "sinogram_reader.h"
#include "sinotmp_reader.h"

namespace {

int Fail(const char* format, const char* name) {
  std::fprintf(stderr, format, name);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : %s axis\n", argc > 0 ? argv[0] : "rampfold");
    std::fprintf(stderr, "axis = rotation axis in pixels from 0; sino.tmp and s####.sin -> s####.flt\n");
    return 1;
  }
  const double axis = ArgDouble(argv[1]);
  if (!std::isfinite(axis)) {
    std::fprintf(stderr, "axis %s is not a finite number\n", argv[1]);
    return 1;
  }
  SinoTmp info;
  if (ReadSinoTmp(&info) != 0) return 1;
  const std::string sin_name = LayerFileName(info.layer, ".sin");
  const std::string flt_name = LayerFileName(info.layer, ".flt");

  std::unique_ptr<double[]> rows;
  int row_count = 0;
  if (ReadSinogramRows(sin_name, info.width, rows, &row_count) != 0) return 1;

  if (RampFilterRows(rows.get(), info.width, row_count, axis) != 0)
    return Fail("cannot allocate memory for filtering %s\n", sin_name.c_str());

  Nx = static_cast<int16_t>(info.width);
  Ny = static_cast<int16_t>(row_count);
  const int written = WritePhaseMap(flt_name.c_str(), rows.get());
  if (written != 0) {
    // No half-written sinogram stays behind; a name that could not be created
    // at all is left as it was.
    if (written != kPmOpenFailed) std::remove(flt_name.c_str());
    return Fail("cannot write %s\n", flt_name.c_str());
  }
  return 0;
}
