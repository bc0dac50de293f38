// backsmear: the back-projection step of the per-layer batch. Reads the
// width and layer from "sino.tmp" and the filtered sinogram "s%04d.flt" of
// that layer, back-projects its rows evenly over 180 degrees (row i at
// offset + i*180/rows degrees) onto a square grid of the row width centred
// on the rotation axis, and writes the slice "s%04d.om" in the phase-map
// file layout (width x width), in values per pixel.
//
//   backsmear offset     (offset: angle of the first row, degrees)
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "layer_step.h"
#include "phasemap_file.h"
#include "recon.h"

namespace {

int Fail(const char* format, const char* name) {
  std::fprintf(stderr, format, name);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  LayerStep step;
  if (StartLayerStep(argc, argv, "backsmear", "offset", "angle of the first row in degrees", ".flt",
                     ".om", &step) != 0) {
    return 1;
  }
  const SinoTmp& info = step.info;
  const std::string& flt_name = step.input;

  // Size first, so that nothing is allocated for a file of another width.
  if (ReadPhaseMapSize(flt_name.c_str()) != 0) return Fail("cannot read %s\n", flt_name.c_str());
  if (Nx != info.width) {
    std::fprintf(stderr, "%s holds rows of %d values; sino.tmp says %d\n", flt_name.c_str(), Nx,
                 info.width);
    return 1;
  }
  if (Ny < 1) return Fail("%s holds no rows\n", flt_name.c_str());
  const int width = info.width;
  const int row_count = Ny;

  // Room for the values the file really holds: a header that promises more
  // takes no memory for the rest (the file is then reported short). The
  // slice is made only for rows that were read.
  const size_t row_values = static_cast<size_t>(width) * static_cast<size_t>(row_count);
  const size_t room = PhaseMapValuesHeld(flt_name.c_str(), width, row_count);
  std::unique_ptr<double[]> rows, slice;
  try {
    rows = std::make_unique_for_overwrite<double[]>(room);
  } catch (const std::bad_alloc&) {
    return Fail("cannot allocate memory for the slice of %s\n", flt_name.c_str());
  }
  if (ReadPhaseMap(flt_name.c_str(), rows.get(), room) != 0)
    return Fail("cannot read %s\n", flt_name.c_str());
  if (Nx != width || Ny != row_count || room != row_values) {  // the file was replaced meanwhile
    return Fail("%s changed while it was read\n", flt_name.c_str());
  }
  const size_t slice_values = static_cast<size_t>(width) * static_cast<size_t>(width);
  try {
    slice = std::make_unique_for_overwrite<double[]>(slice_values);
  } catch (const std::bad_alloc&) {
    return Fail("cannot allocate memory for the slice of %s\n", flt_name.c_str());
  }

  if (BackProjectRows(rows.get(), width, row_count, step.value, slice.get()) != 0)
    return Fail("cannot allocate memory for the slice of %s\n", flt_name.c_str());

  return WriteLayerResult(step.output, slice.get(), width, width);
}
