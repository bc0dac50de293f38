// The reconstruction stand-ins rampfold and backsmear, run as programs:
// each against a plain transcription of its arithmetic written here, both
// together on the sinogram of a disc computed from its chord lengths, and
// every refusal (message, status, no output left behind).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "e2e.h"
#include "map_bytes.h"
#include "sanitizer.h"
#include "slices_support.h"

using pct_test::DoubleBytes;
using pct_test::FileExists;
using pct_test::MapBytes;
using pct_test::MapFile;
using pct_test::ReadFile;
using pct_test::ReadMap;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::WriteFile;
using slices_test::SinoTmpText;
using slices_test::At;
using slices_test::MeanChord;
using slices_test::RampConvolved;

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> RandomValues(size_t count, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(count);
  for (double& x : v) x = dist(rng);
  return v;
}

// Writes "sino.tmp" and the sinogram of `rows` x `width` for layer 7.
void WriteSinogram(const TempDir& dir, int width, const std::vector<double>& values) {
  WriteFile(dir / "sino.tmp", SinoTmpText(width, 999, 7));
  WriteFile(dir / "s0007.sin", DoubleBytes(values));
}

}  // namespace

// ---------------------------------------------------------------------------
// The two steps against their transcriptions
// ---------------------------------------------------------------------------

// Odd and even widths, an axis between pixels and one on a pixel, some far
// enough off the centre that part of every row moves out (and zeros in), up
// to the first and the last pixel of the row.
TEST(Rampfold, ShiftsToTheAxisAndConvolvesWithTheRamp) {
  struct Case {
    int width;
    double axis;
  } const cases[] = {{13, 5.3}, {13, 6.0}, {16, 7.5}, {16, 11.75}, {1, 0.0}, {9, 0.25}, {9, 0.0}, {9, 8.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " axis " << c.axis);
    TempDir dir;
    const int rows = 3;
    const std::vector<double> values = RandomValues(static_cast<size_t>(rows * c.width), 5);
    WriteSinogram(dir, c.width, values);
    char axis[32];
    std::snprintf(axis, sizeof axis, "%f", c.axis);
    const RunResult r = pct_test::Run(dir.path(), "rampfold", {axis});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "write s0007.flt, Nx=" + std::to_string(c.width) + ", Ny=3\n");
    EXPECT_EQ(r.err, "");
    const MapFile m = ReadMap(dir / "s0007.flt");
    ASSERT_EQ(m.nx, c.width);
    ASSERT_EQ(m.ny, rows);
    ASSERT_EQ(m.values.size(), values.size());
    const double centre = (c.width - 1) / 2.0;
    for (int i = 0; i < rows; ++i) {
      std::vector<double> shifted(static_cast<size_t>(c.width));
      const std::vector<double> row(values.begin() + i * c.width, values.begin() + (i + 1) * c.width);
      for (int n = 0; n < c.width; ++n) shifted[static_cast<size_t>(n)] = At(row, n + c.axis - centre);
      const std::vector<double> expected = RampConvolved(shifted);
      for (int n = 0; n < c.width; ++n)
        EXPECT_NEAR(m.values[static_cast<size_t>(i * c.width + n)], expected[static_cast<size_t>(n)], 1e-13)
            << "row " << i << " value " << n;
    }
  }
}

TEST(Backsmear, SumsEveryRowAtItsAngleAndScalesByPiOverRows) {
  struct Case {
    int width, rows;
    double offset;
  } const cases[] = {{7, 5, 17.5}, {8, 4, 0.0}, {8, 3, -90.0}, {1, 1, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " rows " << c.rows << " offset " << c.offset);
    TempDir dir;
    const std::vector<double> values = RandomValues(static_cast<size_t>(c.rows * c.width), 9);
    WriteFile(dir / "sino.tmp", SinoTmpText(c.width, 999, 7));
    WriteFile(dir / "s0007.flt", MapBytes(c.width, c.rows, values));
    char offset[32];
    std::snprintf(offset, sizeof offset, "%f", c.offset);
    const RunResult r = pct_test::Run(dir.path(), "backsmear", {offset});
    const std::string size = std::to_string(c.width);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "read  s0007.flt, Nx=" + size + ", Ny=" + std::to_string(c.rows) +
                         "\nwrite s0007.om, Nx=" + size + ", Ny=" + size + "\n");
    EXPECT_EQ(r.err, "");
    const MapFile m = ReadMap(dir / "s0007.om");
    ASSERT_EQ(m.nx, c.width);
    ASSERT_EQ(m.ny, c.width);
    ASSERT_EQ(m.values.size(), static_cast<size_t>(c.width * c.width));
    const double centre = (c.width - 1) / 2.0;
    for (int y = 0; y < c.width; ++y)
      for (int x = 0; x < c.width; ++x) {
        double sum = 0.0;
        for (int i = 0; i < c.rows; ++i) {
          const double a = (c.offset + i * 180.0 / c.rows) * kPi / 180.0;
          const std::vector<double> row(values.begin() + i * c.width, values.begin() + (i + 1) * c.width);
          sum += At(row, centre + (x - centre) * std::cos(a) + (y - centre) * std::sin(a));
        }
        EXPECT_NEAR(m.values[static_cast<size_t>(y * c.width + x)], sum * kPi / c.rows, 1e-13)
            << "pixel " << x << ", " << y;
      }
  }
}

// ---------------------------------------------------------------------------
// Together: a disc from its chord lengths
// ---------------------------------------------------------------------------

// A uniform disc of value v (radius 20 pixels, off the axis, which is itself
// off the row centre), its rows the chord lengths times v at the angles
// offset + i*180/rows: the slice shows v inside the disc, 0 around it, and
// the disc where it was put.
TEST(Recon, DiscComesBackAtItsPlaceWithItsValue) {
  const int width = 128, rows = 200;
  const double axis = 60.25, offset = 30.0, v = 2.5, radius = 20.0;
  const double disc_x = 15.0, disc_y = -10.0;  // from the axis, in pixels
  std::vector<double> sinogram(static_cast<size_t>(width * rows));
  for (int i = 0; i < rows; ++i) {
    const double a = (offset + i * 180.0 / rows) * kPi / 180.0;
    const double projected = axis + disc_x * std::cos(a) + disc_y * std::sin(a);
    for (int n = 0; n < width; ++n)
      sinogram[static_cast<size_t>(i * width + n)] = v * MeanChord(n - 0.5 - projected, n + 0.5 - projected, radius);
  }
  TempDir dir;
  WriteSinogram(dir, width, sinogram);
  RunResult r = pct_test::Run(dir.path(), "rampfold", {"60.25"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = pct_test::Run(dir.path(), "backsmear", {"30."});
  ASSERT_EQ(r.status, 0) << r.err;
  const MapFile m = ReadMap(dir / "s0007.om");
  ASSERT_EQ(m.nx, width);
  ASSERT_EQ(m.ny, width);

  const double centre = (width - 1) / 2.0;
  const double cx = centre + disc_x, cy = centre + disc_y;
  double inside_sum = 0.0, worst_inside = 0.0, worst_outside = 0.0, mx = 0.0, my = 0.0, mass = 0.0;
  int inside = 0;
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x) {
      const double value = m.values[static_cast<size_t>(y * width + x)];
      const double d = std::hypot(x - cx, y - cy);
      if (d < radius - 3) {
        inside_sum += value;
        ++inside;
        worst_inside = std::max(worst_inside, std::abs(value - v));
      } else if (d > radius + 3 && std::hypot(x - centre, y - centre) < 50) {
        worst_outside = std::max(worst_outside, std::abs(value));
      }
      if (value > v / 2) {
        mx += x;
        my += y;
        mass += 1;
      }
    }
  EXPECT_NEAR(inside_sum / inside, v, 0.005 * v);
  EXPECT_LT(worst_inside, 0.03 * v);
  EXPECT_LT(worst_outside, 0.03 * v);
  ASSERT_GT(mass, 0);
  EXPECT_NEAR(mx / mass, cx, 0.2);
  EXPECT_NEAR(my / mass, cy, 0.2);
  EXPECT_NEAR(mass, kPi * radius * radius, 2 * kPi * radius);  // about the disc's area
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

namespace {

struct Refusal {
  const char* what;
  std::string sino_tmp;  // "-": none
  std::string input;     // "-": none; the file the program reads after sino.tmp
  std::vector<std::string> args;
  std::string out, err;
};

void ExpectRefusals(const char* program, const char* input_name, const char* output_name,
                    const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(std::string(program) + ": " + c.what);
    TempDir dir;
    if (c.sino_tmp != "-") WriteFile(dir / "sino.tmp", c.sino_tmp);
    if (c.input != "-") WriteFile(dir / input_name, c.input);
    const RunResult r = pct_test::RunAs(dir.path(), program, std::string("./") + program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(dir / output_name));
  }
}

}  // namespace

TEST(Rampfold, BadInputIsRefusedWithOneLine) {
  const std::string tmp = SinoTmpText(8, 3, 7);
  const std::string two_rows = DoubleBytes(std::vector<double>(16, 1.0));
  const char* usage =
      "usage : ./rampfold axis\naxis = rotation axis in pixels from 0; sino.tmp and s####.sin -> s####.flt\n";
  ExpectRefusals("rampfold", "s0007.sin", "s0007.flt", {
      {"no argument", tmp, two_rows, {}, "", usage},
      {"two arguments", tmp, two_rows, {"3.5", "0"}, "", usage},
      {"axis not finite", tmp, two_rows, {"1e999"}, "", "axis 1e999 is not a finite number\n"},
      {"axis beyond the row", tmp, two_rows, {"500"}, "", "axis 500 is outside the row of 8 pixels (0 to 7)\n"},
      {"axis just beyond the last pixel", tmp, two_rows, {"7.001"}, "",
       "axis 7.001 is outside the row of 8 pixels (0 to 7)\n"},
      {"axis one row width on", tmp, two_rows, {"8"}, "", "axis 8 is outside the row of 8 pixels (0 to 7)\n"},
      {"axis before the row", tmp, two_rows, {"-1"}, "", "axis -1 is outside the row of 8 pixels (0 to 7)\n"},
      {"axis just before the first pixel", tmp, two_rows, {"-0.5x"}, "",
       "axis -0.5x is outside the row of 8 pixels (0 to 7)\n"},
      {"axis off the row, sinogram missing too", tmp, "-", {"500"}, "",
       "axis 500 is outside the row of 8 pixels (0 to 7)\n"},
      {"axis off the row, no sino.tmp to say the width", "-", two_rows, {"500"}, "", "cannot open sino.tmp\n"},
      {"no sino.tmp", "-", two_rows, {"3.5"}, "", "cannot open sino.tmp\n"},
      {"empty sino.tmp", "", two_rows, {"3.5"}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"text for the layer", "8\n3\nabc\n", two_rows, {"3.5"}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"two lines only", "8\n3\n", two_rows, {"3.5"}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"a real width", "8.5\n3\n0007\n", two_rows, {"3.5"}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"width beyond int", "99999999999\n3\n0007\n", two_rows, {"3.5"}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"a NUL character after the layer", std::string("8\n3\n7\0", 6), two_rows, {"3.5"}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"a line of 127 characters", std::string(126, ' ') + "8\n3\n7\n", two_rows, {"3.5"}, "",
       "sino.tmp does not start with three whole numbers (width, count, layer)\n"},
      {"width 0", "0\n3\n0007\n", two_rows, {"3.5"}, "", "sino.tmp: width 0 is not 1 to 32767\n"},
      {"width 32768", "32768\n3\n0007\n", two_rows, {"3.5"}, "", "sino.tmp: width 32768 is not 1 to 32767\n"},
      {"negative layer", "8\n3\n-007\n", two_rows, {"3.5"}, "", "sino.tmp: layer -7 is negative\n"},
      {"no sinogram", tmp, "-", {"3.5"}, "", "cannot open s0007.sin\n"},
      {"empty sinogram", tmp, "", {"3.5"}, "", "s0007.sin holds no rows\n"},
      {"part of a row more", tmp, two_rows + "12345678", {"3.5"}, "",
       "s0007.sin: 136 bytes are not whole rows of 8 values\n"},
      {"half a value short", tmp, two_rows.substr(0, 124), {"3.5"}, "",
       "s0007.sin: 124 bytes are not whole rows of 8 values\n"},
  });
}

// The axis is checked against the width of "sino.tmp" before the sinogram
// is read: a refused axis leaves an older filtered sinogram as it was. A
// text without a number is the axis 0, on the row.
TEST(Rampfold, AxisOffTheRowLeavesAnOlderFilteredSinogram) {
  TempDir dir;
  WriteSinogram(dir, 64, RandomValues(64 * 3, 11));
  WriteFile(dir / "s0007.flt", "older");
  for (const char* axis : {"500", "-1", "64", "63.5"}) {
    SCOPED_TRACE(axis);
    const RunResult r = pct_test::Run(dir.path(), "rampfold", {axis});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("axis ") + axis + " is outside the row of 64 pixels (0 to 63)\n");
    EXPECT_EQ(ReadFile(dir / "s0007.flt"), "older");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), (std::vector<std::string>{"s0007.flt", "s0007.sin", "sino.tmp"}));
  }
  RunResult r = pct_test::Run(dir.path(), "rampfold", {"0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string at_zero = ReadFile(dir / "s0007.flt");
  EXPECT_NE(at_zero, "older");
  r = pct_test::Run(dir.path(), "rampfold", {"abc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "write s0007.flt, Nx=64, Ny=3\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(dir / "s0007.flt") == at_zero);
}

TEST(Rampfold, MoreRowsThanAMapHoldsAreRefused) {
  TempDir dir;
  WriteFile(dir / "sino.tmp", SinoTmpText(1, 3, 7));
  WriteFile(dir / "s0007.sin", std::string(8 * 32768, '\0'));
  const RunResult r = pct_test::Run(dir.path(), "rampfold", {"0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "s0007.sin: 32768 rows are more than 32767\n");
  EXPECT_FALSE(FileExists(dir / "s0007.flt"));
}

TEST(Backsmear, BadInputIsRefusedWithOneLine) {
  const std::string tmp = SinoTmpText(8, 3, 7);
  const std::string flt = MapBytes(8, 2, std::vector<double>(16, 1.0));
  const char* usage =
      "usage : ./backsmear offset\noffset = angle of the first row in degrees; sino.tmp and s####.flt -> s####.om\n";
  ExpectRefusals("backsmear", "s0007.flt", "s0007.om", {
      {"no argument", tmp, flt, {}, "", usage},
      {"two arguments", tmp, flt, {"0", "0"}, "", usage},
      {"offset not finite", tmp, flt, {"-1e400"}, "", "offset -1e400 is not a finite number\n"},
      {"no sino.tmp", "-", flt, {"0"}, "", "cannot open sino.tmp\n"},
      {"width 0", "0\n3\n0007\n", flt, {"0"}, "", "sino.tmp: width 0 is not 1 to 32767\n"},
      {"no filtered sinogram", tmp, "-", {"0"}, "can not open s0007.flt for input\n", "cannot read s0007.flt\n"},
      {"short header", tmp, "\x08", {"0"}, "", " Error reading s0007.flt at 0\ncannot read s0007.flt\n"},
      {"another width", tmp, MapBytes(9, 2, std::vector<double>(18, 1.0)), {"0"}, "",
       "s0007.flt holds rows of 9 values; sino.tmp says 8\n"},
      {"no rows", tmp, MapBytes(8, 0, {}), {"0"}, "", "s0007.flt holds no rows\n"},
      {"values missing", tmp, flt.substr(0, flt.size() - 12), {"0"}, "read  s0007.flt, Nx=8, Ny=2\n",
       " Error reading data s0007.flt at (14)\ncannot read s0007.flt\n"},
  });
}

// An output name that cannot be created stays as it was; an output cut short
// is removed.
TEST(Recon, OutputsThatCannotBeWrittenAreReportedAndNotLeftHalfWritten) {
  const std::vector<double> values(64 * 16, 0.5);
  {
    TempDir dir;
    WriteSinogram(dir, 64, values);
    pct_test::RunShell(dir.path(), "mkdir s0007.flt");
    RunResult r = pct_test::Run(dir.path(), "rampfold", {"31.5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can not open s0007.flt for output\n");
    EXPECT_EQ(r.err, "cannot write s0007.flt\n");
    EXPECT_TRUE(FileExists(dir / "s0007.flt"));  // the folder is left alone

    WriteFile(dir / "s0007.flt.real", MapBytes(64, 16, values));
    pct_test::RunShell(dir.path(), "rmdir s0007.flt && mv s0007.flt.real s0007.flt && mkdir s0007.om");
    r = pct_test::Run(dir.path(), "backsmear", {"0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "read  s0007.flt, Nx=64, Ny=16\ncan not open s0007.om for output\n");
    EXPECT_EQ(r.err, "cannot write s0007.om\n");
  }
  {
    TempDir dir;
    WriteSinogram(dir, 64, values);
    // 512-byte file-size limit, the limit signal ignored: the write comes
    // short, and the older output stays as it was.
    WriteFile(dir / "s0007.flt", "older flt");
    RunResult r = pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec rampfold 31.5");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, " Error writing data s0007.flt at (63)\ncannot write s0007.flt\n");
    EXPECT_EQ(ReadFile(dir / "s0007.flt"), "older flt");
    unlink((dir / "s0007.flt").c_str());
    r = pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec rampfold 31.5");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(FileExists(dir / "s0007.flt"));

    WriteFile(dir / "s0007.flt", MapBytes(64, 16, values));
    WriteFile(dir / "s0007.om", "older om");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    r = pct_test::RunShell(dir.path(), "trap '' XFSZ; ulimit -f 1; exec backsmear 0");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "read  s0007.flt, Nx=64, Ny=16\n");
    EXPECT_EQ(r.err, " Error writing data s0007.om at (63)\ncannot write s0007.om\n");
    EXPECT_EQ(ReadFile(dir / "s0007.om"), "older om");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

// Sizes whose buffers memory cannot hold: one line, status 1, no output.
// (Sanitizer builds reserve more address space than the limit allows.)
TEST(Recon, FailedAllocationIsRefused) {
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  TempDir dir;
  WriteFile(dir / "sino.tmp", SinoTmpText(32767, 3, 7));
  // 32767 rows of 32767 values (8 GiB), as a sparse file.
  RunResult r = pct_test::RunShell(dir.path(), "truncate -s 8589410312 s0007.sin && ulimit -v 400000 && exec rampfold 0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot allocate memory for s0007.sin\n");
  EXPECT_FALSE(FileExists(dir / "s0007.flt"));

  WriteFile(dir / "s0007.flt", pct_test::Header(32767, 32767));
  r = pct_test::RunShell(dir.path(), "truncate -s 8589410316 s0007.flt && ulimit -v 400000 && exec backsmear 0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot allocate memory for the slice of s0007.flt\n");
  EXPECT_FALSE(FileExists(dir / "s0007.om"));
}
