// rawweave end to end: sinograms and "sino.tmp" of generated and hand-made
// HiPic scans against a reference computed here, the mirrored-row centre,
// and every refusal with its messages, streams and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e.h"
#include "hipic_bytes.h"
#include "map_bytes.h"
#include "sanitizer.h"
#include "sino_tmp.h"

using pct_test::FileExists;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

using Row = std::vector<uint16_t>;

// ---------------------------------------------------------------------------
// Reference: what rawweave must write, computed from the files by hand
// ---------------------------------------------------------------------------

struct LogEntry {
  int image_no = 0;
  float time = 0.0f;
  int flag = 0;
};

// Reads a well-formed log (every line four fields, ended by a line of at
// most two characters or the end of the file).
std::vector<LogEntry> ParseLog(const std::string& text) {
  std::vector<LogEntry> log;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line.size() <= 2) break;
    LogEntry e;
    float aux = 0.0f;
    if (std::sscanf(line.c_str(), "%d %f %f %d", &e.image_no, &e.time, &aux, &e.flag) != 4) break;
    log.push_back(e);
    at = end;
  }
  return log;
}

std::string ImageName(const std::string& head, int n, int total) {
  return pct_test::NumberedName(head, n, total < 1000 ? 3 : 4, ".img");
}

// Row `layer` of a HiPic file, read by hand; empty when the file is missing.
Row RowOf(const std::string& path, int layer) {
  const pct_test::HiPicParts h = pct_test::ParseHiPic(ReadFile(path));
  if (!h.ok || layer >= h.height) return {};
  const auto from = h.pixels.begin() + static_cast<long>(layer) * h.width;
  return Row(from, from + h.width);
}

// The rotation centre: the shift whose root-mean-square difference between
// the first ratio row and the mirrored last one is smallest, the first of
// equal ones in the order 0, +1, -1, +2, -2, ...; a shift 0 that is not a
// number is kept.
float MirrorCentre(const Row& dark, const Row& i1, const Row& i2, const Row& j1, const Row& j2) {
  const int w = static_cast<int>(dark.size());
  std::vector<double> f(dark.size()), r(dark.size());  // r: the last row reversed
  for (int k = 0; k < w; ++k) {
    const double dk = dark[k];
    f[k] = std::log((i2[k] - dk) / (i1[k] - dk));
    r[w - 1 - k] = std::log((j2[k] - dk) / (j1[k] - dk));
  }
  std::vector<int> shifts = {0};
  for (int l = 1; l <= w / 2; ++l) {
    shifts.push_back(l);
    shifts.push_back(-l);
  }
  std::vector<double> rms;
  for (int s : shifts) {
    const int l = std::abs(s);
    double sum = 0.0;
    for (int m = 0; m < w - l; ++m) {
      const double d = s >= 0 ? f[l + m] - r[m] : f[m] - r[l + m];
      sum += d * d;
    }
    rms.push_back(std::sqrt(sum / (w - l)));
  }
  size_t best = 0;
  if (!std::isnan(rms[0])) {
    for (size_t i = 1; i < rms.size(); ++i)
      if (!std::isnan(rms[i]) && rms[i] < rms[best]) best = i;
  }
  return static_cast<float>(shifts[best] + w - 1) * 0.5f;
}

struct Expected {
  std::string sinogram;  // bytes
  std::string info;      // "sino.tmp"
  std::string stats;     // the first two statistics lines
  int nshot = 0;
  int nproj = 0;
};

Expected Reference(const std::string& dir, int layer, const std::string& head = "q",
                   const std::string& dark_name = "dark.img") {
  const std::vector<LogEntry> log = ParseLog(ReadFile(dir + "/output.log"));
  const int total = (log.empty() ? 0 : log.back().image_no) + 2;
  std::vector<float> time(log.size() + 1);
  std::vector<int> refs;
  int nshot = 0;
  for (const LogEntry& e : log) {
    time[static_cast<size_t>(e.image_no)] = e.time;
    if (e.flag == 0) refs.push_back(e.image_no);
    else ++nshot;
  }
  auto row = [&](int n) { return RowOf(dir + "/" + ImageName(head, n, total), layer); };
  const Row dark = RowOf(dir + "/" + dark_name, layer);
  const size_t w = dark.size();

  std::vector<double> sino(w * static_cast<size_t>(nshot), 0.0);
  double sum = 0.0, sumsq = 0.0;
  int nproj = 0;
  for (size_t p = 0; p + 1 < refs.size(); ++p) {
    const Row a = row(refs[p]), b = row(refs[p + 1]);
    const double t1 = time[static_cast<size_t>(refs[p])], t2 = time[static_cast<size_t>(refs[p + 1])];
    for (int j = refs[p] + 1; j < refs[p + 1]; ++j) {
      const Row s = row(j);
      const double tx = time[static_cast<size_t>(j)];
      double ta = 0.0;
      for (size_t m = 0; m < w; ++m) {
        const double am = static_cast<double>(a[m]) - dark[m];
        const double bm = static_cast<double>(b[m]) - dark[m];
        const double slope = (bm - am) / (t2 - t1);
        const double intercept = (am * t2 - bm * t1) / (t2 - t1);
        const double ref = slope * tx + intercept;
        const int d = static_cast<int>(s[m]) - static_cast<int>(dark[m]);
        const double v = d < 10 ? 1.0 : ref / d;
        sino[static_cast<size_t>(nproj) * w + m] = v;
        ta += v;
      }
      sum += ta;
      sumsq += ta * ta;
      ++nproj;
    }
  }
  Expected e;
  e.nshot = nshot;
  e.nproj = nproj;
  e.sinogram.assign(reinterpret_cast<const char*>(sino.data()), sino.size() * sizeof(double));
  const double mean = sum / nshot;
  const double sd = std::sqrt(sumsq / nshot - mean * mean);
  const float centre = MirrorCentre(dark, row(1), row(2), row(total - 1), row(total));
  e.info = pct_test::SinoTmpText(static_cast<int>(w), nshot, layer, static_cast<double>(centre), mean, sd);
  char text[512];
  std::snprintf(text, sizeof text, " TA mean\t%lf\tTASD\t%lf\n TASD/TA mean\t%lf\n", mean, sd, sd / mean);
  e.stats = text;
  return e;
}

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

// A HiPic image `height` rows high whose row `layer` is `row`; the other
// rows hold values that would show if they were read.
void WriteImage(const std::string& path, const Row& row, int height = 3, int layer = 1) {
  Row pixels;
  for (int y = 0; y < height; ++y) {
    if (y == layer) {
      pixels.insert(pixels.end(), row.begin(), row.end());
    } else {
      for (size_t x = 0; x < row.size(); ++x) pixels.push_back(static_cast<uint16_t>(50000 + 7 * x + y));
    }
  }
  WriteFile(path, pct_test::HiPicBytes(static_cast<int>(row.size()), height, "hand-made", pixels));
}

// The smallest whole scan: dark, reference 1 (t 0), sample 2 (t 5),
// reference 3 (t 10), and the closing images 4 (flat) and 5 (sample), five
// pixels wide, row 1 of 3 used. Row values are the worked ones: references
// 1010 over a dark of 10, the sample 510 (value 2.0), dark + 9 (1.0), dark +
// 10 (ref / 10 = 100.0), below the dark (1.0) and equal to it (1.0). The
// closing rows repeat the first two, so the centre is the middle, 2.0.
// `height` and `layer` place the used row elsewhere.
void WriteSmallScan(const TempDir& dir, int height = 3, int layer = 1) {
  WriteFile(dir / "output.log", "1 0.0 0.0 0\n2 5.0 1.0 1\n3 10.0 2.0 0\n");
  WriteImage(dir / "dark.img", Row(5, 10), height, layer);
  WriteImage(dir / "q001.img", Row(5, 1010), height, layer);
  WriteImage(dir / "q002.img", {510, 19, 20, 5, 10}, height, layer);
  WriteImage(dir / "q003.img", Row(5, 1010), height, layer);
  WriteImage(dir / "q004.img", Row(5, 1010), height, layer);
  WriteImage(dir / "q005.img", Row(5, 510), height, layer);
}

RunResult Rawweave(const TempDir& dir, const std::vector<std::string>& args) {
  return pct_test::Run(dir.path(), "rawweave", args);
}

std::string CountsLine(int nshot, int ni0, int total) {
  return " nshot = " + std::to_string(nshot) + ", NI0 = " + std::to_string(ni0) + ", total = " +
         std::to_string(total) + " \n";
}

// Standard error of a successful run: counts line, the statistics lines of
// `expected`, then the timing line (its seconds vary).
void ExpectSuccessErr(const std::string& err, const std::string& counts, const Expected& expected,
                      const std::string& warnings = "") {
  const std::string head = counts + warnings + expected.stats;
  ASSERT_EQ(err.substr(0, head.size()), head) << err;
  const std::string timing = err.substr(head.size());
  const std::string prefix = " Store Sinogram \t", suffix = " / sec\n";
  ASSERT_GT(timing.size(), prefix.size() + suffix.size()) << timing;
  EXPECT_EQ(timing.substr(0, prefix.size()), prefix);
  EXPECT_EQ(timing.substr(timing.size() - suffix.size()), suffix);
  const std::string seconds = timing.substr(prefix.size(), timing.size() - prefix.size() - suffix.size());
  EXPECT_EQ(seconds.find_first_not_of("0123456789."), std::string::npos) << seconds;
}

// ---------------------------------------------------------------------------
// Sinograms of generated scans
// ---------------------------------------------------------------------------

TEST(Rawweave, GeneratedScansMatchTheReferenceBitForBit) {
  struct Case {
    std::vector<std::string> scan;  // scangen options
    std::vector<std::string> args;
    int layer;
    std::string head, dark;
  };
  const Case cases[] = {
      {{"--width", "64", "--height", "48", "--segments", "3", "--per-segment", "8", "--noise", "20"}, {"24"}, 24, "q",
       "dark.img"},
      {{"--width", "37", "--height", "5", "--segments", "2", "--per-segment", "3", "--seed", "5"}, {"4"}, 4, "q",
       "dark.img"},
      {{"--width", "50", "--height", "9", "--segments", "1", "--per-segment", "6", "--head", "scan", "--noise", "3"},
       {"0", "scan", "black.img"}, 0, "scan", "black.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    std::vector<std::string> scan = {"--out", "."};
    scan.insert(scan.end(), c.scan.begin(), c.scan.end());
    ASSERT_EQ(pct_test::Run(dir.path(), "scangen", scan).status, 0);
    if (c.dark != "dark.img") std::filesystem::rename(dir / "dark.img", dir / c.dark);

    const RunResult r = Rawweave(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Expected e = Reference(dir.path(), c.layer, c.head, c.dark);
    const std::vector<LogEntry> log = ParseLog(ReadFile(dir / "output.log"));
    EXPECT_EQ(e.nproj, e.nshot);
    EXPECT_EQ(r.out, "");  // fewer than 100 projections: no progress line
    ExpectSuccessErr(r.err, CountsLine(e.nshot, static_cast<int>(log.size()) - e.nshot,
                                       static_cast<int>(log.size()) + 2), e);
    char name[32];
    std::snprintf(name, sizeof name, "s%04d.sin", c.layer);
    EXPECT_TRUE(ReadFile(dir / name) == e.sinogram) << "sinogram differs from the reference";
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), e.info);

    // The generated axis is the detector centre: the mirrored rows match at
    // shift 0.
    const int width = std::stoi(c.scan[1]);
    char centre[32];
    std::snprintf(centre, sizeof centre, "\n%f\n", (width - 1) * 0.5);
    EXPECT_NE(e.info.find(centre), std::string::npos) << e.info;
  }
}

// 1001 exposures: four-digit names, and the progress count every 100
// projections, each ended by a carriage return and nothing after the last.
TEST(Rawweave, LongScanFourDigitNamesAndProgress) {
  TempDir dir;
  ASSERT_EQ(pct_test::Run(dir.path(), "scangen",
                {"--out", ".", "--width", "8", "--height", "2", "--segments", "2", "--per-segment", "499", "--noise", "5"})
                .status,
            0);
  ASSERT_TRUE(FileExists(dir / "q1003.img"));
  const RunResult r = Rawweave(dir, {"1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "100\r200\r300\r400\r500\r600\r700\r800\r900\r");
  const Expected e = Reference(dir.path(), 1);
  ExpectSuccessErr(r.err, CountsLine(998, 3, 1003), e);
  EXPECT_TRUE(ReadFile(dir / "s0001.sin") == e.sinogram);
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), e.info);
}

// ---------------------------------------------------------------------------
// Worked values
// ---------------------------------------------------------------------------

TEST(Rawweave, WorkedValuesAndTheDarkThreshold) {
  TempDir dir;
  WriteSmallScan(dir);
  const RunResult r = Rawweave(dir, {"1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  // 510 -> 1000 / 500; dark + 9 -> 1.0; dark + 10 -> 1000 / 10; below and at
  // the dark -> 1.0.
  EXPECT_EQ(ReadFile(dir / "s0001.sin"), pct_test::DoubleBytes({2.0, 1.0, 100.0, 1.0, 1.0}));
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "5\n1\n0001\n2.000000\n105.000000\n0.000000\n");
  ExpectSuccessErr(r.err, CountsLine(1, 2, 5), Reference(dir.path(), 1));
}

// Sample exposures outside every reference pair are counted in nshot but
// never processed: their rows of the block stay 0.0 and the mean divides by
// every sample exposure.
TEST(Rawweave, RowsNoProjectionFillsAreZero) {
  TempDir dir;
  // sample, reference, sample, sample, reference, sample, sample
  WriteFile(dir / "output.log",
            "1 0.0 0 1\n2 1.0 0 0\n3 2.0 0 1\n4 3.0 0 1\n5 4.0 0 0\n6 5.0 0 1\n7 6.0 0 1\n");
  WriteImage(dir / "dark.img", {100, 100, 100});
  WriteImage(dir / "q001.img", {900, 800, 700});
  WriteImage(dir / "q002.img", {1100, 1100, 1100});
  WriteImage(dir / "q003.img", {600, 350, 200});
  WriteImage(dir / "q004.img", {1100, 600, 300});
  WriteImage(dir / "q005.img", {2100, 1100, 1100});
  WriteImage(dir / "q006.img", {1, 2, 3});
  WriteImage(dir / "q007.img", {4, 5, 6});
  WriteImage(dir / "q008.img", {1100, 1100, 1100});
  WriteImage(dir / "q009.img", {700, 800, 900});
  const RunResult r = Rawweave(dir, {"1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Expected e = Reference(dir.path(), 1);
  EXPECT_EQ(e.nshot, 5);
  EXPECT_EQ(e.nproj, 2);
  const std::string sino = ReadFile(dir / "s0001.sin");
  ASSERT_EQ(sino.size(), 5u * 3u * 8u);
  EXPECT_TRUE(sino == e.sinogram);
  // Pixel 0 of image 3: reference 1000 + (2000 - 1000) / 3 over 500.
  // Pixel 0 of image 3 (t 2): references 1000 (t 1) and 2000 (t 4) over 500.
  EXPECT_EQ(sino.substr(0, 8), pct_test::DoubleBytes({((2000.0 - 1000.0) / 3.0 * 2.0 + (1000.0 * 4.0 - 2000.0 * 1.0) / 3.0) / 500.0}));
  EXPECT_EQ(sino.substr(6 * 8), std::string(9 * 8, '\0'));
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), e.info);
  ExpectSuccessErr(r.err, CountsLine(5, 2, 9), e);
}

// With fewer than two references nothing but the dark row and the centre
// rows is read (the other images need not exist), and the block is all 0.0.
TEST(Rawweave, FewerThanTwoReferencesReadOnlyDarkAndCentreRows) {
  TempDir dir;
  WriteFile(dir / "output.log", "1 0.0 0 1\n2 1.0 0 0\n3 2.0 0 1\n");
  WriteImage(dir / "dark.img", {10, 10});
  WriteImage(dir / "q001.img", {1010, 1010});
  WriteImage(dir / "q002.img", {510, 1010});
  WriteImage(dir / "q004.img", {1010, 1010});
  WriteImage(dir / "q005.img", {1010, 510});
  const RunResult r = Rawweave(dir, {"1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir / "s0001.sin"), std::string(2 * 2 * 8, '\0'));
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "2\n2\n0001\n0.500000\n0.000000\n0.000000\n");
  Expected e;
  e.stats = " TA mean\t0.000000\tTASD\t0.000000\nwarning: TA mean is 0, TASD/TA mean set to 0\n"
            " TASD/TA mean\t0.000000\n";
  ExpectSuccessErr(r.err, CountsLine(2, 1, 5), e);
}

// ---------------------------------------------------------------------------
// Rotation centre
// ---------------------------------------------------------------------------

TEST(Rawweave, MirrorCentre) {
  // Dark 0 and flats of 1000 everywhere: the ratio rows are ln(p / 1000) of
  // the sample rows p (image 2) and q (image total), so equal counts give
  // exactly equal logarithms.
  struct Case {
    const char* what;
    Row dark, flat1, p, flat2, q;
    const char* centre;
  };
  const uint16_t A = 400, B = 700, C = 900, D = 300, E = 500, F = 800;
  const Case cases[] = {
      {"width 1: no shift tried", {0}, {1000}, {A}, {1000}, {B}, "0.000000"},
      {"width 2, mirrored", {0, 0}, {1000, 1000}, {A, B}, {1000, 1000}, {B, A}, "0.500000"},
      {"identical mirrored rows", Row(6, 0), Row(6, 1000), {A, B, C, D, E, F}, Row(6, 1000), {F, E, D, C, B, A},
       "2.500000"},
      {"shift +1", Row(5, 0), Row(5, 1000), {A, B, C, D, E}, Row(5, 1000), {F, E, D, C, B}, "2.500000"},
      {"shift -1", Row(5, 0), Row(5, 1000), {A, B, C, D, E}, Row(5, 1000), {D, C, B, A, F}, "1.500000"},
      {"shift +3 = width / 2", Row(6, 0), Row(6, 1000), {A, B, C, D, E, F}, Row(6, 1000), {A, B, C, F, E, D},
       "4.000000"},
      {"tie of +1 and -1 keeps +1", Row(5, 0), Row(5, 1000), {A, B, A, B, A}, Row(5, 1000), {B, A, B, A, B},
       "2.500000"},
      {"shift 0 not a number stays", Row(5, 0), {0, 1000, 1000, 1000, 1000}, {0, B, C, D, E}, Row(5, 1000),
       {F, E, D, C, B}, "2.000000"},
      {"a shift that is not a number never wins", Row(5, 0), {1000, 0, 1000, 1000, 1000}, {A, B, C, D, E},
       {1000, 1000, 1000, 1000, 0}, {F, E, D, C, B}, "2.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "output.log", "1 0.0 0 0\n2 1.0 0 1\n3 2.0 0 0\n");
    WriteImage(dir / "dark.img", c.dark);
    WriteImage(dir / "q001.img", c.flat1);
    WriteImage(dir / "q002.img", c.p);
    WriteImage(dir / "q003.img", c.flat1);
    WriteImage(dir / "q004.img", c.flat2);
    WriteImage(dir / "q005.img", c.q);
    const RunResult r = Rawweave(dir, {"1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string info = ReadFile(dir / "sino.tmp");
    EXPECT_EQ(info, Reference(dir.path(), 1).info);
    const size_t line4 = info.find('\n', info.find('\n', info.find('\n') + 1) + 1) + 1;
    EXPECT_EQ(info.substr(line4, info.find('\n', line4) - line4), c.centre);
  }
}

TEST(Rawweave, UnreadableCentreRowGivesMinusOneAndSuccess) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::string out, err;
  };
  const Case cases[] = {
      {"image total missing", [](const TempDir& d) { std::filesystem::remove(d / "q005.img"); },
       "can not open q005.img for input\nsomething wrong -- return value is -10", ""},
      {"image total - 1 missing", [](const TempDir& d) { std::filesystem::remove(d / "q004.img"); },
       "can not open q004.img for input\nsomething wrong -- return value is -10", ""},
      {"image total of another width", [](const TempDir& d) { WriteImage(d / "q005.img", Row(6, 500)); }, "",
       "width of q005.img (6) differs from the dark image (5)\n"},
      {"image total - 1 without the layer row", [](const TempDir& d) { WriteImage(d / "q004.img", Row(5, 1010), 1, 0); },
       "something wrong -- return value is 2", " Error reading q004.img at 1 (0)\nFile name = q004.img\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSmallScan(dir);
    c.spoil(dir);
    const RunResult r = Rawweave(dir, {"1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    // The sinogram is complete; only the centre line says the search failed.
    EXPECT_EQ(ReadFile(dir / "s0001.sin"), pct_test::DoubleBytes({2.0, 1.0, 100.0, 1.0, 1.0}));
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), "5\n1\n0001\n-1.000000\n105.000000\n0.000000\n");
    ASSERT_GE(r.err.size(), c.err.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err);
  }
}

// A layer at or beyond an image's height is a row the image does not have,
// even when the file goes on after its last pixel: the small scan is written
// 4 rows high with its row at layer 2, and one image's header is then made to
// say fewer rows, so that the bytes after its pixels are exactly the row the
// run would otherwise take. Each such image fails as its short row read does:
// the dark, the references and the exposure end the run before anything is
// written (an older sinogram and "sino.tmp" stay); a centre image gives
// -1.000000 and the run succeeds.
TEST(Rawweave, LayerAtOrBeyondAnImagesHeightIsNotRead) {
  struct Case {
    const char* what;
    const char* image;
    int height;         // what the image's header is made to say
    const char* layer;
    int status;
    std::string out;
    std::string err;    // after the counts line (refused) or the timing line (centre)
  };
  const std::string counts = CountsLine(1, 2, 5);
  const Case cases[] = {
      {"dark below the layer", "dark.img", 1, "2", 1, "",
       " Error reading dark.img at 2 (0)\nFile name = dark.img\nsomething wrong in dark file (3)\n"},
      {"dark of height 0", "dark.img", 0, "2", 1, "",
       " Error reading dark.img at 2 (0)\nFile name = dark.img\nsomething wrong in dark file (3)\n"},
      {"first reference below the layer", "q001.img", 1, "2", 1,
       "something wrong -- return value is 3(II01)something wrong in StoreProjection (-1)\n",
       " Error reading q001.img at 2 (0)\nFile name = q001.img\n"},
      {"second reference with the layer at its height", "q003.img", 2, "2", 1,
       "something wrong -- return value is 3(II02)something wrong in StoreProjection (-1)\n",
       " Error reading q003.img at 2 (0)\nFile name = q003.img\n"},
      {"exposure below the layer", "q002.img", 1, "2", 1,
       "something wrong -- return value is 3(II01)something wrong in StoreProjection (-1)\n",
       " Error reading q002.img at 2 (0)\nFile name = q002.img\n"},
      {"exposure of height 0 at layer 0", "q002.img", 0, "0", 1,
       "something wrong -- return value is 1(II01)something wrong in StoreProjection (-1)\n",
       " Error reading q002.img at 0 (0)\nFile name = q002.img\n"},
      {"centre image total below the layer", "q005.img", 1, "2", 0, "something wrong -- return value is 3",
       " Error reading q005.img at 2 (0)\nFile name = q005.img\n"},
      {"centre image total - 1 with the layer at its height", "q004.img", 2, "2", 0,
       "something wrong -- return value is 3", " Error reading q004.img at 2 (0)\nFile name = q004.img\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSmallScan(dir, 4, 2);
    std::string bytes = ReadFile(dir / c.image);
    bytes[6] = static_cast<char>(c.height);
    bytes[7] = '\0';
    WriteFile(dir / c.image, bytes);
    const std::string sinogram = dir / (std::string("s000") + c.layer + ".sin");
    WriteFile(sinogram, "old sinogram");
    WriteFile(dir / "sino.tmp", "old info\n");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());

    const RunResult r = Rawweave(dir, {c.layer});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.status != 0) {
      EXPECT_EQ(r.err, counts + c.err);
      EXPECT_EQ(ReadFile(sinogram), "old sinogram");
      EXPECT_EQ(ReadFile(dir / "sino.tmp"), "old info\n");
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
      continue;
    }
    // The sinogram is complete; only the centre line says the search failed.
    const size_t timing_end = r.err.find(" / sec\n");
    ASSERT_NE(timing_end, std::string::npos) << r.err;
    const size_t cut = timing_end + std::string(" / sec\n").size();
    Expected e;
    e.stats = " TA mean\t105.000000\tTASD\t0.000000\n TASD/TA mean\t0.000000\n";
    ExpectSuccessErr(r.err.substr(0, cut), counts, e);
    EXPECT_EQ(r.err.substr(cut), c.err);
    EXPECT_EQ(ReadFile(sinogram), pct_test::DoubleBytes({2.0, 1.0, 100.0, 1.0, 1.0}));
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), "5\n1\n0002\n-1.000000\n105.000000\n0.000000\n");
  }
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

TEST(Rawweave, WrongArgumentCountPrintsUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"1", "q", "dark.img", "extra"}}) {
    TempDir dir;
    WriteSmallScan(dir);
    const RunResult r = pct_test::RunAs(dir.path(), "rawweave", "/opt/x/rawweave", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "parameter was wrong!!!\nusage : /opt/x/rawweave layer (head) (dark)\ndefault head=q, dark=dark.img\n");
    EXPECT_FALSE(FileExists(dir / "sino.tmp"));
  }
}

TEST(Rawweave, LayerNamesTheFiles) {
  struct Case {
    const char* arg;
    const char* sinogram;
    const char* line3;
  };
  for (const Case& c : {Case{"7", "s0007.sin", "0007"}, Case{"abc", "s0000.sin", "0000"},
                        Case{" +3x", "s0003.sin", "0003"}}) {
    SCOPED_TRACE(c.arg);
    TempDir dir;
    WriteFile(dir / "output.log", "1 0.0 0 0\n2 5.0 0 1\n3 10.0 0 0\n");
    for (const char* name : {"dark.img", "q001.img", "q002.img", "q003.img", "q004.img", "q005.img"}) {
      Row pixels;
      const bool dark = std::strcmp(name, "dark.img") == 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 2; ++x) pixels.push_back(static_cast<uint16_t>(dark ? 10 : 100 * (y + 1) + 10 * (name[3] - '0') + x));
      WriteFile(dir / name, pct_test::HiPicBytes(2, 8, "", pixels));
    }
    const RunResult r = Rawweave(dir, {c.arg});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(FileExists(dir / c.sinogram));
    const std::string info = ReadFile(dir / "sino.tmp");
    EXPECT_EQ(info.substr(0, 9), std::string("2\n1\n") + c.line3 + "\n");
    const int layer = std::atoi(c.sinogram + 1);
    EXPECT_TRUE(ReadFile(dir / c.sinogram) == Reference(dir.path(), layer).sinogram);
    EXPECT_EQ(info, Reference(dir.path(), layer).info);
  }
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

struct Failure {
  const char* what;
  std::vector<std::string> args;
  std::function<void(const TempDir&)> spoil;
  std::string out;
  std::string err;  // the whole of standard error
};

TEST(Rawweave, FailuresLeaveNoSinogramAndNoInfo) {
  const std::string counts = CountsLine(1, 2, 5);
  const Failure cases[] = {
      {"no output.log", {"1"}, [](const TempDir& d) { std::filesystem::remove(d / "output.log"); },
       "cannot open output.log \n", "canot read 'output.log' ! (-10)\n"},
      {"dark missing", {"1"}, [](const TempDir& d) { std::filesystem::remove(d / "dark.img"); },
       "can not open dark.img for input\n", counts + "something wrong in dark file (-10)\n"},
      {"named dark missing", {"1", "q", "black.img"}, [](const TempDir&) {}, "can not open black.img for input\n",
       counts + "something wrong in dark file (-10)\n"},
      {"dark not HiPic", {"1"}, [](const TempDir& d) { WriteFile(d / "dark.img", std::string(70, 'x')); }, "",
       counts + "This is not HiPIc image file.\nFile name = dark.img\nsomething wrong in dark file (-11)\n"},
      {"layer beyond the dark", {"3"}, [](const TempDir&) {}, "",
       counts + " Error reading dark.img at 3 (0)\nFile name = dark.img\nsomething wrong in dark file (4)\n"},
      {"negative layer", {"-1"}, [](const TempDir&) {}, "",
       counts + "Bad layer (-1)\nFile name = dark.img\nsomething wrong in dark file (-16)\n"},
      {"first reference missing", {"1"}, [](const TempDir& d) { std::filesystem::remove(d / "q001.img"); },
       "can not open q001.img for input\nsomething wrong -- return value is -10(II01)"
       "something wrong in StoreProjection (-1)\n",
       counts},
      {"second reference missing", {"1"}, [](const TempDir& d) { std::filesystem::remove(d / "q003.img"); },
       "can not open q003.img for input\nsomething wrong -- return value is -10(II02)"
       "something wrong in StoreProjection (-1)\n",
       counts},
      {"pair without projections still reads its second reference", {"1"},
       [](const TempDir& d) {
         WriteFile(d / "output.log", "1 0.0 0 0\n2 5.0 0 0\n");
         std::filesystem::remove(d / "q002.img");
       },
       "can not open q002.img for input\nsomething wrong -- return value is -10(II02)"
       "something wrong in StoreProjection (-1)\n",
       CountsLine(0, 2, 4)},
      {"projection missing", {"1"}, [](const TempDir& d) { std::filesystem::remove(d / "q002.img"); },
       "can not open q002.img for input\nsomething wrong -- return value is -10(II01)"
       "something wrong in StoreProjection (-1)\n",
       counts},
      {"projection row short", {"1"},
       [](const TempDir& d) {
         std::string bytes = ReadFile(d / "q002.img");
         WriteFile(d / "q002.img", bytes.substr(0, bytes.size() - 2 * 5 - 3));
       },
       "something wrong -- return value is 2(II01)something wrong in StoreProjection (-1)\n",
       counts + " Error reading q002.img at 1 (3)\nFile name = q002.img\n"},
      {"projection of another width", {"1"}, [](const TempDir& d) { WriteImage(d / "q002.img", Row(6, 500)); },
       "something wrong in StoreProjection (4)\n", counts + "width of q002.img (6) differs from the dark image (5)\n"},
      {"reference narrower than the dark", {"1"}, [](const TempDir& d) { WriteImage(d / "q003.img", Row(4, 1010)); },
       "something wrong in StoreProjection (4)\n", counts + "width of q003.img (4) differs from the dark image (5)\n"},
      {"reference wider than any row", {"1"}, [](const TempDir& d) { WriteImage(d / "q001.img", Row(9902, 1010)); },
       "something wrong in StoreProjection (4)\n", counts + "width of q001.img (9902) differs from the dark image (5)\n"},
      {"dark wider than 9901", {"1"},
       [](const TempDir& d) {
         for (const char* name : {"dark.img", "q001.img", "q002.img", "q003.img"}) WriteImage(d / name, Row(9902, 10));
       },
       "", counts + "width of dark.img (9902) is outside 1 to 9901 pixels\n"},
      {"dark of no pixels", {"1"}, [](const TempDir& d) { WriteFile(d / "dark.img", pct_test::HiPicBytes(0, 3, "", {})); },
       "", counts + "width of dark.img (0) is outside 1 to 9901 pixels\n"},
      {"references at the same time", {"1"},
       [](const TempDir& d) { WriteFile(d / "output.log", "1 5.0 0 0\n2 5.0 0 1\n3 5.0 0 0\n"); }, "",
       counts + "reference images 1 and 3 have the same time (5.000000)\n"},
      {"reference without a log line", {"1"},
       [](const TempDir& d) { WriteFile(d / "output.log", "1 0.0 0 0\n2 5.0 0 1\n7 10.0 0 0\n"); }, "",
       CountsLine(1, 2, 9) + "image 7 has no line in output.log\n"},
      {"pairs out of order hold more projections than samples", {"1"},
       [](const TempDir& d) { WriteFile(d / "output.log", "1 0.0 0 0\n4 1.0 0 0\n2 2.0 0 0\n5 3.0 0 0\n3 4.0 0 1\n"); },
       "", CountsLine(1, 4, 5) + "the reference pairs of output.log hold 4 projections, more than its 1 sample exposures\n"},
      {"nan time", {"1"},
       [](const TempDir& d) { WriteFile(d / "output.log", "1 0.0 0.0 0\n2 nan 1.0 1\n3 10.0 2.0 0\n"); }, "",
       counts + "time of image 2 in output.log is not a finite number\n"},
      {"inf time of a reference", {"1"},
       [](const TempDir& d) { WriteFile(d / "output.log", "1 0.0 0.0 0\n2 5.0 1.0 1\n3 inf 2.0 0\n"); }, "",
       counts + "time of image 3 in output.log is not a finite number\n"},
      {"time beyond the float range", {"1"},
       [](const TempDir& d) { WriteFile(d / "output.log", "1 1e39 0.0 0\n2 5.0 1.0 1\n3 10.0 2.0 0\n"); }, "",
       counts + "time of image 1 in output.log is not a finite number\n"},
      {"sinogram cannot be created", {"1"}, [](const TempDir& d) { std::filesystem::create_directory(d / "s0001.sin"); },
       "failed to open s0001.sin for output\nsomething wrong in StoreProjection (-10)\n", counts},
      {"sinogram on a full disk", {"1"},
       [](const TempDir& d) { std::filesystem::create_symlink("/dev/full", d / "s0001.sin"); },
       "something wrong in StoreProjection (2)\n", counts + " Error writing data to s0001.sin at 1\n"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSmallScan(dir);
    WriteFile(dir / "sino.tmp", "old info\n");
    c.spoil(dir);
    const bool sinogram_spoiled = std::filesystem::is_directory(dir / "s0001.sin") ||
                                  std::filesystem::is_symlink(dir / "s0001.sin");
    if (!sinogram_spoiled) WriteFile(dir / "s0001.sin", "old sinogram");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    const RunResult r = Rawweave(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // An older sinogram and "sino.tmp" stay as they were, and no other file
    // is left.
    if (!sinogram_spoiled) {
      EXPECT_EQ(ReadFile(dir / "s0001.sin"), "old sinogram");
    }
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), "old info\n");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

// "sino.tmp" that cannot be opened: the sinogram and the statistics lines
// are there already.
TEST(Rawweave, InfoThatCannotBeOpened) {
  TempDir dir;
  WriteSmallScan(dir);
  std::filesystem::create_directory(dir / "sino.tmp");
  const RunResult r = Rawweave(dir, {"1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "can not open sino.tmp for output\n");
  ExpectSuccessErr(r.err, CountsLine(1, 2, 5), Reference(dir.path(), 1));
  EXPECT_EQ(ReadFile(dir / "s0001.sin"), pct_test::DoubleBytes({2.0, 1.0, 100.0, 1.0, 1.0}));
}

// A sinogram block the memory cannot hold (9901 x 20007 doubles, 1.6 GB,
// under an address space of 400 MB): one line, nothing written. Without a
// reference pair only the dark and the centre rows would be read.
TEST(Rawweave, SinogramBlockThatCannotBeAllocated) {
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  TempDir dir;
  std::string log = "1 0.0 0 0\n";
  for (int n = 2; n <= 20008; ++n) log += std::to_string(n) + " " + std::to_string(n) + ".0 0 1\n";
  WriteFile(dir / "output.log", log);
  WriteImage(dir / "dark.img", Row(9901, 10));
  WriteFile(dir / "s0001.sin", "old sinogram");
  const RunResult r = pct_test::RunShell(dir.path(), "ulimit -v 400000; exec rawweave 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "something wrong in StoreProjection (3)\n");
  EXPECT_EQ(r.err, CountsLine(20007, 1, 20010) + "cannot allocate the sinogram (9901 x 20007 values)\n");
  EXPECT_EQ(ReadFile(dir / "s0001.sin"), "old sinogram");
  EXPECT_FALSE(FileExists(dir / "sino.tmp"));
}

// The block takes memory only as its rows are stored: a scan of 20006
// projections over a dark 9901 wide (a block of 1.6 GB) whose exposures are
// all missing fails at its first reference, having touched none of it. The
// peak resident memory of the run stays far below the block (it counts the
// forked test process too), in both builds; the CPU time is limited.
TEST(Rawweave, BlockTakesMemoryOnlyAsRowsAreStored) {
  TempDir dir;
  std::string log = "1 0.0 0 0\n";
  for (int n = 2; n < 20008; ++n) log += std::to_string(n) + " " + std::to_string(n) + ".0 0 1\n";
  log += "20008 20008.0 0 0\n";
  WriteFile(dir / "output.log", log);
  WriteImage(dir / "dark.img", Row(9901, 10));
  WriteFile(dir / "s0001.sin", "old sinogram");
  const RunResult r = pct_test::RunShell(dir.path(), "ulimit -t 20; exec rawweave 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "can not open q0001.img for input\nsomething wrong -- return value is -10(II01)"
            "something wrong in StoreProjection (-1)\n");
  EXPECT_EQ(r.err, CountsLine(20006, 2, 20010));
  EXPECT_LT(r.peak_kib, 100 * 1024) << "peak resident memory " << r.peak_kib << " KiB";
  EXPECT_EQ(ReadFile(dir / "s0001.sin"), "old sinogram");
  EXPECT_FALSE(FileExists(dir / "sino.tmp"));
}

// rawweave's own limit on total (image number of the last line + 2): 20010.
// One reference and samples after it: no pair; the centre rows are missing.
TEST(Rawweave, LogLimit) {
  for (int lines : {20008, 20009}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    TempDir dir;
    std::string log = "1 0.0 0 0\n";
    for (int n = 2; n <= lines; ++n) log += std::to_string(n) + " " + std::to_string(n) + ".0 0 1\n";
    WriteFile(dir / "output.log", log);
    WriteImage(dir / "dark.img", Row(1, 10));
    const RunResult r = Rawweave(dir, {"1"});
    const std::string counts = CountsLine(lines - 1, 1, lines + 2);
    if (lines == 20008) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "can not open q0001.img for input\nsomething wrong -- return value is -10");
      EXPECT_EQ(r.err.substr(0, counts.size()), counts);
      EXPECT_EQ(ReadFile(dir / "s0001.sin"), std::string(20007u * 8u, '\0'));
      EXPECT_EQ(ReadFile(dir / "sino.tmp").substr(0, 23), "1\n20007\n0001\n-1.000000\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, counts + "Too many projections!canot read 'output.log' ! (1)\n");
      EXPECT_FALSE(FileExists(dir / "s0001.sin"));
    }
  }
}

// The widest row taken, and a log ended by a line of one character.
TEST(Rawweave, RowOf9901PixelsAndOneCharacterLogEnd) {
  TempDir dir;
  WriteFile(dir / "output.log", "1 0.0 0 0\n2 5.0 0 1\n3 10.0 0 0\n7\n4 11.0 0 1\n");
  Row ramp(9901);
  for (size_t x = 0; x < ramp.size(); ++x) ramp[x] = static_cast<uint16_t>(20 + x % 3000);
  WriteImage(dir / "dark.img", Row(9901, 10));
  WriteImage(dir / "q001.img", Row(9901, 4010));
  WriteImage(dir / "q002.img", ramp);
  WriteImage(dir / "q003.img", Row(9901, 6010));
  WriteImage(dir / "q004.img", Row(9901, 4010));
  WriteImage(dir / "q005.img", ramp);
  const RunResult r = Rawweave(dir, {"1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Expected e = Reference(dir.path(), 1);
  ExpectSuccessErr(r.err, CountsLine(1, 2, 5), e);
  EXPECT_EQ(ReadFile(dir / "s0001.sin").size(), 9901u * 8u);
  EXPECT_TRUE(ReadFile(dir / "s0001.sin") == e.sinogram);
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), e.info);
}

// A sinogram that cannot be written whole (a file-size limit of one 512-byte
// block, its signal ignored, stands in for a full disk): the messages and
// status of a short write, the older sinogram and "sino.tmp" as they were,
// no other file.
TEST(RawweaveFailures, FullDiskLeavesTheOlderSinogram) {
  TempDir dir;
  WriteFile(dir / "output.log", "1 0.0 0.0 0\n2 5.0 1.0 1\n3 10.0 2.0 0\n");
  WriteImage(dir / "dark.img", Row(80, 10));  // one row of 80 doubles: 640 bytes
  for (const char* name : {"q001.img", "q003.img", "q004.img"}) WriteImage(dir / name, Row(80, 1010));
  for (const char* name : {"q002.img", "q005.img"}) WriteImage(dir / name, Row(80, 510));
  WriteFile(dir / "s0001.sin", "older sinogram");
  WriteFile(dir / "sino.tmp", "older info\n");
  const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
  const RunResult r = pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec rawweave 1");
  EXPECT_EQ(r.status, 1) << pct_test::Describe(r);
  EXPECT_EQ(r.out, "something wrong in StoreProjection (2)\n");
  EXPECT_EQ(r.err, CountsLine(1, 2, 5) + " Error writing data to s0001.sin at 1\n");
  EXPECT_EQ(ReadFile(dir / "s0001.sin"), "older sinogram");
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "older info\n");
  EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
}

}  // namespace
