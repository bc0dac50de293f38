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
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "args.h"
#include "file_handle.h"
#include "phasemap_file.h"
#include "recon.h"
#include "sinotmp_reader.h"

namespace {

constexpr long long kLargestRowCount = 32767;  // the int16 height of a map file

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

  // The row count is what the file holds: its size over 8 x width.
  FilePtr in(std::fopen(sin_name.c_str(), "rb"));
  if (!in) return Fail("cannot open %s\n", sin_name.c_str());
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(sin_name, ec);
  if (ec) return Fail("cannot read %s\n", sin_name.c_str());
  const unsigned long long row_bytes = 8ull * static_cast<unsigned>(info.width);
  if (bytes % row_bytes != 0) {
    std::fprintf(stderr, "%s: %llu bytes are not whole rows of %d values\n", sin_name.c_str(),
                 static_cast<unsigned long long>(bytes), info.width);
    return 1;
  }
  const unsigned long long row_count = bytes / row_bytes;
  if (row_count == 0) return Fail("%s holds no rows\n", sin_name.c_str());
  if (row_count > kLargestRowCount) {
    std::fprintf(stderr, "%s: %llu rows are more than 32767\n", sin_name.c_str(), row_count);
    return 1;
  }

  const size_t count = static_cast<size_t>(row_count) * static_cast<size_t>(info.width);
  std::unique_ptr<double[]> rows;
  try {
    rows = std::make_unique_for_overwrite<double[]>(count);
  } catch (const std::bad_alloc&) {
    return Fail("cannot allocate memory for %s\n", sin_name.c_str());
  }
  if (std::fread(rows.get(), sizeof(double), count, in.get()) != count)
    return Fail("cannot read %s\n", sin_name.c_str());
  in.reset();

  if (RampFilterRows(rows.get(), info.width, static_cast<int>(row_count), axis) != 0)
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
