// backsmear: the back-projection step of the per-layer batch. Reads the
// width and layer from "sino.tmp" and the filtered sinogram "s%04d.flt" of
// that layer, back-projects its rows evenly over 180 degrees (row i at
// offset + i*180/rows degrees) onto a square grid of the row width centred
// on the rotation axis, and writes the slice "s%04d.om" in the phase-map
// file layout (width x width), in values per pixel.
//
//   backsmear offset     (offset: angle of the first row, degrees)
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "args.h"
#include "phasemap_file.h"
#include "recon.h"
#include "sinotmp_reader.h"

namespace {

int Fail(const char* format, const char* name) {
  std::fprintf(stderr, format, name);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : %s offset\n", argc > 0 ? argv[0] : "backsmear");
    std::fprintf(stderr, "offset = angle of the first row in degrees; sino.tmp and s####.flt -> s####.om\n");
    return 1;
  }
  const double offset = ArgDouble(argv[1]);
  if (!std::isfinite(offset)) {
    std::fprintf(stderr, "offset %s is not a finite number\n", argv[1]);
    return 1;
  }
  SinoTmp info;
  if (ReadSinoTmp(&info) != 0) return 1;
  const std::string flt_name = LayerFileName(info.layer, ".flt");
  const std::string om_name = LayerFileName(info.layer, ".om");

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

  if (BackProjectRows(rows.get(), width, row_count, offset, slice.get()) != 0)
    return Fail("cannot allocate memory for the slice of %s\n", flt_name.c_str());

  Nx = static_cast<int16_t>(width);
  Ny = static_cast<int16_t>(width);
  const int written = WritePhaseMap(om_name.c_str(), slice.get());
  if (written != 0) {
    // No half-written slice stays behind; a name that could not be created
    // at all is left as it was.
    if (written != kPmOpenFailed) std::remove(om_name.c_str());
    return Fail("cannot write %s\n", om_name.c_str());
  }
  return 0;
}
