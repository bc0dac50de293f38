// What every sinogram builder shares: the background of a projection
// interpolated in time between the two reference exposures of its pair, the
// statistics of the row sums TA, the sinogram's companion "sino.tmp" (the
// sinogram "s%04d.sin" is named by LayerFileName, sinotmp_reader.h), and the
// centroid rotation centre.
//
// A reference pair is two consecutive reference exposures of the scan log,
// I01 at time t1 and I02 at time t2; the projections of the pair are the
// image numbers strictly between them.
#pragma once

#include <cstddef>
#include <functional>

// ---------------------------------------------------------------------------
// Reference interpolation
// ---------------------------------------------------------------------------

// Pair step: the straight line through (t1, a[m]) and (t2, b[m]) for every
// m < n, as ref_slope[m] = (b[m] - a[m]) / dt and
// ref_intercept[m] = (a[m]*t2 - b[m]*t1) / dt with dt = t2 - t1. The caller
// makes sure t1 != t2 (CheckReferencePairs).
void InterpolateReferencePair(const double* a, const double* b, size_t n, double t1, double t2,
                              double* ref_slope, double* ref_intercept);

// Evaluation at the projection's time tx: the product first, then the sum.
// The last bits of every background depend on keeping this form.
inline double InterpolateReference(const double* ref_slope, const double* ref_intercept, size_t m,
                                   double tx) {
  return ref_slope[m] * tx + ref_intercept[m];
}

// Checks, before anything is read or written, every reference pair of
// scan_log that has projections between its references: both references
// must have a line in the log (LookUpScanTime prints the refusal) and their
// times must differ ("reference images %d and %d have the same time (%f)\n"
// on standard error). Then every projection has a line as well. 0 when all
// pairs are usable, else 1 after the message.
int CheckReferencePairs();

// Checks that the reference pairs of scan_log hold no more projections than
// the log has sample exposures: pairs listed out of order can, and a
// sinogram has one row per sample exposure at most. 0, or 1 after
// "the reference pairs of output.log hold %lld projections, more than its %d
// sample exposures\n" on standard error.
int CheckProjectionCount();

// ---------------------------------------------------------------------------
// Row sums
// ---------------------------------------------------------------------------

struct TAStatistics {
  double TA_sum = 0.0;    // sum of the row sums TA
  double TA_sumsq = 0.0;  // sum of TA*TA
  double TA_mean = 0.0;   // set by ReportTAStatistics
  double TASD = 0.0;      // set by ReportTAStatistics
};

// TA of one row exactly as written: its values summed in order, in double
// precision (0.0 for an empty row).
double SumRow(const double* row, size_t n);

// Adds TA to TA_sum and TA*TA to TA_sumsq; once per processed projection.
void AccumulateTA(TAStatistics& stats, double TA);

// Milliseconds from an arbitrary origin: the clock of the timing line.
double ReadClock();

// TA_mean = TA_sum / nshot and TASD = sqrt(TA_sumsq / nshot - TA_mean^2)
// (population deviation over every sample exposure of the log), then on
// standard error
//   " TA mean\t%lf\tTASD\t%lf\n"
//   " TASD/TA mean\t%lf\n"
//   " Store Sinogram \t%lf / sec\n"   (seconds since `start`, a ReadClock value)
// With nshot 0 the mean and deviation are 0.0, with TA_mean 0.0 the ratio is
// 0.0, each after a warning line on standard error; a negative difference
// under the square root counts as 0.
void ReportTAStatistics(TAStatistics& stats, int nshot, double start);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// Writes "sino.tmp" (text, truncated): "%d\n" Nx, "%d\n" nshot, "%04d\n"
// layer, then calls `centre` and writes "%f\n" with it, "%lf\n" TA_mean and
// "%lf\n" TASD. The centre is asked for only once the file is open, so a
// centre search that prints its own messages prints them after the open.
// The file takes the name only once it is whole (output_file.h).
// Results: 0; 1 when the file cannot be opened (`open_failure` printed on
// standard output with the name, a format with one %s); 1 when it cannot be
// written whole ("cannot write sino.tmp\n" on standard error; the older
// "sino.tmp" stays as it was).
int WriteSinogramInfo(int Nx, int nshot, int layer, const std::function<float()>& centre,
                      const TAStatistics& stats, const char* open_failure);

// ---------------------------------------------------------------------------
// Centroid centre
// ---------------------------------------------------------------------------

// The mean of the centroids of two rows of Nx values: cF + cL in double,
// rounded to single precision, then halved in single precision. A row that
// sums to 0.0, or a sum cF + cL that is not a finite number in single
// precision, gives -1.0 after a warning line on standard error.
float FindCentroidCentre(const double* first_row, const double* last_row, int Nx);
