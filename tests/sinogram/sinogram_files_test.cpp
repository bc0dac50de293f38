// The shared sinogram pieces: reference interpolation, row-sum statistics,
// "sino.tmp" and the centroid centre.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include "e2e.h"
#include "scanlog.h"
#include "sinogram_files.h"
#include "sinotmp_reader.h"

using pct_test::Captured;
using pct_test::ReadFile;
using pct_test::TempDir;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kFltMax = static_cast<double>(std::numeric_limits<float>::max());

// Runs `call` with the working directory set to `dir`.
int InDir(const std::string& dir, const std::function<int()>& call) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(dir.c_str()) != 0) return -1000;
  const int result = call();
  if (chdir(here) != 0) return -1001;
  return result;
}

// A scan log with the given lines: image numbers 1.. with these times and
// flags (0 = reference).
void SetLog(const std::vector<float>& times, const std::vector<int>& flags) {
  scan_log = ScanLog();
  scan_log.time.assign(times.size() + 1, 0.0f);
  for (size_t i = 0; i < times.size(); ++i) {
    scan_log.time[i + 1] = times[i];
    if (flags[i] == 0) {
      scan_log.refs.push_back(static_cast<int>(i + 1));
      ++scan_log.NI0;
    } else {
      ++scan_log.nshot;
    }
  }
  scan_log.total = static_cast<int16_t>(times.size() + 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reference interpolation
// ---------------------------------------------------------------------------

TEST(InterpolateReference, LineThroughBothReferences) {
  const double a[] = {2.0, 1010.0, -3.0};
  const double b[] = {4.0, 1010.0, 5.0};
  double slope[3], intercept[3];
  InterpolateReferencePair(a, b, 3, 10.0, 20.0, slope, intercept);
  EXPECT_EQ(slope[0], 0.2);
  EXPECT_EQ(intercept[0], 0.0);
  EXPECT_EQ(InterpolateReference(slope, intercept, 0, 15.0), 3.0);
  EXPECT_EQ(InterpolateReference(slope, intercept, 1, 12.5), 1010.0);
  EXPECT_EQ(InterpolateReference(slope, intercept, 2, 10.0), -3.0);
  EXPECT_EQ(InterpolateReference(slope, intercept, 2, 20.0), 5.0);
}

TEST(InterpolateReference, KeepsTheSlopeInterceptForm) {
  // Here the slope-intercept form and both weighted means of a and b differ
  // in their last bits; the background must come from the slope-intercept
  // form, product first.
  const double a[] = {-1.572}, b[] = {0.265};
  const double t1 = 18.5, t2 = 30.8, tx = 26.2;
  double slope[1], intercept[1];
  InterpolateReferencePair(a, b, 1, t1, t2, slope, intercept);
  const double ref = InterpolateReference(slope, intercept, 0, tx);
  EXPECT_EQ(ref, -0.4220081300813008);
  const double dt = t2 - t1;
  EXPECT_NE(ref, a[0] + (b[0] - a[0]) * (tx - t1) / dt);
  EXPECT_NE(ref, ((t2 - tx) * a[0] + (tx - t1) * b[0]) / dt);
}

TEST(CheckReferencePairs, RefusesEqualTimesOnlyWherePairsHaveProjections) {
  struct Case {
    const char* what;
    std::vector<float> times;
    std::vector<int> flags;
    int result;
    std::string err;
  } cases[] = {
      {"distinct times", {1, 2, 3, 4}, {0, 1, 1, 0}, 0, ""},
      {"equal times around projections", {5, 6, 7, 5}, {0, 1, 1, 0}, 1,
       "reference images 1 and 4 have the same time (5.000000)\n"},
      {"equal times of adjacent references", {5, 5, 6, 7}, {0, 0, 1, 0}, 0, ""},
      {"one reference", {5, 6}, {0, 1}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLog(c.times, c.flags);
    const auto o = Captured([] { return CheckReferencePairs(); });
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(CheckReferencePairs, RefusesAReferenceWithoutALogLine) {
  SetLog({1, 2, 3}, {0, 1, 0});
  scan_log.refs[1] = 9;  // a reference image number past the lines of the log
  const auto o = Captured([] { return CheckReferencePairs(); });
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.err, "image 9 has no line in output.log\n");
}

// ---------------------------------------------------------------------------
// Row sums
// ---------------------------------------------------------------------------

TEST(TAStatistics, FourEqualRows) {
  TAStatistics stats;
  const double row[] = {1.0, 1.5, 2.5};
  for (int k = 0; k < 4; ++k) AccumulateTA(stats, SumRow(row, 3));
  EXPECT_EQ(SumRow(row, 0), 0.0);
  const auto o = Captured([&] {
    ReportTAStatistics(stats, 4, ReadClock());
    return 0;
  });
  EXPECT_EQ(stats.TA_mean, 5.0);
  EXPECT_EQ(stats.TASD, 0.0);
  EXPECT_EQ(o.out, "");
  const std::string head = " TA mean\t5.000000\tTASD\t0.000000\n TASD/TA mean\t0.000000\n";
  const std::string clock = " Store Sinogram \t";
  ASSERT_EQ(o.err.substr(0, head.size() + clock.size()), head + clock);
  // The seconds: digits, a point, six decimals, then " / sec" and the line end.
  const std::string seconds = o.err.substr(head.size() + clock.size());
  const size_t point = seconds.find('.');
  ASSERT_NE(point, std::string::npos) << o.err;
  EXPECT_GT(point, 0u);
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), point);
  EXPECT_EQ(seconds.substr(point + 1).find_first_not_of("0123456789"), 6u);
  EXPECT_EQ(seconds.substr(point + 7), " / sec\n");
}

TEST(TAStatistics, DividesByEverySampleExposure) {
  // Two processed rows (TA 2 and 4) of a log with four sample exposures.
  TAStatistics stats;
  AccumulateTA(stats, 2.0);
  AccumulateTA(stats, 4.0);
  Captured([&] {
    ReportTAStatistics(stats, 4, ReadClock());
    return 0;
  });
  EXPECT_EQ(stats.TA_mean, 1.5);
  EXPECT_EQ(stats.TASD, std::sqrt(20.0 / 4.0 - 1.5 * 1.5));
}

TEST(TAStatistics, NeverDividesByZeroNorPrintsNaN) {
  struct Case {
    const char* what;
    std::vector<double> ta;
    int nshot;
    const char* warning;
  } cases[] = {
      {"no sample exposure", {}, 0,
       "warning: no sample exposure in output.log, TA mean and TASD set to 0\n"},
      {"mean of zero", {1.0, -1.0}, 2, "warning: TA mean is 0, TASD/TA mean set to 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAStatistics stats;
    for (double t : c.ta) AccumulateTA(stats, t);
    const auto o = Captured([&] {
      ReportTAStatistics(stats, c.nshot, ReadClock());
      return 0;
    });
    EXPECT_NE(o.err.find(c.warning), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("nan"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(" TASD/TA mean\t0.000000\n"), std::string::npos) << o.err;
  }
}

TEST(TAStatistics, RoundingBelowZeroUnderTheRootGivesZero) {
  // Nearly equal row sums whose mean square rounds below the squared mean.
  int found = 0;
  for (int k = 1; k < 200 && found == 0; ++k) {
    const double ta = 0.1 * k;
    TAStatistics stats;
    for (int i = 0; i < 3; ++i) AccumulateTA(stats, ta);
    if (stats.TA_sumsq / 3.0 - (stats.TA_sum / 3.0) * (stats.TA_sum / 3.0) >= 0.0) continue;
    found = k;
    const auto o = Captured([&] {
      ReportTAStatistics(stats, 3, ReadClock());
      return 0;
    });
    EXPECT_EQ(stats.TASD, 0.0);
    EXPECT_EQ(o.err.find("nan"), std::string::npos) << o.err;
  }
  ASSERT_NE(found, 0) << "no sum in the table rounds below zero";
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST(LayerFileName, SinogramOfFourDigitsOrMore) {
  EXPECT_EQ(LayerFileName(7, ".sin"), "s0007.sin");
  EXPECT_EQ(LayerFileName(100, ".sin"), "s0100.sin");
  EXPECT_EQ(LayerFileName(12345, ".sin"), "s12345.sin");
}

TEST(WriteSinogramInfo, SixLinesByteForByte) {
  TempDir dir;
  TAStatistics stats;
  stats.TA_mean = 5.0;
  stats.TASD = 0.25;
  const auto o = Captured([&] {
    return InDir(dir.path(), [&] {
      return WriteSinogramInfo(10, 4, 7, [] { return 4.5f; }, stats, "can not open %s for input\n");
    });
  });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "10\n4\n0007\n4.500000\n5.000000\n0.250000\n");
}

TEST(WriteSinogramInfo, CentreAskedForOnlyOnceTheFileIsOpen) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "sino.tmp").c_str(), 0755), 0);  // cannot be opened as a file
  bool asked = false;
  const auto o = Captured([&] {
    return InDir(dir.path(), [&] {
      return WriteSinogramInfo(10, 4, 7, [&] { asked = true; return 1.0f; }, TAStatistics(),
                               "can not open %s for output\n");
    });
  });
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.out, "can not open sino.tmp for output\n");
  EXPECT_EQ(o.err, "");
  EXPECT_FALSE(asked);
}

// A "sino.tmp" that cannot be written whole (a file-size limit stands in for
// a full disk): the older file stays and nothing else is left. Runs in a
// child process.
TEST(WriteSinogramInfoDeathTest, FullDiskIsAFailureAndLeavesTheOlderFile) {
  TempDir dir;
  pct_test::WriteFile(dir / "sino.tmp", "older\n");
  const auto write = [] {
    return WriteSinogramInfo(10, 4, 7, [] { return 4.5f; }, TAStatistics(), "can not open %s for input\n");
  };
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
            limit.rlim_cur = limit.rlim_max = 30;  // bytes: less than the file, more than the message
        setrlimit(RLIMIT_FSIZE, &limit);
        const int r = InDir(dir.path(), write);
        std::fflush(stdout);
        _exit(r == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^cannot write sino.tmp\n$");
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "older\n");
  EXPECT_EQ(pct_test::FolderEntries(dir.path()), std::vector<std::string>{"sino.tmp"});
}

// A "sino.tmp" that leads to a full device is written in place and fails.
TEST(WriteSinogramInfo, FullDeviceIsAFailure) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/full", (dir / "sino.tmp").c_str()), 0);
  const auto o = Captured([&] {
    return InDir(dir.path(), [&] {
      return WriteSinogramInfo(10, 4, 7, [] { return 4.5f; }, TAStatistics(), "can not open %s for input\n");
    });
  });
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "cannot write sino.tmp\n");
  struct stat st;
  EXPECT_EQ(lstat((dir / "sino.tmp").c_str(), &st), 0);
}

// ---------------------------------------------------------------------------
// Centroid centre
// ---------------------------------------------------------------------------

TEST(FindCentroidCentre, MeanOfTwoCentroids) {
  const std::vector<double> ones(10, 1.0);
  EXPECT_EQ(FindCentroidCentre(ones.data(), ones.data(), 10), 4.5f);

  // Each row's centroid on its own: 1.0 for both rows here, then 1.0 and
  // 5/3, whose sum is rounded to single precision before the halving.
  const double first[] = {0.0, 3.0, 0.0, 0.0};
  const double last[] = {1.0, 1.0, 1.0, 0.0};
  const float expected = static_cast<float>(1.0 + 1.0) * 0.5f;
  EXPECT_EQ(FindCentroidCentre(first, last, 4), expected);
  const double skewed[] = {0.0, 1.0, 2.0, 0.0};
  EXPECT_EQ(FindCentroidCentre(first, skewed, 4), static_cast<float>(1.0 + 5.0 / 3.0) * 0.5f);
}

TEST(FindCentroidCentre, NeverNaN) {
  struct Case {
    const char* what;
    std::vector<double> first, last;
    const char* warning;
  } cases[] = {
      {"first row sums to 0", {1.0, -1.0}, {1.0, 1.0},
       "warning: a row kept for the rotation centre sums to 0, centre set to -1\n"},
      {"last row of zeros", {1.0, 1.0}, {0.0, 0.0},
       "warning: a row kept for the rotation centre sums to 0, centre set to -1\n"},
      {"NaN in a row", {1.0, kNaN}, {1.0, 1.0},
       "warning: the rotation centre is not a finite number, centre set to -1\n"},
      // Moment -1e20 over a sum of 1e-30: a centroid of -1e50, finite in
      // double precision but beyond single precision.
      {"centroid far beyond the float range", {1e20, -1e20, 1e-30}, {1.0, 1.0, 1.0},
       "warning: the rotation centre is not a finite number, centre set to -1\n"},
      // Sum 1, moment FLT_MAX + 2^100: just past the largest float, where a
      // plain conversion would give FLT_MAX and a centre of 1.7e38.
      {"centroid just past the float range", {-(kFltMax + 0x1p100), kFltMax + 0x1p100, 1.0}, {1.0, 1.0, 1.0},
       "warning: the rotation centre is not a finite number, centre set to -1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float centre = 0.0f;
    const auto o = Captured([&] {
      centre = FindCentroidCentre(c.first.data(), c.last.data(), static_cast<int>(c.first.size()));
      return 0;
    });
    EXPECT_EQ(centre, -1.0f);
    EXPECT_EQ(o.err, c.warning);
  }
}
