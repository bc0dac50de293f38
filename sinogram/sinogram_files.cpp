/*
 * Validates the reference pairs of the global scan_log, builds and evaluates each pair's per-pixel
 * background line in time, gathers the row sums TA into TAStatistics, and writes the sinogram's
 * "sino.tmp" together with a centroid rotation centre. CheckReferencePairs and
 * CheckProjectionCount read scan_log.refs and scan_log.nshot and come before
 * InterpolateReferencePair, which divides by t2 - t1. AccumulateTA runs once per projection;
 * ReportTAStatistics then fills TA_mean and TASD from those sums and times the run from a
 * ReadClock start. WriteSinogramInfo writes those two fields, so it needs the report to have run
 * first.
 */
#include "sinogram_files.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "output_file.h"
#include "scanlog.h"

// ---------------------------------------------------------------------------
// Reference interpolation
// ---------------------------------------------------------------------------

void InterpolateReferencePair(const double* a, const double* b, size_t n, double t1, double t2,
                              double* ref_slope, double* ref_intercept) {
  // Example: a=10, b=14, t1=2, t2=4 gives dt=2, slope 2 and intercept (40-28)/2=6, so tx=2 yields
  // 10 and tx=4 yields 14.
  const double dt = t2 - t1;
  for (size_t m = 0; m < n; ++m) ref_slope[m] = (b[m] - a[m]) / dt;
  for (size_t m = 0; m < n; ++m) {
    // The intercept is built from the two products over dt rather than as a[m] - slope*t1, since
    // the two forms can differ in the last bits.
    const double at2 = a[m] * t2;
    const double bt1 = b[m] * t1;
    ref_intercept[m] = (at2 - bt1) / dt;
  }
}

int CheckReferencePairs() {
  const std::vector<int>& refs = scan_log.refs;
  // Written as p + 1 < size so that an empty refs cannot wrap the unsigned bound.
  for (size_t p = 0; p + 1 < refs.size(); ++p) {
    const int i01 = refs[p];
    const int i02 = refs[p + 1];
    // The difference is taken in long long so extreme ints cannot overflow; adjacent references (5
    // and 6) and reversed pairs are skipped.
    if (static_cast<long long>(i02) - i01 < 2) continue;  // no projection between them
    double t1 = 0.0, t2 = 0.0;
    // The || short-circuits, so t2 is not looked up when i01 already fails.
    if (LookUpScanTime(i01, &t1) != 0 || LookUpScanTime(i02, &t2) != 0) return 1;
    // Exact equality is the case that would make dt zero in InterpolateReferencePair.
    if (t1 == t2) {
      std::fprintf(stderr, "reference images %d and %d have the same time (%f)\n", i01, i02, t1);
      return 1;
    }
  }
  return 0;
}

int CheckProjectionCount() {
  const std::vector<int>& refs = scan_log.refs;
  long long projections = 0;
  for (size_t i = 0; i + 1 < refs.size(); ++i) {
    // Example: refs 1 and 5 hold 3 projections (2, 3, 4); a reversed pair gives a negative count
    // and adds nothing.
    const long long between = static_cast<long long>(refs[i + 1]) - refs[i] - 1;
    if (between > 0) projections += between;
  }
  if (projections > scan_log.nshot) {
    std::fprintf(stderr, "the reference pairs of output.log hold %lld projections, more than its %d sample exposures\n",
                 projections, scan_log.nshot);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Row sums
// ---------------------------------------------------------------------------

double SumRow(const double* row, size_t n) {
  double sum = 0.0;
  for (size_t m = 0; m < n; ++m) sum += row[m];
  return sum;
}

void AccumulateTA(TAStatistics& stats, double TA) {
  // Keeping both sums lets mean and variance come from one pass without storing every TA.
  stats.TA_sum += TA;
  stats.TA_sumsq += TA * TA;
}

double ReadClock() {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  // steady_clock does not jump with wall-clock changes; only differences between two readings mean
  // anything.
  const auto now = std::chrono::duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
  return static_cast<double>(now.count());
}

void ReportTAStatistics(TAStatistics& stats, int nshot, double start) {
  if (nshot == 0) {
    std::fprintf(stderr, "warning: no sample exposure in output.log, TA mean and TASD set to 0\n");
    stats.TA_mean = 0.0;
    stats.TASD = 0.0;
  } else {
    const double n = static_cast<double>(nshot);
    stats.TA_mean = stats.TA_sum / n;
    // Example: nshot 2 with TA 3 and 5 gives sum 8, sumsq 34, mean 4, variance 17-16=1, TASD 1.
    const double variance = stats.TA_sumsq / n - stats.TA_mean * stats.TA_mean;
    // Rounding in sumsq/n - mean^2 can leave a tiny negative value, which sqrt would turn into
    // NaN.
    stats.TASD = variance < 0.0 ? 0.0 : std::sqrt(variance);
  }
  std::fprintf(stderr, " TA mean\t%lf\tTASD\t%lf\n", stats.TA_mean, stats.TASD);

  double ratio = 0.0;
  if (stats.TA_mean == 0.0) {
    std::fprintf(stderr, "warning: TA mean is 0, TASD/TA mean set to 0\n");
  } else {
    ratio = stats.TASD / stats.TA_mean;
  }
  std::fprintf(stderr, " TASD/TA mean\t%lf\n", ratio);

  const double end = ReadClock();
  std::fprintf(stderr, " Store Sinogram \t%lf / sec\n", end / 1000.0 - start / 1000.0);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

int WriteSinogramInfo(int Nx, int nshot, int layer, const std::function<float()>& centre,
                      const TAStatistics& stats, const char* open_failure) {
  static const char kName[] = "sino.tmp";
  OutputFile info;
  // On open failure, centre is never called and nothing is written.
  if (info.Open(kName) != 0) {
    std::printf(open_failure, kName);
    return 1;
  }
  // The centre is asked for once the file is open, in every case.
  std::FILE* f = info.Stream();
  // Called before the null check, so the centre search runs even when the stream is missing.
  const float c = centre();
  if (f != nullptr) {
    std::fprintf(f, "%d\n", Nx);
    std::fprintf(f, "%d\n", nshot);
    std::fprintf(f, "%04d\n", layer);
    std::fprintf(f, "%f\n", static_cast<double>(c));
    std::fprintf(f, "%lf\n", stats.TA_mean);
    std::fprintf(f, "%lf\n", stats.TASD);
  }
  // A full disk must not leave a short "sino.tmp" behind a run that reports
  // success, nor take the older one away.
  if (f == nullptr || info.Commit() != 0) {
    info.Discard();
    std::fprintf(stderr, "cannot write sino.tmp\n");
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Centroid centre
// ---------------------------------------------------------------------------

float FindCentroidCentre(const double* first_row, const double* last_row, int Nx) {
  double first_moment = 0.0, first_sum = 0.0, last_moment = 0.0, last_sum = 0.0;
  for (int m = 0; m < Nx; ++m) {
    const double x = static_cast<double>(m);
    first_moment += x * first_row[m];
    first_sum += first_row[m];
    last_moment += x * last_row[m];
    last_sum += last_row[m];
  }
  // Negative values can also cancel to a zero sum; either row would otherwise divide by zero.
  if (first_sum == 0.0 || last_sum == 0.0) {
    std::fprintf(stderr, "warning: a row kept for the rotation centre sums to 0, centre set to -1\n");
    return -1.0f;
  }
  // Example: Nx=3 with rows {0,1,0} and {0,0,2} gives cF=1 and cL=4/2=2, so the sum is 3 and the
  // centre 1.5.
  const double cF = first_moment / first_sum;
  const double cL = last_moment / last_sum;
  const double sum = cF + cL;
  // A sum beyond the float range has no defined conversion; it is no
  // centre either.
  if (!(std::fabs(sum) <= FLT_MAX)) {
    std::fprintf(stderr, "warning: the rotation centre is not a finite number, centre set to -1\n");
    return -1.0f;
  }
  return static_cast<float>(sum) * 0.5f;
}
