// Inputs whose headers promise far more than their bytes hold, one per path
// where a reader or a program could spend memory or time on a header value:
// each run gets little memory and CPU time (run_limits.h) and must refuse
// the input with its own message, or read only what is there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "hipic_bytes.h"
#include "map_bytes.h"
#include "run_limits.h"
#include "tiff_fixtures.h"

using pct_test::Describe;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::WriteFile;
using namespace tiff_test;

namespace {

constexpr int kMegabytes = 64;

RunResult Limited(const TempDir& dir, const std::string& command) {
  return pct_test::RunShell(dir.path(), pct_test::Limited(command, kMegabytes));
}

std::string Probe(const std::string& args) { return std::string(READ_PROBE) + " " + args; }

void Expect(const RunResult& r, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.status, status) << Describe(r);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

std::string SizeLines(int width, int height, int fft_size) {
  return "image size  " + std::to_string(width) + " x " + std::to_string(height) + "\nFFT  size   " +
         std::to_string(fft_size) + " x " + std::to_string(fft_size) + "\n";
}

// The attack file: 40000 x 40000 samples of 0 bits, uncompressed, one strip
// of 0 bytes (122 bytes with the two tags of a one-sample image).
std::string ZeroBitTiff(uint32_t width, uint32_t height) {
  TiffBuilder b;
  b.Basic(width, height, 0);
  b.Short(kSamplesPerPixel, 1);
  b.Short(kPlanar, 1);
  b.Strips({""});
  return b.Build();
}

void WritePrPar(const TempDir& dir) { WriteFile(dir / "pr.par", "1.0\n2e-10\n5.0\n0.5\n1e-6\n"); }

// A valid 8 x 6 16-bit dark image, written by libtiff.
void WriteSmallTiff(const std::string& path) {
  LibtiffOptions o;
  ASSERT_TRUE(WriteWithLibtiff(path, 8, 6, 16, MakeSamples(8, 6, 16, 3), o));
}

// ---------------------------------------------------------------------------
// The TIFF reader
// ---------------------------------------------------------------------------

TEST(BoundedTiffReader, TheFileOf122Bytes) {
  TempDir dir;
  const std::string bytes = ZeroBitTiff(40000, 40000);
  EXPECT_EQ(bytes.size(), 122u);
  WriteFile(dir / "dark.tif", bytes);
  Expect(Limited(dir, Probe("tiff dark.tif")), 1, "", "dark.tif : too large image size.\n");
  // A 0-bit image in a file of the same kind (122 bytes) is read up to 8
  // samples per byte of the file.
  WriteFile(dir / "most.tif", ZeroBitTiff(61, 16));
  Expect(Limited(dir, Probe("tiff most.tif")), 0, "result 0 61 x 16, 0 bits, 976 samples\n", "");
  WriteFile(dir / "more.tif", ZeroBitTiff(977, 1));
  Expect(Limited(dir, Probe("tiff more.tif")), 1, "", "more.tif : too large image size.\n");
}

// Room is made only for what the strips can describe; each decoder then
// fails at the first byte its strip does not have.
TEST(BoundedTiffReader, HugeImagesWithSmallStrips) {
  struct Case {
    const char* name;
    uint16_t compression;
    std::string strip;
    const char* text;
  };
  const Case cases[] = {
      {"uncompressed", 1, std::string(100, '\7'), "too few codes."},
      {"PackBits", 32773, PackBitsEncode(std::string(300, '\7')), "MPB too few codes."},
      {"LZW", 5, LzwEncode(std::string(300, '\7')), "LZW unexpected end of code."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TiffBuilder b;
    b.Basic(40000, 40000, 16, c.compression);
    b.Strips({c.strip});
    WriteFile(dir / "big.tif", b.Build());
    Expect(Limited(dir, Probe("tiff big.tif")), 1, "", std::string("big.tif : ") + c.text + "\n");
  }
}

// 2^30 strips: the arrays are read from the file, with room for no more
// values than it can hold, so the short file ends the run.
TEST(BoundedTiffReader, HugeStripCount) {
  TempDir dir;
  TiffBuilder b;
  b.Basic(1, 1u << 30, 8);
  b.Short(kRowsPerStrip, 1);
  b.RawEntry(kStripOffsets, kLong, 1u << 30, 8);
  b.RawEntry(kStripByteCounts, kLong, 1u << 30, 8);
  WriteFile(dir / "strips.tif", b.Build());
  Expect(Limited(dir, Probe("tiff strips.tif")), 1, "", "strips.tif : unexpected end of file.\n");
}

// 8000 strips that all read the same 8000 bytes (the file's own first
// bytes): a 64 KB file whose header asks for 64 M samples.
TEST(BoundedTiffReader, OverlappingStrips) {
  TempDir dir;
  TiffBuilder b;
  b.Basic(8000, 8000, 8);
  b.Short(kRowsPerStrip, 1);
  b.Longs(kStripOffsets, std::vector<uint32_t>(8000, 0));
  b.Longs(kStripByteCounts, std::vector<uint32_t>(8000, 8000));
  WriteFile(dir / "same.tif", b.Build());
  Expect(Limited(dir, Probe("tiff same.tif")), 1, "", "same.tif : overlapping strips.\n");
  // Strips side by side are read.
  TiffBuilder ok;
  ok.Basic(3, 2, 8);
  ok.Short(kRowsPerStrip, 1);
  ok.Strips({"\1\2\3", "\4\5\6"});
  WriteFile(dir / "ok.tif", ok.Build());
  Expect(Limited(dir, Probe("tiff ok.tif")), 0, "result 0 3 x 2, 8 bits, 6 samples\n", "");
}

// ---------------------------------------------------------------------------
// The makers: sizes from the headers, before any pixel is decoded
// ---------------------------------------------------------------------------

TEST(BoundedMakers, FlatwaveTifRefusesTheFileOf122Bytes) {
  TempDir dir;
  WritePrPar(dir);
  WriteFile(dir / "dark.tif", ZeroBitTiff(40000, 40000));
  Expect(Limited(dir, "flatwave_tif 1"), 1, "",
         SizeLines(40000, 40000, 0) + "too large size in horizontal direction\n");
  WriteFile(dir / "dark.tif", ZeroBitTiff(64, 40000));
  Expect(Limited(dir, "flatwave_tif 1"), 1, "",
         SizeLines(64, 40000, 64) + "too large size in vertical direction\n");
  EXPECT_FALSE(pct_test::FileExists(dir / "q0001.img.pm"));
}

TEST(BoundedMakers, WavemapTifRefusesHugeHeaders) {
  TempDir dir;
  WritePrPar(dir);
  WriteFile(dir / "dark.tif", ZeroBitTiff(40000, 40000));
  WriteSmallTiff(dir / "a.tif");
  const std::string wave = "wavemap_tif 1 a.tif a.tif a.tif 0 1 0.5";
  Expect(Limited(dir, wave), 1, "", "too large size in horizontal direction\n");
  // A dark image the run takes, and a sample image whose header alone
  // differs from it.
  WriteSmallTiff(dir / "dark.tif");
  WriteFile(dir / "huge.tif", ZeroBitTiff(40000, 40000));
  Expect(Limited(dir, "wavemap_tif 1 a.tif a.tif huge.tif 0 1 0.5"), 1, "",
         "image size of huge.tif differs from the dark image\n");
  EXPECT_FALSE(pct_test::FileExists(dir / "q0001.img.pm"));
}

TEST(BoundedMakers, WavemapRefusesHugeHiPicHeaders) {
  TempDir dir;
  WritePrPar(dir);
  // Header and comment only: 2 GiB of pixels promised, none there.
  WriteFile(dir / "dark.img", pct_test::HiPicHeaderBytes(32767, 32767, 1) + "c");
  WriteFile(dir / "a.img", pct_test::HiPicBytes(4, 3, "", std::vector<uint16_t>(12, 100)));
  Expect(Limited(dir, "wavemap 1 a.img a.img a.img 0 1 0.5"), 1, "",
         "too large size in horizontal direction\n");
  WriteFile(dir / "dark.img", pct_test::HiPicBytes(4, 3, "", std::vector<uint16_t>(12, 10)));
  WriteFile(dir / "huge.img", pct_test::HiPicHeaderBytes(32767, 3, 0));
  Expect(Limited(dir, "wavemap 1 a.img huge.img a.img 0 1 0.5"), 1, "",
         "image size of huge.img differs from the dark image\n");
  EXPECT_FALSE(pct_test::FileExists(dir / "q0001.img.pm"));
}

// The fringe-scan programs that read TIFF images check the dark's size and
// every image's size from the header: a 0-bit image of 40000 x 40000 gets
// the program's own refusal, not the reader's.
TEST(BoundedFringe, TifBuildsCheckSizesBeforeDecoding) {
  for (const std::string program : {"fringal_tif", "fringal_wrapped_tif"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteFile(dir / "dark.tif", ZeroBitTiff(40000, 40000));
    WriteSmallTiff(dir / "a.tif");
    Expect(Limited(dir, program + " dark.tif a.tif a.tif out"), 1, "dark.tif \t",
           "bad image size 40000 x 40000 in dark.tif\n");
    WriteSmallTiff(dir / "dark.tif");
    WriteFile(dir / "huge.tif", ZeroBitTiff(40000, 40000));
    Expect(Limited(dir, program + " dark.tif a.tif huge.tif out"), 1, "dark.tif \ta.tif\thuge.tif\t",
           "image size of huge.tif differs from the dark image\n");
    EXPECT_FALSE(pct_test::FileExists(dir / "out"));
    EXPECT_FALSE(pct_test::FileExists(dir / "out.pm"));
  }
  // One row cannot be unwrapped: refused from the header by fringal_tif;
  // fringal_wrapped_tif takes the size and the reader refuses the 0-bit
  // image that its 122 bytes cannot hold.
  TempDir dir;
  WriteFile(dir / "dark.tif", ZeroBitTiff(30000, 1));
  WriteSmallTiff(dir / "a.tif");
  Expect(Limited(dir, "fringal_tif dark.tif a.tif out"), 1, "dark.tif \t",
         "image size 30000 x 1 is too small to unwrap\n");
  Expect(Limited(dir, "fringal_wrapped_tif dark.tif a.tif out"), 1, "dark.tif \t",
         "dark.tif : too large image size.\n");
}

// ---------------------------------------------------------------------------
// The programs that read phase maps whole: room only for the values a file
// really holds
// ---------------------------------------------------------------------------

// A slice of 32767 x 32767 values (8 GiB) promised, two there.
TEST(BoundedMaps, SliceoutReadsOnlyWhatTheSliceHolds) {
  TempDir dir;
  WriteFile(dir / "big.om", pct_test::Header(32767, 32767) + std::string(17, 'x'));
  Expect(Limited(dir, "sliceout big.om out.tif 16"), 1, "read  big.om, Nx=32767, Ny=32767\n",
         " Error reading data big.om at (2)\ncannot read 1st pm.\n");
  // The batch form, the slice named by sino.tmp.
  WriteFile(dir / "sino.tmp", "64\n20\n0007\n31.5\n");
  WriteFile(dir / "s0007.om", pct_test::Header(32767, 32767));
  Expect(Limited(dir, "sliceout 16 10000."), 1, "read  s0007.om, Nx=32767, Ny=32767\n",
         " Error reading data s0007.om at (0)\ncannot read 1st pm.\n");
  EXPECT_FALSE(pct_test::FileExists(dir / "out.tif"));
  EXPECT_FALSE(pct_test::FileExists(dir / "s0007.tif"));
}

// A filtered sinogram of 32767 rows of 32767 values promised, none there:
// neither its rows nor the 32767 x 32767 slice take memory.
TEST(BoundedMaps, BacksmearReadsOnlyWhatTheSinogramHolds) {
  TempDir dir;
  WriteFile(dir / "sino.tmp", "32767\n20\n0007\n16383.0\n");
  WriteFile(dir / "s0007.flt", pct_test::Header(32767, 32767));
  Expect(Limited(dir, "backsmear 0"), 1, "read  s0007.flt, Nx=32767, Ny=32767\n",
         " Error reading data s0007.flt at (0)\ncannot read s0007.flt\n");
  EXPECT_FALSE(pct_test::FileExists(dir / "s0007.om"));
}

// deltawave's six map buffers follow the first map it reads: 25,000,000
// values promised by q0001.img.pm (six buffers of 200 MB), none there.
TEST(BoundedMaps, DeltawaveBuffersFollowTheFirstMap) {
  TempDir dir;
  WriteFile(dir / "q0001.img.pm", pct_test::Header(5000, 5000));
  WriteFile(dir / "output.log", "1 0.0 0 0\n2 1.0 0 1\n3 2.0 0 0\n");
  const std::string counts = "nshot=1, NI0=2, total=5 \n";
  Expect(Limited(dir, "deltawave"), 1,
         "Nx=5000, Ny=5000\nsomething wrong -- return value is 1(II01)something wrong in StoreProjection (-1)\n",
         counts + " Error reading q0001.img.pm at (0)\nFile name = q0001.img.pm\n");
  // A first map that is not there at all holds nothing either.
  WriteFile(dir / "output.log", "1 0.0 0 1\n2 1.0 0 0\n3 2.0 0 1\n4 3.0 0 0\n");
  Expect(Limited(dir, "deltawave"), 1,
         "Nx=5000, Ny=5000\ncan not open q0002.img.pm for input\n"
         "something wrong -- return value is -10(II01)something wrong in StoreProjection (-1)\n",
         "nshot=2, NI0=2, total=6 \n");
  EXPECT_FALSE(pct_test::FileExists(dir / "0001.tif"));
}

// ---------------------------------------------------------------------------
// The HiPic reader
// ---------------------------------------------------------------------------

// 2 GiB of pixels promised, 3 there: from a regular file and from a pipe,
// whose size cannot be known beforehand.
TEST(BoundedHiPicReader, WholeImageReadsOnlyWhatArrives) {
  TempDir dir;
  std::string bytes = pct_test::HiPicHeaderBytes(32767, 32767, 2) + "ab";
  for (int i = 0; i < 3; ++i) pct_test::PutU16(bytes, 7);
  WriteFile(dir / "big.img", bytes);
  const std::string expected_err = " Error reading %s at 3\nFile name = %s\n";
  auto err_for = [&](const std::string& name) {
    std::string e = expected_err;
    for (size_t at; (at = e.find("%s")) != std::string::npos;) e.replace(at, 2, name);
    return e;
  };
  Expect(Limited(dir, Probe("hipic-image big.img")), 0, "result 1 32767 x 32767, 0 pixels\n",
         err_for("big.img"));
  ASSERT_EQ(mkfifo((dir / "pipe.img").c_str(), 0600), 0);
  Expect(Limited(dir, "cat big.img > pipe.img & " + Probe("hipic-image pipe.img")), 0,
         "result 1 32767 x 32767, 0 pixels\n", err_for("pipe.img"));
}

// The fringe-scan programs take their HiPic images through the pixel
// stream: a pipe that promises 2 GiB of pixels and brings 3 is read only as
// far as it goes, as the dark and as a later image.
TEST(BoundedHiPicReader, FringeScanPipeReadsOnlyWhatArrives) {
  TempDir dir;
  std::string bytes = pct_test::HiPicHeaderBytes(32767, 32767, 0);
  for (int i = 0; i < 3; ++i) pct_test::PutU16(bytes, 7);
  WriteFile(dir / "big.img", bytes);
  WriteFile(dir / "a.img", pct_test::HiPicBytes(4, 3, "", std::vector<uint16_t>(12, 9)));
  ASSERT_EQ(mkfifo((dir / "pipe.img").c_str(), 0600), 0);
  const std::string err = " Error reading pipe.img at 3\nFile name = pipe.img\n";
  Expect(Limited(dir, "cat big.img > pipe.img & fringal_wrapped pipe.img a.img out"), 255,
         "read pipe.img \rsomething wrong -- return value is 1", err);
  Expect(Limited(dir, "cat big.img > pipe.img & fringal_wrapped a.img a.img pipe.img out"), 255,
         "read a.img \rread a.img \rread pipe.img \rsomething wrong -- return value is 1", err);
  EXPECT_FALSE(pct_test::FileExists(dir / "out"));
  EXPECT_FALSE(pct_test::FileExists(dir / "out.pm"));
}

// A row far past the end of a small file: one move and one short read into
// the caller's row, nothing else.
TEST(BoundedHiPicReader, RowPastTheEnd) {
  TempDir dir;
  WriteFile(dir / "dark.img", pct_test::HiPicBytes(32767, 1, "", std::vector<uint16_t>(10, 5)));
  Expect(Limited(dir, Probe("hipic-row dark.img 32000 32767")), 0, "result 32001 width 0\n",
         " Error reading dark.img at 32000 (0)\nFile name = dark.img\n");
}

// layerweave reads one row of a map: a row far past the end of a small map
// is one positioned read that finds nothing.
TEST(BoundedMapRows, LayerweaveRowPastTheEnd) {
  TempDir dir;
  WriteFile(dir / "q0001.img.pm", pct_test::Header(5002, 1));
  WriteFile(dir / "output.log", "1 0.0 0 0\n2 1.0 0 1\n3 2.0 0 0\n");
  Expect(Limited(dir, "layerweave 2000000000"), 255, "something wrong -- return value is 2000000001(II01)",
         " nshot = 1, NI0 = 2, total = 5 \n Error reading q0001.img.pm at 2000000000 (0)\n"
         "File name = q0001.img.pm\n");
}

// ---------------------------------------------------------------------------
// The scan log and pr.par: endless or huge files are read only as far as
// the readers' fixed limits
// ---------------------------------------------------------------------------

TEST(BoundedTextReaders, EndlessParameterFile) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/zero", (dir / "pr.par").c_str()), 0);
  WriteFile(dir / "dark.img", pct_test::HiPicHeaderBytes(8, 4, 0));
  // Five pieces of 99 NUL characters: five values 0.0, whose filter (mu 0)
  // is refused once the size is known.
  Expect(Limited(dir, "flatwave 3"), 255, "",
         SizeLines(8, 4, 8) + "mu 0 in pr.par makes the filter not a finite number\n");
  EXPECT_FALSE(pct_test::FileExists(dir / "q0003.img.pm"));

  // An endless stream of lines "1" through a pipe: five values 1.0, and the
  // map is made.
  ASSERT_EQ(std::remove((dir / "pr.par").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pr.par").c_str(), 0600), 0);
  const RunResult r = Limited(dir, "sh -c 'yes 1 > pr.par 2>/dev/null & exec flatwave 3'");
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err.rfind(SizeLines(8, 4, 8), 0), 0u) << r.err;
  EXPECT_TRUE(pct_test::FileExists(dir / "q0003.img.pm"));
}

// sino.tmp is read as three lines of at most 126 characters each.
TEST(BoundedTextReaders, EndlessSinoTmp) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/zero", (dir / "sino.tmp").c_str()), 0);
  Expect(Limited(dir, "rampfold 0"), 1, "",
         "sino.tmp does not start with three whole numbers (width, count, layer)\n");
}

TEST(BoundedTextReaders, HugeScanLog) {
  TempDir dir;
  // 200000 lines: the log is read up to the program's line capacity.
  std::string log;
  for (int i = 1; i <= 200000; ++i) log += std::to_string(i) + " 1.0 0.0 1\n";
  WriteFile(dir / "output.log", log);
  const RunResult r = Limited(dir, "scanplan");
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.err, " nshot = 8999, NI0 = 0, total = 9001 \nToo many projections!canot read 'output.log' ! (1)\n");
  // An endless log of NUL characters ends at its first (empty) line.
  std::remove((dir / "output.log").c_str());
  ASSERT_EQ(symlink("/dev/zero", (dir / "output.log").c_str()), 0);
  const RunResult z = Limited(dir, "scanplan");
  EXPECT_EQ(z.err, " nshot = 0, NI0 = 0, total = 2 \n") << Describe(z);
}

}  // namespace
