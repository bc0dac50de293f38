// The four fringe-scan programs end to end: generated fringe sets (scangen
// --fringe) and hand-made ones, every output checked against the reference
// of the tests (the ".pm" and the HiPic image byte for byte, the TIFF
// through libtiff and its tiffdump tool), standard output, standard error
// and exit status checked separately.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "fringe_reference.h"
#include "hipic_bytes.h"
#include "map_bytes.h"
#include "sanitizer.h"
#include "tiff_back.h"

using fringe_test::Expected;
using fringe_test::Gray;
using pct_test::Describe;
using pct_test::FileExists;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::TempDir;

namespace {

// ---------------------------------------------------------------------------
// The builds
// ---------------------------------------------------------------------------

struct Build {
  // Program name passed to pct_test::Run; it also labels each build in the test traces.
  const char* name;
  // True for the builds that read and write TIFF files. It selects the input format written by
  // MakeSet/WriteSet and the form of the progress lines.
  bool tiff;
  // Whether the reference unwraps the phase. Only the unwrapping builds refuse images under two
  // pixels in either direction and can give up on an unwrapping.
  bool unwrap;
  // Passed to RefRun as the scale of the 16-bit phase image: its darkest pixel is 0 and its
  // brightest is this value or one less.
  double scale;
};

// Two HiPic builds (scale 4000) and two TIFF builds (scale 10000), each with and without
// unwrapping. Several tests pick kBuilds[0] to kBuilds[3] by position, so the order must stay as
// it is.
const Build kBuilds[] = {
    {"fringal", false, true, 4000.0},
    {"fringal_wrapped", false, false, 4000.0},
    {"fringal_tif", true, true, 10000.0},
    {"fringal_wrapped_tif", true, false, 10000.0},
};

// Extension of the input files in a build's format. The output name is given by each test and gets
// no extension here.
const char* Ext(bool tiff) { return tiff ? ".tif" : ".img"; }

// The exact standard output, with status 255, when the command line is too short to hold a dark,
// one image and an output.
const char kUsage[] = "Usage is 'fringal dark file1 file2 ... output'\n";

// ---------------------------------------------------------------------------
// A fringe set on disk
// ---------------------------------------------------------------------------

// One input file: pixels and what a phase image may copy from it.
struct Input {
  // File name inside the test folder. It is also the argument given on the command line and the
  // name the programs echo back.
  std::string name;
  Gray image;
  // Also what the expected phase image must carry, because the programs copy it from the last
  // input only.
  std::string comment;                  // HiPic comment / TIFF description
  // When false, the TIFF input is written with no description, and the expected TIFF output must
  // have none either.
  bool has_description = true;          // TIFF only
  // Bytes 8 to 63 of the HiPic phase image are compared against the last input's header, so giving
  // each input its own header shows which one was copied.
  std::string header = pct_test::HiPicHeaderBytes(0, 0, 0);  // HiPic 64 bytes (sizes filled in)
};

// The dark frame and the step images in command-line order. The last entry in `images` is the one
// whose metadata the phase image takes.
struct FringeSet {
  Input dark;
  std::vector<Input> images;
};

// Writes into an existing folder. A false has_description is turned into a null description, so
// libtiff writes no ImageDescription tag at all, which is different from writing an empty one.
void WriteInput(const std::string& dir, const Input& in, bool tiff) {
  const std::string path = dir + "/" + in.name;
  if (tiff) {
    fringe_test::WriteTiffFile(path, in.image, in.has_description ? in.comment.c_str() : nullptr);
  } else {
    pct_test::WriteFile(path, fringe_test::HiPicFile(in.image, in.comment, in.header));
  }
}

// Writes every file of the set; files already in the folder stay. Tests rely on this: they
// overwrite, remove or plant single files afterwards to build their failure cases.
void WriteSet(const std::string& dir, const FringeSet& set, bool tiff) {
  WriteInput(dir, set.dark, tiff);
  for (const Input& in : set.images) WriteInput(dir, in, tiff);
}

// dark + N images named a, b, c, ... in the build's format.
FringeSet MakeSet(const Gray& dark, const std::vector<Gray>& images, bool tiff) {
  // Each input gets a distinct PatternedHeader (1 for the dark, k + 2 for image k) and a distinct
  // comment, so an output that copied the wrong input shows up. Image k is named by the letter 'a'
  // + k, so the third image is c.img or c.tif.
  FringeSet s;
  s.dark = Input{std::string("dark") + Ext(tiff), dark, "the dark image", true, fringe_test::PatternedHeader(1)};
  for (size_t k = 0; k < images.size(); ++k) {
    const std::string letter(1, static_cast<char>('a' + k));
    s.images.push_back(Input{letter + Ext(tiff), images[k], "step " + letter, true,
                             fringe_test::PatternedHeader(static_cast<int>(k) + 2)});
  }
  return s;
}

// Builds the argument list the usage line asks for: the dark, every image in order, and then the
// output name last.
std::vector<std::string> Args(const FringeSet& s, const std::string& output) {
  std::vector<std::string> args{s.dark.name};
  for (const Input& in : s.images) args.push_back(in.name);
  args.push_back(output);
  return args;
}

// Pixels only, in command-line order, in the shape that RefRun and RefPhase take.
std::vector<Gray> Images(const FringeSet& s) {
  std::vector<Gray> v;
  for (const Input& in : s.images) v.push_back(in.image);
  return v;
}

// The pixel count is computed in size_t, so the large frames used below (40000 x 1, 4096 x 2048,
// 128 x 8400) are sized without int arithmetic.
Gray Filled(int width, int height, uint16_t value) {
  return Gray{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height, value)};
}

// A set read back from a folder that scangen wrote (HiPic by hand, TIFF
// through libtiff).
FringeSet ReadGeneratedSet(const std::string& dir, int steps, bool tiff) {
  // Reads back dark.ext and the steps q001 to qNNN that scangen wrote. For HiPic the first 64
  // bytes are kept as the header the phase image must copy; for TIFF the header keeps its default
  // and the description becomes the comment. has_description stays true, so the expected TIFF
  // output carries scangen's description.
  FringeSet s;
  auto read = [&](const std::string& name) {
    Input in;
    in.name = name;
    if (tiff) {
      const pct_test::TiffBack b = pct_test::ReadTiffBack(dir + "/" + name);
      EXPECT_TRUE(b.ok) << name;
      EXPECT_EQ(b.bits, 16) << name;
      in.image = Gray{static_cast<int>(b.width), static_cast<int>(b.height), b.samples};
      in.comment = b.description;
    } else {
      const std::string bytes = ReadFile(dir + "/" + name);
      const pct_test::HiPicParts p = pct_test::ParseHiPic(bytes);
      EXPECT_TRUE(p.ok) << name;
      in.image = Gray{p.width, p.height, p.pixels};
      in.comment = p.comment;
      in.header = bytes.substr(0, 64);
    }
    return in;
  };
  // The dark is read first, matching the argument order that Args builds.
  s.dark = read(std::string("dark") + Ext(tiff));
  for (int k = 1; k <= steps; ++k) s.images.push_back(read(pct_test::NumberedName("q", k, 3, Ext(tiff))));
  return s;
}

// ---------------------------------------------------------------------------
// What a successful run shows and leaves
// ---------------------------------------------------------------------------

std::string ReadLines(const FringeSet& s, bool tiff, size_t images) {
  // The progress text printed as each input is read: HiPic builds print "read NAME \r" per file,
  // TIFF builds print the dark name and " \t", then each image name and "\t". `images` limits how
  // many images are listed. For example, a HiPic dark and two images give "read dark.img \rread
  // a.img \rread b.img \r".
  std::string out = tiff ? s.dark.name + " \t" : "read " + s.dark.name + " \r";
  for (size_t k = 0; k < images; ++k) out += tiff ? s.images[k].name + "\t" : "read " + s.images[k].name + " \r";
  return out;
}

// TIFF builds start a new line before "write"; both forms end with a tab, and the result line
// follows directly.
std::string WriteLine(const std::string& output, bool tiff) {
  return (tiff ? "\nwrite " : "write ") + output + "\t";
}

// Standard output of a successful run: every read line, the write line, then the reference's
// maximum and minimum with the dark's size as width and height.
std::string StandardOutput(const FringeSet& s, const Build& b, const std::string& output, const Expected& e) {
  return ReadLines(s, b.tiff, s.images.size()) + WriteLine(output, b.tiff) +
         fringe_test::ResultLine(e.maximum, e.minimum, s.dark.image.width, s.dark.image.height);
}

// Byte-for-byte comparison with the reference ".pm" for the dark's size. The length is checked on
// its own first, so a size mismatch is reported as two numbers and not as a dump of binary text.
void ExpectMapFile(const std::string& path, const Gray& size, const std::vector<double>& map) {
  const std::string actual = ReadFile(path);
  const std::string expected = pct_test::MapBytes(size.width, size.height, map);
  EXPECT_EQ(actual.size(), expected.size()) << path;
  EXPECT_TRUE(actual == expected) << path << " differs from the reference";
}

// The HiPic phase image: the last input's header and comment, the pixels.
void ExpectHiPicImage(const std::string& path, const Input& last, const std::vector<uint16_t>& pixels) {
  // Every input has to match the dark's size, so the last input's size is the size of the phase
  // image too.
  const Gray image{last.image.width, last.image.height, pixels};
  EXPECT_TRUE(ReadFile(path) == fringe_test::HiPicFile(image, last.comment, last.header)) << path;
}

// The TIFF phase image, read back through libtiff.
void ExpectTiffImage(const std::string& path, const Input& last, const std::vector<uint16_t>& pixels) {
  // ASSERT, because the field checks after it mean nothing for a file libtiff could not open.
  const pct_test::TiffBack b = pct_test::ReadTiffBack(path);
  ASSERT_TRUE(b.ok) << path;
  EXPECT_TRUE(b.little_endian);
  EXPECT_EQ(static_cast<int>(b.width), last.image.width);
  EXPECT_EQ(static_cast<int>(b.height), last.image.height);
  EXPECT_EQ(b.bits, 16);
  EXPECT_EQ(b.samples_per_pixel, 1);
  EXPECT_EQ(b.photometric, 1);
  EXPECT_EQ(b.compression, 1);
  EXPECT_EQ(b.planar, 1);
  // One row per strip, so there are as many strips as rows, each holding 2 * width bytes. A
  // 5-pixel-wide image gives strips of 10 bytes, as the tiffdump test shows.
  EXPECT_EQ(b.rows_per_strip, 1u);
  EXPECT_EQ(b.strips, static_cast<uint32_t>(last.image.height));
  EXPECT_EQ(b.strip_sizes, std::vector<uint64_t>(static_cast<size_t>(last.image.height), 2u * last.image.width));
  // The description follows the last input alone: present only if that input had one, and then
  // equal to it. Earlier inputs' descriptions are never copied.
  EXPECT_EQ(b.has_description, last.has_description);
  if (last.has_description) {
    EXPECT_EQ(b.description, last.comment);
  }
  // Every TIFF phase image carries this Artist string, whatever the inputs hold.
  EXPECT_TRUE(b.has_artist);
  EXPECT_EQ(b.artist, "Tomvar");
  EXPECT_TRUE(b.samples == pixels) << path;
}

// Runs build `b` on the set in `dir` and checks everything it leaves.
void ExpectRunLikeReference(const std::string& dir, const FringeSet& s, const Build& b,
                            const std::string& output = "out") {
  // Labels every failure below with the build's program name.
  SCOPED_TRACE(b.name);
  // The reference computes the expected map, the 16-bit image and the printed maximum and minimum
  // from the same pixels the program reads.
  const Expected e = fringe_test::RefRun(s.dark.image, Images(s), b.unwrap, b.scale);
  // A fixture whose reference unwrapping does not succeed would test nothing here, so the test
  // stops before running the program.
  ASSERT_EQ(e.unwrap.result, 0) << "the fixture must unwrap";
  // Runs inside the set's folder, so the bare file names in the arguments resolve there.
  const RunResult r = pct_test::Run(dir, b.name, Args(s, output));
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, StandardOutput(s, b, output, e));
  EXPECT_EQ(r.err, "");
  // The map is written under the output name plus ".pm" and has the dark's size.
  ExpectMapFile(dir + "/" + output + ".pm", s.dark.image, e.map);
  // The TIFF image is read back through libtiff; the HiPic image is compared byte for byte.
  if (b.tiff) {
    ExpectTiffImage(dir + "/" + output, s.images.back(), e.image);
  } else {
    ExpectHiPicImage(dir + "/" + output, s.images.back(), e.image);
  }
}

// Nothing but the inputs in `dir`.
void ExpectNoOutput(const std::string& dir, const std::string& output = "out") {
  // Checks both names a run may write, the image and its ".pm"; used after failures that must
  // leave neither behind.
  EXPECT_FALSE(FileExists(dir + "/" + output));
  EXPECT_FALSE(FileExists(dir + "/" + output + ".pm"));
}

// ---------------------------------------------------------------------------
// Generated fringe sets
// ---------------------------------------------------------------------------

RunResult Scangen(const std::string& dir, std::vector<std::string> args) {
  // Puts --out DIR in front of the caller's options so scangen writes into the test folder. The
  // vector is taken by value, so the caller's list stays as it was.
  args.insert(args.begin(), {"--out", dir});
  return pct_test::Run(dir, "scangen", args);
}

TEST(Fringal, GeneratedSetsMatchTheReference) {
  struct SetCase {
    int width, height, steps, seed;
    const char* noise;
    const char* compression;  // TIFF only
  };
  // Sizes, step counts, seeds and noise levels that differ from set to set; each TIFF set also
  // uses a different compression, so the TIFF reader is tried on each one.
  const SetCase sets[] = {
      {64, 48, 4, 1, "0", "none"},
      {37, 23, 5, 3, "40", "lzw2"},
      {16, 16, 3, 2, "0", "packbits"},
      {50, 20, 7, 4, "3", "lzw"},
  };
  // Each set is generated once per format and then run by the two builds of that format.
  for (const bool tiff : {false, true}) {
    for (const SetCase& c : sets) {
      SCOPED_TRACE(std::string(Ext(tiff)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                   " N=" + std::to_string(c.steps));
      TempDir dir;
      std::vector<std::string> args{"--fringe", std::to_string(c.steps), "--width", std::to_string(c.width),
                                    "--height", std::to_string(c.height), "--seed", std::to_string(c.seed),
                                    "--noise", c.noise, "--format", tiff ? "tif" : "img"};
      if (tiff) args.insert(args.end(), {"--compression", c.compression});
      const RunResult gen = Scangen(dir.path(), args);
      ASSERT_EQ(gen.status, 0) << Describe(gen);
      const FringeSet s = ReadGeneratedSet(dir.path(), c.steps, tiff);
      for (const Build& b : kBuilds) {
        if (b.tiff != tiff) continue;
        // A non-default output name, phase.img or phase.tif, so the ".pm" must take this name plus
        // ".pm".
        ExpectRunLikeReference(dir.path(), s, b, std::string("phase") + Ext(tiff));
        // The pixel of the minimum is 0, the one of the maximum S or S - 1.
        const Expected e = fringe_test::RefRun(s.dark.image, Images(s), b.unwrap, b.scale);
        // Starting values that any pixel narrows: lo from the largest uint16, hi from 0.
        uint16_t lo = 65535, hi = 0;
        for (uint16_t v : e.image) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        EXPECT_EQ(lo, 0);
        // For a HiPic build this accepts 4000 or 3999; for a TIFF build 10000 or 9999.
        EXPECT_TRUE(hi == b.scale || hi == b.scale - 1) << hi;
      }
    }
  }
}

// The map against the phase that scangen put into the images.
TEST(Fringal, KnownPhaseIsRecovered) {
  // scangen's fringe mode also writes the phase it used, as fringe_phase.pm, which serves here as
  // the truth.
  const double two_pi = 2.0 * M_PI;
  for (const bool tiff : {false, true}) {
    SCOPED_TRACE(Ext(tiff));
    TempDir dir;
    const int w = 64, h = 48;
    ASSERT_EQ(Scangen(dir.path(), {"--fringe", "4", "--width", "64", "--height", "48", "--format",
                                   tiff ? "tif" : "img"}).status, 0);
    int tw = 0, th = 0;
    std::vector<double> truth;
    ASSERT_TRUE(fringe_test::ReadMapFile(dir / "fringe_phase.pm", &tw, &th, &truth));
    ASSERT_EQ(tw, w);
    ASSERT_EQ(th, h);
    // The four steps that scangen named q001 to q004, then the output name.
    const std::vector<std::string> args{std::string("dark") + Ext(tiff), std::string("q001") + Ext(tiff),
                                        std::string("q002") + Ext(tiff), std::string("q003") + Ext(tiff),
                                        std::string("q004") + Ext(tiff), "wrapped"};
    // The wrapped build runs first and the unwrapping one second, in the same folder; each writes
    // under its own output name, so neither overwrites the other's map.
    ASSERT_EQ(pct_test::Run(dir.path(), tiff ? "fringal_wrapped_tif" : "fringal_wrapped", args).status, 0);
    std::vector<std::string> unwrap_args = args;
    unwrap_args.back() = "unwrapped";
    ASSERT_EQ(pct_test::Run(dir.path(), tiff ? "fringal_tif" : "fringal", unwrap_args).status, 0);
    std::vector<double> wrapped, unwrapped;
    ASSERT_TRUE(fringe_test::ReadMapFile(dir / "wrapped.pm", &tw, &th, &wrapped));
    ASSERT_TRUE(fringe_test::ReadMapFile(dir / "unwrapped.pm", &tw, &th, &unwrapped));

    // Wrapped: the known phase modulo 2 pi, in (-pi, pi].
    for (size_t i = 0; i < truth.size(); ++i) {
      EXPECT_GT(wrapped[i], -M_PI);
      EXPECT_LE(wrapped[i], M_PI);
      EXPECT_NEAR(std::remainder(wrapped[i] - truth[i], two_pi), 0.0, 1e-3) << i;
    }
    // Unwrapped: rows 1.. are the known phase plus one multiple of 2 pi
    // (that of the seed), column 0 a copy of column 1; row 0 keeps its
    // wrapped values.
    const size_t seed = static_cast<size_t>(45 * w + 60);
    // The difference at that pixel, rounded to whole turns. For example, a difference of 6.2832
    // becomes one turn, 2 pi.
    const double offset = std::round((unwrapped[seed] - truth[seed]) / two_pi) * two_pi;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y * w + x);
        // Column 0 is checked against column 1's value, because the unwrapped map copies it.
        const size_t from = static_cast<size_t>(y * w + (x == 0 ? 1 : x));
        if (y == 0) {
          // Exact equality: row 0 is copied from the wrapped map, so there is no rounding to allow
          // for.
          EXPECT_EQ(unwrapped[i], wrapped[from]) << x;
        } else {
          EXPECT_NEAR(unwrapped[i], truth[from] + offset, 1e-3) << y << "," << x;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Worked cases
// ---------------------------------------------------------------------------

// Four images whose values above the dark are 150, 100, 50, 100 (phase 0),
// 100, 50, 100, 150 (pi/2) and 100, 150, 100, 50 (-pi/2), one pixel each;
// both rows alike (the unwrapping builds need two).
TEST(Fringal, FourStepPhases) {
  // Indexed as above[x][k]: column x holds one case and k is the step. Column 0, for example,
  // gives 150, 100, 50, 100 above the dark, which is phase 0.
  const uint16_t above[3][4] = {{150, 100, 50, 100}, {100, 50, 100, 150}, {100, 150, 100, 50}};
  const double phase[3] = {0.0, M_PI / 2, -M_PI / 2};
  Gray dark = Filled(3, 2, 0);
  std::vector<Gray> images(4, Filled(3, 2, 0));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const size_t i = static_cast<size_t>(y * 3 + x);
      // A different dark in each column (1000, 1007, 1014), so the dark subtraction matters.
      // Column 2, for instance, gives image values 1114, 1164, 1114, 1064.
      dark.pixels[i] = static_cast<uint16_t>(1000 + 7 * x);
      for (int k = 0; k < 4; ++k) images[k].pixels[i] = static_cast<uint16_t>(dark.pixels[i] + above[x][k]);
    }
  }
  for (const Build& b : kBuilds) {
    TempDir dir;
    const FringeSet s = MakeSet(dark, images, b.tiff);
    WriteSet(dir.path(), s, b.tiff);
    ExpectRunLikeReference(dir.path(), s, b);
    int w = 0, h = 0;
    std::vector<double> map;
    ASSERT_TRUE(fringe_test::ReadMapFile(dir / "out.pm", &w, &h, &map));
    // Unwrapped, row 1 may move by whole steps (pi/2 to -pi/2 is a jump)
    // and column 0 copies column 1.
    for (int x = b.unwrap ? 1 : 0; x < 3; ++x) {
      const double value = map[static_cast<size_t>(3 + x)];
      const double off = b.unwrap ? std::remainder(value - phase[x], 6.28318530717958) : value - phase[x];
      // A 1e-12 tolerance: these phases must come out exact up to floating-point rounding.
      EXPECT_NEAR(off, 0.0, 1e-12) << b.name << " " << x;
    }
  }
}

// With a single step there is no phase to measure: the map, the image and the printed maximum and
// minimum are all zero, even though pixel 0 (50) lies below the dark (100) and others reach 3350.
TEST(Fringal, OneImageGivesPhaseZero) {
  Gray dark = Filled(4, 3, 100);
  Gray image = Filled(4, 3, 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint16_t>(50 + 300 * i);
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    TempDir dir;
    const FringeSet s = MakeSet(dark, {image}, b.tiff);
    WriteSet(dir.path(), s, b.tiff);
    const RunResult r = pct_test::Run(dir.path(), b.name, Args(s, "out"));
    EXPECT_EQ(r.status, 0) << Describe(r);
    // The result line shows a range of 0 and the 4 x 3 size; the unwrapping builds take this set
    // too, because each side is at least two pixels.
    EXPECT_EQ(r.out, ReadLines(s, b.tiff, 1) + WriteLine("out", b.tiff) + "(0.000000,0.000000) (4,3)\n");
    ExpectMapFile(dir / "out.pm", dark, std::vector<double>(12, 0.0));
    if (b.tiff) {
      ExpectTiffImage(dir / "out", s.images.back(), std::vector<uint16_t>(12, 0));
    } else {
      ExpectHiPicImage(dir / "out", s.images.back(), std::vector<uint16_t>(12, 0));
    }
  }
}

TEST(Fringal, PixelBelowTheDarkWraps) {
  // Pixel 0: 100 - 101 = 65535 in image 0, 0 in the others: the phase is 0
  // (a signed -1 would give pi). The other pixels vary.
  Gray dark = Filled(2, 2, 101);
  // Every pixel starts equal to the dark, so only the pixels set below differ from it.
  std::vector<Gray> images(4, Filled(2, 2, 101));
  images[0].pixels[0] = 100;
  for (int k = 0; k < 4; ++k)
    for (size_t i = 1; i < 4; ++i) images[k].pixels[i] = static_cast<uint16_t>(200 + 37 * k * i + 11 * i);
  for (const Build& b : kBuilds) {
    TempDir dir;
    const FringeSet s = MakeSet(dark, images, b.tiff);
    WriteSet(dir.path(), s, b.tiff);
    ExpectRunLikeReference(dir.path(), s, b);
    // Only the wrapped builds are checked at pixel 0, since an unwrapped map replaces column 0
    // with column 1.
    if (!b.unwrap) {
      int w = 0, h = 0;
      std::vector<double> map;
      ASSERT_TRUE(fringe_test::ReadMapFile(dir / "out.pm", &w, &h, &map));
      EXPECT_EQ(map[0], 0.0) << b.name;
    }
  }
}

// ---------------------------------------------------------------------------
// The phase images
// ---------------------------------------------------------------------------

Gray Ramp(int width, int height, int offset) {
  // Values run from offset to offset + 999 in strides of 97 modulo 1000. Pixel 11, for example,
  // gets offset + 67 (1067 modulo 1000). Distinct offsets make distinct images.
  Gray g = Filled(width, height, 0);
  for (size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = static_cast<uint16_t>(offset + (i * 97) % 1000);
  return g;
}

// A TIFF of 0-bit samples (every sample 0, no strip byte), written by hand:
// libtiff does not write such files. The file is padded so that it holds
// at least one byte per 8 samples.
std::string ZeroBitTiff(int width, int height) {
  // Tag and value pairs: width, height, 0 bits per sample, photometric 1, strip offset 0 and strip
  // byte count 0. Each value must fit in 16 bits, because every entry is written as a single
  // SHORT.
  const uint16_t entries[][2] = {{256, static_cast<uint16_t>(width)}, {257, static_cast<uint16_t>(height)},
                                 {258, 0}, {262, 1}, {273, 0}, {279, 0}};
  // A little-endian header: "II", the number 42, the directory at offset 8, then a directory of
  // six entries.
  std::string s = "II";
  pct_test::PutU16(s, 42);
  pct_test::PutU32(s, 8);
  pct_test::PutU16(s, 6);
  // Each entry has 12 bytes: tag, type, count 1, then the 16-bit value padded with two zero bytes.
  for (const auto& e : entries) {
    pct_test::PutU16(s, e[0]);
    pct_test::PutU16(s, 3);  // SHORT
    pct_test::PutU32(s, 1);
    pct_test::PutU16(s, e[1]);
    pct_test::PutU16(s, 0);
  }
  // A next-directory offset of 0: the file holds one image.
  pct_test::PutU32(s, 0);
  // For the 16 x 8 image used below, that is 16 + 16 = 32 zero bytes.
  s.append(static_cast<size_t>(width) * height / 8 + 16, '\0');
  return s;
}

// An image of 0-bit samples after one of ordinary samples adds zeros, not
// what the earlier image left in memory.
TEST(Fringal, ZeroBitTiffImageAddsZeros) {
  const int w = 16, h = 8;
  for (const Build& b : kBuilds) {
    if (!b.tiff) continue;
    // The 0-bit image comes second or third, so at least one ordinary image has always been read
    // before it.
    for (size_t zero_at : {size_t{1}, size_t{2}}) {
      SCOPED_TRACE(std::string(b.name) + ", 0-bit image " + std::to_string(zero_at));
      TempDir dir;
      std::vector<Gray> images{Ramp(w, h, 1000), Ramp(w, h, 3000), Ramp(w, h, 2000), Ramp(w, h, 500)};
      // The reference sees an image of zeros in that place, which is what the program must use.
      images[zero_at] = Filled(w, h, 0);
      FringeSet s = MakeSet(Filled(w, h, 90), images, true);
      WriteSet(dir.path(), s, true);
      pct_test::WriteFile(dir / s.images[zero_at].name, ZeroBitTiff(w, h));
      // The hand-written file has no ImageDescription; this only matters when it is the last
      // input, which is never the case here.
      s.images[zero_at].has_description = false;
      ExpectRunLikeReference(dir.path(), s, b);
    }
  }
}

TEST(Fringal, HiPicImageCarriesOnlyTheLastInputsHeaderAndComment) {
  const int w = 6, h = 5;
  for (const bool empty_last : {false, true}) {
    for (const char* program : {"fringal", "fringal_wrapped"}) {
      SCOPED_TRACE(std::string(program) + (empty_last ? ", empty last comment" : ""));
      TempDir dir;
      FringeSet s = MakeSet(Filled(w, h, 90), {Ramp(w, h, 1000), Ramp(w, h, 2000), Ramp(w, h, 3000)}, false);
      // Dark and first-image comments that are longer than the last one, so copying any of them
      // would change the output's size.
      s.dark.comment = std::string(300, 'd');
      s.images[0].comment = "first step, a longer comment than the last";
      if (empty_last) s.images[2].comment.clear();
      WriteSet(dir.path(), s, false);
      // An earlier, longer file under both output names is replaced whole.
      pct_test::WriteFile(dir / "out", std::string(5000, 'x'));
      pct_test::WriteFile(dir / "out.pm", std::string(5000, 'x'));
      // Picks the matching entry of kBuilds by program name.
      const Build b = std::string(program) == "fringal" ? kBuilds[0] : kBuilds[1];
      ExpectRunLikeReference(dir.path(), s, b);
      const std::string bytes = ReadFile(dir / "out");
      // Bytes 8 to 63 of the output must be those of the last input's header; the first 8 bytes
      // are left out of this check.
      EXPECT_EQ(bytes.substr(8, 56), s.images[2].header.substr(8, 56));
      // 64 header bytes, the comment, then two bytes per pixel. With an empty last comment and 6 x
      // 5 pixels that is exactly 124 bytes.
      EXPECT_EQ(bytes.size(), 64 + s.images[2].comment.size() + 2u * w * h);
    }
  }
}

// The TIFF as libtiff's own tool lists it.
TEST(Fringal, TiffImageAsTiffdumpShowsIt) {
  // A 5 x 3 image, so tiffdump must list three strips of 10 bytes.
  const int w = 5, h = 3;
  for (const bool last_described : {true, false}) {
    for (const char* program : {"fringal_tif", "fringal_wrapped_tif"}) {
      SCOPED_TRACE(std::string(program) + (last_described ? "" : ", last input without description"));
      TempDir dir;
      FringeSet s = MakeSet(Filled(w, h, 90), {Ramp(w, h, 1000), Ramp(w, h, 2000), Ramp(w, h, 3000)}, true);
      s.images[2].comment = "last step";
      s.images[2].has_description = last_described;
      WriteSet(dir.path(), s, true);
      const Build b = std::string(program) == "fringal_tif" ? kBuilds[2] : kBuilds[3];
      ExpectRunLikeReference(dir.path(), s, b);
      // tiffdump is run through the shell from the test folder and lists the directory of "out".
      const RunResult dump = pct_test::RunShell(dir.path(), "tiffdump out");
      ASSERT_EQ(dump.status, 0) << Describe(dump);
      const std::string& d = dump.out;
      EXPECT_NE(d.find("Magic: 0x4949 <little-endian>"), std::string::npos) << d;
      EXPECT_NE(d.find("ImageWidth (256) SHORT (3) 1<5>"), std::string::npos) << d;
      EXPECT_NE(d.find("ImageLength (257) SHORT (3) 1<3>"), std::string::npos) << d;
      EXPECT_NE(d.find("BitsPerSample (258) SHORT (3) 1<16>"), std::string::npos) << d;
      EXPECT_NE(d.find("Compression (259) SHORT (3) 1<1>"), std::string::npos) << d;
      EXPECT_NE(d.find("Photometric (262) SHORT (3) 1<1>"), std::string::npos) << d;
      EXPECT_NE(d.find("SamplesPerPixel (277) SHORT (3) 1<1>"), std::string::npos) << d;
      EXPECT_NE(d.find("RowsPerStrip (278) SHORT (3) 1<1>"), std::string::npos) << d;
      EXPECT_NE(d.find("StripByteCounts (279) SHORT (3) 3<10 10 10>"), std::string::npos) << d;
      EXPECT_NE(d.find("PlanarConfig (284) SHORT (3) 1<1>"), std::string::npos) << d;
      // The count 7 is "Tomvar" plus its terminating NUL; likewise 10 for "last step".
      EXPECT_NE(d.find("Artist (315) ASCII (2) 7<Tomvar\\0>"), std::string::npos) << d;
      if (last_described) {
        EXPECT_NE(d.find("ImageDescription (270) ASCII (2) 10<last step\\0>"), std::string::npos) << d;
      } else {
        EXPECT_EQ(d.find("ImageDescription"), std::string::npos) << d;
      }
      // No description of an earlier input, nor the dark's, may appear in the output.
      EXPECT_EQ(d.find("step a"), std::string::npos);
      EXPECT_EQ(d.find("the dark image"), std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------
// Command lines
// ---------------------------------------------------------------------------

TEST(Fringal, UsageWithoutAnImage) {
  // Zero, one and two arguments are all refused: even "dark out" lacks an image.
  for (const Build& b : kBuilds) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"dark"}, std::vector<std::string>{"dark", "out"}}) {
      TempDir dir;  // empty: nothing may be read before the usage check
      const RunResult r = pct_test::Run(dir.path(), b.name, args);
      EXPECT_EQ(r.status, 255) << b.name << " with " << args.size() << " arguments";
      EXPECT_EQ(r.out, kUsage);
      EXPECT_EQ(r.err, "");
      // The folder stays empty: nothing is created, even under the output name.
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
  }
}

// ---------------------------------------------------------------------------
// Inputs that cannot be read or used
// ---------------------------------------------------------------------------

FringeSet SmallSet(bool tiff, int images = 4) {
  // A 4 x 3 dark of 50 with ramps starting at 500, 600, ...; four images by default.
  std::vector<Gray> v;
  for (int k = 0; k < images; ++k) v.push_back(Ramp(4, 3, 500 + 100 * k));
  return MakeSet(Filled(4, 3, 50), v, tiff);
}

TEST(Fringal, HiPicReadFailures) {
  struct Case {
    const char* what;
    size_t failing;  // index in the argument list: 0 dark, 1.. images
    std::string bytes;  // written under that name; "" = the file is missing
    int code;
    const char* err;
  };
  // A valid 4 x 3 HiPic file with comment "c"; the cases below damage copies of it.
  const std::string good = fringe_test::HiPicFile(Ramp(4, 3, 0), "c", pct_test::HiPicHeaderBytes(0, 0, 0));
  // Replacing the first two bytes breaks the HiPic check; dropping the last two bytes removes
  // pixel 11 of 0 to 11; 63 bytes cut off the header. The codes are those the programs print.
  const Case cases[] = {
      {"third image missing", 3, "", -10, ""},
      {"dark missing", 0, "", -10, ""},
      {"second image not HiPic", 2, "XM" + good.substr(2), -11, "This is not HiPIc image file.\nFile name = b.img\n"},
      {"first image without its last pixel", 1, good.substr(0, good.size() - 2), 1,
       " Error reading a.img at 11\nFile name = a.img\n"},
      {"dark of 63 bytes", 0, good.substr(0, 63), -1, "EOF in dark.img (header)\n"},
  };
  for (const char* program : {"fringal", "fringal_wrapped"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      TempDir dir;
      const FringeSet s = SmallSet(false);
      WriteSet(dir.path(), s, false);
      const std::vector<std::string> args = Args(s, "out");
      // An empty `bytes` means the file is deleted instead of overwritten.
      if (c.bytes.empty()) {
        std::remove((dir / args[c.failing]).c_str());
      } else {
        pct_test::WriteFile(dir / args[c.failing], c.bytes);
      }
      const RunResult r = pct_test::Run(dir.path(), program, args);
      EXPECT_EQ(r.status, 255) << Describe(r);
      // ReadLines lists the dark and then `failing` images, which ends with the failing file
      // itself, because its read line is printed before the read fails.
      std::string out = ReadLines(s, false, c.failing);  // the failing file's line included
      // Only a file that could not be opened adds this line before the return value.
      if (c.code == -10) out += "can not open " + args[c.failing] + " for input\n";
      out += "something wrong -- return value is " + std::to_string(c.code);
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, c.err);
      ExpectNoOutput(dir.path());
    }
  }
}

TEST(Fringal, TiffReadFailureEndsTheRun) {
  for (const char* program : {"fringal_tif", "fringal_wrapped_tif"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    const FringeSet s = SmallSet(true);
    WriteSet(dir.path(), s, true);
    // The third image is deleted; the read lines up to and including c.tif are printed before the
    // failure.
    std::remove((dir / "c.tif").c_str());
    RunResult r = pct_test::Run(dir.path(), program, Args(s, "out"));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, ReadLines(s, true, 3));
    EXPECT_EQ(r.err, "c.tif : file not found.\n");
    ExpectNoOutput(dir.path());

    // A file that holds only the start of a TIFF header. The wording of libtiff's message is not
    // fixed here, so only the "c.tif : " prefix is checked.
    pct_test::WriteFile(dir / "c.tif", "II*\0");
    r = pct_test::Run(dir.path(), program, Args(s, "out"));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("c.tif : "), std::string::npos) << r.err;
    ExpectNoOutput(dir.path());
  }
}

TEST(Fringal, ImageOfAnotherSizeIsRefused) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    // Widths that differ, heights that differ, and both differing; all must be refused.
    for (const Gray& other : {Ramp(5, 3, 100), Ramp(4, 4, 100), Ramp(3, 4, 100)}) {
      TempDir dir;
      FringeSet s = SmallSet(b.tiff);
      s.images[1].image = other;
      WriteSet(dir.path(), s, b.tiff);
      const RunResult r = pct_test::Run(dir.path(), b.name, Args(s, "out"));
      EXPECT_EQ(r.status, 1) << Describe(r);
      // The run stops after reading b, the mismatching second image.
      EXPECT_EQ(r.out, ReadLines(s, b.tiff, 2));
      EXPECT_EQ(r.err, "image size of " + s.images[1].name + " differs from the dark image\n");
      ExpectNoOutput(dir.path());
    }
  }
}

TEST(Fringal, DarkSizeThePhaseMapCannotHoldIsRefused) {
  // A HiPic dark of 0 x 3 pixels; a TIFF dark wider than the map's int16.
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    TempDir dir;
    FringeSet s = SmallSet(b.tiff, 1);
    // 40000 is above the largest int16 value of 32767; a HiPic width of 0 leaves no pixels to map.
    s.dark.image = b.tiff ? Filled(40000, 1, 7) : Filled(0, 3, 7);
    WriteSet(dir.path(), s, b.tiff);
    const RunResult r = pct_test::Run(dir.path(), b.name, Args(s, "out"));
    EXPECT_EQ(r.status, 1) << Describe(r);
    // Only the dark's read line: the size check comes before any image is read.
    EXPECT_EQ(r.out, ReadLines(s, b.tiff, 0));
    EXPECT_EQ(r.err, b.tiff ? "bad image size 40000 x 1 in dark.tif\n" : "bad image size 0 x 3 in dark.img\n");
    ExpectNoOutput(dir.path());
  }
}

TEST(Fringal, ImagesTooSmallToUnwrap) {
  struct Size {
    int w, h;
  };
  // One pixel wide, one pixel high, and both.
  for (const Size size : {Size{1, 5}, Size{5, 1}, Size{1, 1}}) {
    for (const Build& b : kBuilds) {
      SCOPED_TRACE(std::string(b.name) + " " + std::to_string(size.w) + "x" + std::to_string(size.h));
      TempDir dir;
      const FringeSet s = MakeSet(Filled(size.w, size.h, 10),
                                  {Ramp(size.w, size.h, 300), Ramp(size.w, size.h, 900), Ramp(size.w, size.h, 100)}, b.tiff);
      WriteSet(dir.path(), s, b.tiff);
      if (!b.unwrap) {
        ExpectRunLikeReference(dir.path(), s, b);  // the wrapped builds take any size
        continue;
      }
      const RunResult r = pct_test::Run(dir.path(), b.name, Args(s, "out"));
      EXPECT_EQ(r.status, 1) << Describe(r);
      // The unwrapping builds refuse after reading only the dark, before any image.
      EXPECT_EQ(r.out, ReadLines(s, b.tiff, 0));
      EXPECT_EQ(r.err, "image size " + std::to_string(size.w) + " x " + std::to_string(size.h) +
                           " is too small to unwrap\n");
      ExpectNoOutput(dir.path());
    }
  }
}

// An unwrapping that gives up: alternating columns of phase +1.7 and -1.7
// make a jump at every sample; pass 2 needs more than 1000000 corrections.
TEST(Fringal, UnwrappingThatGivesUpWritesNothing) {
  // 128 x 8400 pixels, over a million, in three steps.
  const int w = 128, h = 8400, n = 3;
  Gray dark = Filled(w, h, 100);
  std::vector<Gray> images(n, Filled(w, h, 0));
  for (int k = 0; k < n; ++k) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double phase = x % 2 == 0 ? 1.7 : -1.7;
        images[k].pixels[static_cast<size_t>(y * w + x)] =
            static_cast<uint16_t>(std::lround(100 + 1000 + 500 * std::cos(phase + 2 * M_PI * k / n)));
      }
    }
  }
  // The reference is checked first, so the test depends on a case that really gives up: result 1,
  // and a pass-2 count above one million.
  std::vector<double> map = fringe_test::RefPhase(dark, images);
  const fringe_test::UnwrapOutcome gives_up = fringe_test::RefUnwrap(map, w, h);
  ASSERT_EQ(gives_up.result, 1);
  ASSERT_GT(gives_up.counts[2], 1000000);
  for (const bool tiff : {false, true}) {
    TempDir dir;
    const FringeSet s = MakeSet(dark, images, tiff);
    WriteSet(dir.path(), s, tiff);
    const std::string program = tiff ? "fringal_tif" : "fringal";
    const RunResult r = pct_test::Run(dir.path(), program, Args(s, "out"));
    EXPECT_EQ(r.status, 1) << program << "\n" << Describe(r);
    // No write line: the reference's message follows the read lines directly.
    EXPECT_EQ(r.out, ReadLines(s, tiff, n) + gives_up.message) << program;
    EXPECT_EQ(r.err, "") << program;
    ExpectNoOutput(dir.path());
    // The wrapped build of the same images writes both outputs.
    const RunResult wrapped = pct_test::Run(dir.path(), tiff ? "fringal_wrapped_tif" : "fringal_wrapped", Args(s, "out"));
    EXPECT_EQ(wrapped.status, 0) << Describe(wrapped);
    EXPECT_TRUE(FileExists(dir / "out"));
    EXPECT_TRUE(FileExists(dir / "out.pm"));
  }
}

TEST(Fringal, SumsThatCannotBeHadAreRefused) {
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "a limited address space and the sanitizer's shadow memory do not mix";
  TempDir dir;
  // Two images of 4096 x 2048: 16 MiB each; the two sums need 128 MiB.
  const FringeSet s = MakeSet(Filled(4096, 2048, 10), {Filled(4096, 2048, 20)}, false);
  WriteSet(dir.path(), s, false);
  // ulimit -v counts KiB, so about 88 MiB of address space: enough to read both files, less than
  // the two sums need.
  const RunResult r = pct_test::RunShell(dir.path(), "ulimit -v 90000 && exec fringal_wrapped dark.img a.img out");
  EXPECT_EQ(r.status, 1) << Describe(r);
  // Both files are read before the work buffers are asked for.
  EXPECT_EQ(r.out, "read dark.img \rread a.img \r");
  EXPECT_EQ(r.err, "cannot allocate memory for the work buffers\n");
  ExpectNoOutput(dir.path());
}

// ---------------------------------------------------------------------------
// Outputs that cannot be written
// ---------------------------------------------------------------------------

TEST(Fringal, HiPicImageThatCannotBeWritten) {
  struct Case {
    const char* what;
    std::string output;
    // The limit cases set ulimit -f and ignore SIGXFSZ, so a write past the limit returns an error
    // and the process is not killed.
    std::string shell;  // prefix of the command line
    std::string last_comment;
    int code;
    std::string out;  // printed by the writer before "something wrong ..."
    std::string err;
  };
  // ulimit -f 2 allows 1024 bytes: a 5000-byte comment goes past it in the comment, and a comment
  // of "c" reaches the 8192 pixel bytes of a 64 x 64 image before the limit is hit.
  const Case cases[] = {
      {"folder missing", "no/out", "", "c", -10, "can not open no/out for input\n", ""},
      {"device full", "full", "", "c", -12, "", "Error while writing header of full.\n"},
      {"file size limit in the comment", "out", "trap '' XFSZ; ulimit -f 2; ", std::string(5000, 'c'), -13, "",
       "Error while writing comments of out.\n"},
      {"file size limit in the pixels", "out", "trap '' XFSZ; ulimit -f 2; ", "c", 2, "", " Error writing out at 1\n"},
  };
  for (const char* program : {"fringal", "fringal_wrapped"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      TempDir dir;
      std::vector<Gray> images;
      for (int k = 0; k < 3; ++k) images.push_back(Ramp(64, 64, 500 + 300 * k));
      FringeSet s = MakeSet(Filled(64, 64, 50), images, false);
      s.images.back().comment = c.last_comment;
      WriteSet(dir.path(), s, false);
      // Made in every case; only "full" points writes at /dev/full.
      ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
      // Under the file-size limit, older outputs stay as they were.
      const bool older = c.output == "out";
      if (older) {
        pct_test::WriteFile(dir / "out", "older image");
        pct_test::WriteFile(dir / "out.pm", "older map");
      }
      // The folder listing from before the run, so any file the failed run leaves is noticed.
      const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
      std::string command = c.shell + "exec " + program;
      for (const std::string& a : Args(s, c.output)) command += " " + a;
      const RunResult r = pct_test::RunShell(dir.path(), command);
      EXPECT_EQ(r.status, 255) << Describe(r);
      EXPECT_EQ(r.out, ReadLines(s, false, 3) + WriteLine(c.output, false) + c.out +
                           "something wrong in writing data -- return value is " + std::to_string(c.code));
      EXPECT_EQ(r.err, c.err);
      // The listing is unchanged: a failed write creates no new name, not even a temporary one.
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
      if (older) {
        EXPECT_EQ(pct_test::ReadFile(dir / "out"), "older image");
        EXPECT_EQ(pct_test::ReadFile(dir / "out.pm"), "older map");
      } else {
        // In the other cases the map is not even attempted.
        EXPECT_FALSE(FileExists(dir / (c.output + ".pm")));
      }
    }
  }
}

TEST(Fringal, MapThatCannotBeWritten) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    TempDir dir;
    const FringeSet s = SmallSet(b.tiff);
    WriteSet(dir.path(), s, b.tiff);
    // A folder named out.pm makes the map impossible to open.
    ASSERT_EQ(mkdir((dir / "out.pm").c_str(), 0755), 0);
    const RunResult r = pct_test::Run(dir.path(), b.name, Args(s, "out"));
    EXPECT_EQ(r.status, 255) << Describe(r);
    EXPECT_EQ(r.out, ReadLines(s, b.tiff, 4) + WriteLine("out", b.tiff) + "can not open a file for output\n");
    EXPECT_EQ(r.err, "");
    // The image is written before the map, so it exists even though the map fails.
    EXPECT_TRUE(FileExists(dir / "out"));  // the 16-bit image came first

    // Here the map opens but every write to it fails, starting with the size at position 0.
    ASSERT_EQ(symlink("/dev/full", (dir / "full.pm").c_str()), 0);
    const RunResult full = pct_test::Run(dir.path(), b.name, Args(s, "full"));
    EXPECT_EQ(full.status, 255) << Describe(full);
    EXPECT_EQ(full.out, ReadLines(s, b.tiff, 4) + WriteLine("full", b.tiff));
    EXPECT_EQ(full.err, " Error writing size full.pm at 0\nsomething wrong (1) \n");
  }
}

// A file-size limit (sh's 512-byte blocks) that the 16-bit image fits
// under and the ".pm" does not: the image is written whole, the older map
// stays as it was, no other file is left, status -1.
TEST(Fringal, MapThatCannotBeWrittenWholeLeavesTheOlderMap) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    TempDir dir;
    std::vector<Gray> images;
    for (int k = 0; k < 3; ++k) images.push_back(Ramp(32, 32, 500 + 300 * k));
    // The map is 32 * 32 * 8 + 4 = 8196 bytes; the image is 2048 pixel bytes plus its header.
    const FringeSet s = MakeSet(Filled(32, 32, 50), images, b.tiff);  // image about 2.1 KB, map 8196 bytes
    WriteSet(dir.path(), s, b.tiff);
    pct_test::WriteFile(dir / "out.pm", "older map");
    std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    // ulimit -f 6 means 6 * 512 = 3072 bytes: the image fits and the map does not.
    std::string command = "trap '' XFSZ; ulimit -f 6; exec " + std::string(b.name);
    for (const std::string& a : Args(s, "out")) command += " " + a;
    const RunResult r = pct_test::RunShell(dir.path(), command);
    EXPECT_EQ(r.status, 255) << Describe(r);
    EXPECT_EQ(r.out, ReadLines(s, b.tiff, 3) + WriteLine("out", b.tiff));
    // 3072 bytes: the header and 383 whole values of the 1024.
    EXPECT_EQ(r.err, " Error writing data out.pm at (383)\nsomething wrong (1) \n");
    EXPECT_EQ(pct_test::ReadFile(dir / "out.pm"), "older map");
    // The only new name is the image "out".
    before.push_back("out");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
    const std::string image = pct_test::ReadFile(dir / "out");
    EXPECT_GT(image.size(), 2u * 32 * 32);
    // Larger than the bare pixels, smaller than the limit: the image was written whole.
    EXPECT_LT(image.size(), 3072u);
  }
}

// The TIFF phase image fails: the ".pm" is still written and its result
// line printed, then one line of the program on standard error, status 1.
TEST(Fringal, TiffImageThatCannotBeWritten) {
  for (const char* program : {"fringal_tif", "fringal_wrapped_tif"}) {
    // Picks the matching entry of kBuilds by program name.
    const Build& b = std::string(program) == "fringal_tif" ? kBuilds[2] : kBuilds[3];
    {
      SCOPED_TRACE(std::string(program) + ": output name is a folder");
      TempDir dir;
      const FringeSet s = SmallSet(true);
      WriteSet(dir.path(), s, true);
      // A folder under the image's name, so libtiff cannot create it.
      ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
      const Expected e = fringe_test::RefRun(s.dark.image, Images(s), b.unwrap, b.scale);
      const RunResult r = pct_test::Run(dir.path(), program, Args(s, "out"));
      EXPECT_EQ(r.status, 1) << Describe(r);
      // Standard output is that of a full success: the map and result line come before the image
      // fails.
      EXPECT_EQ(r.out, StandardOutput(s, b, "out", e));
      const std::string tail = "cannot create out\n";
      ASSERT_GE(r.err.size(), tail.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
      EXPECT_GT(r.err.size(), tail.size()) << "libtiff's own message comes first";
      ExpectMapFile(dir / "out.pm", s.dark.image, e.map);
    }
    {
      // The file is created, but its directory (with a long description)
      // goes beyond the file size limit; the smaller ".pm" does not.
      SCOPED_TRACE(std::string(program) + ": file size limit");
      TempDir dir;
      std::vector<Gray> images;
      // A 2 x 64 image: 256 pixel bytes, a map of 2 * 64 * 8 + 4 = 1028 bytes.
      for (int k = 0; k < 3; ++k) images.push_back(Ramp(2, 64, 500 + 300 * k));
      FringeSet s = MakeSet(Filled(2, 64, 50), images, true);
      s.images.back().comment = std::string(5000, 'x');
      WriteSet(dir.path(), s, true);
      pct_test::WriteFile(dir / "out", "older image");
      std::vector<std::string> before = pct_test::FolderEntries(dir.path());
      const Expected e = fringe_test::RefRun(s.dark.image, Images(s), b.unwrap, b.scale);
      // ulimit -f 4 allows 2048 bytes: the map fits, while the image with its 5000-byte
      // description does not.
      std::string command = std::string("trap '' XFSZ; ulimit -f 4; exec ") + program;
      for (const std::string& a : Args(s, "out")) command += " " + a;
      const RunResult r = pct_test::RunShell(dir.path(), command);
      EXPECT_EQ(r.status, 1) << Describe(r);
      EXPECT_EQ(r.out, StandardOutput(s, b, "out", e));
      const std::string tail = "cannot write out\n";
      ASSERT_GE(r.err.size(), tail.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
      ExpectMapFile(dir / "out.pm", s.dark.image, e.map);
      EXPECT_EQ(pct_test::ReadFile(dir / "out"), "older image");  // the image that failed never took the name
      // Only out.pm is added: the failed image leaves no file of its own beside the older "out".
      before.push_back("out.pm");
      std::sort(before.begin(), before.end());
      EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
    }
  }
}

// ---------------------------------------------------------------------------
// scangen's fringe mode
// ---------------------------------------------------------------------------

TEST(ScangenFringe, FilesAndRefusals) {
  for (const bool tiff : {false, true}) {
    TempDir dir;
    // --head sets the prefix of the step names, so the steps are f001 to f003.
    const RunResult r = Scangen(dir.path(), {"--fringe", "3", "--width", "8", "--height", "5", "--head", "f",
                                             "--format", tiff ? "tif" : "img"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const std::string ext = Ext(tiff);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      (void)e;
      ++entries;
    }
    // Five entries: the dark, the three steps and fringe_phase.pm.
    EXPECT_EQ(entries, 5u);
    for (const std::string& name : {"dark" + ext, "f001" + ext, "f002" + ext, "f003" + ext}) {
      EXPECT_TRUE(FileExists(dir / name)) << name;
    }
    int w = 0, h = 0;
    std::vector<double> phase;
    ASSERT_TRUE(fringe_test::ReadMapFile(dir / "fringe_phase.pm", &w, &h, &phase));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 5);
  }
  // A zero count, a count above 999, a non-number and a negative count are each refused with
  // status 1 and the same message.
  for (const char* bad : {"0", "1000", "x", "-2"}) {
    TempDir dir;
    const RunResult r = Scangen(dir.path(), {"--fringe", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err, "scangen: --fringe must be 1 to 999\n") << bad;
  }
}

}  // namespace
