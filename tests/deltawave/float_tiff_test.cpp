// The floating-point TIFF writer, called directly: its worked files byte
// for byte, every file read back by libtiff (value by value) and by
// tiffinfo and tiffdump, standard output as a target, and its refusals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "e2e.h"
#include "float_tiff.h"
#include "float_tiff_check.h"

using float_tiff_check::ExpectedFile;
using float_tiff_check::ExpectedRangeFile;
using float_tiff_check::ExpectFloatTiff;
using float_tiff_check::FindExtremes;
using float_tiff_check::RangeText;
using float_tiff_check::ToFloats;
using pct_test::Captured;
using pct_test::FileExists;
using pct_test::Outcome;
using pct_test::ReadFile;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();

// The row table of a width x height image held row by row in `values`.
std::vector<const double*> Rows(const std::vector<double>& values, int width, int height) {
  std::vector<const double*> rows;
  for (int y = 0; y < height; ++y) rows.push_back(values.data() + static_cast<size_t>(y) * width);
  return rows;
}

Outcome Write(const std::string& name, int width, int height, const std::vector<double>& values,
              const char* description) {
  const std::vector<const double*> rows = Rows(values, width, height);
  return Captured([&] { return WriteFloatTiff(name.c_str(), width, height, rows.data(), description); });
}

void ExpectQuietSuccess(const Outcome& o) {
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
}

uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

uint16_t U16At(const std::string& s, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

float F32At(const std::string& s, size_t at) { return std::bit_cast<float>(U32At(s, at)); }

// Runs `call` with the working directory set to `dir`.
void InDir(const std::string& dir, const std::function<void()>& call) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  call();
  ASSERT_EQ(chdir(here), 0);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The worked files
// ---------------------------------------------------------------------------

TEST(FloatTiff, TwoPixelsWithoutDescription) {
  TempDir dir;
  ExpectQuietSuccess(Write(dir / "a.tif", 2, 1, {1.5, -2.0}, nullptr));
  const std::string f = ReadFile(dir / "a.tif");
  ASSERT_EQ(f.size(), 178u);
  EXPECT_EQ(f.substr(0, 8), std::string("II\x2a\0\x10\0\0\0", 8));
  EXPECT_EQ(F32At(f, 8), 1.5f);
  EXPECT_EQ(F32At(f, 12), -2.0f);
  EXPECT_EQ(U16At(f, 16), 13);
  // Entry 12 of 13: SMinSampleValue; entry 13: SMaxSampleValue.
  EXPECT_EQ(U16At(f, 18 + 11 * 12), 340);
  EXPECT_EQ(F32At(f, 18 + 11 * 12 + 8), -2.0f);
  EXPECT_EQ(U16At(f, 18 + 12 * 12), 341);
  EXPECT_EQ(F32At(f, 18 + 12 * 12 + 8), 1.5f);
  EXPECT_EQ(U32At(f, 174), 0u);  // no next directory, and nothing after it
  ExpectFloatTiff(dir / "a.tif", ExpectedFile(2, 1, {1.5f, -2.0f}, -2.0f, 1.5f, std::nullopt), 2,
                  1, {1.5f, -2.0f}, -2.0f, 1.5f, std::nullopt);
}

TEST(FloatTiff, TwoPixelsWithTheirRange) {
  TempDir dir;
  ExpectQuietSuccess(Write(dir / "a.tif", 2, 1, {1.5, -2.0}, range_description));
  EXPECT_STREQ(range_description, "-2.000000\t1.500000");
  const std::string f = ReadFile(dir / "a.tif");
  ASSERT_EQ(f.size(), 209u);
  EXPECT_EQ(U16At(f, 16), 14);
  const size_t entry = 18 + 5 * 12;  // the sixth entry
  EXPECT_EQ(U16At(f, entry), 270);
  EXPECT_EQ(U16At(f, entry + 2), 2);
  EXPECT_EQ(U32At(f, entry + 4), 19u);
  EXPECT_EQ(U32At(f, entry + 8), 190u);
  EXPECT_EQ(f.substr(190), std::string("-2.000000\t1.500000\0", 19));
  ExpectFloatTiff(dir / "a.tif",
                  ExpectedFile(2, 1, {1.5f, -2.0f}, -2.0f, 1.5f, "-2.000000\t1.500000"), 2, 1,
                  {1.5f, -2.0f}, -2.0f, 1.5f, "-2.000000\t1.500000");
}

// A text of up to three characters and its NUL stands in the entry itself;
// from four characters on it follows the directory.
TEST(FloatTiff, CallerDescriptionsInPlaceAndAfterTheDirectory) {
  struct Case {
    std::string text;
    size_t size;  // of the 3 x 2 file
  };
  const Case cases[] = {
      {"", 24 + 182},     {"ab", 24 + 182},   {"abc", 24 + 182},
      {"abcd", 24 + 187}, {"phase delta, run 7", 24 + 182 + 19},
  };
  const std::vector<double> v = {0.5, 0.25, -0.125, 4.0, 3.0, 2.0};
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    TempDir dir;
    ExpectQuietSuccess(Write(dir / "d.tif", 3, 2, v, c.text.c_str()));
    const std::string f = ReadFile(dir / "d.tif");
    ASSERT_EQ(f.size(), c.size);
    const size_t entry = 8 + 24 + 2 + 5 * 12;
    EXPECT_EQ(U16At(f, entry), 270);
    EXPECT_EQ(U32At(f, entry + 4), c.text.size() + 1);
    if (c.text.size() < 4) {
      std::string field = c.text;
      field.resize(4, '\0');
      EXPECT_EQ(f.substr(entry + 8, 4), field);
    } else {
      EXPECT_EQ(U32At(f, entry + 8), 24u + 182u);
      EXPECT_EQ(f.substr(24 + 182), c.text + '\0');
    }
    ExpectFloatTiff(dir / "d.tif", ExpectedFile(3, 2, ToFloats(v), -0.125f, 4.0f, c.text), 3, 2,
                    ToFloats(v), -0.125f, 4.0f, c.text);
  }
}

// More pixels than one write request of the writer takes, in rows of an
// odd width, every value checked through libtiff.
TEST(FloatTiff, LargerImageValueByValue) {
  const int w = 301, h = 71;
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  std::vector<double> v(static_cast<size_t>(w) * h);
  for (double& x : v) x = value(random) * std::ldexp(1.0, static_cast<int>(random() % 40) - 20);
  TempDir dir;
  ExpectQuietSuccess(Write(dir / "big.tif", w, h, v, range_description));
  const float_tiff_check::Extremes e = FindExtremes(v);
  EXPECT_EQ(std::string(range_description), RangeText(e));
  ExpectFloatTiff(dir / "big.tif", ExpectedRangeFile(w, h, v), w, h, ToFloats(v),
                  static_cast<float>(e.min), static_cast<float>(e.max), RangeText(e));
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

TEST(FloatTiff, ValuesRoundedToFloat32AndExtremesOfTheDoubles) {
  const double above_max = std::nextafter(static_cast<double>(FLT_MAX), 1e300);
  const double halfway = 0x1.ffffffp127;  // between FLT_MAX and 2^128
  const double below_halfway = std::nextafter(halfway, 0.0);
  struct Case {
    const char* what;
    std::vector<double> in;
    std::vector<float> pixels;
    double min, max;    // the extremes as doubles (also in the description)
    float smin, smax;   // and as float32
  };
  const Case cases[] = {
      {"beyond the float range", {0.25, 1.0e300, -1.0e300}, {0.25f, kInfF, -kInfF}, -1.0e300, 1.0e300,
       -kInfF, kInfF},
      {"at the float range's end",
       {FLT_MAX, above_max, below_halfway, halfway, -halfway, -below_halfway},
       {FLT_MAX, FLT_MAX, FLT_MAX, kInfF, -kInfF, -FLT_MAX},
       -halfway, halfway, -kInfF, kInfF},
      {"below the smallest float", {1.0e-50, -1.0e-50, 1.0e-40}, {0.0f, -0.0f, 1.0e-40f}, -1.0e-50,
       1.0e-40, -0.0f, 1.0e-40f},
      {"widest range text", {-DBL_MAX, -1.5e308}, {-kInfF, -kInfF}, -DBL_MAX, -1.5e308, -kInfF, -kInfF},
      {"negative zero first", {-0.0, 0.0, -0.0}, {-0.0f, 0.0f, -0.0f}, -0.0, -0.0, -0.0f, -0.0f},
      {"NaNs never become extremes", {1.0, kNaN, -3.0, kNaN, 2.0}, {1.0f, NAN, -3.0f, NAN, 2.0f}, -3.0,
       2.0, -3.0f, 2.0f},
      {"a NaN first keeps both NaN", {kNaN, 1.0, -1.0}, {NAN, 1.0f, -1.0f}, kNaN, kNaN, NAN, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const int w = static_cast<int>(c.in.size());
    ExpectQuietSuccess(Write(dir / "v.tif", w, 1, c.in, range_description));
    const std::string text = RangeText({c.min, c.max});
    EXPECT_EQ(std::string(range_description), text);
    ExpectFloatTiff(dir / "v.tif", ExpectedFile(w, 1, c.pixels, c.smin, c.smax, text), w, 1,
                    c.pixels, c.smin, c.smax, text);
  }
  // The widest text fills the buffer.
  EXPECT_EQ(RangeText({-DBL_MAX, -1.5e308}).size() + 1, sizeof range_description);
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST(FloatTiff, MinusWritesTheSameBytesToStandardOutputAndLeavesItOpen) {
  TempDir dir;
  const std::vector<double> v = {0.5, -1.25, 7.0, 3.5};
  ExpectQuietSuccess(Write(dir / "f.tif", 2, 2, v, range_description));
  const Outcome o = Write("-", 2, 2, v, range_description);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(o.out == ReadFile(dir / "f.tif"));
  EXPECT_TRUE(o.out == ExpectedRangeFile(2, 2, v));
  const Outcome after = Captured([] { return std::printf("still open\n") < 0 ? 1 : 0; });
  EXPECT_EQ(after.out, "still open\n");
}

TEST(FloatTiff, NamesThatOnlyBeginWithMinusAreFiles) {
  TempDir dir;
  const std::vector<double> v = {1.0, 2.0};
  InDir(dir.path(), [&] {
    for (const char* name : {"-x", "--", "- "}) {
      SCOPED_TRACE(name);
      ExpectQuietSuccess(Write(name, 2, 1, v, nullptr));
    }
  });
  for (const char* name : {"-x", "--", "- "}) {
    EXPECT_TRUE(ReadFile(dir / name) == ExpectedFile(2, 1, {1.0f, 2.0f}, 1.0f, 2.0f, std::nullopt))
        << name;
  }
}

TEST(FloatTiff, ReplacesAnExistingFile) {
  TempDir dir;
  WriteFile(dir / "r.tif", std::string(5000, 'x'));
  ExpectQuietSuccess(Write(dir / "r.tif", 1, 1, {3.0}, nullptr));
  EXPECT_TRUE(ReadFile(dir / "r.tif") == ExpectedFile(1, 1, {3.0f}, 3.0f, 3.0f, std::nullopt));
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST(FloatTiff, FileThatCannotBeCreated) {
  TempDir dir;
  for (const std::string& name : {dir / "no/such/a.tif", dir.path()}) {
    SCOPED_TRACE(name);
    const Outcome o = Write(name, 2, 1, {1.0, 2.0}, range_description);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, name + " : file not stored.\n");
  }
  EXPECT_FALSE(PathExists(dir / "no"));
}

// A full disk: the write fails after the open, within the pixels or only
// when the last bytes are handed over; the partial file is removed.
// A file that cannot be written whole (a file-size limit in a child process
// stands in for a full disk) never takes the name: the older file stays,
// and no other file is left. Runs in a child process.
TEST(FloatTiffDeathTest, FullDiskLeavesTheOlderFile) {
  for (int width : {2, 5000}) {
    for (const bool older : {false, true}) {
      SCOPED_TRACE(testing::Message() << width << (older ? ", older file" : ", no older file"));
      TempDir dir;
      const std::string name = dir / "full.tif";
      if (older) WriteFile(name, "older");
      const std::vector<double> v(static_cast<size_t>(width) * 3, 1.0);
      const std::vector<const double*> rows = Rows(v, width, 3);
      EXPECT_EXIT(
          {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 100;  // bytes: the header and a few pixels
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(WriteFloatTiff(name.c_str(), width, 3, rows.data(), range_description) == 1 ? 0 : 1);
          },
          testing::ExitedWithCode(0), "^" + name + " : file not stored.\n$");
      EXPECT_EQ(ReadFile(name), older ? "older" : "");
      EXPECT_EQ(pct_test::FolderEntries(dir.path()),
                older ? std::vector<std::string>{"full.tif"} : std::vector<std::string>{});
    }
  }
}

// A name that leads to a device is written in place: a full one fails the
// write, and the link stays.
TEST(FloatTiff, FullDeviceIsAFailure) {
  TempDir dir;
  const std::string name = dir / "full.tif";
  ASSERT_EQ(symlink("/dev/full", name.c_str()), 0);
  const std::vector<double> v(6, 1.0);
  const Outcome o = Write(name, 2, 3, v, range_description);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, name + " : file not stored.\n");
  EXPECT_TRUE(PathExists(name));
}

TEST(FloatTiff, SizesOutsideWhatTheFileHoldsAreRefusedBeforeTheOpen) {
  struct Case {
    int width, height;
  };
  const Case cases[] = {{0, 1}, {1, 0}, {0, 0}, {-1, 2}, {2, -5}, {65536, 16384}, {INT_MAX, INT_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    TempDir dir;
    WriteFile(dir / "old.tif", "old");
    for (const std::string& name : {dir / "old.tif", dir / "new.tif", std::string("-")}) {
      // The rows are never looked at.
      const Outcome o =
          Captured([&] { return WriteFloatTiff(name.c_str(), c.width, c.height, nullptr, nullptr); });
      EXPECT_EQ(o.result, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, name + " : image of " + std::to_string(c.width) + " x " +
                           std::to_string(c.height) + " not stored.\n");
    }
    EXPECT_EQ(ReadFile(dir / "old.tif"), "old");
    EXPECT_FALSE(FileExists(dir / "new.tif"));
  }
}

// Standard output that cannot take the bytes (a full disk behind the
// redirection): the same one line, status 1, whether the pixels or only the
// last bytes fail to go out.
TEST(FloatTiffDeathTest, FullStandardOutputIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int width : {2, 5000}) {
    SCOPED_TRACE(width);
    const std::vector<double> v(static_cast<size_t>(width) * 3, 1.0);
    const std::vector<const double*> rows = Rows(v, width, 3);
    EXPECT_EXIT(
        {
          const int full = open("/dev/full", O_WRONLY);
          if (full < 0 || dup2(full, STDOUT_FILENO) < 0) std::_Exit(3);
          const int result = WriteFloatTiff("-", width, 3, rows.data(), range_description);
          std::_Exit(result == 1 ? 1 : 2);
        },
        testing::ExitedWithCode(1), "^- : file not stored\\.\n$");
  }
}
