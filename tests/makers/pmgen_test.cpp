// The road of a scan: scangen writes a scan, scanplan or scanplan_tif its
// "pmgen.bat", and the batch runs through sh with the programs on PATH, as
// a user runs it. Every map and every result line is checked against the
// reference pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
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

struct Format {
  const char* format;       // scangen --format
  const char* compression;  // scangen --compression
};

// One line of "pmgen.bat" and what it must leave behind.
struct Expected {
  std::string map_name;
  std::string map_bytes;
  std::string out;
  std::string err;
};

// Writes a small scan into `dir`: 40 x 30 pixels, three references and two
// sample exposures between each pair.
void MakeScan(const std::string& dir, const Format& f, int seed) {
  const RunResult r = pct_test::Run(
      dir, "scangen",
      {"--out", dir, "--width", "40", "--height", "30", "--segments", "2", "--per-segment", "2", "--format",
       f.format, "--compression", f.compression, "--seed", std::to_string(seed), "--noise", "3"});
  ASSERT_EQ(r.status, 0) << Describe(r);
}

// The pixels of an image of the scan, read independently of the makers:
// from the HiPic file of that name in `pixel_dir`. scangen writes the same
// pixels in either format for the same options, so a TIFF scan is checked
// against its HiPic twin, not against the reader under test.
Gray LoadImage(const std::string& pixel_dir, std::string name) {
  const size_t dot = name.rfind(".tif");
  if (dot != std::string::npos && dot + 4 == name.size()) name.replace(dot, 4, ".img");
  Gray image;
  EXPECT_TRUE(makers_test::ReadHiPicFile(pixel_dir + "/" + name, image)) << name;
  return image;
}

// What every line of the batch in `dir` must give, from the reference, with
// the pixels of the HiPic scan in `pixel_dir`.
std::vector<Expected> ExpectBatch(const std::string& dir, bool tiff, const std::string& pixel_dir) {
  const PrParams params = makers_test::ReadPrParFile(dir + "/pr.par");
  std::map<std::string, Gray> images;
  auto image = [&](const std::string& name) -> const Gray& {
    auto it = images.find(name);
    if (it == images.end()) it = images.emplace(name, LoadImage(pixel_dir, name)).first;
    return it->second;
  };
  const Gray& dark = image(tiff ? "dark.tif" : "dark.img");
  const std::string wave_program = tiff ? "wavemap_tif" : "wavemap";
  const std::string flat_program = tiff ? "flatwave_tif" : "flatwave";

  std::vector<Expected> expected;
  std::istringstream batch(ReadFile(dir + "/pmgen.bat"));
  std::string line;
  while (std::getline(batch, line)) {
    std::istringstream words(line);
    std::string program, num;
    words >> program >> num;
    LiteralMap map;
    Expected e;
    e.map_name = "q" + std::string(4 - std::min<size_t>(4, num.size()), '0') + num + ".img.pm";
    if (program == wave_program) {
      std::string i01, i02, tr1, t1, t2, tx;
      words >> i01 >> i02 >> tr1 >> t1 >> t2 >> tx;
      map = makers_test::RefFilter(
          makers_test::RefTransmission(image(i01).pixels, image(i02).pixels, image(tr1).pixels, dark.pixels,
                                       std::strtod(t1.c_str(), nullptr), std::strtod(t2.c_str(), nullptr),
                                       std::strtod(tx.c_str(), nullptr)),
          dark.width, dark.height, params, false);
      e.err = "fft\tifft\n";
    } else {
      EXPECT_EQ(program, flat_program) << line;
      map = makers_test::RefFilter(std::vector<double>(dark.pixels.size(), 1.0), dark.width, dark.height,
                                   params, false);
      e.err = SizeLines(dark.width, dark.height, ChooseFftSize(dark.width)) + "fft\tifft\n";
    }
    e.map_bytes = pct_test::MapBytes(dark.width, dark.height, map.values);
    e.out = makers_test::ResultLine(e.map_name, map.maximum, map.minimum);
    expected.push_back(e);
  }
  return expected;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

void PrintTo(const Format& f, std::ostream* os) { *os << f.format << "/" << f.compression; }

class Pmgen : public testing::TestWithParam<Format> {};

TEST_P(Pmgen, EveryLineWritesItsMap) {
  const Format f = GetParam();
  const bool tiff = std::string(f.format) == "tif";
  TempDir dir;
  MakeScan(dir.path(), f, 7);

  const RunResult plan = pct_test::RunShell(dir.path(), tiff ? "scanplan_tif" : "scanplan");
  ASSERT_EQ(plan.status, 0) << Describe(plan);
  TempDir twin;
  if (tiff) MakeScan(twin.path(), Format{"img", "none"}, 7);
  const std::vector<Expected> expected = ExpectBatch(dir.path(), tiff, tiff ? twin.path() : dir.path());
  // Three references, two samples between each pair: maps 1 to 7.
  ASSERT_EQ(expected.size(), 7u) << ReadFile(dir / "pmgen.bat");
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(expected[k].map_name, "q000" + std::to_string(k + 1) + ".img.pm");
  }

  const RunResult run = pct_test::RunShell(dir.path(), "sh pmgen.bat");
  EXPECT_EQ(run.status, 0) << Describe(run);
  std::string out, err;
  for (const Expected& e : expected) {
    out += e.out;
    err += e.err;
    EXPECT_TRUE(ReadFile(dir / e.map_name) == e.map_bytes) << e.map_name << " differs from the reference";
  }
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
}

INSTANTIATE_TEST_SUITE_P(Formats, Pmgen,
                         testing::Values(Format{"img", "none"}, Format{"tif", "none"}, Format{"tif", "lzw"},
                                         Format{"tif", "lzw2"}, Format{"tif", "packbits"}),
                         [](const testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.format) + "_" + info.param.compression;
                         });

// The lines of "pmgen.bat" share only their inputs; run side by side they
// leave the same maps and the same result lines (in the order they end).
// "|| exit 1" keeps xargs going past a line that fails with status 255.
const char kParallelRun[] = "xargs -d '\\n' -n 1 -P 4 sh -c 'eval \"$0\" || exit 1' < pmgen.bat";

TEST(PmgenParallel, LinesRunSideBySideGiveTheSameMaps) {
  TempDir dir;
  MakeScan(dir.path(), Format{"img", "none"}, 3);
  ASSERT_EQ(pct_test::RunShell(dir.path(), "scanplan").status, 0);
  const std::vector<Expected> expected = ExpectBatch(dir.path(), false, dir.path());

  const RunResult run = pct_test::RunShell(dir.path(), kParallelRun);
  EXPECT_EQ(run.status, 0) << Describe(run);
  std::string out;
  for (const Expected& e : expected) {
    out += e.out;
    EXPECT_TRUE(ReadFile(dir / e.map_name) == e.map_bytes) << e.map_name << " differs from the reference";
  }
  EXPECT_EQ(SortedLines(run.out), SortedLines(out));
}

TEST(PmgenParallel, AFailingLineDoesNotStopTheOthers) {
  TempDir dir;
  MakeScan(dir.path(), Format{"img", "none"}, 4);
  ASSERT_EQ(pct_test::RunShell(dir.path(), "scanplan").status, 0);
  const std::vector<Expected> expected = ExpectBatch(dir.path(), false, dir.path());
  std::string batch = ReadFile(dir / "pmgen.bat");
  batch.insert(0, "wavemap 9 q001.img q004.img nope.img 10.000000 15.500000 12.500000\n");
  pct_test::WriteFile(dir / "pmgen.bat", batch);

  const RunResult run = pct_test::RunShell(dir.path(), kParallelRun);
  EXPECT_EQ(run.status, 123) << Describe(run);  // xargs: some line failed
  EXPECT_NE(run.out.find("can not open nope.img for input\nsomething wrong -- return value is -10"),
            std::string::npos);
  EXPECT_FALSE(pct_test::FileExists(dir / "q0009.img.pm"));
  for (const Expected& e : expected) {
    EXPECT_NE(run.out.find(e.out), std::string::npos) << e.out;
    EXPECT_TRUE(ReadFile(dir / e.map_name) == e.map_bytes) << e.map_name << " differs from the reference";
  }
}

}  // namespace
