// sliceout end to end: samples (truncation, clipping, NaN), the range found
// or given, the TIFF fields and description read back through libtiff, the
// batch form "sliceout bit scale", and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "e2e.h"
#include "map_bytes.h"
#include "sanitizer.h"
#include "slices_support.h"
#include "tiff_back.h"

using pct_test::FileExists;
using pct_test::MapBytes;
using pct_test::ReadTiffBack;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::TiffBack;
using pct_test::WriteFile;
using slices_test::SinoTmpText;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string Fixed(const char* format, double v) {
  char text[512];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string Console(const std::string& input, int nx, int ny, double min, double max, const std::string& output) {
  return "read  " + input + ", Nx=" + std::to_string(nx) + ", Ny=" + std::to_string(ny) + "\nmin. " +
         Fixed("%lf", min) + ", max. " + Fixed("%lf", max) + "\nStored to:\t" + output + "\n";
}

// The fields every slice TIFF carries.
void ExpectFields(const TiffBack& t, uint32_t width, uint32_t length, uint16_t bits,
                  const std::string& description) {
  ASSERT_TRUE(t.opened);
  EXPECT_EQ(t.width, width);
  EXPECT_EQ(t.height, length);
  EXPECT_EQ(t.bits, bits);
  EXPECT_EQ(t.compression, 1);
  EXPECT_EQ(t.photometric, 1);
  EXPECT_EQ(t.samples_per_pixel, 1);
  EXPECT_EQ(t.rows_per_strip, 1u);
  EXPECT_EQ(t.planar, 1);
  EXPECT_EQ(t.description, description);
  EXPECT_EQ(t.artist, "Tomvar, sliceout");
  EXPECT_TRUE(t.little_endian);  // the host's order
}

struct Conversion {
  const char* what;
  int nx, ny;
  std::vector<double> values;
  std::vector<std::string> range;  // min and max, or none
  int bit;
  double min, max;                 // shown on the console
  std::string description;
  std::vector<uint16_t> samples;
};

}  // namespace

TEST(Sliceout, SamplesAreTruncatedAndClipped) {
  const Conversion cases[] = {
      {"given range, 16 bits", 4, 2, {0.5, 1.0, 0.99999, -0.2, 2.0, 1.0e9, kNaN, 0.0}, {"0", "1"}, 16, 0.0, 1.0,
       "65536.000000\t0.000000", {32768, 65535, 65535, 0, 65535, 65535, 0, 0}},
      {"found range, 8 bits", 3, 2, {-1.0, 0.0, 2.97, 2.99, 3.0, 1.5}, {}, 8, -1.0, 3.0,
       "64.000000\t-1.000000", {0, 64, 254, 255, 255, 160}},
      {"found range, NaN and infinities left out", 2, 2, {kNaN, 0.25, -0.25, 0.0}, {}, 16, -0.25, 0.25,
       "131072.000000\t-0.250000", {0, 65535, 0, 32768}},
      {"everything above 100000", 2, 1, {250000.0, 250000.0}, {}, 16, 100000.0, 250000.0,
       "0.436907\t100000.000000", {65535, 65535}},
      {"everything below -100000", 2, 1, {-250000.0, -300000.0}, {}, 8, -300000.0, -100000.0,
       "0.001280\t-300000.000000", {64, 0}},
      {"infinite values against a given range", 2, 1, {kInf, -kInf}, {"-1", "1"}, 8, -1.0, 1.0,
       "128.000000\t-1.000000", {255, 0}},
      {"bit 65544 is 8", 2, 1, {0.0, 1.0}, {}, 65544, 0.0, 1.0, "256.000000\t0.000000", {0, 255}},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "in.om", MapBytes(c.nx, c.ny, c.values));
    std::vector<std::string> args = {"in.om", "out.tif", std::to_string(c.bit)};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const RunResult r = pct_test::Run(dir.path(), "sliceout", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Console("in.om", c.nx, c.ny, c.min, c.max, "out.tif"));
    EXPECT_EQ(r.err, "");
    const TiffBack t = ReadTiffBack(dir / "out.tif");
    ExpectFields(t, static_cast<uint32_t>(c.nx), static_cast<uint32_t>(c.ny),
                 static_cast<uint16_t>(c.bit == 65544 ? 8 : c.bit), c.description);
    EXPECT_EQ(t.samples, c.samples);
  }
}

// Every sample against its value, on a slice of many values: (v - min) *
// scale truncated toward zero, 0 below 1, the top value at and above it.
TEST(Sliceout, EverySampleOfALargerSlice) {
  const int nx = 37, ny = 23;
  std::vector<double> values;
  for (int i = 0; i < nx * ny; ++i) values.push_back(std::sin(i * 0.37) * 3.0 + 0.001 * i);
  for (int bit : {8, 16}) {
    SCOPED_TRACE(bit);
    TempDir dir;
    WriteFile(dir / "slice.om", MapBytes(nx, ny, values));
    const RunResult r = pct_test::Run(dir.path(), "sliceout", {"slice.om", "slice.tif", std::to_string(bit), "-2.5", "2.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const TiffBack t = ReadTiffBack(dir / "slice.tif");
    const double scale = std::ldexp(1.0, bit) / 5.0;
    ExpectFields(t, nx, ny, static_cast<uint16_t>(bit), Fixed("%lf", scale) + "\t" + Fixed("%f", -2.5));
    ASSERT_EQ(t.samples.size(), values.size());
    const double top = std::ldexp(1.0, bit) - 1.0;
    for (size_t i = 0; i < values.size(); ++i) {
      const double x = (values[i] + 2.5) * scale;
      const double expected = x < 1.0 ? 0.0 : (x >= top ? top : std::trunc(x));
      EXPECT_EQ(static_cast<uint32_t>(t.samples[i]), static_cast<uint32_t>(expected)) << "value " << i << " = " << values[i];
    }
  }
}

// The description holds "%lf\t%f" whole, however long.
TEST(Sliceout, LongDescriptionIsHeldWhole) {
  TempDir dir;
  WriteFile(dir / "in.om", MapBytes(2, 1, {0.0, 1.0}));
  const RunResult r = pct_test::Run(dir.path(), "sliceout", {"in.om", "out.tif", "16", "-1e300", "1e300"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string description = Fixed("%lf", 65536.0 / (1e300 - -1e300)) + "\t" + Fixed("%f", -1e300);
  EXPECT_GT(description.size(), 300u);
  const TiffBack t = ReadTiffBack(dir / "out.tif");
  ExpectFields(t, 2, 1, 16, description);
  EXPECT_EQ(t.samples, (std::vector<uint16_t>{32768, 32768}));  // both 1e300 above min
}

// Only 8 and 16 bits have pixel data to write: any other depth is refused
// in both forms, right after the arguments are taken (after the checks of
// the range's ends and of the scale's sign, before those of a scale that
// depends on the depth), before sino.tmp or the slice is read;
// nothing is written and an older image stays.
TEST(Sliceout, OtherBitDepthsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      {"12 bits", {"in.om", "out.tif", "12"}, "Error. Invalid value on bit: 12 (8 or 16). \n"},
      {"12 bits, range given", {"in.om", "out.tif", "12", "0", "1"}, "Error. Invalid value on bit: 12 (8 or 16). \n"},
      {"32 bits", {"in.om", "out.tif", "32"}, "Error. Invalid value on bit: 32 (8 or 16). \n"},
      {"1 bit", {"in.om", "out.tif", "1"}, "Error. Invalid value on bit: 1 (8 or 16). \n"},
      {"no number: 0 bits", {"in.om", "out.tif", "abc"}, "Error. Invalid value on bit: abc (8 or 16). \n"},
      {"-16 bits", {"in.om", "out.tif", "-16"}, "Error. Invalid value on bit: -16 (8 or 16). \n"},
      {"65548 is 12 bits", {"in.om", "out.tif", "65548"}, "Error. Invalid value on bit: 65548 (8 or 16). \n"},
      {"slice missing too", {"none.om", "out.tif", "12"}, "Error. Invalid value on bit: 12 (8 or 16). \n"},
      {"min above max is said first", {"in.om", "out.tif", "12", "5", "4"}, "Error. Invalid values on Max, Min. \n"},
      {"batch form", {"12", "10000."}, "Error. Invalid value on bit: 12 (8 or 16). \n"},
      {"batch form, 24 bits", {"24", "10000."}, "Error. Invalid value on bit: 24 (8 or 16). \n"},
      {"batch form, a bad scale is said first", {"12", "0"}, "Error. Invalid value on scale. \n"},
  };
  for (const bool sino_tmp : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sino_tmp ? "" : ", no sino.tmp"));
      TempDir dir;
      WriteFile(dir / "in.om", MapBytes(3, 2, {1, 2, 3, 4, 5, 6}));
      WriteFile(dir / "s0042.om", MapBytes(3, 2, {1, 2, 3, 4, 5, 6}));
      if (sino_tmp) WriteFile(dir / "sino.tmp", SinoTmpText(3, 10, 42));
      WriteFile(dir / "out.tif", "older image");
      WriteFile(dir / "s0042.tif", "older slice image");
      const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
      const RunResult r = pct_test::Run(dir.path(), "sliceout", c.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
      EXPECT_EQ(pct_test::ReadFile(dir / "out.tif"), "older image");
      EXPECT_EQ(pct_test::ReadFile(dir / "s0042.tif"), "older slice image");
    }
  }
}

// A range or scale that leaves the samples or the description without
// finite numbers is refused: a given min and max (empty, not finite, or a
// scale 2^bit / (max - min) that overflows or vanishes) and a batch scale
// whose min = -2^(bit-1) / scale lies beyond the doubles right after the
// arguments are taken, before sino.tmp or the slice is read; a range found
// in the slice (a constant slice, or no finite values) once the slice is
// read. Nothing is written and an older image stays.
TEST(Sliceout, RangesAndScalesWithoutFiniteSamplesAreRefused) {
  const std::string range = "Error. Invalid values on Max, Min. \n";
  const std::string scale = "Error. Invalid value on scale. \n";
  const auto no_range = [](const char* min, const char* max) {
    return std::string("cannot convert in.om: its values span no usable range (min. ") + min + ", max. " + max + ")\n";
  };
  const std::vector<double> ramp = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<double> slice;  // in.om and s0042.om, one row
    std::string out, err;
  } const cases[] = {
      {"min equal to max", {"in.om", "out.tif", "16", "1", "1"}, ramp, "", range},
      {"min equal to max, 8 bits", {"in.om", "out.tif", "8", "-2.5", "-2.5"}, ramp, "", range},
      {"no numbers: min and max both 0", {"in.om", "out.tif", "16", "abc", "xyz"}, ramp, "", range},
      {"inf and nan are no numbers: both 0", {"in.om", "out.tif", "16", "inf", "nan"}, ramp, "", range},
      {"max beyond the doubles", {"in.om", "out.tif", "16", "0", "1e999"}, ramp, "", range},
      {"min beyond the doubles", {"in.om", "out.tif", "8", "-1e999", "0"}, ramp, "", range},
      {"both beyond the doubles", {"in.om", "out.tif", "16", "-1e999", "1e999"}, ramp, "", range},
      {"both beyond the doubles, equal", {"in.om", "out.tif", "16", "1e999", "1e999"}, ramp, "", range},
      {"a range wider than the doubles: scale 0", {"in.om", "out.tif", "16", "-1e308", "1e308"}, ramp, "", range},
      {"a range too narrow for 16 bits: scale infinite", {"in.om", "out.tif", "16", "0", "3e-304"}, ramp, "", range},
      {"a range too narrow for 8 bits", {"in.om", "out.tif", "8", "0", "1e-306"}, ramp, "", range},
      {"min equal to max is said before the depth", {"in.om", "out.tif", "12", "1", "1"}, ramp, "", range},
      {"a scale that overflows only at a bad depth: the depth is said",
       {"in.om", "out.tif", "12", "0", "1e-320"}, ramp, "", "Error. Invalid value on bit: 12 (8 or 16). \n"},
      {"batch form, min beyond the doubles", {"16", "1e-320"}, ramp, "", scale},
      {"batch form, min just beyond the doubles", {"16", "1e-304"}, ramp, "", scale},
      {"batch form, 8 bits", {"8", "5e-307"}, ramp, "", scale},
      {"a constant slice", {"in.om", "out.tif", "16"}, {2.0, 2.0, 2.0}, "read  in.om, Nx=3, Ny=1\n",
       no_range("2.000000", "2.000000")},
      {"a constant slice, 8 bits", {"in.om", "out.tif", "8"}, {-0.5}, "read  in.om, Nx=1, Ny=1\n",
       no_range("-0.500000", "-0.500000")},
      {"a slice of NaN only", {"in.om", "out.tif", "16"}, {kNaN, kNaN}, "read  in.om, Nx=2, Ny=1\n",
       no_range("100000.000000", "-100000.000000")},
      {"infinities only", {"in.om", "out.tif", "16"}, {kInf, -kInf}, "read  in.om, Nx=2, Ny=1\n",
       no_range("-inf", "inf")},
      {"an infinite max", {"in.om", "out.tif", "16"}, {1.0, kInf, kNaN}, "read  in.om, Nx=3, Ny=1\n",
       no_range("1.000000", "inf")},
      {"an infinite min", {"in.om", "out.tif", "8"}, {-kInf, 1.0}, "read  in.om, Nx=2, Ny=1\n",
       no_range("-inf", "1.000000")},
      {"values too close for 16 bits", {"in.om", "out.tif", "16"}, {0.0, 3e-304}, "read  in.om, Nx=2, Ny=1\n",
       no_range("0.000000", "0.000000")},
  };
  for (const bool sino_tmp : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sino_tmp ? "" : ", no sino.tmp"));
      TempDir dir;
      const int nx = static_cast<int>(c.slice.size());
      WriteFile(dir / "in.om", MapBytes(nx, 1, c.slice));
      WriteFile(dir / "s0042.om", MapBytes(nx, 1, c.slice));
      if (sino_tmp) WriteFile(dir / "sino.tmp", SinoTmpText(nx, 10, 42));
      WriteFile(dir / "out.tif", "older image");
      WriteFile(dir / "s0042.tif", "older slice image");
      const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
      const RunResult r = pct_test::Run(dir.path(), "sliceout", c.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
      EXPECT_EQ(pct_test::ReadFile(dir / "out.tif"), "older image");
      EXPECT_EQ(pct_test::ReadFile(dir / "s0042.tif"), "older slice image");
    }
  }
}

// Ranges and scales at the edge of what the doubles hold still convert,
// every sample (v - min) * scale truncated and clipped, the description
// "%lf\t%f" of scale and min.
TEST(Sliceout, RangesAndScalesAtTheEdgeStillConvert) {
  const std::vector<double> values = {0.0, 2e-304, 4e-304, -1.0, 1.0, kNaN, 1e-320, 3.0};
  const std::vector<double> close = {0.0, 2e-304, 4e-304, kNaN, 1e-320};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<double> slice;    // in.om and s0042.om, one row
    int bit;
    double min, scale;            // of the mapping
    double shown_min, shown_max;  // on the console
  } const cases[] = {
      {"a narrow given range, 16 bits", {"in.om", "out.tif", "16", "0", "4e-304"}, values, 16, 0.0,
       65536.0 / 4e-304, 0.0, 4e-304},
      {"a narrow given range, 8 bits", {"in.om", "out.tif", "8", "0", "2e-306"}, values, 8, 0.0, 256.0 / 2e-306,
       0.0, 2e-306},
      {"a wide given range", {"in.om", "out.tif", "16", "-8e307", "8e307"}, values, 16, -8e307,
       65536.0 / (8e307 - -8e307), -8e307, 8e307},
      {"a narrow found range", {"in.om", "out.tif", "16"}, close, 16, 0.0, 65536.0 / 4e-304, 0.0, 4e-304},
      {"nan is no number: min 0", {"in.om", "out.tif", "8", "nan", "2"}, values, 8, 0.0, 128.0, 0.0, 2.0},
      {"batch form, a small scale", {"16", "2e-304"}, values, 16, -32768.0 / 2e-304, 2e-304, -1.0, 3.0},
      {"batch form, a small scale, 8 bits", {"8", "1e-306"}, values, 8, -128.0 / 1e-306, 1e-306, -1.0, 3.0},
      {"batch form, a constant slice", {"16", "10000."}, {0.25, 0.25}, 16, -32768.0 / 10000.0, 10000.0, 0.25, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const int nx = static_cast<int>(c.slice.size());
    WriteFile(dir / "in.om", MapBytes(nx, 1, c.slice));
    WriteFile(dir / "s0042.om", MapBytes(nx, 1, c.slice));
    WriteFile(dir / "sino.tmp", SinoTmpText(nx, 10, 42));
    const bool batch = c.args.size() == 2;
    const std::string input = batch ? "s0042.om" : "in.om";
    const std::string output = batch ? "s0042.tif" : "out.tif";
    const RunResult r = pct_test::Run(dir.path(), "sliceout", c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Console(input, nx, 1, c.shown_min, c.shown_max, output));
    EXPECT_EQ(r.err, "");
    const TiffBack t = ReadTiffBack(dir / output);
    ExpectFields(t, static_cast<uint32_t>(nx), 1, static_cast<uint16_t>(c.bit),
                 Fixed("%lf", c.scale) + "\t" + Fixed("%f", c.min));
    ASSERT_EQ(t.samples.size(), c.slice.size());
    const double top = std::ldexp(1.0, c.bit) - 1.0;
    for (size_t i = 0; i < c.slice.size(); ++i) {
      const double x = (c.slice[i] - c.min) * c.scale;
      const double expected = !(x >= 1.0) ? 0.0 : (x >= top ? top : std::trunc(x));
      EXPECT_EQ(static_cast<uint32_t>(t.samples[i]), static_cast<uint32_t>(expected)) << "value " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// The batch form: sliceout bit scale
// ---------------------------------------------------------------------------

// The line of the per-layer batch as printed: the layer from "sino.tmp",
// the fixed scale and the fixed min = -2^(bit-1) / scale (value 0 at
// mid-grey); the console shows the range found in the slice.
TEST(Sliceout, BatchFormConvertsTheLayerOfSinoTmp) {
  struct Case {
    std::vector<std::string> args;
    int bit;
    double scale;
    std::string description;
  } const cases[] = {{{"16", "10000."}, 16, 10000.0, "10000.000000\t-3.276800"},
                     {{"8", "40"}, 8, 40.0, "40.000000\t-3.200000"},
                     {{"16", "2.5e3xyz"}, 16, 2500.0, "2500.000000\t-13.107200"},
                     {{"16", "1e6"}, 16, 1e6, "1000000.000000\t-0.032768"}};
  const int nx = 5, ny = 5;
  std::vector<double> values;
  for (int i = 0; i < nx * ny; ++i) values.push_back(-0.004 + 0.0007 * i + (i == 12 ? 9.0 : 0.0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    TempDir dir;
    WriteFile(dir / "sino.tmp", SinoTmpText(nx, 10, 42));
    WriteFile(dir / "s0042.om", MapBytes(nx, ny, values));
    const RunResult r = pct_test::Run(dir.path(), "sliceout", c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Console("s0042.om", nx, ny, -0.004, values[12], "s0042.tif"));
    EXPECT_EQ(r.err, "");
    const double min = -std::ldexp(1.0, c.bit - 1) / c.scale;
    const TiffBack t = ReadTiffBack(dir / "s0042.tif");
    ExpectFields(t, nx, ny, static_cast<uint16_t>(c.bit), c.description);
    ASSERT_EQ(t.samples.size(), values.size());
    const double top = std::ldexp(1.0, c.bit) - 1.0;
    for (size_t i = 0; i < values.size(); ++i) {
      const double x = (values[i] - min) * c.scale;
      const double expected = x < 1.0 ? 0.0 : (x >= top ? top : std::trunc(x));
      EXPECT_EQ(static_cast<uint32_t>(t.samples[i]), static_cast<uint32_t>(expected)) << "value " << i;
    }
  }
}

// The slices of a volume stack on one grey scale: slices of different
// ranges (each converted by the batch line, the layer taken from sino.tmp)
// give one value the same sample, 0.0 at mid-grey, and each description
// undoes its samples to the values (truncated to a step of 1 / scale).
TEST(Sliceout, BatchFormGivesEverySliceOneGreyScale) {
  TempDir dir;
  struct Slice {
    int layer;
    std::vector<double> values;  // the first four the same in every slice
    double min, max;             // the range found, shown on the console
  } const slices[] = {
      {120, {0.0, 0.01234, -0.00456, 0.00207, 0.5, -0.25}, -0.25, 0.5},
      {121, {0.0, 0.01234, -0.00456, 0.00207, 0.013, -0.006}, -0.006, 0.013},
      {122, {0.0, 0.01234, -0.00456, 0.00207, 3.00005, 1.0}, -0.00456, 3.00005},
  };
  const double min = -3.2768;  // -2^15 / 10000
  std::vector<std::vector<uint16_t>> samples;
  for (const Slice& s : slices) {
    SCOPED_TRACE(s.layer);
    char name[32];
    std::snprintf(name, sizeof name, "s%04d", s.layer);
    WriteFile(dir / "sino.tmp", SinoTmpText(3, 10, s.layer));
    WriteFile(dir / (std::string(name) + ".om"), MapBytes(3, 2, s.values));
    const RunResult r = pct_test::Run(dir.path(), "sliceout", {"16", "10000."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Console(std::string(name) + ".om", 3, 2, s.min, s.max, std::string(name) + ".tif"));
    EXPECT_EQ(r.err, "");
    const TiffBack t = ReadTiffBack(dir / (std::string(name) + ".tif"));
    ExpectFields(t, 3, 2, 16, "10000.000000\t-3.276800");
    ASSERT_EQ(t.samples.size(), s.values.size());
    for (size_t i = 0; i < s.values.size(); ++i) {
      const double x = (s.values[i] - min) * 10000.0;
      EXPECT_EQ(static_cast<uint32_t>(t.samples[i]), static_cast<uint32_t>(std::trunc(x))) << "value " << i;
      const double back = min + t.samples[i] / 10000.0;
      EXPECT_GE(s.values[i] - back, -1e-12) << "value " << i;
      EXPECT_LT(s.values[i] - back, 1e-4 + 1e-12) << "value " << i;
    }
    samples.push_back(t.samples);
  }
  for (size_t k = 0; k < samples.size(); ++k) {
    SCOPED_TRACE(slices[k].layer);
    EXPECT_EQ(std::vector<uint16_t>(samples[k].begin(), samples[k].begin() + 4),
              (std::vector<uint16_t>{32768, 32891, 32722, 32788}));
  }
  EXPECT_EQ(samples[2][4], 62768);  // 3.00005
}

TEST(Sliceout, BatchFormRefusals) {
  struct Case {
    const char* what;
    std::string sino_tmp;  // "-": none
    std::vector<std::string> args;
    std::string out, err;
  } const cases[] = {
      {"no sino.tmp", "-", {"16", "10000."}, "", "cannot open sino.tmp\n"},
      {"sino.tmp without a layer", "5\n10\n", {"16", "10000."}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"scale 0", SinoTmpText(5, 10, 42), {"16", "0"}, "", "Error. Invalid value on scale. \n"},
      {"negative scale", SinoTmpText(5, 10, 42), {"16", "-3"}, "", "Error. Invalid value on scale. \n"},
      {"scale without a number", SinoTmpText(5, 10, 42), {"16", "abc"}, "", "Error. Invalid value on scale. \n"},
      {"scale beyond the doubles", SinoTmpText(5, 10, 42), {"16", "1e999"}, "", "Error. Invalid value on scale. \n"},
      {"no slice of the layer", SinoTmpText(5, 10, 43), {"16", "10000."}, "can not open s0043.om for input\n",
       "cannot get image size\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.sino_tmp != "-") WriteFile(dir / "sino.tmp", c.sino_tmp);
    WriteFile(dir / "s0042.om", MapBytes(1, 1, {1.0}));
    const RunResult r = pct_test::Run(dir.path(), "sliceout", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(dir / "s0042.tif"));
    EXPECT_FALSE(FileExists(dir / "s0043.tif"));
  }
}

// ---------------------------------------------------------------------------
// Refusals of the file forms
// ---------------------------------------------------------------------------

TEST(Sliceout, WrongArgumentCountsPrintTheUsage) {
  TempDir dir;
  WriteFile(dir / "in.om", MapBytes(1, 1, {1.0}));
  const std::string usage =
      "usage : ./so input output bit (min) (max)\ninput = .om file; output = tiff file\n"
      "   or : ./so bit scale\ns####.om of the layer in sino.tmp -> s####.tif; sample = (value - min.) * scale,"
      " min. = -2^(bit-1) / scale\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"in.om"}, {"in.om", "out.tif", "16", "0"},
        {"in.om", "out.tif", "16", "0", "1", "2"}}) {
    SCOPED_TRACE(args.size());
    const RunResult r = pct_test::RunAs(dir.path(), "sliceout", "./so", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
    EXPECT_FALSE(FileExists(dir / "out.tif"));
  }
}

TEST(Sliceout, BadSlicesAndRangesAreRefused) {
  struct Case {
    const char* what;
    std::string input;  // "-": none
    std::vector<std::string> args;
    std::string out, err;
  } const cases[] = {
      {"min above max, slice not read", "-", {"in.om", "out.tif", "16", "5", "4"}, "",
       "Error. Invalid values on Max, Min. \n"},
      {"no slice", "-", {"in.om", "out.tif", "16"}, "can not open in.om for input\n", "cannot get image size\n"},
      {"short header", std::string("\x01\x00\x01", 3), {"in.om", "out.tif", "16"}, "",
       " Error reading in.om at 1\ncannot get image size\n"},
      {"negative size", MapBytes(-1, 2, {}), {"in.om", "out.tif", "16"}, "",
       " Bad size in.om (-1 x 2)\ncannot get image size\n"},
      {"no columns", MapBytes(0, 3, {}), {"in.om", "out.tif", "16"}, "",
       "cannot convert in.om: no pixels (Nx=0, Ny=3)\n"},
      {"no rows", MapBytes(4, 0, {}), {"in.om", "out.tif", "8", "0", "1"}, "",
       "cannot convert in.om: no pixels (Nx=4, Ny=0)\n"},
      {"values missing", MapBytes(2, 2, {1.0, 2.0, 3.0}), {"in.om", "out.tif", "16"}, "read  in.om, Nx=2, Ny=2\n",
       " Error reading data in.om at (3)\ncannot read 1st pm.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.input != "-") WriteFile(dir / "in.om", c.input);
    const RunResult r = pct_test::Run(dir.path(), "sliceout", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(dir / "out.tif"));
  }
}

// libtiff cannot create the output: its one line, status 1, no success line.
TEST(Sliceout, OutputThatCannotBeCreatedIsAFailure) {
  TempDir dir;
  WriteFile(dir / "in.om", MapBytes(2, 1, {0.0, 1.0}));
  const RunResult r = pct_test::Run(dir.path(), "sliceout", {"in.om", "no/such/folder.tif", "16"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "read  in.om, Nx=2, Ny=1\nmin. 0.000000, max. 1.000000\n");
  EXPECT_NE(r.err.find("no/such/folder.tif"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
}

// libtiff's lines about a failed write name the new file the TIFF is
// written into; the last line, the program's own, names the output.
void ExpectOutputNamedLast(const std::string& err, const std::string& output) {
  const std::string line = "cannot write " + output + "\n";
  ASSERT_GT(err.size(), line.size()) << "libtiff's own lines come first";
  EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
}

// A strip that cannot be written (file-size limit, its signal ignored): a
// failure, and the older TIFF stays as it was, with no other file.
TEST(Sliceout, StripWriteFailureIsAFailureAndLeavesTheOlderFile) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older TIFF" : "no older TIFF");
    TempDir dir;
    WriteFile(dir / "in.om", MapBytes(64, 64, std::vector<double>(64 * 64, 0.5)));
    if (older) WriteFile(dir / "out.tif", "older tiff");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    const RunResult r =
        pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec sliceout in.om out.tif 16 0 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "read  in.om, Nx=64, Ny=64\nmin. 0.000000, max. 1.000000\n");
    ExpectOutputNamedLast(r.err, "out.tif");
    EXPECT_EQ(pct_test::ReadFile(dir / "out.tif"), older ? "older tiff" : "");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

// The strips fit under the file-size limit but the directory does not: a
// TIFF without its directory is no image, so this is a failure too, and the
// older TIFF stays.
TEST(Sliceout, DirectoryWriteFailureIsAFailureAndLeavesTheOlderFile) {
  TempDir dir;
  // 12 x 12 16-bit samples: 8 + 288 bytes before the directory, over 500
  // bytes with it.
  WriteFile(dir / "in.om", MapBytes(12, 12, std::vector<double>(144, 0.5)));
  WriteFile(dir / "out.tif", "older tiff");
  const RunResult r =
      pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec sliceout in.om out.tif 16 0 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "read  in.om, Nx=12, Ny=12\nmin. 0.000000, max. 1.000000\n");
  ExpectOutputNamedLast(r.err, "out.tif");
  EXPECT_EQ(pct_test::ReadFile(dir / "out.tif"), "older tiff");
  EXPECT_EQ(pct_test::FolderEntries(dir.path()), (std::vector<std::string>{"in.om", "out.tif"}));
  // The same slice without the limit is a whole image.
  const RunResult whole = pct_test::Run(dir.path(), "sliceout", {"in.om", "out.tif", "16", "0", "1"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(ReadTiffBack(dir / "out.tif").samples, std::vector<uint16_t>(144, 32768));
}

// The batch form under the same limit: the layer's older TIFF stays.
TEST(Sliceout, BatchFormWriteFailureLeavesTheOlderFile) {
  TempDir dir;
  WriteFile(dir / "sino.tmp", "64\n5\n0003\n31.500000\n1.0\n0.1\n");
  WriteFile(dir / "s0003.om", MapBytes(64, 64, std::vector<double>(64 * 64, 0.5)));
  WriteFile(dir / "s0003.tif", "older tiff");
  const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
  const RunResult r = pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec sliceout 16 10000.");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "read  s0003.om, Nx=64, Ny=64\nmin. 0.500000, max. 0.500000\n");
  ExpectOutputNamedLast(r.err, "s0003.tif");
  EXPECT_EQ(pct_test::ReadFile(dir / "s0003.tif"), "older tiff");
  EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
}

// A TIFF written whole that cannot take the output's name (every rename
// refused): the program's one line names the output, status 1, and the
// older TIFF, or nothing, stays with no other file.
TEST(Sliceout, OutputThatCannotTakeItsNameIsAFailure) {
  struct Case {
    const char* what;
    std::string args;
    std::string output;
    std::string out;
  } const cases[] = {
      {"file form", "in.om out.tif 16", "out.tif", "read  in.om, Nx=3, Ny=2\nmin. 1.000000, max. 6.000000\n"},
      {"file form, range given", "in.om out.tif 8 0 8", "out.tif",
       "read  in.om, Nx=3, Ny=2\nmin. 0.000000, max. 8.000000\n"},
      {"batch form", "16 10000.", "s0042.tif", "read  s0042.om, Nx=3, Ny=2\nmin. 1.000000, max. 6.000000\n"},
  };
  for (const Case& c : cases) {
    for (const bool older : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (older ? ", older TIFF" : ", no older TIFF"));
      TempDir dir;
      WriteFile(dir / "in.om", MapBytes(3, 2, {1, 2, 3, 4, 5, 6}));
      WriteFile(dir / "s0042.om", MapBytes(3, 2, {1, 2, 3, 4, 5, 6}));
      WriteFile(dir / "sino.tmp", SinoTmpText(3, 10, 42));
      if (older) WriteFile(dir / c.output, "older tiff");
      const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
      const RunResult r = pct_test::RunShell(dir.path(), std::string(NO_RENAME) + " sliceout " + c.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "cannot write " + c.output + "\n");
      EXPECT_EQ(pct_test::ReadFile(dir / c.output), older ? "older tiff" : "");
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
      // Without the refusal the same run is whole.
      const RunResult whole = pct_test::RunShell(dir.path(), "sliceout " + c.args);
      EXPECT_EQ(whole.status, 0) << whole.err;
      EXPECT_EQ(whole.out, c.out + "Stored to:\t" + c.output + "\n");
    }
  }
}

// A slice whose buffer memory cannot hold: one line, status 1.
// (Sanitizer builds reserve more address space than the limit allows.)
TEST(Sliceout, FailedAllocationIsRefused) {
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  TempDir dir;
  // 32767 x 32767 values (8 GiB) as a sparse file; a header alone gets no
  // buffer (tests/bounds/).
  WriteFile(dir / "big.om", pct_test::Header(32767, 32767));
  const RunResult r = pct_test::RunShell(
      dir.path(), "truncate -s 8589410316 big.om && ulimit -v 400000 && exec sliceout big.om out.tif 16");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot allocate memory for big.om (32767 x 32767).\n");
  EXPECT_FALSE(FileExists(dir / "out.tif"));
}
