// deltawave end to end in a scratch folder: every "%04d.tif" byte for byte
// against the difference images computed here from the maps and the log,
// read back by libtiff and its tools; standard output, standard error and
// the exit status apart; and the road of a generated scan (scangen,
// scanplan, "pmgen.bat", deltawave).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "float_tiff_check.h"
#include "map_bytes.h"
#include "sanitizer.h"

using float_tiff_check::ExpectedFile;
using float_tiff_check::ExpectedRangeFile;
using float_tiff_check::ExpectFloatTiff;
using float_tiff_check::FindExtremes;
using float_tiff_check::RangeText;
using float_tiff_check::ToFloats;
using pct_test::Describe;
using pct_test::FileExists;
using pct_test::Header;
using pct_test::MapBytes;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

std::string MapName(int n) { return pct_test::NumberedName("q", n, 4, ".img.pm"); }

std::string TifName(int n) { return pct_test::NumberedName("", n, 4, ".tif"); }

// ---------------------------------------------------------------------------
// The reference: what a run must write, from the maps and the log alone
// ---------------------------------------------------------------------------

// How the background of a projection is found from the two references.
enum class Background { kSlopeIntercept, kWeightedMean };

struct LogLine {
  int image_no;
  float time;
  int flag;
};

// "output.log" of `dir`, every line complete.
std::vector<LogLine> ReadLog(const std::string& dir) {
  std::vector<LogLine> log;
  std::istringstream in(ReadFile(dir + "/output.log"));
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    LogLine l{};
    float aux = 0.0f;
    EXPECT_EQ(std::sscanf(line.c_str(), "%d %f %f %d", &l.image_no, &l.time, &aux, &l.flag), 4) << line;
    log.push_back(l);
  }
  return log;
}

std::vector<double> MapValues(const std::string& dir, int n, size_t count) {
  const std::string bytes = ReadFile(dir + "/" + MapName(n));
  EXPECT_GE(bytes.size(), 4 + 8 * count) << MapName(n);
  std::vector<double> v(count);
  for (size_t i = 0; i < count && 4 + 8 * (i + 1) <= bytes.size(); ++i) {
    std::memcpy(&v[i], bytes.data() + 4 + 8 * i, 8);
  }
  return v;
}

// The difference image of projection p between the references a (time t1)
// and b (time t2): p minus the straight line through both, evaluated at tx.
std::vector<double> Difference(const std::vector<double>& a, const std::vector<double>& b,
                               const std::vector<double>& p, double t1, double t2, double tx,
                               Background form) {
  std::vector<double> d(p.size());
  const double dt = t2 - t1;
  for (size_t m = 0; m < p.size(); ++m) {
    double ref;
    if (form == Background::kSlopeIntercept) {
      const double slope = (b[m] - a[m]) / dt;
      const double intercept = (a[m] * t2 - b[m] * t1) / dt;
      ref = slope * tx + intercept;
    } else {
      ref = a[m] + (b[m] - a[m]) * ((tx - t1) / dt);
    }
    d[m] = p[m] - ref;
  }
  return d;
}

struct ExpectedRun {
  std::vector<std::string> tifs;  // 0001.tif, 0002.tif, ...
  std::vector<std::vector<double>> images;
  std::string out;                // standard output
  std::string err;                // standard error
};

// What deltawave must do in `dir` with maps of nx x ny values, the log's
// lines being numbered 1, 2, 3, ... and every map present.
ExpectedRun Expect(const std::string& dir, int nx, int ny,
                   Background form = Background::kSlopeIntercept) {
  const std::vector<LogLine> log = ReadLog(dir);
  const size_t count = static_cast<size_t>(nx) * ny;
  ExpectedRun e;
  e.out = "Nx=" + std::to_string(nx) + ", Ny=" + std::to_string(ny) + "\n";
  std::vector<int> refs;
  int nshot = 0;
  for (const LogLine& l : log) {
    if (l.flag == 0) {
      refs.push_back(l.image_no);
    } else {
      ++nshot;
    }
  }
  const int total = log.empty() ? 2 : log.back().image_no + 2;
  e.err = "nshot=" + std::to_string(nshot) + ", NI0=" + std::to_string(refs.size()) +
          ", total=" + std::to_string(total) + " \n";
  for (size_t i = 0; i + 1 < refs.size(); ++i) {
    const std::vector<double> a = MapValues(dir, refs[i], count);
    const std::vector<double> b = MapValues(dir, refs[i + 1], count);
    const double t1 = log[refs[i] - 1].time;
    const double t2 = log[refs[i + 1] - 1].time;
    for (int k = refs[i] + 1; k < refs[i + 1]; ++k) {
      e.out += MapName(k) + "\r";
      const double tx = log[k - 1].time;
      e.images.push_back(Difference(a, b, MapValues(dir, k, count), t1, t2, tx, form));
      e.tifs.push_back(ExpectedRangeFile(nx, ny, e.images.back()));
    }
  }
  e.out += "\n";
  return e;
}

// Every TIFF of `e` in `dir`, byte for byte and through libtiff and its
// tools; none after them.
void ExpectTifs(const std::string& dir, const ExpectedRun& e, int nx, int ny) {
  for (size_t i = 0; i < e.tifs.size(); ++i) {
    SCOPED_TRACE(TifName(static_cast<int>(i) + 1));
    const float_tiff_check::Extremes x = FindExtremes(e.images[i]);
    ExpectFloatTiff(dir + "/" + TifName(static_cast<int>(i) + 1), e.tifs[i], nx, ny,
                    ToFloats(e.images[i]), static_cast<float>(x.min), static_cast<float>(x.max),
                    RangeText(x));
  }
  EXPECT_FALSE(FileExists(dir + "/" + TifName(static_cast<int>(e.tifs.size()) + 1)));
}

// ---------------------------------------------------------------------------
// Scans made here
// ---------------------------------------------------------------------------

// One log line per entry: image numbers 1, 2, ... with these times ("%g"
// would lose digits: the texts are written as given) and flags.
void WriteLog(const std::string& dir, const std::vector<std::pair<std::string, int>>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += std::to_string(i + 1) + " " + lines[i].first + " 0.0 " + std::to_string(lines[i].second) + "\n";
  }
  WriteFile(dir + "/output.log", text);
}

// Maps 1, 2, ... of nx x ny values, one per time: a large level that
// changes in proportion to the time, plus small detail, so that the
// differences are small beside the background and its last bits show in
// their float32 values.
void WriteMaps(const std::string& dir, const std::vector<double>& times, int nx, int ny,
               unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> detail(-1e-3, 1e-3);
  std::uniform_real_distribution<double> level(-2e6, 2e6);
  std::vector<double> base(static_cast<size_t>(nx) * ny);
  for (double& v : base) v = level(random);
  for (size_t n = 0; n < times.size(); ++n) {
    std::vector<double> v(base.size());
    for (size_t m = 0; m < v.size(); ++m) v[m] = base[m] * (1.0 + 0.013 * times[n]) + detail(random);
    WriteFile(dir + "/" + MapName(static_cast<int>(n) + 1), MapBytes(nx, ny, v));
  }
}

// The same with the times of log lines.
void WriteMaps(const std::string& dir, const std::vector<std::pair<std::string, int>>& lines, int nx,
               int ny, unsigned seed) {
  std::vector<double> times;
  for (const auto& l : lines) times.push_back(std::strtod(l.first.c_str(), nullptr));
  WriteMaps(dir, times, nx, ny, seed);
}

// References 1, 5 and 9, sample exposures 2 to 4 and 6 to 8.
const std::vector<std::pair<std::string, int>> kNineLines = {
    {"18.5", 0}, {"19.3", 1}, {"21.7", 1}, {"26.2", 1}, {"30.8", 0},
    {"31.1", 1}, {"33.9", 1}, {"37.35", 1}, {"40.05", 0}};

void ExpectRun(const RunResult& r, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

}  // namespace

// ---------------------------------------------------------------------------
// Runs that succeed
// ---------------------------------------------------------------------------

TEST(Deltawave, TwoPairsGiveSixTiffsInOrder) {
  TempDir dir;
  const int nx = 7, ny = 5;
  WriteLog(dir.path(), kNineLines);
  WriteMaps(dir.path(), kNineLines, nx, ny, 21);
  const ExpectedRun e = Expect(dir.path(), nx, ny);
  ASSERT_EQ(e.tifs.size(), 6u);
  ASSERT_EQ(e.out,
            "Nx=7, Ny=5\nq0002.img.pm\rq0003.img.pm\rq0004.img.pm\rq0006.img.pm\rq0007.img.pm\r"
            "q0008.img.pm\r\n");

  const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
  ExpectRun(r, 0, e.out, "nshot=6, NI0=3, total=11 \n");
  ExpectTifs(dir.path(), e, nx, ny);

  // These maps tell the fixed form of the background from a weighted mean
  // of the two references.
  const ExpectedRun mean = Expect(dir.path(), nx, ny, Background::kWeightedMean);
  bool differs = false;
  for (size_t i = 0; i < mean.tifs.size(); ++i) differs = differs || mean.tifs[i] != e.tifs[i];
  EXPECT_TRUE(differs);
}

TEST(Deltawave, WorkedPixel) {
  TempDir dir;
  WriteLog(dir.path(), {{"10.0", 0}, {"15.0", 1}, {"20.0", 0}});
  WriteFile(dir / "q0001.img.pm", MapBytes(1, 1, {2.0}));
  WriteFile(dir / "q0002.img.pm", MapBytes(1, 1, {3.5}));
  WriteFile(dir / "q0003.img.pm", MapBytes(1, 1, {4.0}));
  const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
  ExpectRun(r, 0, "Nx=1, Ny=1\nq0002.img.pm\r\n", "nshot=1, NI0=2, total=5 \n");
  ExpectFloatTiff(dir / "0001.tif", ExpectedFile(1, 1, {0.5f}, 0.5f, 0.5f, "0.500000\t0.500000"), 1,
                  1, {0.5f}, 0.5f, 0.5f, "0.500000\t0.500000");
}

TEST(Deltawave, OneReferenceReadsNoMap) {
  TempDir dir;
  WriteLog(dir.path(), {{"1.0", 1}, {"2.0", 0}, {"3.0", 1}});
  WriteFile(dir / "q0001.img.pm", Header(3, 2));  // only its size is read
  const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
  ExpectRun(r, 0, "Nx=3, Ny=2\n\n", "nshot=2, NI0=1, total=5 \n");
  EXPECT_FALSE(FileExists(dir / "0001.tif"));
}

// Two references next to each other: both maps are read, no TIFF comes of
// the pair, and their times may be equal.
TEST(Deltawave, ReferencesWithoutProjectionsBetween) {
  TempDir dir;
  const int nx = 4, ny = 3;
  const std::vector<std::pair<std::string, int>> log = {
      {"1.0", 0}, {"1.0", 0}, {"2.5", 1}, {"4.0", 0}, {"4.0", 0}};
  WriteLog(dir.path(), log);
  WriteMaps(dir.path(), log, nx, ny, 5);
  const ExpectedRun e = Expect(dir.path(), nx, ny);
  ASSERT_EQ(e.tifs.size(), 1u);
  const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
  ExpectRun(r, 0, "Nx=4, Ny=3\nq0003.img.pm\r\n", "nshot=1, NI0=4, total=7 \n");
  ExpectTifs(dir.path(), e, nx, ny);

  // The maps of such a pair are read all the same.
  for (int missing : {2, 5}) {
    SCOPED_TRACE(missing);
    TempDir d2;
    WriteLog(d2.path(), log);
    WriteMaps(d2.path(), log, nx, ny, 5);
    std::remove((d2 / MapName(missing)).c_str());
    const RunResult f = pct_test::Run(d2.path(), "deltawave", {});
    const std::string progress = missing == 2 ? "" : "q0003.img.pm\r";
    ExpectRun(f, 1,
              "Nx=4, Ny=3\n" + progress + "can not open " + MapName(missing) +
                  " for input\nsomething wrong -- return value is -10(II02)"
                  "something wrong in StoreProjection (-1)\n",
              "nshot=1, NI0=4, total=7 \n");
  }
}

// Every map has the size of "q0001.img.pm" (see MapsOfAnotherSize); bytes
// after its values are ignored.
TEST(Deltawave, MapsAreReadWithTheSizeOfTheFirst) {
  TempDir dir;
  const int nx = 3, ny = 2;
  WriteLog(dir.path(), {{"0.0", 0}, {"1.0", 1}, {"3.0", 0}});
  WriteMaps(dir.path(), {0.0, 1.0, 3.0}, nx, ny, 9);
  const ExpectedRun e = Expect(dir.path(), nx, ny);
  WriteFile(dir / "q0002.img.pm", ReadFile(dir / "q0002.img.pm") + std::string(40, '\x7f'));
  WriteFile(dir / "q0003.img.pm", ReadFile(dir / "q0003.img.pm") + std::string(3, '\x01'));
  const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
  ExpectRun(r, 0, e.out, e.err);
  ExpectTifs(dir.path(), e, nx, ny);
}

TEST(Deltawave, ReplacesEarlierTiffs) {
  TempDir dir;
  WriteLog(dir.path(), {{"0.0", 0}, {"1.0", 1}, {"3.0", 0}});
  WriteMaps(dir.path(), {0.0, 1.0, 3.0}, 2, 2, 4);
  WriteFile(dir / "0001.tif", std::string(3000, 'x'));
  const ExpectedRun e = Expect(dir.path(), 2, 2);
  EXPECT_EQ(pct_test::Run(dir.path(), "deltawave", {}).status, 0);
  ExpectTifs(dir.path(), e, 2, 2);
}

// The road of a scan: the makers' maps of a generated scan, exported.
TEST(Deltawave, GeneratedScanRoad) {
  TempDir dir;
  const RunResult gen = pct_test::Run(
      dir.path(), "scangen",
      {"--out", dir.path(), "--width", "24", "--height", "10", "--segments", "2", "--per-segment", "3",
       "--seed", "11", "--noise", "2"});
  ASSERT_EQ(gen.status, 0) << Describe(gen);
  const RunResult plan = pct_test::RunShell(dir.path(), "scanplan > /dev/null 2>&1 && sh pmgen.bat");
  ASSERT_EQ(plan.status, 0) << Describe(plan);

  const ExpectedRun e = Expect(dir.path(), 24, 10);
  ASSERT_EQ(e.tifs.size(), 6u);
  const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
  ExpectRun(r, 0, e.out, e.err);
  ExpectTifs(dir.path(), e, 24, 10);
}

// ---------------------------------------------------------------------------
// Refusals and failures
// ---------------------------------------------------------------------------

TEST(Deltawave, AnyArgumentShowsTheUsage) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"x"}, {"", ""}}) {
    const RunResult r = pct_test::RunAs(dir.path(), "deltawave", "./dw", args);
    ExpectRun(r, 1, "", "parameter was wrong!!!\nusage : ./dw\n");
  }
}

// The size of "q0001.img.pm": unreadable, or outside what deltawave handles,
// refused before the scan log is read (there is none here).
TEST(Deltawave, SizeOfTheFirstMap) {
  struct Case {
    const char* what;
    std::optional<std::string> first;  // bytes of q0001.img.pm
    std::string out, err;
  };
  const std::string cannot = "cannot read q0001.img.pm.\n";
  const std::string no_log = "cannot open output.log \n";
  const std::string refused_log = "canot read 'output.log' ! (-10)\n";
  auto not_handled = [](const std::string& size) {
    return "map size " + size + " of q0001.img.pm is not handled (1 to 25000000 values).\n";
  };
  const Case cases[] = {
      {"missing", std::nullopt, "can not open q0001.img.pm for input\n", cannot},
      {"empty", "", "", " Error reading q0001.img.pm at 0\n" + cannot},
      {"3 bytes", Header(2, 2).substr(0, 3), "", " Error reading q0001.img.pm at 1\n" + cannot},
      {"negative width", Header(-3, 2), "", " Bad size q0001.img.pm (-3 x 2)\n" + cannot},
      {"no values per row", Header(0, 2), "Nx=0, Ny=2\n", not_handled("0 x 2")},
      {"no rows", Header(2, 0), "Nx=2, Ny=0\n", not_handled("2 x 0")},
      {"above the capacity", Header(5001, 5000), "Nx=5001, Ny=5000\n", not_handled("5001 x 5000")},
      {"widest", Header(32767, 763), "Nx=32767, Ny=763\n", not_handled("32767 x 763")},
      {"at the capacity", Header(5000, 5000), "Nx=5000, Ny=5000\n" + no_log, refused_log},
      {"one row at the capacity", Header(32767, 762), "Nx=32767, Ny=762\n" + no_log, refused_log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.first) WriteFile(dir / "q0001.img.pm", *c.first);
    ExpectRun(pct_test::Run(dir.path(), "deltawave", {}), 1, c.out, c.err);
  }
}

TEST(Deltawave, MapsThatDoNotFitInMemory) {
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  TempDir dir;
  // Six buffers of 200 MB for a first map that really holds its values (a
  // sparse file; a header alone gets no buffers, see tests/bounds/).
  WriteFile(dir / "q0001.img.pm", Header(5000, 5000));
  WriteLog(dir.path(), {{"0.0", 0}, {"1.0", 1}, {"2.0", 0}});
  const RunResult r =
      pct_test::RunShell(dir.path(), "truncate -s 200000004 q0001.img.pm && ulimit -v 400000 && exec deltawave");
  ExpectRun(r, 1, "Nx=5000, Ny=5000\n",
            "nshot=1, NI0=2, total=5 \nnot enough memory for maps of 5000 x 5000.\n");
}

TEST(Deltawave, ScanLogRefused) {
  TempDir dir;
  WriteFile(dir / "q0001.img.pm", MapBytes(1, 1, {0.0}));
  std::string log;
  for (int i = 1; i <= 9998; ++i) log += std::to_string(i) + " 1.0 0.0 " + (i == 1 ? "0" : "1") + "\n";
  WriteFile(dir / "output.log", log);
  ExpectRun(pct_test::Run(dir.path(), "deltawave", {}), 1, "Nx=1, Ny=1\n",
            "nshot=9997, NI0=1, total=10000 \nToo many projections!canot read 'output.log' ! (1)\n");
}

// Reference pairs whose background cannot be interpolated are refused
// before any map is read or any TIFF written, even when earlier pairs are
// sound.
TEST(Deltawave, UnusableReferencePairs) {
  struct Case {
    const char* what;
    std::string log;
    std::string counts, err;
  };
  const Case cases[] = {
      {"equal times", "1 2.0 0 0\n2 3.0 0 1\n3 4.0 0 0\n4 5.0 0 1\n5 4.0 0 0\n",
       "nshot=2, NI0=3, total=7 \n", "reference images 3 and 5 have the same time (4.000000)\n"},
      {"reference without a line", "1 0.0 0 0\n2 1.0 0 1\n7 2.0 0 0\n", "nshot=1, NI0=2, total=9 \n",
       "image 7 has no line in output.log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteMaps(dir.path(), {2.0, 3.0, 4.0, 5.0, 4.0, 0.0, 0.0}, 2, 2, 3);
    WriteFile(dir / "output.log", c.log);
    ExpectRun(pct_test::Run(dir.path(), "deltawave", {}), 1, "Nx=2, Ny=2\n", c.counts + c.err);
    EXPECT_FALSE(FileExists(dir / "0001.tif"));
  }
}

// A log with a time that is not a finite number is refused after the
// counts line, before any map is read: the older TIFFs stay as they were
// and no file is added.
TEST(Deltawave, TimeThatIsNotAFiniteNumber) {
  struct Case { const char* what; const char* log; const char* err; };
  const Case cases[] = {
      {"nan", "1 0.0 0 0\n2 1.0 0 1\n3 2.0 0 1\n4 3.0 0 1\n5 4.0 0 1\n6 nan 90.0 0\n",
       "nshot=4, NI0=2, total=8 \ntime of image 6 in output.log is not a finite number\n"},
      {"inf", "1 0.0 0 0\n2 inf 0 1\n3 2.0 0 0\n",
       "nshot=1, NI0=2, total=5 \ntime of image 2 in output.log is not a finite number\n"},
      {"beyond the float range", "1 -1e39 0 0\n2 1.0 0 1\n3 2.0 0 0\n",
       "nshot=1, NI0=2, total=5 \ntime of image 1 in output.log is not a finite number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteMaps(dir.path(), {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}, 2, 2, 3);
    WriteFile(dir / "output.log", c.log);
    WriteFile(dir / "0001.tif", "older tiff");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    ExpectRun(pct_test::Run(dir.path(), "deltawave", {}), 1, "Nx=2, Ny=2\n", c.err);
    EXPECT_EQ(ReadFile(dir / "0001.tif"), "older tiff");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

// A map whose header gives another size than "q0001.img.pm", with as many
// values or not: one line naming the map and both sizes, status 1. A
// reference's is found before its pair writes anything; a projection's
// after the TIFFs of the projections before it, which stay, while the
// older TIFF of its own number stays as it was.
TEST(Deltawave, MapsOfAnotherSize) {
  const int nx = 3, ny = 2;
  struct Case {
    const char* what;
    int map;           // the map written with another size
    int other_nx, other_ny;
    std::string progress;  // standard output after "Nx=3, Ny=2\n"
    int tifs_before;
  };
  const Case cases[] = {
      {"second reference, same count in another shape", 5, 2, 3, "", 0},
      {"second reference, more values", 5, 3, 4, "", 0},
      {"first projection, same count in another shape", 2, 6, 1, "q0002.img.pm\r", 0},
      {"a later projection, fewer values", 3, 2, 2, "q0002.img.pm\rq0003.img.pm\r", 1},
      {"second reference of the second pair", 9, 3, 1, "q0002.img.pm\rq0003.img.pm\rq0004.img.pm\r", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteLog(dir.path(), kNineLines);
    WriteMaps(dir.path(), kNineLines, nx, ny, 17);
    ExpectedRun e = Expect(dir.path(), nx, ny);
    // The same values under another header, and as many more as the size asks.
    std::string bytes = ReadFile(dir / MapName(c.map));
    bytes.replace(0, 4, Header(c.other_nx, c.other_ny));
    if (c.other_nx * c.other_ny > nx * ny) bytes += std::string(8 * (c.other_nx * c.other_ny - nx * ny), '\0');
    if (c.other_nx * c.other_ny < nx * ny) bytes.resize(4 + 8 * c.other_nx * c.other_ny);
    WriteFile(dir / MapName(c.map), bytes);
    const std::string own = TifName(c.tifs_before + 1);
    WriteFile(dir / own, "older tiff");
    std::vector<std::string> after = pct_test::FolderEntries(dir.path());
    for (int k = 1; k <= c.tifs_before; ++k) after.push_back(TifName(k));
    std::sort(after.begin(), after.end());

    const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
    char line[128];
    std::snprintf(line, sizeof line, "size of %s (%d x %d) differs from q0001.img.pm (3 x 2)\n",
                  MapName(c.map).c_str(), c.other_nx, c.other_ny);
    ExpectRun(r, 1, "Nx=3, Ny=2\n" + c.progress, e.err + line);
    EXPECT_EQ(ReadFile(dir / own), "older tiff");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), after);
    e.tifs.resize(static_cast<size_t>(c.tifs_before));
    e.images.resize(static_cast<size_t>(c.tifs_before));
    for (size_t i = 0; i < e.tifs.size(); ++i) {
      SCOPED_TRACE(TifName(static_cast<int>(i) + 1));
      const float_tiff_check::Extremes x = FindExtremes(e.images[i]);
      ExpectFloatTiff(dir / TifName(static_cast<int>(i) + 1), e.tifs[i], nx, ny, ToFloats(e.images[i]),
                      static_cast<float>(x.min), static_cast<float>(x.max), RangeText(x));
    }
  }

  // A header cut short is no size to compare: the map is short.
  TempDir dir;
  WriteLog(dir.path(), {{"0.0", 0}, {"1.0", 1}, {"2.0", 0}});
  WriteMaps(dir.path(), {0.0, 1.0, 2.0}, nx, ny, 2);
  WriteFile(dir / "q0002.img.pm", std::string("\x03\x00\x02", 3));
  ExpectRun(pct_test::Run(dir.path(), "deltawave", {}), 255,
            "Nx=3, Ny=2\nq0002.img.pm\rsomething wrong -- return value is 1(II01)",
            "nshot=1, NI0=2, total=5 \n Error reading q0002.img.pm at (0)\nFile name = q0002.img.pm\n");
  EXPECT_FALSE(FileExists(dir / "0001.tif"));
}

// A map that cannot be read: a reference's ends the run with status 1, a
// projection's with status -1; the TIFFs written before stay.
TEST(Deltawave, UnreadableMaps) {
  const int nx = 3, ny = 2;  // 6 values
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> log;
    std::function<void(const std::string&)> spoil;
    int status;
    std::string out, err;  // after "Nx=3, Ny=2\n" and the counts line
    int tifs_left;
  };
  const std::string sw = "something wrong -- return value is ";
  const std::string store = "something wrong in StoreProjection (-1)\n";
  const auto three = std::vector<std::pair<std::string, int>>{{"0.0", 0}, {"1.0", 1}, {"2.0", 1},
                                                              {"3.0", 0}, {"4.0", 1}, {"5.0", 0}};
  const auto late_first = std::vector<std::pair<std::string, int>>{{"0.0", 1}, {"1.0", 1}, {"2.0", 0},
                                                                   {"3.0", 1}, {"4.0", 0}};
  auto remove = [](int n) {
    return [n](const std::string& dir) { std::remove((dir + "/" + MapName(n)).c_str()); };
  };
  auto cut = [](int n, size_t bytes) {
    return [n, bytes](const std::string& dir) {
      const std::string m = ReadFile(dir + "/" + MapName(n));
      WriteFile(dir + "/" + MapName(n), m.substr(0, m.size() - bytes));
    };
  };
  const Case cases[] = {
      {"first reference of the first pair missing", late_first, remove(3), 1,
       "can not open q0003.img.pm for input\n" + sw + "-10(II01)" + store, "", 0},
      {"first reference without values", three, cut(1, 48), 1, sw + "1(II01)" + store,
       " Error reading q0001.img.pm at (0)\nFile name = q0001.img.pm\n", 0},
      {"second reference short", three, cut(4, 20), 1, sw + "4(II02)" + store,
       " Error reading q0004.img.pm at (3)\nFile name = q0004.img.pm\n", 0},
      {"second pair's second reference missing", three, remove(6), 1,
       "q0002.img.pm\rq0003.img.pm\rcan not open q0006.img.pm for input\n" + sw + "-10(II02)" + store,
       "", 2},
      {"projection 8 bytes short", three, cut(3, 8), 255, "q0002.img.pm\rq0003.img.pm\r" + sw + "6(II01)",
       " Error reading q0003.img.pm at (5)\nFile name = q0003.img.pm\n", 1},
      {"projection missing", three, remove(5), 255,
       "q0002.img.pm\rq0003.img.pm\rq0005.img.pm\rcan not open q0005.img.pm for input\n" + sw + "-10(II01)",
       "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteLog(dir.path(), c.log);
    WriteMaps(dir.path(), c.log, nx, ny, 8);
    const ExpectedRun full = Expect(dir.path(), nx, ny);
    c.spoil(dir.path());
    const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
    ExpectRun(r, c.status, "Nx=3, Ny=2\n" + c.out, full.err + c.err);
    ExpectedRun left = full;
    left.tifs.resize(static_cast<size_t>(c.tifs_left));
    left.images.resize(static_cast<size_t>(c.tifs_left));
    ExpectTifs(dir.path(), left, nx, ny);
  }
}

// A map whose header cannot be skipped (a pipe cannot be positioned).
TEST(Deltawave, MapThatCannotBePositioned) {
  TempDir dir;
  WriteLog(dir.path(), {{"0.0", 0}, {"1.0", 1}, {"2.0", 0}});
  WriteMaps(dir.path(), {0.0, 1.0, 2.0}, 2, 1, 2);
  const std::string fifo = dir / "q0002.img.pm";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing, so that deltawave's open does not
  // wait for a writer.
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
  close(held);
  ExpectRun(r, 255, "Nx=2, Ny=1\nq0002.img.pm\rsomething wrong -- return value is 5(II01)",
            "nshot=1, NI0=2, total=5 \n Error seeking q0002.img.pm.\nFile name = q0002.img.pm\n");
}

// A TIFF that cannot be created or written: one line, status 1, nothing of
// it left; the TIFFs before it stay.
TEST(Deltawave, TiffThatCannotBeStored) {
  const int nx = 2, ny = 2;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full device" : "name taken by a folder");
    TempDir dir;
    const std::vector<std::pair<std::string, int>> log = {
        {"0.0", 0}, {"1.0", 1}, {"2.0", 1}, {"3.0", 1}, {"4.0", 0}};
    WriteLog(dir.path(), log);
    WriteMaps(dir.path(), log, nx, ny, 6);
    ExpectedRun e = Expect(dir.path(), nx, ny);
    if (full) {
      ASSERT_EQ(symlink("/dev/full", (dir / "0002.tif").c_str()), 0);
    } else {
      ASSERT_EQ(mkdir((dir / "0002.tif").c_str(), 0755), 0);
    }
    const RunResult r = pct_test::Run(dir.path(), "deltawave", {});
    ExpectRun(r, 1, "Nx=2, Ny=2\nq0002.img.pm\rq0003.img.pm\r",
              e.err + "0002.tif : file not stored.\n");
    struct stat st;
    EXPECT_EQ(lstat((dir / "0002.tif").c_str(), &st), 0);  // the link or the folder stays
    e.tifs.resize(1);
    e.images.resize(1);
    const float_tiff_check::Extremes x = FindExtremes(e.images[0]);
    ExpectFloatTiff(dir / "0001.tif", e.tifs[0], nx, ny, ToFloats(e.images[0]),
                    static_cast<float>(x.min), static_cast<float>(x.max), RangeText(x));
    EXPECT_FALSE(FileExists(dir / "0003.tif"));
  }
}

// A TIFF that cannot be written whole (a file-size limit stands in for a
// full disk): the older TIFF of that name stays, no other file is left,
// and the run ends as before.
TEST(Deltawave, FullDiskLeavesTheOlderTiff) {
  const int nx = 16, ny = 16;  // 1024 bytes of samples: beyond sh's limit of one 512-byte block
  TempDir dir;
  const std::vector<std::pair<std::string, int>> log = {{"0.0", 0}, {"1.0", 1}, {"2.0", 0}};
  WriteLog(dir.path(), log);
  WriteMaps(dir.path(), log, nx, ny, 6);
  const ExpectedRun e = Expect(dir.path(), nx, ny);
  WriteFile(dir / "0001.tif", "older tiff");
  const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
  const RunResult r = pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec deltawave");
  ExpectRun(r, 1, "Nx=16, Ny=16\nq0002.img.pm\r", e.err + "0001.tif : file not stored.\n");
  EXPECT_EQ(ReadFile(dir / "0001.tif"), "older tiff");
  EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
}
