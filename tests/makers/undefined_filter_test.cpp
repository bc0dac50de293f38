// A "pr.par" whose frequency filter is not a finite number at some
// frequency of the run's grid would make every value of the map NaN: every
// maker refuses it with one line on standard error and status -1, writes
// nothing and keeps an older map. Filters that are finite everywhere, odd
// as they may be, still give the map they always gave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "filter.h"
#include "map_bytes.h"
#include "reference.h"

using makers_test::Gray;
using makers_test::SizeLines;
using pct_test::Describe;
using pct_test::LiteralMap;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::TempDir;

namespace {

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

struct Program {
  const char* name;
  bool wavemap;
  bool tiff;
  bool roll;
};

const Program kPrograms[] = {
    {"wavemap", true, false, false},       {"wavemap_roll", true, false, true},
    {"wavemap_tif", true, true, false},    {"wavemap_tif_roll", true, true, true},
    {"flatwave", false, false, false},     {"flatwave_roll", false, false, true},
    {"flatwave_tif", false, true, false},  {"flatwave_tif_roll", false, true, true},
};

// The images are 8 x 6: the grid is 8 x 8, frequencies |u|, |v| 0 to 4.
constexpr int kWidth = 8;
constexpr int kHeight = 6;
constexpr int kGrid = 8;

const char* Ext(bool tiff) { return tiff ? ".tif" : ".img"; }

struct Slot {
  Gray dark, i01, i02, tr1;
};

Slot MakeSlot() {
  Slot s;
  s.dark = makers_test::RandomImage(kWidth, kHeight, 90, 110, 31);
  s.i01 = makers_test::RandomImage(kWidth, kHeight, 2000, 3000, 32);
  s.i02 = makers_test::RandomImage(kWidth, kHeight, 2000, 3000, 33);
  s.tr1 = makers_test::RandomImage(kWidth, kHeight, 700, 2500, 34);
  return s;
}

void WriteImage(const std::string& path, const Gray& image, bool tiff) {
  if (tiff) {
    makers_test::WriteTiff(path, image);
  } else {
    makers_test::WriteHiPic(path, image);
  }
}

// dark, a (I01), b (I02) and s (TR1) in the program's format.
void WriteImages(const std::string& dir, const Slot& s, bool tiff) {
  WriteImage(dir + "/dark" + Ext(tiff), s.dark, tiff);
  WriteImage(dir + "/a" + Ext(tiff), s.i01, tiff);
  WriteImage(dir + "/b" + Ext(tiff), s.i02, tiff);
  WriteImage(dir + "/s" + Ext(tiff), s.tr1, tiff);
}

const double kT1 = 10.0;
const double kT2 = 14.0;
const double kTx = 11.0;

std::vector<std::string> ArgsFor(const Program& p) {
  if (!p.wavemap) return {"1"};
  const std::string ext = Ext(p.tiff);
  return {"1", "a" + ext, "b" + ext, "s" + ext, "10", "14", "11"};
}

// K of the filter on a grid of G, formed as the pipeline forms it.
double FilterK(int G, double pixel_pitch) {
  const double step = 6.283185307179586 / (static_cast<double>(G) * pixel_pitch);
  return step * step;
}

// "pr.par" with mu = d*K, coef_a -1, coef_b 1 and pixel_pitch 1: the
// denominator ((d'*K)*P) + mu is exactly 0 at d' = d and nowhere else.
std::string ZeroDenominatorAt(int d) {
  char text[128];
  std::snprintf(text, sizeof text, "%.17g\n-1\n0\n1\n1\n", static_cast<double>(d) * FilterK(kGrid, 1.0));
  return text;
}

std::string G(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

const char kSuffix[] = " in pr.par makes the filter not a finite number\n";

// ---------------------------------------------------------------------------
// Refused
// ---------------------------------------------------------------------------

TEST(UndefinedFilter, EveryMakerRefusesItAndKeepsTheOlderMap) {
  struct Case {
    const char* what;
    std::string pr_par;
    std::string err;
  };
  const std::string zero_at_5 = ZeroDenominatorAt(5);
  const Case cases[] = {
      {"mu 0", "0\n2e-10\n5\n0.5\n1e-6\n", std::string("mu 0") + kSuffix},
      {"mu nan", "nan\n2e-10\n5\n0.5\n1e-6\n", std::string("mu nan") + kSuffix},
      {"mu text", "mu\n2e-10\n5\n0.5\n1e-6\n", std::string("mu 0") + kSuffix},
      {"mu inf", "inf\n2e-10\n5\n0.5\n1e-6\n", std::string("mu inf") + kSuffix},
      {"mu -inf, pixel pitch 0 too", "-inf\n2e-10\n5\n0.5\n0\n", std::string("mu -inf") + kSuffix},
      {"coef_a inf", "1\ninf\n5\n0.5\n1e-6\n", std::string("coef_a inf") + kSuffix},
      {"coef_b nan", "1\n2e-10\n5\nnan\n1e-6\n", std::string("coef_b nan") + kSuffix},
      {"coef_b -inf times coef_a 0", "1\n0\n5\n-inf\n1e-6\n", std::string("coef_b -inf") + kSuffix},
      {"pixel pitch 0", "1\n2e-10\n5\n0.5\n0\n", std::string("pixel_pitch 0") + kSuffix},
      {"pixel pitch -0", "1\n2e-10\n5\n0.5\n-0\n", std::string("pixel_pitch -0") + kSuffix},
      {"pixel pitch nan", "1\n2e-10\n5\n0.5\nnan\n", std::string("pixel_pitch nan") + kSuffix},
      {"pixel pitch text", "1\n2e-10\n5\n0.5\npitch\n", std::string("pixel_pitch 0") + kSuffix},
      // Finite values whose filter is not: the frequency and every value.
      {"denominator exactly 0 at (2, 1)", zero_at_5,
       "pr.par makes the filter not a finite number at frequency (2, 1): mu " +
           G(5.0 * FilterK(kGrid, 1.0)) + ", coef_a -1, coef_b 1, pixel_pitch 1\n"},
      {"coefficient product beyond the double range", "1\n1e300\n5\n1e300\n1e-6\n",
       "pr.par makes the filter not a finite number at frequency (0, 0): mu 1, coef_a 1e+300, coef_b 1e+300, "
       "pixel_pitch 1e-06\n"},
      {"pixel pitch so small that K is infinite", "1\n2e-10\n5\n0.5\n1e-300\n",
       "pr.par makes the filter not a finite number at frequency (0, 0): mu 1, coef_a 2e-10, coef_b 0.5, "
       "pixel_pitch 1e-300\n"},
  };
  const Slot slot = MakeSlot();
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      TempDir dir;
      WriteImages(dir.path(), slot, p.tiff);
      pct_test::WriteFile(dir / "pr.par", c.pr_par);
      pct_test::WriteFile(dir / "q0001.img.pm", "older map");
      const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
      const RunResult r = pct_test::Run(dir.path(), p.name, ArgsFor(p));
      EXPECT_EQ(r.status, 255) << Describe(r);
      EXPECT_EQ(r.out, "");
      // flatwave's size lines come first: the check needs the grid size.
      EXPECT_EQ(r.err, (p.wavemap ? "" : SizeLines(kWidth, kHeight, kGrid)) + c.err);
      EXPECT_EQ(ReadFile(dir / "q0001.img.pm"), "older map");
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
    }
  }
}

// The check comes once the dark's size gives the grid: after flatwave's
// size refusals and a damaged TIFF dark, before wavemap reads I01, I02 and
// TR1 or looks at the times.
TEST(UndefinedFilter, PlaceInTheRun) {
  const std::string mu0 = std::string("mu 0") + kSuffix;
  {
    TempDir dir;  // wavemap: only the dark is there, and the times are equal
    makers_test::WriteHiPic(dir / "dark.img", MakeSlot().dark);
    pct_test::WriteFile(dir / "pr.par", "0\n2e-10\n5\n0.5\n1e-6\n");
    const RunResult r = pct_test::Run(dir.path(), "wavemap", {"1", "a.img", "b.img", "s.img", "2", "2", "2"});
    EXPECT_EQ(r.status, 255) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, mu0);
  }
  {
    TempDir dir;  // flatwave: a dark too wide for any grid
    makers_test::WriteHiPic(dir / "dark.img", makers_test::RandomImage(4097, 1, 0, 9, 1), true);
    pct_test::WriteFile(dir / "pr.par", "0\n2e-10\n5\n0.5\n1e-6\n");
    const RunResult r = pct_test::Run(dir.path(), "flatwave", {"1"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err, SizeLines(4097, 1, 0) + "too large size in horizontal direction\n");
  }
  {
    TempDir dir;  // flatwave_tif: a dark that is no TIFF
    pct_test::WriteFile(dir / "dark.tif", "IM\x2a" + std::string(40, '\0'));
    pct_test::WriteFile(dir / "pr.par", "0\n2e-10\n5\n0.5\n1e-6\n");
    const RunResult r = pct_test::Run(dir.path(), "flatwave_tif", {"1"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err, "dark.tif : bad magic number.\n");
  }
  {
    TempDir dir;  // an incomplete pr.par is still the reader's refusal
    WriteImages(dir.path(), MakeSlot(), false);
    pct_test::WriteFile(dir / "pr.par", "0\n0\n");
    const RunResult r = pct_test::Run(dir.path(), "wavemap", ArgsFor(kPrograms[0]));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err, "not complete parameter.\n");
  }
}

// The batch of a generated scan with mu 0: "sh -e pmgen.bat" stops at the
// first line, and no map is written.
TEST(UndefinedFilter, PmgenBatchStopsAtTheFirstLine) {
  TempDir dir;
  const RunResult scan = pct_test::Run(dir.path(), "scangen",
                                       {"--out", dir.path(), "--width", "40", "--height", "30", "--segments",
                                        "2", "--per-segment", "2", "--seed", "4"});
  ASSERT_EQ(scan.status, 0) << Describe(scan);
  std::string pr_par = ReadFile(dir / "pr.par");
  pr_par.replace(0, pr_par.find_first_of(" \t\n"), "0");
  pct_test::WriteFile(dir / "pr.par", pr_par);
  const RunResult r = pct_test::RunShell(dir.path(), "scanplan > /dev/null 2>&1 && sh -e pmgen.bat");
  EXPECT_EQ(r.status, 255) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, SizeLines(40, 30, 64) + "mu 0" + kSuffix);
  for (const std::string& name : pct_test::FolderEntries(dir.path())) {
    EXPECT_EQ(name.find(".img.pm"), std::string::npos) << name;
  }
}

// ---------------------------------------------------------------------------
// Accepted: finite everywhere on the grid
// ---------------------------------------------------------------------------

TEST(UndefinedFilter, FiltersFiniteOnTheGridGiveTheirMaps) {
  struct Case {
    const char* what;
    std::string pr_par;
  };
  const Case cases[] = {
      {"negative coef_a, denominator never 0", "1\n-2e-10\n5\n0.5\n1e-6\n"},
      {"negative mu, denominator never 0", "-1\n2e-10\n5\n0.5\n1e-6\n"},
      {"coef_a 0", "2\n0\n0\n3\n1e-6\n"},
      {"infinite pixel pitch: K is 0", "1\n2e-10\n5\n0.5\ninf\n"},
      {"a denominator that overflows to infinity (factor 0)", "1\n1e200\n5\n1e100\n1e-6\n"},
      {"mu far below every other term", "1e-320\n2e-10\n5\n0.5\n1e-6\n"},
      // 3 is no sum of two squares, 36 lies beyond the grid's |u| <= 4.
      {"denominator 0 only at u^2+v^2 = 3", ZeroDenominatorAt(3)},
      {"denominator 0 only at u^2+v^2 = 36", ZeroDenominatorAt(36)},
  };
  const Slot slot = MakeSlot();
  const std::vector<double> window =
      makers_test::RefTransmission(slot.i01.pixels, slot.i02.pixels, slot.tr1.pixels, slot.dark.pixels, kT1, kT2, kTx);
  const std::vector<double> unit(window.size(), 1.0);
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      TempDir dir;
      WriteImages(dir.path(), slot, p.tiff);
      pct_test::WriteFile(dir / "pr.par", c.pr_par);
      const PrParams params = makers_test::ReadPrParFile(dir / "pr.par");
      const LiteralMap map = makers_test::RefFilter(p.wavemap ? window : unit, kWidth, kHeight, params, p.roll);
      const RunResult r = pct_test::Run(dir.path(), p.name, ArgsFor(p));
      EXPECT_EQ(r.status, 0) << Describe(r);
      EXPECT_EQ(r.out, makers_test::ResultLine("q0001.img.pm", map.maximum, map.minimum));
      EXPECT_EQ(r.err, (p.wavemap ? "" : SizeLines(kWidth, kHeight, kGrid)) + "fft\tifft\n");
      EXPECT_TRUE(ReadFile(dir / "q0001.img.pm") == pct_test::MapBytes(kWidth, kHeight, map.values))
          << "the map differs from the reference";
      // Every value of these maps is a number.
      for (double v : map.values) ASSERT_FALSE(std::isnan(v));
    }
  }
}

}  // namespace
