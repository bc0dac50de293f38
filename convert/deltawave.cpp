// deltawave: every projection of a scan as a background-corrected 32-bit
// floating-point TIFF. For each phase map "q%04d.img.pm" of an exposure that
// lies between two reference exposures, the reference map interpolated in
// time between the maps of those two references is subtracted pixel by
// pixel, and the difference is written as "%04d.tif" (numbered 1, 2, ... in
// processing order) with its minimum and maximum as the description.
//
//   deltawave          (no arguments; works in the scan directory)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "float_tiff.h"
#include "map_body_reader.h"
#include "phasemap_file.h"
#include "scanlog.h"
#include "sinogram_files.h"

namespace {

constexpr char kSizeMap[] = "q0001.img.pm";
constexpr char kHead[] = "q";
constexpr long long kMapCapacity = 25000000;  // values of the largest map handled

// Size of every map of the run, from the header of "q0001.img.pm".
int map_nx = 0;
int map_ny = 0;
size_t map_values = 0;
// Values each map buffer has room for: map_values, or fewer when the first
// map the run reads holds fewer, so that a header alone never decides how
// much memory the run takes. (That map, and so the run, then fails as
// short.)
size_t map_room = 0;

// ---------------------------------------------------------------------------
// Map input
// ---------------------------------------------------------------------------

std::string MapName(int image_no) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d.img.pm", kHead, image_no);
  return name;
}

// ---------------------------------------------------------------------------
// Projection loop
// ---------------------------------------------------------------------------

// The whole-map buffers of one run, map_room doubles each.
struct MapBuffers {
  std::unique_ptr<double[]> map_I01, map_I02, map_proj;
  std::unique_ptr<double[]> ref_slope, ref_intercept;
  std::unique_ptr<double[]> delta_image;
  std::vector<const double*> delta_rows;  // row y of delta_image
};

bool AllocateMaps(MapBuffers& b) {
  try {
    b.map_I01 = std::make_unique_for_overwrite<double[]>(map_room);
    b.map_I02 = std::make_unique_for_overwrite<double[]>(map_room);
    b.map_proj = std::make_unique_for_overwrite<double[]>(map_room);
    b.ref_slope = std::make_unique_for_overwrite<double[]>(map_room);
    b.ref_intercept = std::make_unique_for_overwrite<double[]>(map_room);
    b.delta_image = std::make_unique_for_overwrite<double[]>(map_room);
    b.delta_rows.resize(static_cast<size_t>(map_ny));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Rows are used only once maps of map_values values have been read.
  if (map_room < map_values) return true;
  for (int y = 0; y < map_ny; ++y) {
    b.delta_rows[static_cast<size_t>(y)] =
        b.delta_image.get() + static_cast<size_t>(y) * static_cast<size_t>(map_nx);
  }
  return true;
}

// StoreProjection's result for a map of another size than "q0001.img.pm":
// the reader has printed its one line, and the run ends with status 1.
constexpr int kMapOtherSize = 2;

// Walks the reference pairs of the log in order and writes one TIFF per
// projection. 0 on success; -1 after a reference map could not be read
// (the caller reports it); kMapOtherSize; a projection map that cannot be
// read ends the program with status -1, a TIFF that cannot be stored with
// status 1.
int StoreProjection(MapBuffers& b) {
  const std::vector<int>& refs = scan_log.refs;
  int tif_no = 0;
  for (size_t i = 0; i + 1 < refs.size(); ++i) {
    const int I01 = refs[i];
    const int I02 = refs[i + 1];
    int result = ReadPhaseMapBody(MapName(I01).c_str(), map_nx, map_ny, b.map_I01.get(), map_room);
    if (result == kMapBodyOtherSize) return kMapOtherSize;
    if (result != 0) {
      std::printf("something wrong -- return value is %d(II01)", result);
      return -1;
    }
    result = ReadPhaseMapBody(MapName(I02).c_str(), map_nx, map_ny, b.map_I02.get(), map_room);
    if (result == kMapBodyOtherSize) return kMapOtherSize;
    if (result != 0) {
      std::printf("something wrong -- return value is %d(II02)", result);
      return -1;
    }
    // A pair without projections needs no coefficients (its times need
    // not even differ).
    if (static_cast<long long>(I02) - I01 < 2) continue;

    // CheckReferencePairs has made sure that both references and every
    // projection between them have a time, and that the two times differ.
    double t1 = 0.0, t2 = 0.0;
    if (LookUpScanTime(I01, &t1) != 0 || LookUpScanTime(I02, &t2) != 0) std::exit(1);
    InterpolateReferencePair(b.map_I01.get(), b.map_I02.get(), map_values, t1, t2,
                             b.ref_slope.get(), b.ref_intercept.get());

    for (int k = I01 + 1; k < I02; ++k) {
      const std::string name = MapName(k);
      std::printf("%s\r", name.c_str());
      std::fflush(stdout);  // the progress line shows while the map is read
      result = ReadPhaseMapBody(name.c_str(), map_nx, map_ny, b.map_proj.get(), map_room);
      if (result == kMapBodyOtherSize) return kMapOtherSize;
      if (result != 0) {
        std::printf("something wrong -- return value is %d(II01)", result);
        std::exit(-1);
      }
      double tx = 0.0;
      if (LookUpScanTime(k, &tx) != 0) std::exit(1);
      const double* proj = b.map_proj.get();
      double* delta = b.delta_image.get();
      for (size_t m = 0; m < map_values; ++m) {
        delta[m] = proj[m] - InterpolateReference(b.ref_slope.get(), b.ref_intercept.get(), m, tx);
      }

      ++tif_no;
      char tif_name[32];
      std::snprintf(tif_name, sizeof tif_name, "%04d.tif", tif_no);
      if (WriteFloatTiff(tif_name, map_nx, map_ny, b.delta_rows.data(), range_description) != 0) {
        std::exit(1);
      }
    }
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "parameter was wrong!!!\n");
    std::fprintf(stderr, "usage : %s\n", argc > 0 ? argv[0] : "deltawave");
    return 1;
  }

  if (ReadPhaseMapSize(kSizeMap) != 0) {
    std::fprintf(stderr, "cannot read q0001.img.pm.\n");
    return 1;
  }
  map_nx = Nx;
  map_ny = Ny;
  std::printf("Nx=%d, Ny=%d\n", map_nx, map_ny);
  if (map_nx < 1 || map_ny < 1 || static_cast<long long>(map_nx) * map_ny > kMapCapacity) {
    std::fprintf(stderr, "map size %d x %d of q0001.img.pm is not handled (1 to %lld values).\n",
                 map_nx, map_ny, kMapCapacity);
    return 1;
  }
  map_values = static_cast<size_t>(map_nx) * static_cast<size_t>(map_ny);

  ReadScanLog(kDeltawaveLogSettings);
  // Equal reference times and references without a time are refused before
  // any map is read or any TIFF written.
  if (CheckReferencePairs() != 0) return 1;

  if (scan_log.NI0 < 2) {
    std::printf("\n");
    return 0;
  }
  map_room = PhaseMapValuesHeld(MapName(scan_log.refs[0]).c_str(), map_nx, map_ny);
  MapBuffers buffers;
  if (!AllocateMaps(buffers)) {
    std::fprintf(stderr, "not enough memory for maps of %d x %d.\n", map_nx, map_ny);
    return 1;
  }
  const int result = StoreProjection(buffers);
  if (result == kMapOtherSize) return 1;
  if (result != 0) {
    std::printf("something wrong in StoreProjection (%d)\n", result);
    return 1;
  }
  return 0;
}
