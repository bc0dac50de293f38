// scangen, end to end: the files of a scan directory, their names, the scan
// log, both image formats byte by byte, determinism, the beam drift and the
// refusal of wrong command lines.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "capture.h"
#include "e2e.h"
#include "hipic_bytes.h"
#include "hipic.h"
#include "prpar.h"
#include "scanlog.h"
#include "tiff_back.h"
#include "tiff_reader.h"

using pct_test::FileExists;
using pct_test::NumberedName;
using pct_test::ReadFile;
using pct_test::Run;
using pct_test::RunResult;
using pct_test::TempDir;

namespace {

// ---------------------------------------------------------------------------
// Helpers

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  // args is taken by value and returned with more appended after it, so a shared option list can
  // serve several runs unchanged.
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The scratch folder is the working folder of the run, so relative --out paths such as "." or
// "new/scan" land inside it.
RunResult Scangen(const TempDir& dir, const std::vector<std::string>& args) {
  return Run(dir.path(), "scangen", args);
}

// Only the direct entries of the folder are counted, not those of subfolders. The tests use the
// count to show that no file beyond the expected ones was written.
size_t EntryCount(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

using HiPic = pct_test::HiPicParts;

// Two bytes are read as little-endian, so the bytes 0x34, 0x12 give 0x1234. Callers keep at + 1
// inside b.
unsigned U16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// Reads a HiPic image by hand from its bytes.
HiPic ReadHiPic(const std::string& path) { return pct_test::ParseHiPic(ReadFile(path)); }

// Value of every single-valued SHORT or LONG entry of the first directory
// of a little-endian TIFF file, read from its bytes.
std::map<unsigned, uint32_t> RawTags(const std::string& b) {
  // A TIFF directory starts with a 2-byte entry count, and each entry takes 12 bytes: tag, type,
  // count and a 4-byte value field at offset 8. Only entries with a count of 1 and type 3 (SHORT)
  // or 4 (LONG) are kept, whose value sits in that field itself. A file not starting with "II"
  // gives an empty map, and operator[] on a missing tag then yields 0.
  std::map<unsigned, uint32_t> tags;
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); };
  if (b.size() < 8 || b.substr(0, 2) != "II") return tags;
  const size_t ifd = u32(4);
  if (ifd + 2 > b.size()) return tags;
  const unsigned count = U16(b, ifd);
  // The loop also stops at the first entry that would run past the end of the bytes, so a
  // truncated directory still gives the tags before that point.
  for (unsigned i = 0; i < count && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const unsigned type = U16(b, e + 2);
    if (u32(e + 4) != 1) continue;
    if (type == 3) tags[U16(b, e)] = U16(b, e + 8);
    if (type == 4) tags[U16(b, e)] = u32(e + 8);
  }
  return tags;
}

// A flag of -1 marks a line that did not scan as four numbers. The text keeps the line with its
// newline, for comparison with a reprint.
struct LogLine {
  int number = 0;
  double time = 0.0, aux = 0.0;
  int flag = -1;
  std::string text;
};

// The text is split at each '\n', which stays in the line. A last line without one is still kept,
// and a final newline adds no empty line, because the loop ends when at reaches the size.
std::vector<LogLine> ReadLog(const std::string& path) {
  std::vector<LogLine> lines;
  const std::string all = ReadFile(path);
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    LogLine l;
    l.text = all.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    // sscanf may have set the leading fields before failing; only flag is reset, and flag is what
    // tells a full line.
    if (std::sscanf(l.text.c_str(), "%d %lf %lf %d", &l.number, &l.time, &l.aux, &l.flag) != 4) l.flag = -1;
    lines.push_back(l);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Runs `call` with `dir` as the working folder (the log and parameter
// readers take no path), then returns to where the test was.
void InFolder(const std::string& dir, const std::function<void()>& call) {
  // The working folder is process-wide, so it is put back after call. An ASSERT inside call
  // returns only from that lambda, so the restore still runs.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  call();
  std::filesystem::current_path(here);
}

// ---------------------------------------------------------------------------
// Files and names

TEST(Scangen, WritesAWholeScanIntoANewFolder) {
  TempDir dir;
  // "new/scan" does not exist beforehand, so the run has to create both levels.
  const RunResult r = Scangen(dir, {"--out", "new/scan"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out, "");
  const std::string scan = dir / "new/scan";
  // 3 segments of 8: 4 references and 24 samples, then the flat and the
  // sample at 180 degrees after the log.
  for (const char* name : {"dark.img", "output.log", "pr.par"}) EXPECT_TRUE(FileExists(scan + "/" + name)) << name;
  for (int n = 1; n <= 30; ++n) EXPECT_TRUE(FileExists(scan + "/" + NumberedName("q", n, 3, ".img"))) << n;
  // The 30 numbered images plus dark.img, output.log and pr.par make 33. With 28 logged lines,
  // q029 and q030 are the two exposures outside the log.
  EXPECT_EQ(EntryCount(scan), 33u);
  EXPECT_EQ(ReadLog(scan + "/output.log").size(), 28u);
}

// With one segment the log holds per_segment + 2 lines. 995 gives 997 logged exposures and, with
// the two after the log, a total of 999: still three digits. 996 gives 998 and a total of 1000,
// which puts every name, even the first, in four digits.
TEST(Scangen, NamesHaveFourDigitsOnceTotalReaches1000) {
  struct Case {
    int per_segment, exposures, digits;
  };
  // One segment: two references and the samples; total is exposures + 2.
  for (const Case& c : {Case{995, 997, 3}, Case{996, 998, 4}}) {
    TempDir dir;
    const RunResult r = Scangen(dir, {"--out", "s", "--width", "2", "--height", "1", "--segments", "1",
                                      "--per-segment", std::to_string(c.per_segment), "--head", "ab_1.x-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string scan = dir / "s";
    const int other = c.digits == 3 ? 4 : 3;
    // Images total - 1 and total follow the logged ones, with the same digits.
    for (int n : {1, 2, c.exposures - 1, c.exposures, c.exposures + 1, c.exposures + 2}) {
      EXPECT_TRUE(FileExists(scan + "/" + NumberedName("ab_1.x-", n, c.digits, ".img"))) << n;
      // The absence check is made only below 1000, where the two digit counts give different
      // names.
      if (n < 1000) {
        EXPECT_FALSE(FileExists(scan + "/" + NumberedName("ab_1.x-", n, other, ".img"))) << n;
      }
    }
    // exposures + 3 is one past the total, so no image may follow the last one.
    EXPECT_FALSE(FileExists(scan + "/" + NumberedName("ab_1.x-", c.exposures + 3, c.digits, ".img")));
    // This is the exposures + 2 images plus the dark image, the log and the parameter file.
    EXPECT_EQ(EntryCount(scan), static_cast<size_t>(c.exposures) + 5);

    // The toolkit's readers find every image by the names they form from
    // the log: row readers name images through the log's digit count.
    InFolder(scan, [&] {
      // ReadScanLog reads output.log from the working folder. For the first case, 997 logged
      // exposures are reported as 995 samples, 2 references and a total of 999.
      const pct_test::Outcome log = pct_test::Captured([] {
        ReadScanLog(kRawweaveLogSettings);
        return 0;
      });
      EXPECT_EQ(log.err, " nshot = " + std::to_string(c.exposures - 2) + ", NI0 = 2, total = " +
                             std::to_string(c.exposures + 2) + " \n");
      // The digit count taken from the log must agree with the names scangen chose.
      EXPECT_EQ(scan_log.ndigits, c.digits);
      // hipic_row_head is a global of the readers. It is set to this scan's head for the row reads
      // and back to "q", the head the other tests use.
      hipic_row_head = "ab_1.x-";
      uint16_t row[2] = {};
      HiPic_Header header;
      // The numbers run from 0 to the total, through the middle and the last logged exposure, so
      // names inside and after the log are all read.
      for (int n : {0, 1, c.exposures / 2, c.exposures, scan_log.total - 1, static_cast<int>(scan_log.total)}) {
        const pct_test::Outcome read = pct_test::Captured([&] { return ReadHiPicRow(n, row, 2, header, 0); });
        EXPECT_EQ(read.result, 0) << n << read.out << read.err;
      }
      hipic_row_head = "q";
    });
  }
}

TEST(Scangen, TiffScanUsesTifNames) {
  TempDir dir;
  // One segment of 2 gives 4 logged images, and q005 and q006 follow the log, so q007 must not
  // exist. dark.img is checked absent, so the format renames the dark file too.
  const RunResult r = Scangen(dir, {"--out", ".", "--format", "tif", "--segments", "1", "--per-segment", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"dark.tif", "q001.tif", "q004.tif", "q005.tif", "q006.tif", "output.log", "pr.par"})
    EXPECT_TRUE(FileExists(dir / name)) << name;
  EXPECT_FALSE(FileExists(dir / "dark.img"));
  EXPECT_FALSE(FileExists(dir / "q007.tif"));
}

// ---------------------------------------------------------------------------
// Scan log

TEST(Scangen, LogStartsAndEndsWithReferencesEveryKSamples) {
  struct Case {
    int segments, per_segment;
  };
  for (const Case& c : {Case{3, 8}, Case{1, 1}, Case{5, 3}}) {
    TempDir dir;
    const RunResult r = Scangen(dir, {"--out", ".", "--width", "4", "--height", "3", "--segments",
                                      std::to_string(c.segments), "--per-segment", std::to_string(c.per_segment)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<LogLine> log = ReadLog(dir / "output.log");
    // There are segments + 1 references and segments * per_segment samples; {3, 8} gives 4 + 24 =
    // 28 lines.
    const size_t count = static_cast<size_t>(c.segments + 1 + c.segments * c.per_segment);
    ASSERT_EQ(log.size(), count);
    int references = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      const LogLine& l = log[i];
      char again[128];
      // Reprinting the parsed fields with "%d %f %f %d\n" must give the line back exactly. So
      // every line has single spaces, six decimals and a closing newline.
      std::snprintf(again, sizeof again, "%d %f %f %d\n", l.number, l.time, l.aux, l.flag);
      EXPECT_EQ(l.text, again) << "line " << i + 1;
      EXPECT_EQ(l.number, static_cast<int>(i) + 1);
      const bool reference = i % static_cast<size_t>(c.per_segment + 1) == 0;
      EXPECT_EQ(l.flag, reference ? 0 : 1) << "line " << i + 1;
      references += reference;
      if (i > 0) {
        // Time strictly increases, and the second column never decreases while staying within 0 to
        // 180.
        EXPECT_GT(l.time, log[i - 1].time) << "line " << i + 1;
        EXPECT_GE(l.aux, log[i - 1].aux) << "line " << i + 1;
      }
      EXPECT_GE(l.aux, 0.0);
      EXPECT_LE(l.aux, 180.0);
      // Times must reach the programs unchanged through a 32-bit float.
      EXPECT_EQ(static_cast<double>(static_cast<float>(l.time)), l.time);
    }
    EXPECT_EQ(log.front().flag, 0);
    EXPECT_EQ(log.back().flag, 0);
    EXPECT_EQ(references, c.segments + 1);
  }
}

// ---------------------------------------------------------------------------
// Image layouts

TEST(Scangen, HiPicImagesHaveHeaderCommentAndPixels) {
  TempDir dir;
  const RunResult r = Scangen(dir, {"--out", ".", "--width", "37", "--height", "5", "--segments", "1",
                                    "--per-segment", "2", "--noise", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const HiPic dark = ReadHiPic(dir / "dark.img");
  ASSERT_TRUE(dark.ok);
  uint16_t dark_max = 0;
  for (uint16_t v : dark.pixels) dark_max = std::max(dark_max, v);
  for (const char* name : {"dark.img", "q001.img", "q002.img", "q003.img", "q004.img"}) {
    SCOPED_TRACE(name);
    const HiPic h = ReadHiPic(dir / name);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.width, 37);
    EXPECT_EQ(h.height, 5);
    EXPECT_GT(h.comment_length, 0);
    // All 56 reserved header bytes must be zero.
    EXPECT_EQ(h.reserved, std::string(56, '\0'));
    // The file is the 64-byte header, the comment and 2 bytes per pixel: 64 + comment + 370 for 37
    // x 5.
    EXPECT_EQ(h.file_size, 64u + h.comment_length + 2u * 37u * 5u);
    for (char ch : h.comment) EXPECT_TRUE(ch >= ' ' && ch <= '~') << static_cast<int>(ch);
    for (uint16_t v : h.pixels) EXPECT_GE(v, 1);
    if (std::string(name) != "dark.img") {
      const uint16_t low = *std::min_element(h.pixels.begin(), h.pixels.end());
      EXPECT_GT(low, dark_max + 1000);
    }
  }
}

TEST(Scangen, ExtremeSizesAreWritten) {
  struct Case {
    int width, height;
  };
  // Sizes of 1 and the int16 limit 32767 must reach the header unchanged. q002 is the one sample
  // of such a scan, between the references q001 and q003.
  for (const Case& c : {Case{1, 1}, Case{32767, 1}, Case{1, 32767}}) {
    TempDir dir;
    const RunResult r = Scangen(dir, {"--out", ".", "--width", std::to_string(c.width), "--height",
                                      std::to_string(c.height), "--segments", "1", "--per-segment", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const HiPic h = ReadHiPic(dir / "q002.img");
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
  }
}

TEST(Scangen, TiffImagesHoldTheSamePixelsAsHiPic) {
  // The HiPic scan with the same seed and noise is the yardstick. Each compression must give the
  // same log and pr.par, and for each image the HiPic comment as its description and the same
  // 16-bit samples.
  const std::vector<std::string> common = {"--width", "37", "--height", "23", "--segments", "1",
                                           "--per-segment", "2", "--seed", "7", "--noise", "2"};
  TempDir img;
  ASSERT_EQ(Scangen(img, With({"--out", "."}, common)).status, 0);
  struct Case {
    const char* option;
    uint32_t compression, predictor;  // predictor 0: no Predictor entry
  };
  const Case cases[] = {{"none", COMPRESSION_NONE, 0},
                        {"lzw", COMPRESSION_LZW, 0},
                        {"lzw2", COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
                        {"packbits", COMPRESSION_PACKBITS, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TempDir tif;
    const RunResult r = Scangen(tif, With({"--out", ".", "--format", "tif", "--compression", c.option}, common));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(tif / "output.log"), ReadFile(img / "output.log"));
    EXPECT_EQ(ReadFile(tif / "pr.par"), ReadFile(img / "pr.par"));
    for (const char* stem : {"dark", "q001", "q002", "q003", "q004"}) {
      SCOPED_TRACE(stem);
      const std::string bytes = ReadFile(tif / (std::string(stem) + ".tif"));
      EXPECT_EQ(bytes.substr(0, 2), "II");
      std::map<unsigned, uint32_t> tags = RawTags(bytes);
      EXPECT_EQ(tags[TIFFTAG_COMPRESSION], c.compression);
      // A missing Predictor entry reads as 0 from the map, which is what the rows giving 0 expect.
      EXPECT_EQ(tags[TIFFTAG_PREDICTOR], c.predictor);
      EXPECT_EQ(tags[TIFFTAG_BITSPERSAMPLE], 16u);
      EXPECT_EQ(tags[TIFFTAG_SAMPLESPERPIXEL], 1u);
      const pct_test::TiffBack t = pct_test::ReadTiffBack(tif / (std::string(stem) + ".tif"));
      const HiPic h = ReadHiPic(img / (std::string(stem) + ".img"));
      ASSERT_TRUE(t.ok);
      ASSERT_TRUE(h.ok);
      EXPECT_EQ(t.bits, 16);
      EXPECT_EQ(t.width, 37u);
      EXPECT_EQ(t.height, 23u);
      EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISBLACK);
      EXPECT_EQ(t.compression, c.compression);
      EXPECT_EQ(t.description, h.comment);
      EXPECT_EQ(t.samples, h.pixels);
    }
  }
}

TEST(Scangen, TheToolkitsReadersTakeTheScan) {
  // Two segments of 3 give references q001, q005 and q009 and six samples, 9 log lines. n = 0
  // stands for dark. Each image read through the toolkit's HiPic and TIFF readers must equal the
  // bytes parsed by hand.
  const std::vector<std::string> common = {"--out", ".", "--width", "37", "--height", "23", "--segments", "2",
                                           "--per-segment", "3", "--seed", "9", "--noise", "2"};
  TempDir img, tif;
  ASSERT_EQ(Scangen(img, common).status, 0);
  ASSERT_EQ(Scangen(tif, With(common, {"--format", "tif", "--compression", "lzw2"})).status, 0);
  const std::vector<LogLine> lines = ReadLog(img / "output.log");
  ASSERT_EQ(lines.size(), 9u);

  for (int n = 0; n <= 9; ++n) {
    const std::string stem = n == 0 ? "dark" : NumberedName("q", n, 3, "");
    SCOPED_TRACE(stem);
    const HiPic by_hand = ReadHiPic(img / (stem + ".img"));
    ASSERT_TRUE(by_hand.ok);
    HiPic_Header header;
    std::vector<uint16_t> pixels;
    const pct_test::Outcome read = pct_test::Captured(
        [&] { return ReadHiPicImage((img / (stem + ".img")).c_str(), header, pixels); });
    ASSERT_EQ(read.result, 0) << read.out << read.err;
    EXPECT_EQ(header.width(), 37);
    EXPECT_EQ(header.height(), 23);
    EXPECT_EQ(header.comment, by_hand.comment);
    EXPECT_EQ(pixels, by_hand.pixels);

    TiffImage image;
    ReadTiff((tif / (stem + ".tif")).c_str(), image);
    EXPECT_EQ(image.width, 37);
    EXPECT_EQ(image.height, 23);
    EXPECT_EQ(image.bits_per_sample, 16);
    EXPECT_EQ(image.description, by_hand.comment);
    EXPECT_EQ(image.rows, by_hand.pixels);
  }

  InFolder(img.path(), [&] {
    // ReadPrPar takes no path and reads pr.par from the working folder, which is why it runs
    // inside InFolder.
    const pct_test::Outcome par = pct_test::Captured(ReadPrPar);
    ASSERT_EQ(par.result, 0) << par.out << par.err;
    EXPECT_EQ(pr_params.mu, 100.0);
    EXPECT_EQ(pr_params.coef_a, 0.15);
    EXPECT_EQ(pr_params.spare, 0.0);
    EXPECT_EQ(pr_params.coef_b, 6e-7);
    EXPECT_EQ(pr_params.pixel_pitch, 2e-5);

    const pct_test::Outcome log = pct_test::Captured([] {
      ReadScanLog(kScanplanLogSettings);
      return 0;
    });
    // The 9 logged lines, 3 of them references, give 6 samples, and the total of 11 adds the two
    // images after the log.
    EXPECT_EQ(log.err, " nshot = 6, NI0 = 3, total = 11 \n");
    std::string echo;
    for (const LogLine& l : lines) echo += l.text;
    EXPECT_EQ(log.out, echo);  // the echo reprints every line as it stands
    // With per_segment 3, references fall every 4 lines: 1, 5 and 9.
    EXPECT_EQ(scan_log.refs, (std::vector<int>{1, 5, 9}));
    // scan_log.time is indexed by image number from 1, so line i of the log is slot i + 1.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(scan_log.time[i + 1], lines[i].time) << i + 1;
  });
}

// ---------------------------------------------------------------------------
// Determinism

std::vector<std::string> ScanFiles(const std::string& ext) {
  // Two segments of two give 3 references and 4 samples, q001 to q007. The two images after the
  // log are not among the names compared.
  std::vector<std::string> names = {"dark" + ext, "output.log", "pr.par"};
  for (int n = 1; n <= 7; ++n) names.push_back(NumberedName("q", n, 3, ext));
  return names;
}

// a and b share seed and noise and must match byte for byte. other differs only in its seed, which
// must change the images but not the log or pr.par. quiet drops --noise, which must change every
// image too.
TEST(Scangen, SameSeedSameBytesOtherSeedOtherPixels) {
  for (const std::string format : {"img", "tif"}) {
    SCOPED_TRACE(format);
    const std::string ext = "." + format;
    const std::vector<std::string> common = {"--out", ".", "--width", "24", "--height", "16", "--segments", "2",
                                             "--per-segment", "2", "--format", format};
    TempDir a, b, other, quiet;
    for (const TempDir* d : {&a, &b}) ASSERT_EQ(Scangen(*d, With(common, {"--seed", "5", "--noise", "4"})).status, 0);
    ASSERT_EQ(Scangen(other, With(common, {"--seed", "6", "--noise", "4"})).status, 0);
    ASSERT_EQ(Scangen(quiet, With(common, {"--seed", "5"})).status, 0);
    for (const std::string& name : ScanFiles(ext)) {
      SCOPED_TRACE(name);
      const std::string bytes = ReadFile(a / name);
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(bytes, ReadFile(b / name));
      if (name == "output.log" || name == "pr.par") {
        EXPECT_EQ(bytes, ReadFile(other / name));
      } else {
        EXPECT_NE(bytes, ReadFile(other / name));
        EXPECT_NE(bytes, ReadFile(quiet / name));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Content

TEST(Scangen, FlatFieldDriftsLinearlyBetweenReferences) {
  TempDir dir;
  // No --width or --height is passed, so w and h must equal scangen's default size of 64 x 48 for
  // the pixel indexing below. 3 segments of 4 put references at zero-based 0, 5, 10 and 15.
  const int w = 64, h = 48;
  ASSERT_EQ(Scangen(dir, {"--out", ".", "--segments", "3", "--per-segment", "4", "--seed", "3"}).status, 0);
  const std::vector<LogLine> log = ReadLog(dir / "output.log");
  ASSERT_EQ(log.size(), 16u);
  std::vector<HiPic> images;
  for (int n = 1; n <= 16; ++n) images.push_back(ReadHiPic(dir / NumberedName("q", n, 3, ".img")));
  for (const HiPic& im : images) ASSERT_TRUE(im.ok);

  // References taken at different times differ in their beam.
  for (int r = 0; r + 5 < 16; r += 5) {
    double change = 0.0;
    for (size_t k = 0; k < images[r].pixels.size(); ++k)
      change += std::abs(static_cast<double>(images[r].pixels[k]) - images[r + 5].pixels[k]);
    EXPECT_GT(change / images[r].pixels.size(), 100.0) << "references " << r + 1 << " and " << r + 6;
  }
  // Near the left and right borders no part of the phantom projects: there
  // a sample exposure is the flat on the straight line between its references.
  // Inside, the phantom darkens the middle column.
  for (int i = 0; i < 16; ++i) {
    if (i % 5 == 0) continue;
    // For i = 7, a = 5 and b = 10, and f is the share of the time from a to b already passed at i,
    // taken from the log. The border columns must match the interpolated flat within 1 for
    // rounding, and column 32 must be under 85% of it.
    const int a = i / 5 * 5, b = a + 5;
    const double f = (log[i].time - log[a].time) / (log[b].time - log[a].time);
    for (int y = 0; y < h; ++y) {
      for (int x : {0, 1, 2, 3, 4, 59, 60, 61, 62, 63}) {
        const size_t k = static_cast<size_t>(y * w + x);
        const double ra = images[a].pixels[k], rb = images[b].pixels[k];
        EXPECT_NEAR(images[i].pixels[k], ra + f * (rb - ra), 1.0) << "image " << i + 1 << " x " << x << " y " << y;
      }
      const size_t mid = static_cast<size_t>(y * w + 32);
      EXPECT_LT(images[i].pixels[mid], 0.85 * (images[a].pixels[mid] + f * (images[b].pixels[mid] - images[a].pixels[mid])));
    }
  }
}

// A bath across the whole beam multiplies every sample exposure's
// transmission by exp(-bath) and leaves the reference exposures alone.
TEST(Scangen, BathDimsEverySampleExposureUniformly) {
  TempDir plain, bath;
  const std::vector<std::string> common = {"--out", ".", "--width", "40", "--height", "12", "--segments", "2",
                                           "--per-segment", "3", "--seed", "4"};
  ASSERT_EQ(Scangen(plain, common).status, 0);
  ASSERT_EQ(Scangen(bath, With(common, {"--bath", "1.0"})).status, 0);
  const HiPic dark = ReadHiPic(plain / "dark.img");
  ASSERT_TRUE(dark.ok);
  // The dark image, the log and the references 1, 5 and 9 must be identical with and without the
  // bath; only the samples change.
  EXPECT_EQ(ReadFile(bath / "dark.img"), ReadFile(plain / "dark.img"));
  EXPECT_EQ(ReadFile(bath / "output.log"), ReadFile(plain / "output.log"));
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    const std::string name = NumberedName("q", n, 3, ".img");
    if (n == 1 || n == 5 || n == 9) {
      EXPECT_EQ(ReadFile(bath / name), ReadFile(plain / name));  // references: no sample, no bath
      continue;
    }
    const HiPic a = ReadHiPic(plain / name), b = ReadHiPic(bath / name);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    for (size_t k = 0; k < a.pixels.size(); ++k) {
      // Subtracting the dark image from both sides leaves the transmitted signal, which must scale
      // by exp(-1), about 0.368, within 1 count of rounding.
      const double e = dark.pixels[k];
      EXPECT_NEAR(b.pixels[k] - e, std::exp(-1.0) * (a.pixels[k] - e), 1.0) << "pixel " << k;
    }
  }
}

// The two exposures after the log: a flat under the last reference's beam,
// then the sample turned to 180 degrees, whose transmission is the first
// sample's mirrored about the detector centre (the rotation axis).
TEST(Scangen, ClosingExposuresAreAFlatAndTheSampleAt180Degrees) {
  TempDir dir;
  const int w = 64, h = 48;
  // Two segments of 5 give 13 log lines with references 1, 7 and 13, so q014 is the closing flat
  // and q015 the sample at 180 degrees. images has 16 slots so that each slot matches its file
  // number, with slot 0 unused.
  ASSERT_EQ(Scangen(dir, {"--out", ".", "--segments", "2", "--per-segment", "5", "--seed", "4"}).status, 0);
  const std::vector<LogLine> log = ReadLog(dir / "output.log");
  ASSERT_EQ(log.size(), 13u);
  const HiPic dark = ReadHiPic(dir / "dark.img");
  std::vector<HiPic> images(16);
  for (int n = 1; n <= 15; ++n) images[n] = ReadHiPic(dir / NumberedName("q", n, 3, ".img"));
  ASSERT_TRUE(dark.ok);
  for (int n = 1; n <= 15; ++n) ASSERT_TRUE(images[n].ok) << n;
  for (int n : {14, 15}) EXPECT_NE(images[n].comment.find("(after the log)"), std::string::npos) << images[n].comment;
  // The first "reference" in the flat's comment must be the one inside "; reference;", two
  // characters past its start, so the word may not appear earlier in the text.
  EXPECT_EQ(images[14].comment.find("reference"), images[14].comment.find("; reference;") + 2);
  EXPECT_NE(images[15].comment.find("; sample; "), std::string::npos);
  EXPECT_NE(images[15].comment.find("angle 180.000000 deg"), std::string::npos);

  // Without noise the closing flat is the last reference, pixel for pixel.
  EXPECT_EQ(images[14].pixels, images[13].pixels);

  const double f = (log[1].time - log[0].time) / (log[6].time - log[0].time);
  int dark_columns = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t k = static_cast<size_t>(y * w + x);
      const size_t mirrored = static_cast<size_t>(y * w + (w - 1 - x));
      const double d = dark.pixels[k], dm = dark.pixels[mirrored];
      // The first sample's transmission is its dark-corrected value over the flat interpolated at
      // its time. The last is taken at the mirrored column, x to w - 1 - x (0 to 63), and divided
      // by the closing flat, which needs no interpolation.
      const double flat = images[1].pixels[k] + f * (images[7].pixels[k] - images[1].pixels[k]) - d;
      const double first = (images[2].pixels[k] - d) / flat;
      const double last = (images[15].pixels[mirrored] - dm) / (images[14].pixels[mirrored] - dm);
      EXPECT_NEAR(last, first, 1e-3) << "x " << x << " y " << y;
      dark_columns += first < 0.9;
    }
  }
  // dark_columns counts pixels, not columns: more than 64 * 48 / 4 = 768 of them must fall below a
  // transmission of 0.9.
  EXPECT_GT(dark_columns, w * h / 4);  // the phantom is there to be mirrored
}

TEST(Scangen, ParameterFileHoldsPlausibleFilterValues) {
  TempDir dir;
  ASSERT_EQ(Scangen(dir, {"--out", ".", "--width", "4", "--height", "4", "--segments", "1", "--per-segment", "1"}).status, 0);
  const std::string text = ReadFile(dir / "pr.par");
  std::vector<double> values;
  size_t at = 0;
  // Every line must end with '\n' and be under 99 characters, and strtod reads each one as a
  // single number.
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_LT(end - at, 99u);
    values.push_back(std::strtod(text.substr(at, end - at).c_str(), nullptr));
    at = end + 1;
  }
  ASSERT_EQ(values.size(), 5u);
  const double mu = values[0], distance = values[1], delta = values[3], pitch = values[4];
  EXPECT_EQ(mu, 100.0);
  EXPECT_EQ(distance, 0.15);
  EXPECT_EQ(values[2], 0.0);
  EXPECT_EQ(delta, 6e-7);
  EXPECT_EQ(pitch, 2e-5);
  // Blur length of the filter in pixels: smooths, does not wipe.
  const double blur = std::sqrt(distance * delta / mu) / pitch;
  EXPECT_GT(blur, 1.0);
  EXPECT_LT(blur, 3.0);
}

// ---------------------------------------------------------------------------
// Wrong command lines

TEST(Scangen, WrongCommandLinesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2, with the usage text, is for a missing --out, an option without its value or an
  // unknown option. Status 1 is for refused values, such as a width of 32768, a format other than
  // img or tif, or --compression without --format tif.
  const Case cases[] = {
      {{}, 2},
      {{"--width", "8"}, 2},
      {{"--out"}, 2},
      {{"--out", "s", "--bogus", "1"}, 2},
      {{"--out", ""}, 1},
      {{"--out", "s", "--width", "0"}, 1},
      {{"--out", "s", "--width", "32768"}, 1},
      {{"--out", "s", "--width", "abc"}, 1},
      {{"--out", "s", "--height", "-1"}, 1},
      {{"--out", "s", "--segments", "0"}, 1},
      {{"--out", "s", "--per-segment", "0"}, 1},
      {{"--out", "s", "--segments", "1", "--per-segment", "20007"}, 1},
      {{"--out", "s", "--segments", "99999", "--per-segment", "99999"}, 1},
      {{"--out", "s", "--format", "bmp"}, 1},
      {{"--out", "s", "--format", "tif", "--compression", "zip"}, 1},
      {{"--out", "s", "--compression", "lzw"}, 1},
      {{"--out", "s", "--noise", "-1"}, 1},
      {{"--out", "s", "--noise", "20000"}, 1},
      {{"--out", "s", "--bath", "-0.5"}, 1},
      {{"--out", "s", "--bath", "3.5"}, 1},
      {{"--out", "s", "--bath", "x"}, 1},
      {{"--out", "s", "--seed", "x"}, 1},
      {{"--out", "s", "--head", "a/b"}, 1},
      {{"--out", "s", "--head", ""}, 1},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    TempDir dir;
    const RunResult r = Scangen(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    if (c.status == 2) {
      EXPECT_EQ(r.err.rfind("usage : scangen --out DIR", 0), 0u) << r.err;
    } else {
      ASSERT_FALSE(r.err.empty());
      EXPECT_EQ(r.err.rfind("scangen: ", 0), 0u) << r.err;
      // The only newline must be the last character, so the error is a single line.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // A refused run may not even create the --out folder.
    EXPECT_EQ(EntryCount(dir.path()), 0u) << "nothing may be written";
  }
}

TEST(Scangen, OutputThatIsAFileIsRefused) {
  TempDir dir;
  pct_test::WriteFile(dir / "plain", "x");
  // An existing plain file at --out is refused and keeps its content.
  const RunResult r = Scangen(dir, {"--out", "plain"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "scangen: cannot create folder plain\n");
  EXPECT_EQ(ReadFile(dir / "plain"), "x");
}

// A file that cannot be written whole (a file-size limit of one 512-byte
// block, its signal ignored, stands in for a full disk): the run fails
// naming it, and the older file of that name stays as it was.
TEST(Scangen, FileThatCannotBeWrittenLeavesTheOlderOne) {
  for (const char* format : {"img", "tif"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    pct_test::WriteFile(dir / "dark." + std::string(format), "older dark");
    const RunResult r = pct_test::RunShell(
        dir.path(), std::string("trap '' XFSZ; ulimit -f 1; exec scangen --out . --width 64 --height 48 --format ") + format);
    EXPECT_EQ(r.status, 1);
    const std::string line = "scangen: cannot write ./dark." + std::string(format) + "\n";
    ASSERT_GE(r.err.size(), line.size());
    // Only the tail of stderr is compared, so the scangen line must be the last one printed.
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line);  // after libtiff's own lines
    EXPECT_EQ(ReadFile(dir / "dark." + std::string(format)), "older dark");
    // The folder keeps only the older dark file, so the run stops at its first failed file and
    // leaves no partial one, no log and no parameter file.
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), std::vector<std::string>{"dark." + std::string(format)});
  }
}

}  // namespace
