// layerweave, layerweave_line and layerweave_integ run as programs: on the
// phase maps of a generated scan (scangen, scanplan, "sh pmgen.bat") and on
// small hand-made maps. Sinogram, "sino.tmp", both streams and the status
// are checked against a reference written out below from the maps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "map_bytes.h"
#include "sino_tmp.h"

using pct_test::Describe;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

// ---------------------------------------------------------------------------
// The three builds
// ---------------------------------------------------------------------------

enum class Transform { kLog, kLine, kInteg };

// One program under test, paired with the transform the reference applies to its rows.
struct Build {
  const char* program;
  Transform transform;
};

const Build kBuilds[] = {
    {"layerweave", Transform::kLog},
    {"layerweave_line", Transform::kLine},
    {"layerweave_integ", Transform::kInteg},
};

// gtest prints a parameter through this overload, so failure messages name the program.
void PrintTo(const Build& b, std::ostream* os) { *os << b.program; }

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

struct LogLine {
  int image_no;
  double time;
  int flag;  // 0: reference exposure
};

// Writes one line per entry, with aux 0.0 and six-decimal times, the four-field form that ParseLog
// and the programs read.
void WriteLog(const std::string& dir, const std::vector<LogLine>& lines) {
  std::string text;
  char line[128];
  for (const LogLine& l : lines) {
    std::snprintf(line, sizeof line, "%d %f %f %d\n", l.image_no, l.time, 0.0, l.flag);
    text += line;
  }
  WriteFile(dir + "/output.log", text);
}

// Map names take four digits, as in "q0001.img.pm", which Reference reads directly for the width.
std::string MapFileName(const std::string& head, int n) { return pct_test::NumberedName(head, n, 4, ".img.pm"); }

// A map of `rows` rows that all hold `row`.
void WriteMap(const std::string& dir, const std::string& name, const std::vector<double>& row, int rows = 1) {
  std::vector<double> values;
  // Each row is appended `rows` times, row after row, so every layer of the map is the same.
  for (int y = 0; y < rows; ++y) values.insert(values.end(), row.begin(), row.end());
  WriteFile(dir + "/" + name, pct_test::MapBytes(static_cast<int>(row.size()), rows, values));
}

std::string Format(const char* format, double v) {
  char text[128];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string CountsLine(int nshot, int ni0, int total) {
  char text[128];
  std::snprintf(text, sizeof text, " nshot = %d, NI0 = %d, total = %d \n", nshot, ni0, total);
  return text;
}

// The timing line's seconds replaced by "<t>" once they are checked to be
// digits, a point and six decimals.
std::string MaskClock(const std::string& err) {
  const std::string head = " Store Sinogram \t";
  // Any failed check returns `err` unchanged, so a clock in another form shows up as a mismatch
  // instead of being hidden. "0.012345" passes: its point is at 1 and its size is 8.
  const size_t at = err.find(head);
  if (at == std::string::npos) return err;
  const size_t from = at + head.size();
  const size_t to = err.find(" / sec\n", from);
  if (to == std::string::npos) return err;
  const std::string seconds = err.substr(from, to - from);
  const size_t point = seconds.find('.');
  if (point == std::string::npos || point == 0 || seconds.size() != point + 7 ||
      seconds.find_first_not_of("0123456789.") != std::string::npos)
    return err;
  return err.substr(0, from) + "<t>" + err.substr(to);
}

// ---------------------------------------------------------------------------
// Reference: what a run must leave, from the log and the maps
// ---------------------------------------------------------------------------

struct Expected {
  std::string sinogram;
  std::string info;  // "sino.tmp"
  std::string out;
  std::string err;   // clock masked
  std::vector<std::vector<double>> rows;
};

struct ParsedLog {
  // Index 0 is a placeholder, so time[n] is the time on line n, which the reference uses as the
  // time of image n.
  std::vector<double> time{0.0};  // by line number
  std::vector<int> refs;
  int nshot = 0;
  // total starts at 2, so an empty log gives the counts line the programs print for a log with no
  // line.
  int total = 2;
};

ParsedLog ParseLog(const std::string& text) {
  ParsedLog log;
  std::istringstream in(text);
  std::string line;
  // Reading stops at the first empty line, and every line read must give four fields.
  while (std::getline(in, line) && !line.empty()) {
    int image_no = 0, flag = 0;
    // Time is read as a float and then widened, so the background uses the same float value the
    // programs echo.
    float time = 0.0f, aux = 0.0f;
    EXPECT_EQ(std::sscanf(line.c_str(), "%d %f %f %d", &image_no, &time, &aux, &flag), 4) << line;
    log.time.push_back(static_cast<double>(time));
    if (flag == 0) log.refs.push_back(image_no);
    else ++log.nshot;
    // total follows the last line's image number, not the largest.
    log.total = image_no + 2;
  }
  return log;
}

std::vector<double> MapRow(const std::string& path, int nx, int layer) {
  const std::string bytes = ReadFile(path);
  // A 4-byte header precedes rows of nx doubles; for example, layer 1 of a width-3 map starts at 4
  // + 8 * 3 = 28.
  const size_t from = 4 + 8 * static_cast<size_t>(nx) * static_cast<size_t>(layer);
  EXPECT_GE(bytes.size(), from + 8 * static_cast<size_t>(nx)) << path;
  return pct_test::ParseDoubles(bytes.substr(from, 8 * static_cast<size_t>(nx)));
}

// The row transform, written out from its definition.
std::vector<double> Transformed(Transform t, std::vector<double> d, long long* guarded) {
  // For kInteg the row is first summed in place. The baseline from d[0] to d[n-1] is then split
  // into n steps, or n - 1 steps for kInteg.
  const int n = static_cast<int>(d.size());
  if (t == Transform::kInteg) {
    for (int m = 1; m < n; ++m) d[m] = d[m] + d[m - 1];
  }
  const double x0 = d[0];
  // For the line build on {0, 1, 2, 3}: x0 is 0 and s is 3/4 = 0.75, so d[m] = m - 0.75m gives 0,
  // 0.25, 0.5, 0.75, as WorkedRows expects.
  const double s = (d[n - 1] - x0) / (t == Transform::kInteg ? n - 1.0 : n * 1.0);
  for (int m = 0; m < n; ++m) {
    if (t == Transform::kLog) {
      // The quotient divides the baseline by the value. {1, 2, 3, 4} gives s = 0.75 and quotients
      // 1, 0.875, 2.5/3 and 0.8125.
      const double q = (m * s + x0) / d[m];
      // NaN fails both comparisons, so a zero, negative, infinite or NaN quotient writes 0.0 and
      // adds one to the count.
      if (q > 0.0 && q < std::numeric_limits<double>::infinity()) {
        d[m] = std::log(q);
      } else {
        d[m] = 0.0;
        ++*guarded;
      }
    } else {
      d[m] = (d[m] - x0) - m * s;
    }
  }
  return d;
}

// Divides the moment by the sum; a row that sums to 0 gives a non-finite centroid, which Reference
// reports as a failure.
double Centroid(const std::vector<double>& row) {
  double moment = 0.0, sum = 0.0;
  for (size_t m = 0; m < row.size(); ++m) {
    moment += static_cast<double>(m) * row[m];
    sum += row[m];
  }
  return moment / sum;
}

// A successful run of `build` on layer `layer` in `dir` (maps named with
// `head`, width from "q0001.img.pm").
Expected Reference(const std::string& dir, const Build& build, int layer, const std::string& head = "q") {
  const ParsedLog log = ParseLog(ReadFile(dir + "/output.log"));
  const int nx = pct_test::ReadMap(dir + "/q0001.img.pm").nx;

  Expected e;
  long long guarded = 0;
  double ta_sum = 0.0, ta_sumsq = 0.0;
  std::vector<double> first, last;
  // Pairs are taken in log order; a falling pair, or two adjacent references, gives no row.
  for (size_t p = 0; p + 1 < log.refs.size(); ++p) {
    const int i01 = log.refs[p], i02 = log.refs[p + 1];
    const std::vector<double> a = MapRow(dir + "/" + MapFileName(head, i01), nx, layer);
    const std::vector<double> b = MapRow(dir + "/" + MapFileName(head, i02), nx, layer);
    const double t1 = log.time[i01], t2 = log.time[i02];
    for (int j = i01 + 1; j < i02; ++j) {
      const std::vector<double> s = MapRow(dir + "/" + MapFileName(head, j), nx, layer);
      const double tx = log.time[j];
      std::vector<double> d(nx);
      for (int m = 0; m < nx; ++m) {
        // With a = 2.0 at time 10 and b = 4.0 at 20, the slope is 0.2 and the intercept is (40 -
        // 40)/10 = 0, so the background at 15 is 3.0.
        const double slope = (b[m] - a[m]) / (t2 - t1);
        const double intercept = (a[m] * t2 - b[m] * t1) / (t2 - t1);
        d[m] = s[m] - (slope * tx + intercept);
      }
      d = Transformed(build.transform, d, &guarded);
      double ta = 0.0;
      for (double v : d) ta += v;
      ta_sum += ta;
      ta_sumsq += ta * ta;
      e.rows.push_back(d);
      e.sinogram += pct_test::DoubleBytes(d);
      const int nproj = static_cast<int>(e.rows.size());
      if (nproj == 1) first = d;
      // When there are fewer rows than nshot, `last` stays empty, and the fallback below takes the
      // final row.
      if (nproj == log.nshot) last = d;
      // layerweave_integ prints every count and the others only every hundredth; a single line
      // break follows after all pairs.
      if (build.transform == Transform::kInteg || nproj % 100 == 0) e.out += std::to_string(nproj) + "\r";
    }
  }
  e.out += "\n";

  // NI0 counts reference lines, repeats included.
  e.err = CountsLine(log.nshot, static_cast<int>(log.refs.size()), log.total);
  double mean = 0.0, sd = 0.0;
  if (log.nshot == 0) {
    e.err += "warning: no sample exposure in output.log, TA mean and TASD set to 0\n";
  } else {
    mean = ta_sum / log.nshot;
    // Population variance from the two sums; rounding can leave it slightly below 0, so it is
    // clamped before the square root.
    const double variance = ta_sumsq / log.nshot - mean * mean;
    sd = variance < 0.0 ? 0.0 : std::sqrt(variance);
  }
  e.err += Format(" TA mean\t%lf", mean) + Format("\tTASD\t%lf\n", sd);
  double ratio = 0.0;
  // When the mean is exactly 0, for example when every row sums to 0, the ratio is set to 0 and a
  // warning is expected.
  if (mean == 0.0) e.err += "warning: TA mean is 0, TASD/TA mean set to 0\n";
  else ratio = sd / mean;
  // The clock is masked before comparison, so "<t>" appears in the expected text.
  e.err += Format(" TASD/TA mean\t%lf\n", ratio) + " Store Sinogram \t<t> / sec\n";

  float centre = -1.0f;
  if (e.rows.empty()) {
    e.err += "warning: no projection between two reference images, centre set to -1\n";
  } else {
    if (last.empty()) {
      e.err += "warning: " + std::to_string(e.rows.size()) + " projections for " + std::to_string(log.nshot) +
               " sample exposures, the centre uses the last projection's row\n";
      last = e.rows.back();
    }
    const double cf = Centroid(first), cl = Centroid(last);
    // The sum is taken in float before halving, so the expected centre rounds as a float.
    centre = static_cast<float>(cf + cl) * 0.5f;
    if (!std::isfinite(cf) || !std::isfinite(cl)) {
      ADD_FAILURE() << "the reference expects a finite centre here";
    }
  }
  if (guarded > 0) {
    e.err += std::to_string(guarded) + " values written as 0.0 (quotient zero, negative or not finite)\n";
  }
  // As SymmetricRowCentresOnItsMiddle shows, "sino.tmp" holds width, nshot, the layer in four
  // digits, centre, TA mean and TASD, one per line.
  e.info = pct_test::SinoTmpText(nx, log.nshot, layer, static_cast<double>(centre), mean, sd);
  return e;
}

void ExpectRun(const std::string& dir, const Build& build, const std::vector<std::string>& args, int layer,
               const std::string& head = "q") {
  const Expected e = Reference(dir, build, layer, head);
  const RunResult r = pct_test::Run(dir, build.program, args);
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, e.out);
  EXPECT_EQ(MaskClock(r.err), e.err);
  char name[32];
  std::snprintf(name, sizeof name, "/s%04d.sin", layer);
  // Compared as a bool, so a mismatch prints the file name instead of raw bytes.
  EXPECT_TRUE(ReadFile(dir + name) == e.sinogram) << name << " differs from the reference";
  EXPECT_EQ(ReadFile(dir + "/sino.tmp"), e.info);
}

class Layerweave : public testing::TestWithParam<Build> {};

// ---------------------------------------------------------------------------
// The road of a scan
// ---------------------------------------------------------------------------

TEST_P(Layerweave, SinogramsOfAGeneratedScan) {
  const Build build = GetParam();
  TempDir dir;
  // A 40 x 30 scan of 3 segments with 4 exposures each; the fixed seed gives the same maps on
  // every run.
  RunResult r = pct_test::Run(dir.path(), "scangen",
                              {"--out", dir.path(), "--width", "40", "--height", "30", "--segments", "3",
                               "--per-segment", "4", "--seed", "5", "--noise", "3"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  // scanplan writes pmgen.bat, and sh runs it to make the phase maps the builds read.
  r = pct_test::RunShell(dir.path(), "scanplan && sh pmgen.bat");
  ASSERT_EQ(r.status, 0) << Describe(r);

  // The first, a middle and the last of the 30 layers.
  for (int layer : {0, 15, 29}) {
    SCOPED_TRACE("layer " + std::to_string(layer));
    ExpectRun(dir.path(), build, {std::to_string(layer)}, layer);
    const Expected e = Reference(dir.path(), build, layer);
    EXPECT_EQ(e.rows.size(), 12u);  // every sample exposure lies between two references
  }
}

// One instance per entry of kBuilds, so every TEST_P runs once for each of the three programs.
INSTANTIATE_TEST_SUITE_P(Builds, Layerweave, testing::ValuesIn(kBuilds));

// ---------------------------------------------------------------------------
// Worked rows: one projection between references 2.0 at 10 and 4.0 at 20,
// taken at 15, so the background is 3.0 and the corrected row is exact
// ---------------------------------------------------------------------------

void WriteWorkedScan(const std::string& dir, const std::vector<double>& corrected) {
  const size_t n = corrected.size();
  std::vector<double> s(n);
  for (size_t m = 0; m < n; ++m) s[m] = corrected[m] + 3.0;
  WriteMap(dir, "q0001.img.pm", std::vector<double>(n, 2.0));
  WriteMap(dir, "q0002.img.pm", s);
  WriteMap(dir, "q0003.img.pm", std::vector<double>(n, 4.0));
  WriteLog(dir, {{1, 10.0, 0}, {2, 15.0, 1}, {3, 20.0, 0}});
}

TEST(LayerweaveRows, WorkedRows) {
  // Each case gives the corrected row, the row expected in the sinogram and its sum, which is the
  // TA mean of a one-row scan. A constant row gives zeros in every build: the baseline runs
  // through it, and each logarithm quotient is 1.
  struct Case {
    const char* program;
    std::vector<double> corrected;
    std::vector<double> written;
    double ta;
  } cases[] = {
      {"layerweave_line", {0, 1, 2, 3}, {0, 0.25, 0.5, 0.75}, 1.5},
      {"layerweave_line", {5, 5, 5}, {0, 0, 0}, 0.0},
      {"layerweave_integ", {0, 1, 0, -1}, {0, 1, 1, 0}, 2.0},
      {"layerweave_integ", {5, 5, 5}, {0, 0, 0}, 0.0},
      {"layerweave",
       {1, 2, 3, 4},
       {0, std::log(0.875), std::log(2.5 / 3.0), std::log(0.8125)},
       std::log(0.875) + std::log(2.5 / 3.0) + std::log(0.8125)},
      {"layerweave", {5, 5, 5}, {0, 0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " on " + testing::PrintToString(c.corrected));
    TempDir dir;
    WriteWorkedScan(dir.path(), c.corrected);
    const RunResult r = pct_test::Run(dir.path(), c.program, {"0"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(pct_test::ParseDoubles(ReadFile(dir / "s0000.sin")), c.written);
    std::istringstream info(ReadFile(dir / "sino.tmp"));
    std::string line;
    for (int k = 0; k < 5; ++k) std::getline(info, line);
    // The fifth line of "sino.tmp" is the TA mean.
    EXPECT_EQ(line, Format("%lf", c.ta));  // TA_mean of the one row
  }
  // The logarithms as the Part prints them.
  EXPECT_EQ(Format("%f", std::log(0.875)), "-0.133531");
  EXPECT_EQ(Format("%f", std::log(2.5 / 3.0)), "-0.182322");
  EXPECT_EQ(Format("%f", std::log(0.8125)), "-0.207639");
}

TEST(LayerweaveRows, SymmetricRowCentresOnItsMiddle) {
  TempDir dir;
  // For the line build, the first and last values are 0, so s is 0 and the row is kept as it is.
  // Its centroid is (1 + ... + 8)/8 = 36/8 = 4.5, its sum is 8, and a single row gives TASD 0.
  WriteWorkedScan(dir.path(), {0, 1, 1, 1, 1, 1, 1, 1, 1, 0});
  const RunResult r = pct_test::Run(dir.path(), "layerweave_line", {"0"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "10\n1\n0000\n4.500000\n8.000000\n0.000000\n");
}

TEST(LayerweaveRows, QuotientsThatHaveNoLogarithmAreWrittenAsZeroAndCounted) {
  // Corrected 1, 0, -2, 4: baseline 1, 1.75, 2.5, 3.25; the second value
  // divides by zero, the third is negative.
  TempDir dir;
  WriteWorkedScan(dir.path(), {1, 0, -2, 4});
  const RunResult r = pct_test::Run(dir.path(), "layerweave", {"0"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  // The first quotient is 1/1, whose logarithm is 0 and is not counted; the second and third
  // values are written as 0.0.
  EXPECT_EQ(pct_test::ParseDoubles(ReadFile(dir / "s0000.sin")), (std::vector<double>{0, 0, 0, std::log(3.25 / 4.0)}));
  // The whole error text must equal the reference's for the same maps.
  EXPECT_EQ(MaskClock(r.err), Reference(dir.path(), kBuilds[0], 0).err);
  const std::string last = "2 values written as 0.0 (quotient zero, negative or not finite)\n";
  ASSERT_GE(r.err.size(), last.size());
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);

  // 0/0 at the first value, and a NaN in the map.
  WriteWorkedScan(dir.path(), {0, std::numeric_limits<double>::quiet_NaN(), 2});
  const RunResult nan = pct_test::Run(dir.path(), "layerweave", {"0"});
  EXPECT_EQ(nan.status, 0) << Describe(nan);
  const std::vector<double> row = pct_test::ParseDoubles(ReadFile(dir / "s0000.sin"));
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], 0.0);
  EXPECT_EQ(row[1], 0.0);
  EXPECT_NE(nan.err.find("\n2 values written as 0.0"), std::string::npos) << nan.err;
  // The count is reported, and no "nan" reaches standard error.
  EXPECT_EQ(nan.err.find("nan"), std::string::npos) << nan.err;
}

// ---------------------------------------------------------------------------
// Logs and layers
// ---------------------------------------------------------------------------

// Maps 1..count of width nx and `rows` rows; map n holds n + m/8 + y at
// (m, y), so every row of every map differs.
void WriteMaps(const std::string& dir, int count, int nx, int rows, const std::string& head = "q") {
  for (int n = 1; n <= count; ++n) {
    std::vector<double> values;
    for (int y = 0; y < rows; ++y)
      for (int m = 0; m < nx; ++m) values.push_back(n + m / 8.0 + y + (n % 3) * 0.01 * m * m);
    WriteFile(dir + "/" + MapFileName(head, n), pct_test::MapBytes(nx, rows, values));
  }
}

TEST_P(Layerweave, ProgressCountsEveryHundredOrEveryProjection) {
  const Build build = GetParam();
  TempDir dir;
  std::vector<LogLine> log{{1, 0.0, 0}};
  // 250 sample exposures lie between reference 1 at time 0 and reference 252 at time 200.
  for (int n = 2; n <= 251; ++n) log.push_back({n, n * 0.5, 1});
  log.push_back({252, 200.0, 0});
  WriteLog(dir.path(), log);
  WriteMaps(dir.path(), 252, 3, 1);
  ExpectRun(dir.path(), build, {"0"}, 0);  // standard output as the reference has it:
  // The reference's own progress text is pinned here, apart from the comparison with the run.
  const std::string out = Reference(dir.path(), build, 0).out;
  if (build.transform == Transform::kInteg) {
    std::string every;
    for (int k = 1; k <= 250; ++k) every += std::to_string(k) + "\r";
    EXPECT_EQ(out, every + "\n");
  } else {
    EXPECT_EQ(out, "100\r200\r\n");
  }
  // 250 rows of 3 doubles, 8 bytes each.
  EXPECT_EQ(ReadFile(dir / "s0000.sin").size(), 250u * 3 * 8);
}

TEST_P(Layerweave, LogsAndLayers) {
  const Build build = GetParam();
  // Each case gives the log, the arguments, the layer and head the reference uses, and the row
  // count it must produce. The layer argument reads its leading digits: "abc" gives 0 and "2x"
  // gives 2.
  struct Case {
    const char* what;
    std::vector<LogLine> log;
    std::vector<std::string> args;
    int layer;
    const char* head;
    size_t rows;
  } cases[] = {
      {"three pairs, middle layer", {{1, 10, 0}, {2, 11, 1}, {3, 12, 1}, {4, 13, 0}, {5, 14, 1}, {6, 15.5, 0}},
       {"1"}, 1, "q", 3},
      {"last layer", {{1, 10, 0}, {2, 11, 1}, {3, 12, 1}, {4, 13, 0}}, {"2"}, 2, "q", 2},
      {"letters read as layer 0", {{1, 10, 0}, {2, 11, 1}, {3, 12, 0}}, {"abc"}, 0, "q", 1},
      {"text after the number", {{1, 10, 0}, {2, 11, 1}, {3, 12, 0}}, {"2x"}, 2, "q", 1},
      {"consecutive references", {{1, 10, 0}, {2, 11, 0}, {3, 12, 1}, {4, 13, 0}}, {"0"}, 0, "q", 1},
      {"other head", {{1, 10, 0}, {2, 11, 1}, {3, 12, 1}, {4, 13, 0}}, {"1", "scan"}, 1, "scan", 2},
      {"one reference", {{1, 10, 0}, {2, 11, 1}, {3, 12, 1}}, {"0"}, 0, "q", 0},
      {"no sample exposure", {{1, 10, 0}, {2, 11, 0}}, {"0"}, 0, "q", 0},
      {"sample exposures outside the pairs",
       {{1, 10, 0}, {2, 11, 1}, {3, 12, 0}, {4, 13, 1}, {5, 14, 1}},
       {"1"}, 1, "q", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteLog(dir.path(), c.log);
    // Maps five values wide and three rows high, so layers 0 to 2 exist.
    WriteMaps(dir.path(), static_cast<int>(c.log.size()), 5, 3, c.head);
    if (std::string(c.head) != "q") {
      // The size comes from q0001.img.pm, whatever the head.
      WriteMap(dir.path(), "q0001.img.pm", std::vector<double>(5, 0.0), 3);
    }
    ExpectRun(dir.path(), build, c.args, c.layer, c.head);
    // "one reference" and "no sample exposure" give no row, and exposures after the last reference
    // give none either.
    EXPECT_EQ(Reference(dir.path(), build, c.layer, c.head).rows.size(), c.rows);
  }
}

// Each build reads the log with its own limit on total (image number of the
// last line + 2): 9999 for layerweave and layerweave_line, 9000 for
// layerweave_integ. One reference and samples after it: no pair, no map read.
TEST(LayerweaveLogs, EachBuildHasItsOwnLogLimit) {
  struct Case {
    const char* program;
    int lines;
    int status;
  } cases[] = {
      {"layerweave", 9997, 0},       {"layerweave", 9998, 1},
      {"layerweave_line", 9997, 0},  {"layerweave_line", 9998, 1},
      {"layerweave_integ", 8998, 0}, {"layerweave_integ", 8999, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + std::to_string(c.lines) + " lines");
    TempDir dir;
    std::vector<LogLine> log{{1, 0.0, 0}};
    // With only one reference there is no pair, so only q0001.img.pm, read for the width, must
    // exist.
    for (int n = 2; n <= c.lines; ++n) log.push_back({n, n * 0.5, 1});
    WriteLog(dir.path(), log);
    WriteMap(dir.path(), "q0001.img.pm", {1.0, 2.0, 3.0});
    const RunResult r = pct_test::Run(dir.path(), c.program, {"0"});
    EXPECT_EQ(r.status, c.status) << Describe(r);
    // nshot is lines - 1, with one reference and total lines + 2, so 9997 lines give 9999.
    const std::string counts = CountsLine(c.lines - 1, 1, c.lines + 2);
    ASSERT_EQ(r.err.substr(0, counts.size()), counts) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, "\n");
      EXPECT_EQ(ReadFile(dir / "s0000.sin"), "");
      // The first three lines of "sino.tmp" are width 3, nshot and layer "0000": 12 bytes for each
      // accepted count, for example "3\n9996\n0000\n".
      EXPECT_EQ(ReadFile(dir / "sino.tmp").substr(0, 12), "3\n" + std::to_string(c.lines - 1) + "\n0000\n");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, counts + "Too many projections!canot read 'output.log' ! (1)\n");
      EXPECT_FALSE(pct_test::FileExists(dir / "s0000.sin"));
    }
  }
}

TEST(LayerweaveLogs, CentreFallsBackToTheLastProcessedRow) {
  // Two sample exposures after the last reference: nshot 3, one row.
  TempDir dir;
  // Exposures 4 and 5 follow the last reference, so nshot is 3 but only image 2 gives a row.
  WriteLog(dir.path(), {{1, 10, 0}, {2, 11, 1}, {3, 12, 0}, {4, 13, 1}, {5, 14, 1}});
  WriteMaps(dir.path(), 5, 5, 1);
  const RunResult r = pct_test::Run(dir.path(), "layerweave_line", {"0"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.err.find("warning: 1 projections for 3 sample exposures, the centre uses the last "
                       "projection's row\n"),
            std::string::npos)
      << r.err;
  const std::vector<double> row = pct_test::ParseDoubles(ReadFile(dir / "s0000.sin"));
  ASSERT_EQ(row.size(), 5u);
  // The centroid of the one row, taken twice, in the same float arithmetic as the reference.
  const float centre = static_cast<float>(Centroid(row) + Centroid(row)) * 0.5f;
  std::istringstream info(ReadFile(dir / "sino.tmp"));
  std::string line;
  // The fourth line of "sino.tmp" is the centre.
  for (int k = 0; k < 4; ++k) std::getline(info, line);
  EXPECT_EQ(line, Format("%f", centre));
  EXPECT_NE(line, "-1.000000");
}

TEST(LayerweaveLogs, ReferencesWithTheSameTimeAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  // References 3 and 5 share time 12, which would put zero in the background's divisor. The run
  // stops after the counts line (nshot 2, NI0 3, total 7).
  WriteLog(dir.path(), {{1, 10, 0}, {2, 11, 1}, {3, 12, 0}, {4, 13, 1}, {5, 12, 0}});
  WriteMaps(dir.path(), 5, 4, 1);
  WriteFile(dir / "sino.tmp", "old\n");
  const RunResult r = pct_test::Run(dir.path(), "layerweave", {"0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, CountsLine(2, 3, 7) + "reference images 3 and 5 have the same time (12.000000)\n");
  EXPECT_FALSE(pct_test::FileExists(dir / "s0000.sin"));
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "old\n");
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

// Maps 1..6 of 3 x 2 values; references 1, 4, 6; old "sino.tmp".
void WriteFailureScan(const std::string& dir) {
  // Pairs (1,4) and (4,6) give three rows, from images 2, 3 and 5; maps are 3 wide and 2 high.
  WriteLog(dir, {{1, 10, 0}, {2, 11, 1}, {3, 12, 1}, {4, 13, 0}, {5, 14, 1}, {6, 15, 0}});
  WriteMaps(dir, 6, 3, 2);
  WriteFile(dir + "/sino.tmp", "old\n");
}

// The counts line of that scan: three exposures, three references and total 6 + 2.
const std::string kCounts = CountsLine(3, 3, 8);

TEST(LayerweaveFailures, Table) {
  // `change` alters the folder before the run. Status 255 goes with failures inside a pair, whose
  // message ends without a line break. In these cases it names II02 when a pair's second reference
  // fails and II01 otherwise.
  struct Case {
    const char* what;
    const char* program;
    std::function<void(const std::string&)> change;
    std::string command;  // run through sh when not empty
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"no argument", "layerweave", nullptr, "", {}, 1, "",
       "parameter was wrong!!!\nusage : layerweave layer (head)\ndefault head=q\n"},
      {"three arguments", "layerweave_integ", nullptr, "", {"0", "q", "x"}, 1, "",
       "parameter was wrong!!!\nusage : layerweave_integ layer (head)\ndefault head=q\n"},
      {"negative layer", "layerweave", nullptr, "", {"-1"}, 1, "", "layer -1 is negative: layers count from 0\n"},
      {"no q0001.img.pm",
       "layerweave",
       [](const std::string& d) { unlink((d + "/q0001.img.pm").c_str()); },
       "",
       {"0", "scan"},
       1,
       "can not open q0001.img.pm for input\n",
       "cannot read q0001.img.pm.\n"},
      {"q0001.img.pm of one byte", "layerweave_line",
       [](const std::string& d) { WriteFile(d + "/q0001.img.pm", "x"); }, "", {"0"}, 1, "",
       " Error reading q0001.img.pm at 0\ncannot read q0001.img.pm.\n"},
      {"q0001.img.pm of three bytes", "layerweave_line",
       [](const std::string& d) { WriteFile(d + "/q0001.img.pm", "xyz"); }, "", {"0"}, 1, "",
       " Error reading q0001.img.pm at 1\ncannot read q0001.img.pm.\n"},
      {"negative width", "layerweave",
       [](const std::string& d) { WriteFile(d + "/q0001.img.pm", pct_test::Header(-3, 2)); }, "", {"0"}, 1, "",
       " Bad size q0001.img.pm (-3 x 2)\ncannot read q0001.img.pm.\n"},
      {"width 0", "layerweave",
       [](const std::string& d) { WriteFile(d + "/q0001.img.pm", pct_test::Header(0, 2)); }, "", {"0"}, 1, "",
       "row width 0 of q0001.img.pm is outside 1 to 5002\n"},
      {"width 5003", "layerweave_line",
       [](const std::string& d) { WriteFile(d + "/q0001.img.pm", pct_test::Header(5003, 2)); }, "", {"0"}, 1,
       "", "row width 5003 of q0001.img.pm is outside 1 to 5002\n"},
      {"width 1 for the running sum", "layerweave_integ",
       [](const std::string& d) { WriteFile(d + "/q0001.img.pm", pct_test::Header(1, 2)); }, "", {"0"}, 1, "",
       "row width 1 of q0001.img.pm is outside 2 to 5002\n"},
      {"no output.log", "layerweave", [](const std::string& d) { unlink((d + "/output.log").c_str()); }, "",
       {"0"}, 1, "cannot open output.log \n", "canot read 'output.log' ! (-10)\n"},
      {"reference without a log line", "layerweave",
       [](const std::string& d) { WriteLog(d, {{1, 10, 0}, {2, 11, 1}, {9, 12, 0}}); }, "", {"0"}, 1, "",
       CountsLine(1, 2, 11) + "image 9 has no line in output.log\n"},
      {"sinogram cannot be created", "layerweave",
       [](const std::string& d) { mkdir((d + "/s0000.sin").c_str(), 0755); }, "", {"0"}, 1,
       "can not open s0000.sin for input\nsomething wrong in StoreProjection (-10)\n", kCounts},
      {"missing projection map in the middle", "layerweave_line",
       [](const std::string& d) { unlink((d + "/q0003.img.pm").c_str()); }, "", {"0"}, 255,
       "can not open q0003.img.pm for input\nsomething wrong -- return value is -10(II01)", kCounts},
      {"pair without projections still reads its second reference", "layerweave_line",
       [](const std::string& d) {
         // References 1 and 2 are consecutive, so no projection lies between them, yet the run
         // still reads q0002.img.pm.
         WriteLog(d, {{1, 10, 0}, {2, 11, 0}});
         unlink((d + "/q0002.img.pm").c_str());
       },
       "", {"0"}, 255, "can not open q0002.img.pm for input\nsomething wrong -- return value is -10(II02)",
       CountsLine(0, 2, 4)},
      {"missing second reference", "layerweave_integ",
       [](const std::string& d) { unlink((d + "/q0006.img.pm").c_str()); }, "", {"0"}, 255,
       "1\r2\rcan not open q0006.img.pm for input\nsomething wrong -- return value is -10(II02)", kCounts},
      {"layer equal to the height", "layerweave", nullptr, "", {"2"}, 255,
       "something wrong -- return value is 3(II01)",
       kCounts + " Error reading q0001.img.pm at 2 (0)\nFile name = q0001.img.pm\n"},
      {"layer equal to the height, more rows of bytes after the last one", "layerweave_line",
       [](const std::string& d) {
         // The bytes that follow the last row are not a row of the map.
         for (const char* map : {"/q0001.img.pm", "/q0002.img.pm", "/q0006.img.pm"})
           WriteFile(d + map, ReadFile(d + map) + std::string(8 * 3 * 2, '\x11'));
       },
       "", {"2"}, 255, "something wrong -- return value is 3(II01)",
       kCounts + " Error reading q0001.img.pm at 2 (0)\nFile name = q0001.img.pm\n"},
      {"short row",
       "layerweave_line",
       [](const std::string& d) {
         // A 4-byte header and row 0 of three doubles, then 16 bytes and 5 more: row 1 holds two
         // whole values, as "at 1 (2)" reports.
         WriteFile(d + "/q0005.img.pm", ReadFile(d + "/q0005.img.pm").substr(0, 4 + 8 * 3 + 8 * 2 + 5));
       },
       "",
       {"1"},
       255,
       "something wrong -- return value is 2(II01)",
       kCounts + " Error reading q0005.img.pm at 1 (2)\nFile name = q0005.img.pm\n"},
      {"map that cannot be positioned",
       "layerweave",
       [](const std::string& d) {
         unlink((d + "/q0002.img.pm").c_str());
         // A FIFO under the map name can be opened but not positioned.
         mkfifo((d + "/q0002.img.pm").c_str(), 0644);
       },
       "exec 3<>q0002.img.pm; exec layerweave 0",  // a writer, so that opening does not wait
       {},
       255,
       "something wrong -- return value is 1(II01)",
       kCounts + " Error seeking q0002.img.pm.\nFile name = q0002.img.pm\n"},
      {"sinogram row cannot be written", "layerweave_line",
       [](const std::string& d) { symlink("/dev/full", (d + "/s0000.sin").c_str()); }, "", {"0"}, 1,
       "something wrong in StoreProjection (2)\n", kCounts + " Error writing data to s0000.sin at 1\n"},
  };
  // Every failure leaves the older sinogram of the layer as it was (or the
  // folder or device link a case puts under its name), the older
  // "sino.tmp", and no other file.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + c.program + ")");
    TempDir dir;
    WriteFailureScan(dir.path());
    if (c.change) c.change(dir.path());
    char name[32];
    // The sinogram name follows the layer argument, or 0 when there is none.
    std::snprintf(name, sizeof name, "s%04d.sin", c.args.empty() ? 0 : std::atoi(c.args[0].c_str()));
    struct stat st;
    // lstat fails only when nothing sits under that name, and only then is an older sinogram
    // planted; a folder or link a case put there stays as it is.
    const bool older = lstat((dir / name).c_str(), &st) != 0;
    if (older) WriteFile(dir / name, "older sinogram");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    // Cases with a command run it through sh; the rest run the program directly.
    const RunResult r = c.command.empty() ? pct_test::RunAs(dir.path(), c.program, c.program, c.args)
                                          : pct_test::RunShell(dir.path(), c.command);
    EXPECT_EQ(r.status, c.status) << Describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), "old\n");  // only a successful run writes it
    if (older) {
      EXPECT_EQ(ReadFile(dir / name), "older sinogram");
    }
    // An equal listing shows that no file was added or removed.
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

// ---------------------------------------------------------------------------
// Refusals of every build: a log or a map that cannot give a sinogram
// ---------------------------------------------------------------------------

// References 1, 4 and 6 at times 10 to 15.
const char kRefusalLog[] = "1 10 0 0\n2 11 0 1\n3 12 0 1\n4 13 0 0\n5 14 0 1\n6 15 0 0\n";

// Map n of nx x ny values: the references hold 1.0, projection n holds
// n + m + y, so every corrected value is positive and every quotient of the
// logarithm build has a logarithm.
void WriteSizedMap(const std::string& dir, int n, int nx, int ny) {
  // The references are 1, 4 and 6, as in kRefusalLog.
  const bool reference = n == 1 || n == 4 || n == 6;
  std::vector<double> values;
  for (int y = 0; y < ny; ++y)
    for (int m = 0; m < nx; ++m) values.push_back(reference ? 1.0 : n + m + y);
  WriteFile(dir + "/" + MapFileName("q", n), pct_test::MapBytes(nx, ny, values));
}

// Every refusal leaves the older sinogram and "sino.tmp" as they were and no
// other file; the line or lines of the refusal are the last output.
TEST(LayerweaveRefusals, EveryBuild) {
  const std::string counts = CountsLine(3, 3, 8);
  // `log` replaces output.log with the given text; `map` rewrites map n in another size.
  auto log = [](const char* text) { return [text](const std::string& d) { WriteFile(d + "/output.log", text); }; };
  auto map = [](int n, int nx, int ny) { return [=](const std::string& d) { WriteSizedMap(d, n, nx, ny); }; };
  // Size refusals name the map and both sizes. rows_before 2 means the bad map belongs to pair
  // (4,6), after rows 2 and 3 of pair (1,4). Pairs (1,4), (4,1), (1,4) hold 2 + 0 + 2 = 4
  // projections against nshot 2.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    int rows_before;  // projections processed before the refusal (layerweave_integ shows them)
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"nan time of a projection", log("1 10 0 0\n2 nan 0 1\n3 12 0 1\n4 13 0 0\n5 14 0 1\n6 15 0 0\n"), 0, 1, "",
       counts + "time of image 2 in output.log is not a finite number\n"},
      {"inf time of a reference", log("1 10 0 0\n2 11 0 1\n3 12 0 1\n4 inf 0 0\n5 14 0 1\n6 15 0 0\n"), 0, 1, "",
       counts + "time of image 4 in output.log is not a finite number\n"},
      {"time beyond the float range", log("1 10 0 0\n2 11 0 1\n3 12 0 1\n4 13 0 0\n5 14 0 1\n6 1e39 0 0\n"), 0,
       1, "", counts + "time of image 6 in output.log is not a finite number\n"},
      {"projection of the same count in another shape", map(2, 2, 3), 0, 1, "",
       counts + "size of q0002.img.pm (2 x 3) differs from q0001.img.pm (3 x 2)\n"},
      {"second reference with more rows", map(4, 3, 5), 0, 1, "",
       counts + "size of q0004.img.pm (3 x 5) differs from q0001.img.pm (3 x 2)\n"},
      {"projection of another width and fewer values", map(5, 2, 2), 2, 1, "",
       counts + "size of q0005.img.pm (2 x 2) differs from q0001.img.pm (3 x 2)\n"},
      {"last reference of another height", map(6, 3, 1), 2, 1, "",
       counts + "size of q0006.img.pm (3 x 1) differs from q0001.img.pm (3 x 2)\n"},
      {"header cut short reads as a short map",
       [](const std::string& d) { WriteFile(d + "/q0002.img.pm", std::string("\x03\x00", 2)); }, 0, 255,
       "something wrong -- return value is 1(II01)",
       counts + " Error reading q0002.img.pm at 0 (0)\nFile name = q0002.img.pm\n"},
      {"pairs out of order hold more projections than sample exposures",
       log("1 10 0 0\n2 11 0 1\n3 12 0 1\n4 13 0 0\n1 14 0 0\n4 15 0 0\n"), 0, 1, "",
       CountsLine(2, 4, 6) +
           "the reference pairs of output.log hold 4 projections, more than its 2 sample exposures\n"},
  };
  for (const Build& build : kBuilds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " (" + build.program + ")");
      TempDir dir;
      WriteFile(dir / "output.log", kRefusalLog);
      // Every map is 3 x 2 before the case changes one of them.
      for (int n = 1; n <= 6; ++n) WriteSizedMap(dir.path(), n, 3, 2);
      WriteFile(dir / "sino.tmp", "old\n");
      WriteFile(dir / "s0000.sin", "older sinogram");
      c.change(dir.path());
      const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
      const RunResult r = pct_test::Run(dir.path(), build.program, {"0"});
      std::string progress;
      if (build.transform == Transform::kInteg) {
        // Only the running-sum build prints a count for each row made before the refusal.
        for (int k = 1; k <= c.rows_before; ++k) progress += std::to_string(k) + "\r";
      }
      EXPECT_EQ(r.status, c.status) << Describe(r);
      EXPECT_EQ(r.out, progress + c.out);
      EXPECT_EQ(r.err, c.err);
      // Even when rows were already made, the name still holds the older sinogram.
      EXPECT_EQ(ReadFile(dir / "s0000.sin"), "older sinogram");
      EXPECT_EQ(ReadFile(dir / "sino.tmp"), "old\n");
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
    }
  }
  // The same scan with every map of its size is a sinogram of three rows.
  for (const Build& build : kBuilds) {
    SCOPED_TRACE(build.program);
    TempDir dir;
    WriteFile(dir / "output.log", kRefusalLog);
    for (int n = 1; n <= 6; ++n) WriteSizedMap(dir.path(), n, 3, 2);
    ExpectRun(dir.path(), build, {"0"}, 0);
    // Three rows of three doubles.
    EXPECT_EQ(ReadFile(dir / "s0000.sin").size(), 3u * 3 * 8);
  }
}

TEST(LayerweaveFailures, SinoTmpThatCannotBeOpened) {
  TempDir dir;
  WriteFailureScan(dir.path());
  unlink((dir / "sino.tmp").c_str());
  // A folder named "sino.tmp" cannot be opened as a file.
  ASSERT_EQ(mkdir((dir / "sino.tmp").c_str(), 0755), 0);
  // Layer 1 with the line build, the same run as below.
  const Expected e = Reference(dir.path(), kBuilds[1], 1);
  const RunResult r = pct_test::Run(dir.path(), "layerweave_line", {"1"});
  EXPECT_EQ(r.status, 1) << Describe(r);
  // The progress line break is printed before the open fails.
  EXPECT_EQ(r.out, "\ncan not open sino.tmp for input\n");
  // The statistics come first; the centre is never asked for.
  const std::string stats = e.err.substr(0, e.err.find("<t> / sec\n") + 10);
  EXPECT_EQ(MaskClock(r.err), stats);
  // The sinogram of layer 1 is written in full before the failure.
  EXPECT_TRUE(ReadFile(dir / "s0001.sin") == e.sinogram);
}

TEST(LayerweaveFailures, GuardedValuesAreCountedAlsoWhenTheRunFailsLater) {
  TempDir dir;
  WriteFailureScan(dir.path());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // q0002's rows are all NaN, giving three guarded values on layer 0; q0003 then cannot be opened.
  WriteMap(dir.path(), "q0002.img.pm", {nan, nan, nan}, 2);
  unlink((dir / "q0003.img.pm").c_str());
  const RunResult r = pct_test::Run(dir.path(), "layerweave", {"0"});
  EXPECT_EQ(r.status, 255) << Describe(r);
  // The guarded count still follows the counts line, though the run ends with status 255.
  EXPECT_EQ(r.err, kCounts + "3 values written as 0.0 (quotient zero, negative or not finite)\n");
}

// A sinogram that cannot be written whole (a file-size limit of one 512-byte
// block, its signal ignored, stands in for a full disk) in every build: the
// short write's messages and status, the older sinogram and "sino.tmp" as
// they were, no other file.
TEST(LayerweaveFailures, FullDiskLeavesTheOlderSinogram) {
  for (const char* program : {"layerweave", "layerweave_line", "layerweave_integ"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteFailureScan(dir.path());
    // 40 doubles make 320-byte rows: the first fits within the 512-byte limit, and the second
    // would end at 640.
    WriteMaps(dir.path(), 6, 40, 2);  // rows of 320 bytes: the second one goes beyond the limit
    WriteFile(dir / "s0000.sin", "older sinogram");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    const RunResult r = pct_test::RunShell(dir.path(), std::string("trap '' XFSZ; ulimit -f 1; exec ") + program + " 0");
    EXPECT_EQ(r.status, 1) << Describe(r);
    const bool every = std::string(program) == "layerweave_integ";
    // The running-sum build has already printed "1\r" for the first row.
    EXPECT_EQ(r.out, std::string(every ? "1\r" : "") + "something wrong in StoreProjection (2)\n");
    // The logarithm build counts its guarded values of the rows it made.
    const std::string guarded =
        std::string(program) == "layerweave" ? "2 values written as 0.0 (quotient zero, negative or not finite)\n" : "";
    EXPECT_EQ(r.err, kCounts + " Error writing data to s0000.sin at 1\n" + guarded);
    EXPECT_EQ(ReadFile(dir / "s0000.sin"), "older sinogram");
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), "old\n");
    // An equal listing shows that no partial sinogram is left under another name.
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

}  // namespace
