// HiPic reader on small hand-made images: header bytes and comment, whole
// images, pixels in pieces, rows by image number, every result code and
// message.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "sanitizer.h"
#include "hipic.h"
#include "capture.h"
#include "hipic_bytes.h"
#include "scanlog.h"

using pct_test::Captured;
using pct_test::Outcome;
using pct_test::PutU16;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

// 64 header bytes with a pattern in the reserved bytes, so that keeping
// them exactly can be checked.
std::string HeaderBytes(int width, int height, size_t comment_length, const char* magic = "IM") {
  // Negative widths and heights pass into the header unchanged; the size checks below rely on this
  // to reach "Bad image size".
  return pct_test::HiPicHeaderBytes(width, height, comment_length, magic, true);
}

// Pixel value of (x, y): distinct, with both bytes in use.
uint16_t PixelAt(int x, int y) { return static_cast<uint16_t>(0x0101 * (y + 1) + 0x1000 * x + 0x8000 * (x & 1)); }

// Row by row with x fastest, so the value of (x, y) sits at index y * width + x. For example,
// Pixels(5, 3) has 15 values and index 6 is PixelAt(1, 1).
std::vector<uint16_t> Pixels(int width, int height) {
  std::vector<uint16_t> p;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.push_back(PixelAt(x, y));
  return p;
}

// The pixels come from a grid one row taller than the header states. pixel_count may be below
// width * height to make a short file, or up to one row beyond it. With a negative width the grid
// is empty, so only a pixel_count of 0 can be used.
std::string Image(int width, int height, const std::string& comment, size_t pixel_count) {
  std::string s = HeaderBytes(width, height, comment.size()) + comment;
  const std::vector<uint16_t> p = Pixels(width, height + 1);
  for (size_t i = 0; i < pixel_count; ++i) PutU16(s, p[i]);
  return s;
}

// The count is widened to size_t before the multiply. Image(0, 7, "c") yields the header and its
// comment with no pixel bytes.
std::string Image(int width, int height, const std::string& comment) {
  return Image(width, height, comment, static_cast<size_t>(width) * height);
}

// Every "%s" in an expected message becomes the file path. For example, "EOF in %s (header)\n"
// with path /x/a.img gives "EOF in /x/a.img (header)\n". The search restarts from the front after
// each replacement.
std::string Fill(std::string text, const std::string& name) {
  for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, name);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// ReadHiPicHeader
// ---------------------------------------------------------------------------
TEST(ReadHiPicHeader, KeepsTheHeaderBytesAndReadsTheComment) {
  TempDir dir;
  const std::string path = dir / "a.img";
  // Comment lengths run from empty up to 65535, the largest used anywhere in these tests.
  for (size_t length : {size_t{0}, size_t{5}, size_t{40000}, size_t{65535}}) {
    SCOPED_TRACE(length);
    std::string comment(length, 'c');
    // A letter at every 97th byte breaks up the run of 'c', so a comment read from the wrong
    // offset or cut short does not compare equal.
    for (size_t i = 0; i < length; i += 97) comment[i] = static_cast<char>('A' + i % 26);
    // No pixel at all: the header reader does not look for them.
    const std::string file = HeaderBytes(3, 2, length) + comment;
    WriteFile(path, file);
    HiPic_Header h;
    const Outcome o = Captured([&] { return ReadHiPicHeader(path.c_str(), h); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    // All 64 raw header bytes must come back as they are, including the patterned reserved bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes), 64), file.substr(0, 64));
    EXPECT_EQ(h.comment, comment);
    EXPECT_EQ(h.comment_length(), length);
    EXPECT_EQ(h.width(), 3);
    EXPECT_EQ(h.height(), 2);
  }
}

TEST(ReadHiPicHeader, AcceptsAnyBytesAfterTheMagicAndShortPixels) {
  TempDir dir;
  const std::string path = dir / "a.img";
  std::string file = HeaderBytes(32767, 32767, 2) + "hi";
  // Byte 8 lies after the two magic bytes. Setting it to 0xff shows that only the magic is
  // checked. The single byte appended below ends the file in the middle of a pixel.
  file[8] = '\xff';
  WriteFile(path, file + "\x01");  // half a pixel
  HiPic_Header h;
  EXPECT_EQ(Captured([&] { return ReadHiPicHeader(path.c_str(), h); }).result, 0);
  EXPECT_EQ(h.width(), 32767);
  EXPECT_EQ(h.height(), 32767);
  EXPECT_EQ(h.comment, "hi");
}

TEST(ReadHiPicHeader, FailuresOfTheOpeningSteps) {
  TempDir dir;
  const std::string path = dir / "a.img";
  const std::string not_hipic = "This is not HiPIc image file.\nFile name = %s\n";
  struct Case {
    const char* what;
    bool exists;
    std::string bytes;
    int result;
    std::string out, err;
  };
  // The missing file is the one failure whose message goes to standard output. Every other failure
  // writes to standard error. The magic check is exact in case and order: "im", "iM" and "MI" all
  // fail with -11.
  const Case cases[] = {
      {"missing", false, "", -10, "can not open %s for input\n", ""},
      {"empty", true, "", -1, "", "EOF in %s (header)\n"},
      {"63 bytes", true, HeaderBytes(2, 2, 0).substr(0, 63), -1, "", "EOF in %s (header)\n"},
      {"im", true, HeaderBytes(2, 2, 0, "im"), -11, "", not_hipic},
      {"IX", true, HeaderBytes(2, 2, 0, "IX"), -11, "", not_hipic},
      {"iM", true, HeaderBytes(2, 2, 0, "iM"), -11, "", not_hipic},
      {"MI", true, HeaderBytes(2, 2, 0, "MI"), -11, "", not_hipic},
      {"comment short", true, HeaderBytes(2, 2, 10) + "123456789", -13, "",
       "EOF found (comment)\nFile name = %s\n"},
      {"comment missing", true, HeaderBytes(2, 2, 65535), -13, "",
       "EOF found (comment)\nFile name = %s\n"},
      {"negative width", true, HeaderBytes(-1, 2, 0), -14, "",
       "Bad image size (-1 x 2)\nFile name = %s\n"},
      {"negative height", true, HeaderBytes(4, -32768, 0), -14, "",
       "Bad image size (4 x -32768)\nFile name = %s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins without a file, so the "missing" case really has none, whatever the case
    // before it wrote.
    std::remove(path.c_str());
    if (c.exists) WriteFile(path, c.bytes);
    HiPic_Header h;
    // This sentinel comment shows whether a failing call wrote into the caller's header.
    h.comment = "the caller's";
    const Outcome o = Captured([&] { return ReadHiPicHeader(path.c_str(), h); });
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.out, Fill(c.out, path));
    EXPECT_EQ(o.err, Fill(c.err, path));
    EXPECT_EQ(h.comment, "the caller's");  // a failed call hands nothing back
  }
}

// ---------------------------------------------------------------------------
// ReadHiPicImage
// ---------------------------------------------------------------------------
TEST(ReadHiPicImage, ReadsEveryPixelAfterTheComment) {
  TempDir dir;
  const std::string path = dir / "a.img";
  for (size_t length : {size_t{0}, size_t{65535}}) {
    SCOPED_TRACE(length);
    const std::string comment(length, 'z');
    // Bytes after the last pixel are ignored.
    WriteFile(path, Image(5, 3, comment) + "extra bytes after the pixels");
    HiPic_Header h;
    std::vector<uint16_t> pixels;
    const Outcome o = Captured([&] { return ReadHiPicImage(path.c_str(), h, pixels); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(h.comment, comment);
    EXPECT_EQ(pixels, Pixels(5, 3));
  }
  // No pixels at all.
  WriteFile(path, Image(0, 7, "c"));
  HiPic_Header h;
  // The vector starts non-empty, so the test shows that a zero-width image empties it rather than
  // leaving the old values.
  std::vector<uint16_t> pixels = {1, 2};
  EXPECT_EQ(Captured([&] { return ReadHiPicImage(path.c_str(), h, pixels); }).result, 0);
  EXPECT_TRUE(pixels.empty());
}

TEST(ReadHiPicImage, ShortPixelDataAndHeaderFailures) {
  TempDir dir;
  const std::string path = dir / "a.img";
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    std::string err;
  };
  // The position in the message is the number of whole pixels read. With 11 of 12 pixels present
  // it reads "at 11". With 64 + 3 + 23 bytes there are 11 whole pixels (22 bytes) and one stray
  // byte, so the message is also "at 11": the half pixel does not count. Short pixel data gives
  // result 1.
  const Case cases[] = {
      {"last pixel missing", Image(4, 3, "abc", 11), 1, " Error reading %s at 11\nFile name = %s\n"},
      {"half a pixel short", Image(4, 3, "abc", 12).substr(0, 64 + 3 + 23), 1,
       " Error reading %s at 11\nFile name = %s\n"},
      {"no pixels", Image(4, 3, "abc", 0), 1, " Error reading %s at 0\nFile name = %s\n"},
      {"not IM", HeaderBytes(4, 3, 0, "IX"), -11, "This is not HiPIc image file.\nFile name = %s\n"},
      {"63 bytes", std::string(63, 'I'), -1, "EOF in %s (header)\n"},
      {"negative", Image(-4, 3, "", 0), -14, "Bad image size (-4 x 3)\nFile name = %s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.bytes);
    HiPic_Header h;
    h.comment = "kept";
    std::vector<uint16_t> pixels = {9, 9};
    const Outcome o = Captured([&] { return ReadHiPicImage(path.c_str(), h, pixels); });
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, Fill(c.err, path));
    EXPECT_EQ(pixels, (std::vector<uint16_t>{9, 9}));
    EXPECT_EQ(h.comment, "kept");
  }
}

// In a child process with little address space, the pixel buffer of a
// large image cannot be had: refused with its message, nothing handed back.
TEST(ReadHiPicImageDeathTest, FailedPixelAllocationIsRefused) {
  // Under AddressSanitizer the address-space limit cannot be applied, so the test is skipped.
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  TempDir dir;
  const std::string path = dir / "big.img";
  // 2 GiB of pixels, really there (a sparse file).
  WriteFile(path, HeaderBytes(32767, 32767, 1) + "c");
  // The truncated size is 64 header bytes, 1 comment byte and 2 bytes for each of 32767 * 32767
  // pixels, about 2 GiB. The file is therefore complete, and only the allocation can fail.
  ASSERT_EQ(truncate(path.c_str(), 65 + 2LL * 32767 * 32767), 0);
  const std::vector<uint16_t> callers = {9, 9};
  // EXPECT_EXIT runs the block in a child process. Its 1 GiB address-space limit (1u << 30) is
  // below the 2 GiB pixel buffer. The child exits 0 only for result -15 with the caller's vector
  // and comment left alone, and its standard error must match the pattern exactly.
  EXPECT_EXIT(
      {
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1u << 30;
        setrlimit(RLIMIT_AS, &limit);
        HiPic_Header h;
        h.comment = "kept";
        std::vector<uint16_t> pixels = callers;
        const int r = ReadHiPicImage(path.c_str(), h, pixels);
        _exit(r == -15 && pixels == callers && h.comment == "kept" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^Cannot allocate memory \\(pixels\\)\nFile name = .*/big.img\n$");
}

// A header that promises far more pixels than the file holds: the reader
// reports the pixels there are, without filling memory for the rest.
TEST(ReadHiPicImage, ShortFileWithAHugeHeader) {
  TempDir dir;
  const std::string path = dir / "big.img";
  // After the header and the comment byte, the seven bytes of "pixels!" hold three whole pixels
  // plus one byte, so the read stops at 3.
  WriteFile(path, HeaderBytes(32767, 32767, 1) + "c" + "pixels!");
  HiPic_Header h;
  std::vector<uint16_t> pixels;
  const Outcome o = Captured([&] { return ReadHiPicImage(path.c_str(), h, pixels); });
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, " Error reading " + path + " at 3\nFile name = " + path + "\n");
  EXPECT_TRUE(pixels.empty());
}

// ---------------------------------------------------------------------------
// HiPicPixelStream
// ---------------------------------------------------------------------------

// Opens `path` as a stream and reads all pixels in pieces of `piece`.
std::vector<uint16_t> StreamPixels(const std::string& path, size_t count, size_t piece, HiPic_Header& h) {
  // Open is called once, then Read is called for consecutive pieces. The last piece may be
  // smaller: 15 pixels in pieces of 4 are read as 4, 4, 4 and 3. An EXPECT that fails here is
  // reported under the caller's SCOPED_TRACE.
  HiPicPixelStream stream;
  EXPECT_EQ(Captured([&] { return stream.Open(path.c_str(), h); }).result, 0);
  std::vector<uint16_t> pixels(count, 0);
  for (size_t at = 0; at < count; at += piece) {
    const size_t n = count - at < piece ? count - at : piece;
    const Outcome o = Captured([&] { return stream.Read(pixels.data() + at, n); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err, "");
  }
  return pixels;
}

TEST(HiPicPixelStream, ReadsWhatReadHiPicImageReads) {
  TempDir dir;
  const std::string path = dir / "a.img";
  for (size_t length : {size_t{0}, size_t{7}, size_t{65535}}) {
    WriteFile(path, Image(5, 3, std::string(length, 'k')) + "extra bytes after the pixels");
    // A piece of 1 reads pixel by pixel, 4 does not divide 15, and 15 reads the whole image in one
    // call.
    for (size_t piece : {size_t{1}, size_t{4}, size_t{15}}) {
      SCOPED_TRACE(std::to_string(length) + " comment bytes, pieces of " + std::to_string(piece));
      HiPic_Header h;
      EXPECT_EQ(StreamPixels(path, 15, piece, h), Pixels(5, 3));
      EXPECT_EQ(h.comment, std::string(length, 'k'));
      EXPECT_EQ(h.width(), 5);
      EXPECT_EQ(h.height(), 3);
    }
  }
}

TEST(HiPicPixelStream, OpenFailsAsReadHiPicImage) {
  TempDir dir;
  const std::string path = dir / "a.img";
  // These cases include short pixel data. Open must therefore find missing pixels itself, giving
  // result 1 and the same message that ReadHiPicImage gives.
  const std::string cases[] = {Image(4, 3, "abc", 11), Image(4, 3, "abc", 0), HeaderBytes(4, 3, 0, "IX"),
                               std::string(63, 'I'), Image(-4, 3, "", 0), Image(4, 3, "abc", 12).substr(0, 64 + 3 + 23)};
  for (const std::string& bytes : cases) {
    WriteFile(path, bytes);
    HiPic_Header h1;
    HiPic_Header h2;
    h1.comment = h2.comment = "kept";
    std::vector<uint16_t> pixels;
    const Outcome whole = Captured([&] { return ReadHiPicImage(path.c_str(), h1, pixels); });
    HiPicPixelStream stream;
    const Outcome streamed = Captured([&] { return stream.Open(path.c_str(), h2); });
    EXPECT_NE(streamed.result, 0);
    EXPECT_EQ(streamed.result, whole.result);
    EXPECT_EQ(streamed.out, whole.out);
    EXPECT_EQ(streamed.err, whole.err);
    EXPECT_EQ(h2.comment, "kept");
  }
  HiPic_Header h;
  HiPicPixelStream stream;
  // The missing file is tested apart because its message goes to standard output and names the
  // missing path.
  const Outcome missing = Captured([&] { return stream.Open((dir / "none.img").c_str(), h); });
  EXPECT_EQ(missing.result, -10);
  EXPECT_EQ(missing.out, "can not open " + (dir / "none.img") + " for input\n");
}

TEST(HiPicPixelStream, AFileThatLosesPixelsAfterOpenOrAReadPastTheEnd) {
  TempDir dir;
  const std::string path = dir / "a.img";
  // Larger than the stream's buffer, so that the cut is seen.
  WriteFile(path, Image(100, 100, "abc"));
  HiPic_Header h;
  HiPicPixelStream stream;
  ASSERT_EQ(Captured([&] { return stream.Open(path.c_str(), h); }).result, 0);
  std::vector<uint16_t> pixels(10000);
  ASSERT_EQ(Captured([&] { return stream.Read(pixels.data(), 100); }).result, 0);
  // The cut leaves 64 + 3 header and comment bytes plus 10000 bytes, which is 5000 of the 10000
  // pixels, after Open and a first read of 100.
  ASSERT_EQ(truncate(path.c_str(), 64 + 3 + 2 * 5000), 0);  // 5000 pixels left
  const Outcome shrunk = Captured([&] { return stream.Read(pixels.data() + 100, 9000); });
  EXPECT_EQ(shrunk.result, 1);
  EXPECT_EQ(shrunk.out, "");
  EXPECT_EQ(shrunk.err, Fill(" Error reading %s at 5000\nFile name = %s\n", path));
  // The failed read still delivered every pixel up to the cut.
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 5000, Pixels(100, 100).begin()));
  // Nothing more comes from a failed stream.
  EXPECT_EQ(Captured([&] { return stream.Read(pixels.data(), 1); }).result, 1);

  // The same stream object opens again after its failure and reads normally.
  WriteFile(path, Image(4, 3, "abc"));
  ASSERT_EQ(Captured([&] { return stream.Open(path.c_str(), h); }).result, 0);
  ASSERT_EQ(Captured([&] { return stream.Read(pixels.data(), 10); }).result, 0);
  // Two pixels remain, but three are asked for. The message gives 10, the position where this read
  // starts, rather than the 12 pixels the file holds, and nothing is read.
  const Outcome past = Captured([&] { return stream.Read(pixels.data(), 3); });
  EXPECT_EQ(past.result, 1);
  EXPECT_EQ(past.err, Fill(" Error reading %s at 10\nFile name = %s\n", path));
}

// A pipe cannot be measured beforehand: its pixels are read whole at Open.
TEST(HiPicPixelStream, APipeIsReadWholeAtOpen) {
  TempDir dir;
  const std::string fifo = dir / "pipe.img";
  // The first pass has a complete image of 15 pixels. The second pass has one pixel missing.
  for (size_t pixels_there : {size_t{15}, size_t{14}}) {
    SCOPED_TRACE(pixels_there);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = Image(5, 3, "c", pixels_there);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while Open reads.
    std::thread writer([&] {
      FILE* f = std::fopen(fifo.c_str(), "wb");
      if (f == nullptr) return;
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    });
    HiPic_Header h;
    HiPicPixelStream stream;
    const Outcome o = Captured([&] { return stream.Open(fifo.c_str(), h); });
    // The writer is joined only after Open returns, because Open has already drained the pipe.
    writer.join();
    if (pixels_there == 15) {
      ASSERT_EQ(o.result, 0) << o.err;
      std::vector<uint16_t> pixels(15);
      EXPECT_EQ(Captured([&] { return stream.Read(pixels.data(), 6); }).result, 0);
      EXPECT_EQ(Captured([&] { return stream.Read(pixels.data() + 6, 9); }).result, 0);
      EXPECT_EQ(pixels, Pixels(5, 3));
    } else {
      // A short pipe fails at Open itself, reporting the 14 pixels that arrived.
      EXPECT_EQ(o.result, 1);
      EXPECT_EQ(o.err, Fill(" Error reading %s at 14\nFile name = %s\n", fifo));
    }
    std::remove(fifo.c_str());
  }
}

// ---------------------------------------------------------------------------
// ReadHiPicRow
// ---------------------------------------------------------------------------
class ReadHiPicRowTest : public testing::Test {
 protected:
  // ReadHiPicRow works from program-wide settings: the name head, the dark file and
  // scan_log.ndigits. It also reports the width through hipic_row_width. Pointing the head at the
  // scratch folder keeps the test files apart, and the width sentinel -5 shows whether a call
  // wrote it.
  void SetUp() override {
    hipic_row_head = dir_ / "q";
    hipic_row_dark = dir_ / "dark.img";
    hipic_row_width = -5;
    scan_log.ndigits = 3;
  }
  // The plain names and 3 digits are put back, so later tests in the same process do not look in a
  // removed folder. The width is left as the last test set it.
  void TearDown() override {
    hipic_row_head = "q";
    hipic_row_dark = "dark.img";
    scan_log.ndigits = 3;
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // The row's size is passed as its capacity. Only width values are written into it.
  Outcome Row(int image_no, int layer, std::vector<uint16_t>& row, HiPic_Header& h) {
    return Captured([&] { return ReadHiPicRow(image_no, row.data(), row.size(), h, layer); });
  }

  TempDir dir_;
};

TEST_F(ReadHiPicRowTest, ReadsOneRowPastTheComment) {
  for (size_t length : {size_t{0}, size_t{65535}}) {
    SCOPED_TRACE(length);
    // With 3 digits, image 7 is read from the head "q" plus "007" plus ".img".
    WriteFile(Path("q007.img"), Image(6, 4, std::string(length, 'k')));
    for (int layer = 0; layer < 4; ++layer) {
      // The 8 slots are wider than the image, and the 0xdead filler shows where writing stopped.
      std::vector<uint16_t> row(8, 0xdead);
      HiPic_Header h;
      h.comment = "old";
      const Outcome o = Row(7, layer, row, h);
      EXPECT_EQ(o.result, 0);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "");
      for (int x = 0; x < 6; ++x) EXPECT_EQ(row[x], PixelAt(x, layer)) << x;
      EXPECT_EQ(row[6], 0xdead);  // only `width` values are written
      // A successful call records the width of the file it read.
      EXPECT_EQ(hipic_row_width, 6);
      EXPECT_EQ(h.width(), 6);
      EXPECT_EQ(h.comment_length(), length);
      EXPECT_TRUE(h.comment.empty());  // released
    }
  }
}

TEST_F(ReadHiPicRowTest, NamesImagesByTheDigitsOfTheLogAndImageZeroIsTheDark) {
  WriteFile(Path("q005.img"), Image(2, 1, ""));
  WriteFile(Path("q0005.img"), Image(3, 1, ""));
  WriteFile(Path("q1234.img"), Image(4, 1, ""));
  WriteFile(Path("dark.img"), Image(5, 1, ""));
  WriteFile(Path("mydark.img"), Image(7, 1, ""));
  struct Case {
    int ndigits;
    int image_no;
    int16_t width;  // tells which file was read
  };
  // Each case is checked by the width of the file read. Image 5 is q005 with 3 digits and q0005
  // with 4. Image 1234 is q1234 with either count, so a number wider than the digits is not cut.
  // Image 0 always reads the dark file.
  const Case cases[] = {{3, 5, 2}, {4, 5, 3}, {3, 1234, 4}, {4, 1234, 4}, {3, 0, 5}, {4, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ndigits << " digits, image " << c.image_no);
    scan_log.ndigits = c.ndigits;
    std::vector<uint16_t> row(8);
    HiPic_Header h;
    EXPECT_EQ(Row(c.image_no, 0, row, h).result, 0);
    EXPECT_EQ(hipic_row_width, c.width);
  }
  // Image 0 follows hipic_row_dark wherever it points.
  hipic_row_dark = Path("mydark.img");
  std::vector<uint16_t> row(8);
  HiPic_Header h;
  EXPECT_EQ(Row(0, 0, row, h).result, 0);
  EXPECT_EQ(hipic_row_width, 7);

  // Four digits asked for, only the three-digit file there.
  scan_log.ndigits = 4;
  // There is no fallback to another digit count: q005.img exists, but q0006 is asked for and not
  // found.
  const Outcome o = Row(6, 0, row, h);
  EXPECT_EQ(o.result, -10);
  EXPECT_EQ(o.out, "can not open " + Path("q0006.img") + " for input\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(ReadHiPicRowTest, RowsPastTheEndAndMissingLastRows) {
  const std::string name = Path("q005.img");
  const std::string tail = "File name = " + name + "\n";
  // Complete file of 3 rows: layer 3 (== height) lies past the end.
  WriteFile(name, Image(4, 3, "cc"));
  std::vector<uint16_t> row(4);
  HiPic_Header h;
  // Layer 3 equals the height. The result is layer + 1, here 4, and the message gives the row and,
  // in parentheses, the values read from it.
  Outcome o = Row(5, 3, row, h);
  EXPECT_EQ(o.result, 4);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, " Error reading " + name + " at 3 (0)\n" + tail);

  // The file lacks its last row and a half: earlier rows still read.
  WriteFile(name, Image(4, 5, "cc", 4 * 3 + 2));
  hipic_row_width = -5;
  for (int layer = 0; layer < 3; ++layer) {
    o = Row(5, layer, row, h);
    EXPECT_EQ(o.result, 0) << layer;
    EXPECT_EQ(row, (std::vector<uint16_t>{PixelAt(0, layer), PixelAt(1, layer), PixelAt(2, layer),
                                          PixelAt(3, layer)}));
  }
  EXPECT_EQ(hipic_row_width, 4);
  hipic_row_width = -5;
  // Two of row 3's four values are there, so the message ends "(2)". The row keeps those two
  // values even though the call fails.
  o = Row(5, 3, row, h);
  EXPECT_EQ(o.result, 4);
  EXPECT_EQ(o.err, " Error reading " + name + " at 3 (2)\n" + tail);
  EXPECT_EQ(row[0], PixelAt(0, 3));  // the row holds what was read
  o = Row(5, 4, row, h);
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(o.err, " Error reading " + name + " at 4 (0)\n" + tail);
  EXPECT_EQ(hipic_row_width, -5);  // failures leave the width alone
  // A layer far beyond the file (the offset exceeds 32 bits).
  o = Row(5, 300000000, row, h);
  EXPECT_EQ(o.result, 300000001);
  EXPECT_EQ(o.err, " Error reading " + name + " at 300000000 (0)\n" + tail);
}

// Bytes after the last pixel are no row: a layer at or beyond the height
// fails as a row past the end of the file does, with 0 values read, and the
// caller's row and the program's width stay as they were.
TEST_F(ReadHiPicRowTest, LayersAtOrBeyondTheHeightIgnoreBytesAfterThePixels) {
  const std::string name = Path("q005.img");
  struct Case {
    int height;
    int layer;
  };
  // Each header height leaves the asked layer at or past it, while four real rows follow in the
  // file.
  for (const Case c : {Case{2, 2}, Case{1, 3}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << ", layer " << c.layer);
    std::string bytes = HeaderBytes(4, c.height, 2) + "cc";
    for (uint16_t v : Pixels(4, 4)) PutU16(bytes, v);  // rows 0 to 3 whatever the header says
    WriteFile(name, bytes);
    std::vector<uint16_t> row(4, 0xbeef);
    HiPic_Header h;
    const Outcome o = Row(5, c.layer, row, h);
    EXPECT_EQ(o.result, c.layer + 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, " Error reading " + name + " at " + std::to_string(c.layer) + " (0)\nFile name = " + name + "\n");
    EXPECT_EQ(row, (std::vector<uint16_t>(4, 0xbeef)));
    EXPECT_EQ(hipic_row_width, -5);
  }
  // The last row below the height is read as ever.
  std::string bytes = HeaderBytes(4, 2, 0);
  for (uint16_t v : Pixels(4, 4)) PutU16(bytes, v);
  WriteFile(name, bytes);
  std::vector<uint16_t> row(4);
  HiPic_Header h;
  EXPECT_EQ(Row(5, 1, row, h).result, 0);
  EXPECT_EQ(row, (std::vector<uint16_t>{PixelAt(0, 1), PixelAt(1, 1), PixelAt(2, 1), PixelAt(3, 1)}));
}

TEST_F(ReadHiPicRowTest, RefusesBadLayersSmallBuffersAndBadFiles) {
  const std::string name = Path("q005.img");
  const std::string tail = "File name = " + name + "\n";
  WriteFile(name, Image(4, 3, ""));
  std::vector<uint16_t> row(4, 0xbeef);
  HiPic_Header h;
  // INT_MAX is refused as a bad layer, while layer 300000000 above went on to the read. For
  // INT_MAX, a result of layer + 1 would not fit in an int.
  for (int layer : {-1, -1000, INT_MIN, INT_MAX}) {
    const Outcome o = Row(5, layer, row, h);
    EXPECT_EQ(o.result, -16) << layer;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Bad layer (" + std::to_string(layer) + ")\n" + tail);
  }
  // A width of 4 with room for 3 gives -17, names both numbers, and writes nothing into the
  // buffer.
  std::vector<uint16_t> small(3, 0xbeef);
  Outcome o = Row(5, 0, small, h);
  EXPECT_EQ(o.result, -17);
  EXPECT_EQ(o.err, "Row buffer too small (4 pixels, room for 3)\n" + tail);
  EXPECT_EQ(small, (std::vector<uint16_t>(3, 0xbeef)));

  WriteFile(name, Image(-4, 3, "", 0));
  o = Row(5, 0, row, h);
  EXPECT_EQ(o.result, -14);
  EXPECT_EQ(o.err, "Bad image size (-4 x 3)\n" + tail);

  // The header promises 9 comment bytes, but only the 5 of "short" follow.
  WriteFile(name, HeaderBytes(4, 3, 9) + "short");
  o = Row(5, 0, row, h);
  EXPECT_EQ(o.result, -13);
  EXPECT_EQ(o.err, "EOF found (comment)\n" + tail);

  // A 2-byte file fails as a short header. That message has no "File name" line, and the row and
  // width stay as they were.
  WriteFile(name, "IM");
  o = Row(5, 0, row, h);
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.err, "EOF in " + name + " (header)\n");
  EXPECT_EQ(row, (std::vector<uint16_t>(4, 0xbeef)));
  EXPECT_EQ(hipic_row_width, -5);
}

// A zero width accepts a null buffer with zero room. Layer 2 is below the height of 3, so the call
// succeeds and records width 0.
TEST_F(ReadHiPicRowTest, ZeroWidthReadsAnEmptyRow) {
  WriteFile(Path("q005.img"), Image(0, 3, "x"));
  HiPic_Header h;
  const Outcome o = Captured([&] { return ReadHiPicRow(5, nullptr, 0, h, 2); });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(hipic_row_width, 0);
}
