// layerweave: one detector row (the layer) of a scan's phase maps as a
// sinogram.
//
//   layerweave layer (head)
//
// For every projection (an image number strictly between two consecutive
// reference images of "output.log") row `layer` of the map
// head + "%04d.img.pm" minus the background interpolated in time between the
// two reference maps goes through the build's row transform and is appended
// to "s%04d.sin"; the run ends with the row-sum statistics and "sino.tmp".
// Built as layerweave, layerweave_line and layerweave_integ (see
// layerweave_build.h).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "layerweave_build.h"
#include "map_row_reader.h"
#include "output_file.h"
#include "phasemap_file.h"
#include "scanlog.h"
#include "sinogram_files.h"
#include "sinotmp_reader.h"

namespace {

using layerweave::kRowCapacity;
using layerweave::kTransform;
using layerweave::RowTransform;

// ---------------------------------------------------------------------------
// State of the run
// ---------------------------------------------------------------------------

std::string head = "q";
int layer = 0;
// Nx and Ny, the size of every map, are the phase-map library's (from
// "q0001.img.pm").

// Row `layer` of the pair's first and second reference maps and of the
// current projection's map.
double a[kRowCapacity];
double b[kRowCapacity];
double S[kRowCapacity];
double ref_slope[kRowCapacity];
double ref_intercept[kRowCapacity];

// The rows the rotation centre is taken from: of the first projection and of
// the projection whose count equals nshot.
double first_row[kRowCapacity];
double last_row[kRowCapacity];
bool last_row_filled = false;

std::vector<double> work_row;  // the row being corrected, transformed and written
TAStatistics ta_stats;
int nproj = 0;                 // projections processed so far

// Logarithm build: values written as 0.0 because the quotient of baseline
// over value was zero, negative or not a finite number.
long long guarded_values = 0;

// StoreProjection's results besides 0, -10 (no sinogram) and 2 (short write).
constexpr int kNoMemory = 3;
// A map row could not be read; the messages are printed and the run ends
// with status -1.
constexpr int kMapUnreadable = -1;
// A map has another size than "q0001.img.pm"; its one line is printed and
// the run ends with status 1.
constexpr int kMapOtherSize = 4;

// ---------------------------------------------------------------------------
// Map rows
// ---------------------------------------------------------------------------

std::string MapName(int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", n);
  return head + digits + ".img.pm";
}

// Row `layer` of map n (ReadPhaseMapRow): 0, kMapOtherSize after the
// reader's one line, or kMapUnreadable after the caller's report on
// standard output (no line end); `which` is "II01" (first reference,
// projection) or "II02" (second reference).
int ReadRow(int n, double* row, const char* which) {
  const long long result = ReadPhaseMapRow(MapName(n), layer, Nx, Ny, row);
  if (result == 0) return 0;
  if (result == kMapRowOtherSize) return kMapOtherSize;
  std::printf("something wrong -- return value is %lld(%s)", result, which);
  return kMapUnreadable;
}

// Time of an image number that CheckReferencePairs has found in the log.
double TimeOf(int n) { return static_cast<double>(scan_log.time[static_cast<size_t>(n)]); }

// ---------------------------------------------------------------------------
// One sinogram row: background correction, the build's row transform, TA
// ---------------------------------------------------------------------------

// Writes the final row of the projection map row S, taken at tx, into d and
// returns its sum TA. The corrected value of pixel m is
// S[m] - (ref_slope[m]*tx + ref_intercept[m]); the transform works on those
// values in the order of its definition, and TA adds the final values from
// the first to the last. Correction, transform and sum share one pass over
// the row where the transform allows it: the ends of the corrected row,
// which the straight line needs, are computed first.
double BuildRow(const double* S, double tx, double* d, int nx) {
  const size_t n = static_cast<size_t>(nx);
  const double width = static_cast<double>(nx);
  auto corrected = [&](size_t m) { return S[m] - InterpolateReference(ref_slope, ref_intercept, m, tx); };
  double TA = 0.0;
  if constexpr (kTransform == RowTransform::kRunningSum) {
    // d[m] = d[m] + d[m - 1] on the corrected row, from m = 1 upwards.
    double running = corrected(0);
    d[0] = running;
    for (size_t m = 1; m < n; ++m) {
      running = corrected(m) + running;
      d[m] = running;
    }
    const double x0 = d[0];
    const double s = (d[n - 1] - x0) / (width - 1.0);
    for (size_t m = 0; m < n; ++m) {
      const double v = (d[m] - x0) - static_cast<double>(m) * s;
      d[m] = v;
      TA += v;
    }
  } else if constexpr (kTransform == RowTransform::kLineRemoval) {
    const double x0 = corrected(0);
    const double s = (corrected(n - 1) - x0) / width;
    for (size_t m = 0; m < n; ++m) {
      const double v = (corrected(m) - x0) - static_cast<double>(m) * s;
      d[m] = v;
      TA += v;
    }
  } else {
    const double x0 = corrected(0);
    const double s = (corrected(n - 1) - x0) / width;
    // The quotients of the baseline m*s + x0 over the corrected values
    // first, in a loop of independent values, then the logarithms.
    for (size_t m = 0; m < n; ++m) d[m] = (static_cast<double>(m) * s + x0) / corrected(m);
    for (size_t m = 0; m < n; ++m) {
      // No logarithm for a quotient that is zero, negative or not finite.
      const double quotient = d[m];
      double v = 0.0;
      if (quotient > 0.0 && std::isfinite(quotient)) {
        v = std::log(quotient);
      } else {
        ++guarded_values;
      }
      d[m] = v;
      TA += v;
    }
  }
  return TA;
}

// ---------------------------------------------------------------------------
// The sinogram
// ---------------------------------------------------------------------------

bool AllocateWorkRow() {
  try {
    work_row.assign(static_cast<size_t>(Nx), 0.0);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "cannot allocate memory for work_row\n");
    return false;
  }
  return true;
}

// Builds "s%04d.sin" of `layer` row by row. 0, -10 (cannot be created),
// 2 (a row not written whole), kNoMemory, kMapUnreadable or kMapOtherSize.
int StoreProjection(int layer) {
  const std::string name = LayerFileName(layer, ".sin");
  // The rows go to a new file that takes the sinogram's name only once the
  // last row is in: a run that fails leaves the older sinogram as it was.
  // Every row is handed to the file when it is written, so that a full disk
  // shows in the count of that write.
  OutputFile sinogram;
  if (sinogram.Open(name) != 0) {
    std::printf("can not open %s for input\n", name.c_str());
    return -10;
  }
  if (!AllocateWorkRow()) return kNoMemory;
  ta_stats = TAStatistics();

  const size_t nx = static_cast<size_t>(Nx);
  const std::vector<int>& refs = scan_log.refs;
  for (int p = 0; p + 1 < scan_log.NI0; ++p) {
    const int I01 = refs[static_cast<size_t>(p)];
    const int I02 = refs[static_cast<size_t>(p) + 1];
    if (const int read = ReadRow(I01, a, "II01"); read != 0) return read;
    if (const int read = ReadRow(I02, b, "II02"); read != 0) return read;
    if (static_cast<long long>(I02) - I01 < 2) continue;  // no projection between them
    InterpolateReferencePair(a, b, nx, TimeOf(I01), TimeOf(I02), ref_slope, ref_intercept);

    for (int j = I01 + 1; j < I02; ++j) {
      if (const int read = ReadRow(j, S, "II01"); read != 0) return read;
      double* const d = work_row.data();
      AccumulateTA(ta_stats, BuildRow(S, TimeOf(j), d, Nx));
      if (sinogram.Write(d, nx * sizeof(double)) < nx * sizeof(double)) {
        std::fprintf(stderr, " Error writing data to %s at %d\n", name.c_str(), 1);
        return 2;
      }
      ++nproj;
      if (nproj == 1) std::memcpy(first_row, d, nx * sizeof(double));
      if (nproj == scan_log.nshot) {
        std::memcpy(last_row, d, nx * sizeof(double));
        last_row_filled = true;
      }
      if (nproj % layerweave::kProgressEvery == 0) std::printf("%d\r", nproj);
    }
  }
  std::printf("\n");
  if (sinogram.Commit() != 0) {
    std::fprintf(stderr, " Error writing data to %s at %d\n", name.c_str(), 1);
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// End of the run
// ---------------------------------------------------------------------------

// The centre for line 4 of "sino.tmp". When the projection counted nshot
// never came (sample exposures outside every reference pair), the last
// processed row stands in for it.
float Centre() {
  if (nproj == 0) {
    std::fprintf(stderr, "warning: no projection between two reference images, centre set to -1\n");
    return -1.0f;
  }
  const double* last = last_row;
  if (!last_row_filled) {
    std::fprintf(stderr,
                 "warning: %d projections for %d sample exposures, the centre uses the last "
                 "projection's row\n",
                 nproj, scan_log.nshot);
    last = work_row.data();
  }
  return FindCentroidCentre(first_row, last, Nx);
}

// The last line of every run that built rows, when there is anything to say.
int Finish(int status) {
  if (guarded_values > 0) {
    std::fprintf(stderr, "%lld values written as 0.0 (quotient zero, negative or not finite)\n",
                 guarded_values);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "parameter was wrong!!!\n");
    std::fprintf(stderr, "usage : %s layer (head)\n", argc > 0 ? argv[0] : "layerweave");
    std::fprintf(stderr, "default head=q\n");
    return 1;
  }
  layer = ArgInt(argv[1]);
  if (argc == 3) head = argv[2];
  if (layer < 0) {
    std::fprintf(stderr, "layer %d is negative: layers count from 0\n", layer);
    return 1;
  }

  if (ReadPhaseMapSize("q0001.img.pm") != 0) {
    std::fprintf(stderr, "cannot read q0001.img.pm.\n");
    return 1;
  }
  if (Nx < layerweave::kMinWidth || Nx > kRowCapacity) {
    std::fprintf(stderr, "row width %d of q0001.img.pm is outside %d to %d\n", Nx,
                 layerweave::kMinWidth, kRowCapacity);
    return 1;
  }

  ReadScanLog(layerweave::kLogSettings);
  // A sinogram has at most one row per sample exposure (nshot).
  if (CheckReferencePairs() != 0 || CheckProjectionCount() != 0) return 1;

  const double start = ReadClock();
  const int result = StoreProjection(layer);
  if (result == kMapUnreadable) return Finish(-1);
  if (result == kMapOtherSize) return Finish(1);
  if (result != 0) {
    std::printf("something wrong in StoreProjection (%d)\n", result);
    return Finish(1);
  }
  ReportTAStatistics(ta_stats, scan_log.nshot, start);
  if (WriteSinogramInfo(Nx, scan_log.nshot, layer, Centre, ta_stats, "can not open %s for input\n") != 0) {
    return Finish(1);
  }
  return Finish(0);
}
