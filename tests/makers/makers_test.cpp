// End-to-end tests of the phase-map makers: every build run as a user runs
// it, its map compared bit for bit with the reference pipeline, its streams
// and exit status checked separately.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e.h"
#include "filter.h"
#include "map_bytes.h"
#include "reference.h"
#include "sanitizer.h"
#include "transmission.h"

using makers_test::Gray;
using makers_test::SizeLines;
using pct_test::Describe;
using pct_test::FileExists;
using pct_test::LiteralMap;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::TempDir;

namespace {

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

// A filter that visibly changes the map: the factor at the first frequency
// is about one half on a 64 grid.
const PrParams kParams{1.0, 2e-10, 5.0, 0.5, 1e-6};

// One build is a pair of makers: the wavemap and flatwave program names, whether they read TIFF
// rather than HiPic images, and whether they use the rotated placement that the reference filter
// takes as its roll flag.
struct Build {
  const char* wavemap;
  const char* flatwave;
  bool tiff;
  bool roll;
};

// The four builds cover each combination of TIFF and roll, and tests that loop over kBuilds run on
// all of them.
const Build kBuilds[] = {
    {"wavemap", "flatwave", false, false},
    {"wavemap_roll", "flatwave_roll", false, true},
    {"wavemap_tif", "flatwave_tif", true, false},
    {"wavemap_tif_roll", "flatwave_tif_roll", true, true},
};

const char* Ext(bool tiff) { return tiff ? ".tif" : ".img"; }
// The dark image has a fixed name, dark.img or dark.tif, and is never passed on the command line,
// unlike I01, I02 and TR1.
std::string Dark(bool tiff) { return std::string("dark") + Ext(tiff); }

void WriteImage(const std::string& path, const Gray& image, bool tiff) {
  if (tiff) {
    makers_test::WriteTiff(path, image);
  } else {
    makers_test::WriteHiPic(path, image);
  }
}

// The four images of one sample exposure.
struct Slot {
  Gray dark, i01, i02, tr1;
};

// The seeds seed to seed+3 keep the four images of one slot apart. The darks are drawn from 90 to
// 110, well below the flats (2000 to 3000) and the samples (700 to 2500), so only the spoiled last
// pixel has a sample under its dark.
Slot MakeSlot(int width, int height, uint32_t seed) {
  Slot s;
  s.dark = makers_test::RandomImage(width, height, 90, 110, seed);
  s.i01 = makers_test::RandomImage(width, height, 2000, 3000, seed + 1);
  s.i02 = makers_test::RandomImage(width, height, 2000, 3000, seed + 2);
  s.tr1 = makers_test::RandomImage(width, height, 700, 2500, seed + 3);
  // A sample pixel below its dark pixel: the numerator wraps to 65535.
  s.tr1.pixels.back() = static_cast<uint16_t>(s.dark.pixels.back() - 1);
  return s;
}

// dark, a (I01), b (I02), s (TR1) in the build's format, and "pr.par".
void WriteSlot(const std::string& dir, const Slot& s, bool tiff) {
  WriteImage(dir + "/" + Dark(tiff), s.dark, tiff);
  WriteImage(dir + "/a" + Ext(tiff), s.i01, tiff);
  WriteImage(dir + "/b" + Ext(tiff), s.i02, tiff);
  WriteImage(dir + "/s" + Ext(tiff), s.tr1, tiff);
  // Every slot carries kParams, the filter whose effect shows in the map, unless a test writes its
  // own pr.par afterwards.
  makers_test::WritePrPar(dir, kParams);
}

// Times as a batch line gives them; chosen so that the order of the flat's
// operations shows in the last bits.
const char* const kT1 = "10.123457";
const char* const kT2 = "13.700001";
const char* const kTx = "11.337000";
// These doubles are the values the strings above parse to, so the reference works with the same
// times the maker reads from its arguments.
const double kT1Value = 10.123457;
const double kT2Value = 13.700001;
const double kTxValue = 11.337000;

// Seven arguments in the usage order num I01 I02 TR1 t1 t2 tx. Tests pass other times as strings
// so that their parsing, of "abc" for example, is left to the maker.
std::vector<std::string> WaveArgs(const std::string& num, bool tiff, const std::string& t1 = kT1,
                                  const std::string& t2 = kT2, const std::string& tx = kTx) {
  const std::string ext = Ext(tiff);
  return {num, "a" + ext, "b" + ext, "s" + ext, t1, t2, tx};
}

// A prefix test, so wavemap_roll, wavemap_tif and wavemap_tif_roll count as wavemap, and no
// flatwave build does.
bool IsWavemap(const std::string& program) { return program.rfind("wavemap", 0) == 0; }

// The command line of a run that writes map 1: wavemap's seven arguments,
// flatwave's one.
std::vector<std::string> ArgsFor(const std::string& program, bool tiff) {
  return IsWavemap(program) ? WaveArgs("1", tiff) : std::vector<std::string>{"1"};
}

// The reference pipeline computes the transmission window from the four images, then filters it
// over the dark's width and height with the given parameters and placement.
LiteralMap ExpectedWave(const Slot& s, double t1, double t2, double tx, const PrParams& params, bool roll) {
  return makers_test::RefFilter(
      makers_test::RefTransmission(s.i01.pixels, s.i02.pixels, s.tr1.pixels, s.dark.pixels, t1, t2, tx),
      s.dark.width, s.dark.height, params, roll);
}

// A flat map is the filter of a window of all ones, so it depends only on the size, the parameters
// and the placement, never on pixel values.
LiteralMap ExpectedFlat(int width, int height, const PrParams& params, bool roll) {
  return makers_test::RefFilter(std::vector<double>(static_cast<size_t>(width) * height, 1.0), width,
                                height, params, roll);
}

// Checks the map file `name` in `dir` against `map`, bit for bit.
void ExpectMap(const std::string& dir, const std::string& name, int width, int height, const LiteralMap& map) {
  const std::string actual = ReadFile(dir + "/" + name);
  const std::string expected = pct_test::MapBytes(width, height, map.values);
  // Sizes are compared first, so a map of another length stops the check before the byte
  // comparison.
  ASSERT_EQ(actual.size(), expected.size()) << name;
  EXPECT_TRUE(actual == expected) << name << " differs from the reference";
}

// ---------------------------------------------------------------------------
// ComputeTransmission
// ---------------------------------------------------------------------------

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every pixel must match the reference's bits exactly, which also treats NaN as equal to a NaN of
// the same bits where == would not.
TEST(Transmission, FollowsTheOrderOfOperationsBitForBit) {
  const int width = 37;
  const int height = 23;
  const Slot s = MakeSlot(width, height, 11);
  // This dark is drawn over the whole 16-bit range, so some of its pixels exceed the sample and
  // flat pixels.
  Gray wild = makers_test::RandomImage(width, height, 0, 65535, 99);  // any pixel, dark above sample too
  struct Times {
    double t1, t2, tx;
  };
  // The times put tx between t1 and t2, tx beyond t2, all three below zero, and t1 above t2, so
  // the flat is interpolated and extrapolated in both directions.
  const Times times[] = {{1.25, 7.5, 3.3}, {1.25, 7.5, 9.1}, {-4.0, -1.5, -2.0}, {100.1, 0.3, 17.7}};
  for (const Times& t : times) {
    for (const Gray* dark : std::vector<const Gray*>{&s.dark, &wild}) {
      const std::vector<double> expected = makers_test::RefTransmission(
          s.i01.pixels, s.i02.pixels, s.tr1.pixels, dark->pixels, t.t1, t.t2, t.tx);
      // The window is filled with -1 so that a pixel the routine leaves unwritten fails the
      // comparison.
      std::vector<double> window(expected.size(), -1.0);
      ComputeTransmission(s.i01.pixels.data(), s.i02.pixels.data(), s.tr1.pixels.data(), dark->pixels.data(),
                          width, height, t.t1, t.t2, t.tx, window.data());
      for (size_t k = 0; k < window.size(); ++k) {
        ASSERT_TRUE(SameBits(window[k], expected[k])) << "pixel " << k << ": " << window[k] << " vs " << expected[k];
      }
    }
  }
}

TEST(Transmission, PixelCases) {
  struct Case {
    const char* what;
    uint16_t a, b, p, e;
    double t1, t2, tx;
    double window;
  };
  const double inf = HUGE_VAL;
  // Worked numbers for the cases. A sample of 100 under a dark of 101 wraps to 65535, and with tx
  // at t1 the flat is I01, so 1000 - 101 = 899. With I01 3000, I02 1000 and tx 2 the flat is 2000,
  // which less 100 gives 1900. At tx 5 the line through (1, 1000) and (3, 3000) reaches 5000,
  // which less 100 gives 4900. A flat equal to its dark divides 500 by 0.
  const Case cases[] = {
      {"sample below dark wraps", 1000, 3000, 100, 101, 1.0, 3.0, 1.0, 65535.0 / 899.0},
      {"sample equal to dark", 1000, 3000, 101, 101, 1.0, 3.0, 2.0, 0.0},
      {"tx at t1 takes I01", 1000, 3000, 600, 100, 1.0, 3.0, 1.0, 500.0 / 900.0},
      {"tx at t2 takes I02", 1000, 3000, 600, 100, 1.0, 3.0, 3.0, 500.0 / 2900.0},
      {"I02 below I01", 3000, 1000, 600, 100, 1.0, 3.0, 2.0, 500.0 / 1900.0},
      {"extrapolated beyond t2", 1000, 3000, 600, 100, 1.0, 3.0, 5.0, 500.0 / 4900.0},
      {"flat equal to dark", 100, 100, 600, 100, 1.0, 3.0, 2.0, inf},
  };
  // Each case alone, and in a row of five equal pixels (the routine takes
  // several pixels at a time where it can).
  for (const Case& c : cases) {
    for (int width : {1, 5}) {
      const std::vector<uint16_t> a(width, c.a), b(width, c.b), p(width, c.p), e(width, c.e);
      std::vector<double> window(width, -1.0);
      ComputeTransmission(a.data(), b.data(), p.data(), e.data(), width, 1, c.t1, c.t2, c.tx, window.data());
      for (double v : window) EXPECT_TRUE(SameBits(v, c.window)) << c.what << ": " << v;
    }
  }
  // Sample, flat and dark all equal: 0/0.
  const std::vector<uint16_t> v(5, 100);
  std::vector<double> window(5, 0.0);
  // The times 1, 3 and 2 with equal flats give a flat of exactly 100, so the numerator and the
  // denominator are both 0.
  ComputeTransmission(v.data(), v.data(), v.data(), v.data(), 5, 1, 1.0, 3.0, 2.0, window.data());
  for (double w : window) EXPECT_TRUE(std::isnan(w));
}

// ---------------------------------------------------------------------------
// Every build against the reference
// ---------------------------------------------------------------------------

TEST(Makers, EveryBuildMatchesTheReference) {
  struct Size {
    int width, height;
  };
  // Odd and even heights (the rotation builds place an odd-height window
  // half a row later), widths below, at and far below the grid size; the
  // last one is taken from the images in several blocks of rows, the last
  // block partly filled.
  const Size sizes[] = {{40, 33}, {64, 48}, {1, 1}, {300, 251}};
  for (const Build& build : kBuilds) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(build.wavemap) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      TempDir dir;
      // The seed depends on the size, so each size gets its own images.
      const Slot slot = MakeSlot(size.width, size.height, static_cast<uint32_t>(size.width * 7 + size.height));
      WriteSlot(dir.path(), slot, build.tiff);
      // The grid size for the width appears only in flatwave's size lines.
      const int grid = ChooseFftSize(size.width);

      const RunResult wave = pct_test::Run(dir.path(), build.wavemap, WaveArgs("5", build.tiff));
      const LiteralMap wave_map = ExpectedWave(slot, kT1Value, kT2Value, kTxValue, kParams, build.roll);
      EXPECT_EQ(wave.status, 0) << Describe(wave);
      EXPECT_EQ(wave.out, makers_test::ResultLine("q0005.img.pm", wave_map.maximum, wave_map.minimum));
      // wavemap writes only the fft and ifft line to stderr, while flatwave first writes its size
      // lines.
      EXPECT_EQ(wave.err, "fft\tifft\n");
      ExpectMap(dir.path(), "q0005.img.pm", size.width, size.height, wave_map);

      // flatwave needs only the slot number. It takes its size from the dark image and writes map
      // 6 beside wavemap's map 5.
      const RunResult flat = pct_test::Run(dir.path(), build.flatwave, {"6"});
      const LiteralMap flat_map = ExpectedFlat(size.width, size.height, kParams, build.roll);
      EXPECT_EQ(flat.status, 0) << Describe(flat);
      EXPECT_EQ(flat.out, makers_test::ResultLine("q0006.img.pm", flat_map.maximum, flat_map.minimum));
      EXPECT_EQ(flat.err, SizeLines(size.width, size.height, grid) + "fft\tifft\n");
      ExpectMap(dir.path(), "q0006.img.pm", size.width, size.height, flat_map);
    }
  }
}

// Images that arrive through pipes (a FIFO, or a shell's process
// substitution) are read once, header and pixels: the map is the one the
// same files give.
TEST(Makers, WavemapReadsImagesFromPipes) {
  for (const char* program : {"wavemap", "wavemap_roll"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    const Slot slot = MakeSlot(40, 33, 9);
    WriteSlot(dir.path(), slot, false);
    // The dark keeps its fixed name as a FIFO, so its file moves to dark.src to feed that FIFO.
    // I01, I02 and TR1 arrive through the FIFOs pa, pb and ps named on the command line.
    std::rename((dir / "dark.img").c_str(), (dir / "dark.src").c_str());
    // Each writer is stopped after the run, whether or not the maker opened
    // its pipe.
    std::string command = "mkfifo dark.img pa pb ps || exit 99\n";
    const char* feeds[][2] = {{"dark.src", "dark.img"}, {"a.img", "pa"}, {"b.img", "pb"}, {"s.img", "ps"}};
    std::string pids;
    for (size_t i = 0; i < 4; ++i) {
      // Each cat runs in the background with stdin from /dev/null and its error output dropped.
      // Its process id is kept in p0 to p3 for the kill after the run.
      command += std::string("cat ") + feeds[i][0] + " > " + feeds[i][1] + " 2>/dev/null </dev/null &\np" +
                 std::to_string(i) + "=$!\n";
      pids += " $p" + std::to_string(i);
    }
    // timeout 60 bounds a maker that blocks on a FIFO. The maker's status is saved before the
    // kill, so the shell exits with that status and not with kill's.
    command += "timeout 60 " + std::string(program) + " 1 pa pb ps " + kT1 + " " + kT2 + " " + kTx +
               "\nstatus=$?\nkill" + pids + " 2>/dev/null\nexit $status\n";
    const RunResult r = pct_test::RunShell(dir.path(), command);
    // The only other program here is wavemap_roll, so the roll flag follows the name.
    const LiteralMap map = ExpectedWave(slot, kT1Value, kT2Value, kTxValue, kParams, std::string(program) != "wavemap");
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, makers_test::ResultLine("q0001.img.pm", map.maximum, map.minimum));
    EXPECT_EQ(r.err, "fft\tifft\n");
    ExpectMap(dir.path(), "q0001.img.pm", 40, 33, map);
  }
}

TEST(Makers, RotationChangesTheMapOfAnOddHeight) {
  // Guards the reference itself: the two placements must differ here.
  const Slot slot = MakeSlot(40, 33, 3);
  // Same slot and times; only the roll flag differs between the two maps.
  const LiteralMap plain = ExpectedWave(slot, kT1Value, kT2Value, kTxValue, kParams, false);
  const LiteralMap rolled = ExpectedWave(slot, kT1Value, kT2Value, kTxValue, kParams, true);
  EXPECT_NE(pct_test::MapBytes(40, 33, plain.values), pct_test::MapBytes(40, 33, rolled.values));
}

TEST(Makers, NoFilterGivesMinusLogOfTheWindow) {
  // coef_a 0: the filter factor is 1, the map is -ln|window| up to rounding.
  TempDir dir;
  const Slot slot = MakeSlot(6, 5, 21);
  WriteSlot(dir.path(), slot, false);
  // These parameters, with coef_a 0, replace kParams after the slot is written.
  makers_test::WritePrPar(dir.path(), PrParams{2.0, 0.0, 0.0, 3.0, 1e-6});
  ASSERT_EQ(pct_test::Run(dir.path(), "wavemap", WaveArgs("1", false)).status, 0);
  const std::string bytes = ReadFile(dir / "q0001.img.pm");
  // The map is a 4-byte header and one 8-byte double for each of the 6 x 5 = 30 pixels.
  ASSERT_EQ(bytes.size(), 4u + 8u * 30u);
  const std::vector<double> window = makers_test::RefTransmission(slot.i01.pixels, slot.i02.pixels,
                                                                  slot.tr1.pixels, slot.dark.pixels, kT1Value, kT2Value, kTxValue);
  const std::vector<double> map = pct_test::ParseDoubles(bytes.substr(4));
  for (size_t k = 0; k < window.size(); ++k) EXPECT_NEAR(map[k], -std::log(std::fabs(window[k])), 1e-9) << k;
}

TEST(Makers, ArgumentsAfterTheSeventhAreIgnored) {
  TempDir dir;
  const Slot slot = MakeSlot(8, 6, 5);
  WriteSlot(dir.path(), slot, false);
  // Two extra arguments follow the seven, and the map and result line must be those of the plain
  // run.
  std::vector<std::string> args = WaveArgs("2", false);
  args.push_back("extra");
  args.push_back("more");
  const RunResult r = pct_test::Run(dir.path(), "wavemap", args);
  const LiteralMap map = ExpectedWave(slot, kT1Value, kT2Value, kTxValue, kParams, false);
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, makers_test::ResultLine("q0002.img.pm", map.maximum, map.minimum));
  ExpectMap(dir.path(), "q0002.img.pm", 8, 6, map);
}

TEST(Makers, FlatEqualToDarkMakesEveryValueNaN) {
  TempDir dir;
  Slot slot = MakeSlot(8, 6, 9);
  // The flats of pixel 3 equal its dark, so with exact times its nonzero numerator is divided by
  // 0, as in the flat-equal-to-dark pixel case.
  slot.i01.pixels[3] = slot.dark.pixels[3];
  slot.i02.pixels[3] = slot.dark.pixels[3];
  WriteSlot(dir.path(), slot, false);
  // Exact times, so that the flat of that pixel is its dark value exactly.
  const RunResult r = pct_test::Run(dir.path(), "wavemap", WaveArgs("1", false, "1", "3", "2"));
  EXPECT_EQ(r.status, 0) << Describe(r);
  // With every value NaN, the result line reports a maximum of -100000 and a minimum of 100000.
  EXPECT_EQ(r.out, "q0001.img.pm\t-100000.000000\t100000.000000\n");
  const std::string bytes = ReadFile(dir / "q0001.img.pm");
  // There are 8 x 6 = 48 values after the 4-byte header. The one infinite window value leaves no
  // value of the filtered map that is a number.
  ASSERT_EQ(bytes.size(), 4u + 8u * 48u);
  const std::vector<double> map = pct_test::ParseDoubles(bytes.substr(4));
  for (size_t k = 0; k < 48; ++k) EXPECT_TRUE(std::isnan(map[k])) << k;
}

// ---------------------------------------------------------------------------
// Command lines
// ---------------------------------------------------------------------------

TEST(Makers, UsageTexts) {
  TempDir dir;  // empty: nothing may be read before the usage check
  for (const Build& build : kBuilds) {
    const std::string wave0 = std::string("./some/") + build.wavemap;
    // This run is one argument short of seven. The usage text repeats argv[0] exactly as given,
    // here "./some/wavemap", goes to stdout and ends the run with status 255.
    const RunResult six = pct_test::RunAs(dir.path(), build.wavemap, wave0, {"1", "a", "b", "c", "1", "2"});
    EXPECT_EQ(six.status, 255) << build.wavemap;
    EXPECT_EQ(six.out, "The usage is '" + wave0 + " num I01 I02 TR1 t1 t2 tx'\n");
    EXPECT_EQ(six.err, "");
    const RunResult none = pct_test::RunAs(dir.path(), build.wavemap, build.wavemap, {});
    EXPECT_EQ(none.status, 255);
    EXPECT_EQ(none.out, std::string("The usage is '") + build.wavemap + " num I01 I02 TR1 t1 t2 tx'\n");

    // flatwave takes exactly one argument. None and two are both refused with a usage text that
    // has a space before its closing quote.
    const std::string flat0 = std::string("/x/") + build.flatwave;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"1", "2"}}) {
      const RunResult r = pct_test::RunAs(dir.path(), build.flatwave, flat0, args);
      EXPECT_EQ(r.status, 255) << build.flatwave << " with " << args.size() << " arguments";
      EXPECT_EQ(r.out, "The usage is '" + flat0 + " nshot '\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(Makers, MapNames) {
  TempDir dir;
  // The dark is written with its header only, which is all flatwave needs; no I01, I02 or TR1
  // exist.
  makers_test::WriteHiPic(dir / "dark.img", makers_test::RandomImage(4, 3, 0, 10, 1), true);
  makers_test::WritePrPar(dir.path(), kParams);
  const LiteralMap map = ExpectedFlat(4, 3, kParams, false);
  struct Case {
    const char* arg;
    const char* name;
  };
  // The number is read leniently: "abc" gives 0 and " 12x" gives 12. The name pads to four
  // characters including the sign, so -3 becomes q-003, while 12345 and the int extremes print in
  // full.
  const Case cases[] = {{"7", "q0007.img.pm"},   {"12345", "q12345.img.pm"}, {"abc", "q0000.img.pm"},
                        {"-3", "q-003.img.pm"},  {" 12x", "q0012.img.pm"},   {"2147483647", "q2147483647.img.pm"},
                        {"-2147483648", "q-2147483648.img.pm"}};
  for (const Case& c : cases) {
    const RunResult r = pct_test::Run(dir.path(), "flatwave", {c.arg});
    EXPECT_EQ(r.status, 0) << c.arg << "\n" << Describe(r);
    EXPECT_EQ(r.out, makers_test::ResultLine(c.name, map.maximum, map.minimum));
    ExpectMap(dir.path(), c.name, 4, 3, map);
  }
  // Every slot of one size and one "pr.par" gets the same map.
  EXPECT_EQ(ReadFile(dir / "q0007.img.pm"), ReadFile(dir / "q0000.img.pm"));

  // wavemap names its map the same way, so its argument -3 also writes q-003.img.pm.
  const Slot slot = MakeSlot(4, 3, 8);
  WriteSlot(dir.path(), slot, false);
  const RunResult r = pct_test::Run(dir.path(), "wavemap", WaveArgs("-3", false));
  const LiteralMap wave = ExpectedWave(slot, kT1Value, kT2Value, kTxValue, kParams, false);
  EXPECT_EQ(r.out, makers_test::ResultLine("q-003.img.pm", wave.maximum, wave.minimum));
  ExpectMap(dir.path(), "q-003.img.pm", 4, 3, wave);
}

TEST(Makers, AnExistingMapIsReplaced) {
  TempDir dir;
  const Slot slot = MakeSlot(8, 6, 2);
  WriteSlot(dir.path(), slot, false);
  // These 10000 bytes face a map of 4 + 8 x 48 = 388 bytes. ExpectMap's size check fails if any
  // old byte survives past the new map.
  const std::string junk(10000, 'x');  // longer than the new map
  pct_test::WriteFile(dir / "q0003.img.pm", junk);
  pct_test::WriteFile(dir / "q0004.img.pm", junk);
  ASSERT_EQ(pct_test::Run(dir.path(), "flatwave", {"3"}).status, 0);
  ASSERT_EQ(pct_test::Run(dir.path(), "wavemap", WaveArgs("4", false)).status, 0);
  ExpectMap(dir.path(), "q0003.img.pm", 8, 6, ExpectedFlat(8, 6, kParams, false));
  ExpectMap(dir.path(), "q0004.img.pm", 8, 6, ExpectedWave(slot, kT1Value, kT2Value, kTxValue, kParams, false));
}

// ---------------------------------------------------------------------------
// Failures of the inputs and of the output
// ---------------------------------------------------------------------------

TEST(Makers, ParameterFileMissingOrIncomplete) {
  for (const Build& build : kBuilds) {
    TempDir dir;
    WriteSlot(dir.path(), MakeSlot(8, 6, 1), build.tiff);
    // With pr.par gone, both makers fail with status 255 and two stdout lines, the second without
    // a line end, and nothing on stderr.
    std::remove((dir / "pr.par").c_str());
    const RunResult wave = pct_test::Run(dir.path(), build.wavemap, WaveArgs("1", build.tiff));
    EXPECT_EQ(wave.status, 255) << build.wavemap;
    EXPECT_EQ(wave.out, "cannot open pr.par \nsomething wrong reading parameter");
    EXPECT_EQ(wave.err, "");
    const RunResult flat = pct_test::Run(dir.path(), build.flatwave, {"1"});
    EXPECT_EQ(flat.status, 255) << build.flatwave;
    EXPECT_EQ(flat.out, "cannot open pr.par \nsomething wrong reading parameter");
    EXPECT_EQ(flat.err, "");

    // This pr.par holds four of the five values. The incomplete file is reported on stderr with
    // status 1, unlike the missing one.
    pct_test::WriteFile(dir / "pr.par", "1.0\n2e-10\n5\n0.5\n");
    const RunResult wave4 = pct_test::Run(dir.path(), build.wavemap, WaveArgs("1", build.tiff));
    EXPECT_EQ(wave4.status, 1) << build.wavemap;
    EXPECT_EQ(wave4.out, "");
    EXPECT_EQ(wave4.err, "not complete parameter.\n");
    const RunResult flat4 = pct_test::Run(dir.path(), build.flatwave, {"1"});
    EXPECT_EQ(flat4.status, 1) << build.flatwave;
    EXPECT_EQ(flat4.out, "");
    EXPECT_EQ(flat4.err, "not complete parameter.\n");
    EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
  }
}

TEST(Makers, HiPicReadFailures) {
  // A spoiled file of the slot: cut to `keep` bytes, removed (-1), or
  // replaced by 100 bytes of 'i' (-2). An 8 x 6 image with its 10-byte
  // comment has 74 bytes before its pixels and 170 in all.
  struct Spoil {
    const char* file;
    int keep;
  };
  struct Case {
    const char* what;
    const char* program;
    std::vector<Spoil> spoils;
    const char* out;
    const char* err;
  };
  // Worked offsets for the cut files. 169 bytes lose the last byte of pixel 47 of 48. 100 bytes
  // hold 26 pixel bytes, 13 whole pixels, so the read stops at 13. 74 and 75 bytes hold no whole
  // pixel, so it stops at 0. 63 ends inside the 64-byte header, and 70 and 73 end inside the
  // comment after it.
  const Case cases[] = {
      {"missing TR1", "wavemap", {{"nope.img", -1}}, "can not open nope.img for input\nsomething wrong -- return value is -10", ""},
      {"I01, I02 and TR1 missing", "wavemap", {{"a.img", -1}, {"b.img", -1}, {"s.img", -1}},
       "can not open a.img for input\nsomething wrong -- return value is -10", ""},
      {"I02 and TR1 missing", "wavemap", {{"b.img", -1}, {"s.img", -1}},
       "can not open b.img for input\nsomething wrong -- return value is -10", ""},
      {"missing dark", "wavemap", {{"dark.img", -1}}, "can not open dark.img for input\nsomething wrong -- return value is -10", ""},
      {"missing dark", "flatwave_roll", {{"dark.img", -1}}, "can not open dark.img for input\nsomething wrong -- return value is -10", ""},
      {"dark not HiPic", "flatwave", {{"dark.img", -2}}, "something wrong -- return value is -11",
       "This is not HiPIc image file.\nFile name = dark.img\n"},
      {"I01 without its last pixel", "wavemap_roll", {{"a.img", 169}}, "something wrong -- return value is 1",
       " Error reading a.img at 47\nFile name = a.img\n"},
      {"dark without its last pixel", "wavemap", {{"dark.img", 169}}, "something wrong -- return value is 1",
       " Error reading dark.img at 47\nFile name = dark.img\n"},
      {"dark ends inside its header", "wavemap_roll", {{"dark.img", 63}}, "something wrong -- return value is -1",
       "EOF in dark.img (header)\n"},
      {"dark ends inside its header", "flatwave", {{"dark.img", 63}}, "something wrong -- return value is -1",
       "EOF in dark.img (header)\n"},
      {"dark ends inside its comment", "flatwave_roll", {{"dark.img", 70}}, "something wrong -- return value is -13",
       "EOF found (comment)\nFile name = dark.img\n"},
      {"I02 ends inside its comment", "wavemap", {{"b.img", 73}}, "something wrong -- return value is -13",
       "EOF found (comment)\nFile name = b.img\n"},
      {"I02 not HiPic", "wavemap_roll", {{"b.img", -2}}, "something wrong -- return value is -11",
       "This is not HiPIc image file.\nFile name = b.img\n"},
      {"TR1 ends inside its header", "wavemap_roll", {{"s.img", 10}}, "something wrong -- return value is -1",
       "EOF in s.img (header)\n"},
      {"TR1 without pixels", "wavemap", {{"s.img", 74}}, "something wrong -- return value is 1",
       " Error reading s.img at 0\nFile name = s.img\n"},
      // The images are read in the order dark, I01, I02, TR1: the first
      // failure is the one reported.
      {"I01 short and TR1 missing", "wavemap", {{"a.img", 100}, {"s.img", -1}}, "something wrong -- return value is 1",
       " Error reading a.img at 13\nFile name = a.img\n"},
      {"dark short and I01 not HiPic", "wavemap_roll", {{"dark.img", 75}, {"a.img", -2}},
       "something wrong -- return value is 1", " Error reading dark.img at 0\nFile name = dark.img\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.what);
    TempDir dir;
    const Slot slot = MakeSlot(8, 6, 4);
    WriteSlot(dir.path(), slot, false);
    std::vector<std::string> args = ArgsFor(c.program, false);
    for (const Spoil& spoil : c.spoils) {
      const std::string path = dir / spoil.file;
      // The nope.img case spoils nothing on disk; it puts a name that no file has into the TR1
      // argument.
      if (std::string(spoil.file) == "nope.img") args.at(3) = spoil.file;
      if (spoil.keep == -1) std::remove(path.c_str());
      if (spoil.keep == -2) pct_test::WriteFile(path, std::string(100, 'i'));
      if (spoil.keep >= 0) {
        const std::string bytes = ReadFile(path);
        // Each cut file must first have the 170 bytes the offsets above assume.
        ASSERT_EQ(bytes.size(), 170u);
        pct_test::WriteFile(path, bytes.substr(0, static_cast<size_t>(spoil.keep)));
      }
    }
    const RunResult r = pct_test::Run(dir.path(), c.program, args);
    EXPECT_EQ(r.status, 255) << Describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
  }
}

TEST(Makers, FlatwaveReadsOnlyTheHeaderOfTheDark) {
  TempDir dir;
  // The dark is again header only, here 10 x 7. The map still comes out, so flatwave reads no dark
  // pixel.
  makers_test::WriteHiPic(dir / "dark.img", makers_test::RandomImage(10, 7, 0, 9, 1), true);
  makers_test::WritePrPar(dir.path(), kParams);
  const RunResult r = pct_test::Run(dir.path(), "flatwave", {"12"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  ExpectMap(dir.path(), "q0012.img.pm", 10, 7, ExpectedFlat(10, 7, kParams, false));
}

TEST(Makers, TiffReadFailures) {
  struct Case {
    const char* program;
    const char* spoil;  // file to spoil or leave out
    int compression;    // 0: bad magic; -1: missing; else the Compression value
    const char* err;
  };
  const Case cases[] = {
      {"flatwave_tif", "dark.tif", 0, "dark.tif : bad magic number.\n"},
      {"flatwave_tif_roll", "dark.tif", 7, "dark.tif : unknown image compression method.\n"},
      {"wavemap_tif", "dark.tif", -1, "dark.tif : file not found.\n"},
      {"wavemap_tif", "s.tif", 7, "s.tif : unknown image compression method.\n"},
      {"wavemap_tif_roll", "b.tif", 0, "b.tif : bad magic number.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.spoil);
    TempDir dir;
    const Slot slot = MakeSlot(8, 6, 4);
    WriteSlot(dir.path(), slot, true);
    const std::string path = dir / c.spoil;
    // "IM" followed by 0x2a is neither TIFF byte-order mark, so the reader refuses it at the magic
    // number.
    if (c.compression == 0) pct_test::WriteFile(path, "IM\x2a" + std::string(40, '\0'));
    if (c.compression == -1) std::remove(path.c_str());
    // A TIFF of the dark's pixels written with the Compression value 7.
    if (c.compression > 0) makers_test::WriteTiff(path, slot.dark, c.compression);
    const RunResult r = pct_test::Run(dir.path(), c.program, ArgsFor(c.program, true));
    // TIFF failures end with status 1 and stderr only, where the HiPic failures above give 255 and
    // stdout.
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
  }
}

TEST(Makers, MapThatCannotBeCreated) {
  TempDir dir;
  WriteSlot(dir.path(), MakeSlot(8, 6, 4), false);
  // A directory under the map's name keeps the maker from opening it for output. The fft line
  // already on stderr shows the map was computed first.
  ASSERT_EQ(mkdir((dir / "q0001.img.pm").c_str(), 0755), 0);
  const RunResult wave = pct_test::Run(dir.path(), "wavemap", WaveArgs("1", false));
  EXPECT_EQ(wave.status, 255);
  EXPECT_EQ(wave.out, "can not open a file for output\n");
  EXPECT_EQ(wave.err, "fft\tifft\n");
  const RunResult flat = pct_test::Run(dir.path(), "flatwave", {"1"});
  EXPECT_EQ(flat.status, 255);
  EXPECT_EQ(flat.out, "can not open a file for output\n");
  // Width 8 gives a grid of 8 in flatwave's size lines.
  EXPECT_EQ(flat.err, SizeLines(8, 6, 8) + "fft\tifft\n");
}

// ---------------------------------------------------------------------------
// Sizes: flatwave's size lines and refusals, wavemap's refusals
// ---------------------------------------------------------------------------

TEST(Flatwave, SizeLinesAndRefusals) {
  struct Case {
    int width, height;
    const char* refusal;  // nullptr: accepted
  };
  // Width 4097 is refused whatever the height, and width 100 takes a height of 128 but not 129.
  // The sizes 1 x 1 and 3 x 2 check the smallest images.
  const Case cases[] = {
      {4097, 10, "too large size in horizontal direction\n"},
      {100, 129, "too large size in vertical direction\n"},
      {100, 128, nullptr},
      {1, 1, nullptr},
      {3, 2, nullptr},
  };
  for (const bool tiff : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (tiff ? " TIFF" : " HiPic"));
      TempDir dir;
      const Gray dark = makers_test::RandomImage(c.width, c.height, 0, 50, 3);
      if (tiff) {
        makers_test::WriteTiff(dir / "dark.tif", dark);
      } else {
        makers_test::WriteHiPic(dir / "dark.img", dark, true);
      }
      makers_test::WritePrPar(dir.path(), kParams);
      const RunResult r = pct_test::Run(dir.path(), tiff ? "flatwave_tif" : "flatwave", {"1"});
      const int grid = ChooseFftSize(c.width);
      if (c.refusal != nullptr) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The size lines come before the refusal, so a refused run prints both.
        EXPECT_EQ(r.err, SizeLines(c.width, c.height, grid) + c.refusal);
        EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
      } else {
        const LiteralMap map = ExpectedFlat(c.width, c.height, kParams, false);
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.err, SizeLines(c.width, c.height, grid) + "fft\tifft\n");
        EXPECT_EQ(r.out, makers_test::ResultLine("q0001.img.pm", map.maximum, map.minimum));
        ExpectMap(dir.path(), "q0001.img.pm", c.width, c.height, map);
      }
    }
  }
}

TEST(Makers, HiPicDarkWithoutPixelsIsRefused) {
  // A zero width, a zero height, or both.
  const int sizes[][2] = {{0, 5}, {5, 0}, {0, 0}};
  for (const auto& size : sizes) {
    for (const char* program : {"flatwave", "wavemap_roll"}) {
      SCOPED_TRACE(std::string(program) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      TempDir dir;
      WriteSlot(dir.path(), MakeSlot(8, 6, 4), false);
      Gray dark;
      dark.width = size[0];
      dark.height = size[1];
      makers_test::WriteHiPic(dir / "dark.img", dark);
      const bool wave = IsWavemap(program);
      const RunResult r = pct_test::Run(dir.path(), program, ArgsFor(program, false));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // flatwave prints its size lines before any check of the size.
      EXPECT_EQ(r.err, (wave ? std::string() : SizeLines(size[0], size[1], ChooseFftSize(size[0]))) + "bad image size " +
                           std::to_string(size[0]) + " x " + std::to_string(size[1]) + " in dark.img\n");
      EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
    }
  }
}

TEST(Makers, HiPicDarkOfNegativeSizeIsAReadFailure) {
  TempDir dir;
  makers_test::WritePrPar(dir.path(), kParams);
  std::string bytes = "IM";
  pct_test::PutU16(bytes, 0);
  pct_test::PutU16(bytes, 0xfff0);  // width -16
  pct_test::PutU16(bytes, 4);
  // "IM" and three 16-bit fields make 8 bytes, and 56 zeros complete the 64-byte header, so the
  // run fails on the size and not at an early end of the file.
  bytes.append(56, '\0');
  pct_test::WriteFile(dir / "dark.img", bytes);
  for (const char* program : {"flatwave", "wavemap"}) {
    const RunResult r = pct_test::Run(dir.path(), program, ArgsFor(program, false));
    EXPECT_EQ(r.status, 255) << program;
    // A negative size fails as read error -14 with status 255, unlike the zero sizes above, which
    // are refused with status 1.
    EXPECT_EQ(r.out, "something wrong -- return value is -14") << program;
    EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
  }
}

TEST(Wavemap, RefusesWhatItCannotCompute) {
  struct Case {
    const char* what;
    int dark_width, dark_height;  // the dark's size (the others keep 8 x 6 unless said)
    const char* odd_one;          // image of another size: "a", "b", "s" or ""
    const char* t1;
    const char* t2;
    std::string err;
  };
  // "abc" reads as 0 and so equals "0", and "2.5" equals "2.500000" as numbers, so both pairs are
  // refused. The 4097 x 1 dark differs in size from the 8 x 6 images, yet the size limit is what
  // is reported, so the limit is checked before the sizes are compared.
  const Case cases[] = {
      {"I01 wider", 8, 6, "a", "1.0", "3.0", "image size of a.EXT differs from the dark image\n"},
      {"I02 higher", 8, 6, "b", "1.0", "3.0", "image size of b.EXT differs from the dark image\n"},
      {"TR1 narrower", 8, 6, "s", "1.0", "3.0", "image size of s.EXT differs from the dark image\n"},
      {"t1 equal to t2", 8, 6, "", "2.5", "2.500000", "t1 and t2 must differ\n"},
      {"t1 and t2 both zero", 8, 6, "", "abc", "0", "t1 and t2 must differ\n"},
      {"width above 4096", 4097, 1, "", "1.0", "3.0", "too large size in horizontal direction\n"},
      {"height above fft_size", 8, 9, "", "1.0", "3.0", "too large size in vertical direction\n"},
      {"height above a width of 1", 1, 3, "", "1.0", "3.0", "too large size in vertical direction\n"},
  };
  for (const bool tiff : {false, true}) {
    for (const Case& c : cases) {
      const char* program = tiff ? "wavemap_tif" : "wavemap";
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      TempDir dir;
      Slot slot = MakeSlot(8, 6, 4);
      slot.dark = makers_test::RandomImage(c.dark_width, c.dark_height, 90, 110, 5);
      const std::string odd = c.odd_one;
      if (odd == "a") slot.i01 = makers_test::RandomImage(9, 6, 2000, 3000, 1);
      if (odd == "b") slot.i02 = makers_test::RandomImage(8, 7, 2000, 3000, 1);
      if (odd == "s") slot.tr1 = makers_test::RandomImage(7, 6, 2000, 3000, 1);
      WriteSlot(dir.path(), slot, tiff);
      const RunResult r = pct_test::Run(dir.path(), program, WaveArgs("1", tiff, c.t1, c.t2, "2.0"));
      std::string err = c.err;
      const size_t ext = err.find(".EXT");
      // ".EXT" in the expected message becomes the build's extension.
      if (ext != std::string::npos) err.replace(ext, 4, Ext(tiff));
      EXPECT_EQ(r.status, 1) << Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, err);
      EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
    }
  }
}

TEST(Wavemap, SizeRefusalComesBeforeTheOtherImagesAreRead) {
  TempDir dir;
  makers_test::WriteHiPic(dir / "dark.img", makers_test::RandomImage(4097, 1, 0, 9, 1));
  makers_test::WritePrPar(dir.path(), kParams);
  // None of the three image files exists, yet the size refusal is what is printed, so the dark is
  // read and checked before any other image is opened.
  const RunResult r = pct_test::Run(dir.path(), "wavemap", {"1", "none1.img", "none2.img", "none3.img", "1", "2", "1.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "too large size in horizontal direction\n");
}

// A failed run leaves no map under its output name: neither a partial one
// nor the map of an earlier run, whichever way the run ends.
TEST(Makers, AFailedRunLeavesTheEarlierMapAsItWas) {
  struct Case {
    const char* name;
    const char* program;
    bool tiff;
    int status;
    // The spoil is applied after the slot is written; nullptr means nothing is spoiled and the
    // times are refused instead.
    void (*spoil)(const std::string& dir);
  };
  const Case cases[] = {
      {"refused times", "wavemap", false, 1, nullptr},
      {"missing TR1", "wavemap", false, 255,
       [](const std::string& dir) { std::remove((dir + "/s.img").c_str()); }},
      {"incomplete pr.par", "wavemap_roll", false, 1,
       [](const std::string& dir) { pct_test::WriteFile(dir + "/pr.par", "1\n2\n"); }},
      {"damaged TIFF", "wavemap_tif", true, 1,
       [](const std::string& dir) { pct_test::WriteFile(dir + "/s.tif", "II*\0"); }},
      {"missing pr.par", "flatwave", false, 255,
       [](const std::string& dir) { std::remove((dir + "/pr.par").c_str()); }},
      {"damaged TIFF dark", "flatwave_tif", true, 1,
       [](const std::string& dir) { pct_test::WriteFile(dir + "/dark.tif", "MM\0*"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSlot(dir.path(), MakeSlot(8, 6, 4), c.tiff);
    if (c.spoil != nullptr) c.spoil(dir.path());
    pct_test::WriteFile(dir / "q0001.img.pm", "earlier map");
    // These are the folder's entries before the run; equal entries after it show that no temporary
    // or partial file remains.
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    // Without a spoilt file the times are refused (t1 equal to t2).
    const std::vector<std::string> args =
        c.spoil == nullptr ? WaveArgs("1", c.tiff, "2", "2") : ArgsFor(c.program, c.tiff);
    const RunResult r = pct_test::Run(dir.path(), c.program, args);
    EXPECT_EQ(r.status, c.status) << Describe(r);
    EXPECT_EQ(pct_test::ReadFile(dir / "q0001.img.pm"), "earlier map");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

// A map that cannot be written whole (a file-size limit of 2 KiB, in sh's
// 512-byte blocks, stands in for a full disk), or written whole but unable
// to take its name (every rename refused): the writer's line naming the
// map, then its message, status -1, no result line, and the earlier map, or
// nothing, under the name. A map name that leads to a device is written in
// place, and the device fills up.
TEST(Makers, MapThatCannotBeWrittenWhole) {
  struct Failure {
    const char* what;
    std::string prefix;  // of the command line
    std::string detail;  // the line naming the map
  } const failures[] = {
      // 2048 bytes: the header and 255 whole values of the 1320.
      {"file-size limit", "trap '' XFSZ; ulimit -f 4; exec ", " Error writing data q0001.img.pm at (255)\n"},
      {"rename refused", std::string(NO_RENAME) + " ", " Error writing data q0001.img.pm at (0)\n"},
  };
  for (const Failure& f : failures) {
    for (const char* program : {"wavemap", "flatwave_roll", "wavemap_tif_roll", "flatwave_tif"}) {
      const bool wave = IsWavemap(program);
      const bool tiff = std::string(program).find("_tif") != std::string::npos;
      for (const bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(f.what) + ", " + program + (earlier ? ", earlier map" : ", no earlier map"));
        TempDir dir;
        WriteSlot(dir.path(), MakeSlot(40, 33, 4), tiff);  // a map of 10564 bytes
        if (earlier) pct_test::WriteFile(dir / "q0001.img.pm", "earlier map");
        const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
        std::string command = f.prefix + program;
        for (const std::string& a : ArgsFor(program, tiff)) command += " " + a;
        const RunResult r = pct_test::RunShell(dir.path(), command);
        EXPECT_EQ(r.status, 255) << Describe(r);
        EXPECT_EQ(r.out, "");
        // Width 40 gives a grid of 64 in flatwave's size lines. The writer's line and the general
        // failure line follow the fft line.
        EXPECT_EQ(r.err, std::string(wave ? "" : SizeLines(40, 33, 64)) + "fft\tifft\n" + f.detail +
                             "something wrong (1) \n");
        EXPECT_EQ(pct_test::ReadFile(dir / "q0001.img.pm"), earlier ? "earlier map" : "");
        // With no earlier map the name stays absent, since the entries match those before the run.
        EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
      }
    }
  }
  TempDir dir;
  WriteSlot(dir.path(), MakeSlot(8, 6, 4), false);
  // The map name is a symbolic link to /dev/full, where the first write, the size, fails at 0.
  ASSERT_EQ(symlink("/dev/full", (dir / "q0001.img.pm").c_str()), 0);
  const RunResult r = pct_test::Run(dir.path(), "wavemap", ArgsFor("wavemap", false));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "fft\tifft\n Error writing size q0001.img.pm at 0\nsomething wrong (1) \n");
  char link[64] = {};
  // readlink returns 9, the length of "/dev/full", so the name is still the link and was not
  // replaced by a file.
  EXPECT_EQ(readlink((dir / "q0001.img.pm").c_str(), link, sizeof link - 1), 9);
  EXPECT_STREQ(link, "/dev/full");
}

TEST(Makers, WorkBuffersThatCannotBeHadAreRefused) {
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "a limited address space and the sanitizer's shadow memory do not mix";
  TempDir dir;
  Gray dark;
  dark.width = 4096;
  dark.height = 4096;
  makers_test::WriteHiPic(dir / "dark.img", dark, true);  // header only: flatwave reads no pixel
  makers_test::WritePrPar(dir.path(), kParams);
  // The grid (256 MiB) is the one work buffer: 100 MB and 200 MB cannot hold it.
  for (const char* limit : {"100000", "200000"}) {
    const RunResult r = pct_test::RunShell(dir.path(), std::string("ulimit -v ") + limit + " && flatwave 1");
    EXPECT_EQ(r.status, 1) << limit << "\n" << Describe(r);
    EXPECT_EQ(r.out, "");
    // The size lines are printed before the allocation is refused with status 1.
    EXPECT_EQ(r.err, SizeLines(4096, 4096, 4096) + "cannot allocate memory for the work buffers\n");
    EXPECT_FALSE(FileExists(dir / "q0001.img.pm"));
  }
}

}  // namespace
