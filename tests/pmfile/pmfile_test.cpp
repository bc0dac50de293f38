// Phase-map file routines on small hand-made files: results, module-wide
// Nx/Ny, every message on its stream, values bit for bit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include "e2e.h"
#include "map_bytes.h"
#include "phasemap_file.h"

using pct_test::FileExists;
using pct_test::PutF64;
using pct_test::Captured;
using pct_test::Header;
using pct_test::MapBytes;
using pct_test::Outcome;
using pct_test::PutU16;
using pct_test::ReadFile;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

// A message with its "%s" filled in with the path.
std::string WithPath(std::string text, const std::string& path) {
  // Only the first "%s" is replaced. An expected text without one, such as an empty stream, comes
  // back unchanged, so one helper serves both the out and err columns.
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}


// memcpy copies the 64-bit pattern into the double unchanged, so the sign bits and NaN payloads
// given in hex reach the test exactly, with no arithmetic conversion on the way.
double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Values that only survive when moved as raw bytes.
std::vector<double> AwkwardValues() {
  // These are eight values, which the round-trip test lays out as a 4 x 2 map. -0.0 equals 0.0
  // under ==, and a NaN equals nothing, so these values can only be checked by comparing bytes, as
  // the tests do with memcmp and with whole-file equality.
  return {-0.0,
          std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(),
          FromBits(0x7ff8000000000123ull),  // quiet NaN with a payload
          FromBits(0xfff0000000000001ull),  // negative signalling NaN
          std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::max(),
          1.0 / 3.0};
}

// This is the fill value for the buffers of the read tests: a slot that still holds it after a
// call was not written by that call.
const double kSentinel = -12345.678;

// In a child process: a 512-byte limit on file sizes, with the limit
// signal ignored, so that writes past it come short.
void LimitFileSize() {
  // Ignoring SIGXFSZ turns a write past the limit into a short write instead of the signal's
  // default termination. This only ever runs in a death-test child, so the test process keeps its
  // own limits.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  // Both the soft and the hard limit are set, so the child cannot raise the limit again. 512 bytes
  // hold the 4-byte header and 63 whole 8-byte values (4 + 63 * 8 = 508), plus 4 bytes of the
  // 64th, which matches the "at (63)" the death tests expect.
  limit.rlim_cur = 512;
  limit.rlim_max = 512;
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

// ---------------------------------------------------------------------------
// ReadPhaseMapSize
// ---------------------------------------------------------------------------
TEST(ReadPhaseMapSize, ResultsMessagesAndSizes) {
  TempDir dir;
  // Each row gives the file's bytes, the expected result and the exact text on stdout and stderr.
  // The failing rows expect Nx and Ny still at 7 x 9, so a failure must leave the globals as they
  // were.
  struct Case {
    const char* what;
    bool exists;
    std::string bytes;
    int result;
    std::string out, err;  // %s replaced by the path
    int16_t nx, ny;        // expected afterwards (set to 7 x 9 before)
  };
  // The open failure goes to stdout, while the read and size failures go to stderr. The number
  // after "at" is 0 for an empty file and 1 for 3 bytes, where only the first size fits whole. A
  // zero size passes and only negative ones are refused. "largest" passes although the file holds
  // no values, and the trailing "x" of "zero" is ignored.
  const Case cases[] = {
      {"missing", false, "", -10, "can not open %s for input\n", "", 7, 9},
      {"empty", true, "", -11, "", " Error reading %s at 0\n", 7, 9},
      {"3 bytes", true, std::string("\x05\x00\x06", 3), -11, "", " Error reading %s at 1\n", 7, 9},
      {"negative Nx", true, Header(-1, 2), -14, "", " Bad size %s (-1 x 2)\n", 7, 9},
      {"negative Ny", true, Header(3, -32768), -14, "", " Bad size %s (3 x -32768)\n", 7, 9},
      {"header only", true, Header(5, 6), 0, "", "", 5, 6},
      {"largest", true, Header(32767, 32767), 0, "", "", 32767, 32767},
      {"zero", true, Header(0, 4) + "x", 0, "", "", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "m.pm";
    // Removing the file first means a "missing" row never sees the file of an earlier row, and
    // every other row starts from its own bytes.
    std::remove(path.c_str());
    if (c.exists) WriteFile(path, std::string(c.bytes.data(), c.bytes.size()));
    // Setting the globals to 7 x 9 before each call tells a call that leaves them alone from one
    // that writes them.
    Nx = 7;
    Ny = 9;
    // The outcome holds the call's result and the text printed on stdout and stderr. The two
    // streams are compared separately, so a message on the wrong stream fails.
    const Outcome o = Captured([&] { return ReadPhaseMapSize(path.c_str()); });
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.out, WithPath(c.out, path));
    EXPECT_EQ(o.err, WithPath(c.err, path));
    EXPECT_EQ(Nx, c.nx);
    EXPECT_EQ(Ny, c.ny);
  }
}

// Unlike ReadPhaseMapSize, the peek reports through its two pointers, prints nothing and keeps the
// globals at 7 x 9. A negative size comes back as it stands, with true, and a failure leaves the
// caller's 1 x 1 in place.
TEST(PeekPhaseMapSize, SilentAndLeavesNxNyAlone) {
  TempDir dir;
  const std::string path = dir / "m.pm";
  struct Case {
    const char* what;
    bool exists;
    std::string bytes;
    bool ok;
    int16_t nx, ny;  // expected (set to 1 x 1 before)
  };
  const Case cases[] = {
      {"missing", false, "", false, 1, 1},
      {"3 bytes", true, std::string("\x05\x00\x06", 3), false, 1, 1},
      {"header only", true, Header(5, 6), true, 5, 6},
      {"negative", true, Header(-3, 32767) + "x", true, -3, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    if (c.exists) WriteFile(path, c.bytes);
    Nx = 7;
    Ny = 9;
    // Starting the locals at 1 x 1, unlike the globals' 7 x 9, shows which pair a call writes to.
    int16_t nx = 1, ny = 1;
    bool ok = false;
    const Outcome o = Captured([&] {
      ok = PeekPhaseMapSize(path.c_str(), &nx, &ny);
      // Captured wants a result, so the lambda returns 0 and the bool comes out through the
      // captured reference.
      return 0;
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Nx, 7);
    EXPECT_EQ(Ny, 9);
  }
}

// The room a program gives a map: what the header promises, or the whole
// values the file really holds after its header when they are fewer.
TEST(PhaseMapValuesHeld, TheHeaderOrTheFileWhicheverIsLess) {
  // The room is the smaller of nx * ny and the number of whole 8-byte values after the 4-byte
  // header. For "one byte short" the file has 4 + 48 - 1 = 51 bytes, so (51 - 4) / 8 = 5. For
  // "huge header" 17 bytes follow the header, which gives 2. A file shorter than its header, a
  // zero size or a negative size all give 0.
  TempDir dir;
  const std::string path = dir / "m.pm";
  const std::string full = MapBytes(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    const char* what;
    std::string bytes;
    int nx, ny;
    size_t room;
  };
  const Case cases[] = {
      {"whole", full, 3, 2, 6},
      {"trailing bytes", full + "abc", 3, 2, 6},
      {"one byte short", full.substr(0, full.size() - 1), 3, 2, 5},
      {"header only", Header(3, 2), 3, 2, 0},
      {"3 bytes", "abc", 3, 2, 0},
      {"huge header", Header(32767, 32767) + std::string(17, 'x'), 32767, 32767, 2},
      {"empty map", Header(0, 9), 0, 9, 0},
      {"negative size", full, -3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.bytes);
    // The sizes come from the row, not from the file's header, so "negative size" asks about a
    // file that does hold six values and still gets 0.
    EXPECT_EQ(PhaseMapValuesHeld(path.c_str(), c.nx, c.ny), c.room);
  }
  // No file holds no values; a file that is not a regular one (a pipe)
  // gets what the header promises, since its length cannot be known.
  EXPECT_EQ(PhaseMapValuesHeld((dir / "missing.pm").c_str(), 3, 2), 0u);
  ASSERT_EQ(mkfifo((dir / "pipe.pm").c_str(), 0600), 0);
  EXPECT_EQ(PhaseMapValuesHeld((dir / "pipe.pm").c_str(), 3, 2), 6u);
}

// ---------------------------------------------------------------------------
// ReadPhaseMap
// ---------------------------------------------------------------------------
TEST(ReadPhaseMap, FailuresKeepTheirOwnMessagesAndLeaveTheBufferAlone) {
  // Header failures keep Nx and Ny at 7 x 9 and print nothing on stdout. Once the header is good,
  // the globals become 3 x 2 and the "read" line appears on stdout, even when the values then
  // fail. These messages say "size" and "data", unlike those of ReadPhaseMapSize.
  TempDir dir;
  const std::string path = dir / "m.pm";
  const std::vector<double> six = {1, 2, 3, 4, 5, 6};
  const std::string full = MapBytes(3, 2, six);
  struct Case {
    const char* what;
    bool exists;
    std::string bytes;
    size_t capacity;
    int result;
    std::string out, err;
    int16_t nx, ny;
  };
  const std::string read_line = "read  %s, Nx=3, Ny=2\n";
  // In "values 12 bytes short", 36 value bytes remain: four whole values and 4 bytes, so the error
  // is at (4). -15 comes only when the file holds more values than the buffer. When the file ends
  // at or before the capacity, as with 3 or 5 values against 5 slots, the short read -12 is
  // reported instead, with its count of whole values.
  const Case cases[] = {
      {"missing", false, "", 6, -10, "can not open %s for input\n", "", 7, 9},
      {"empty", true, "", 6, -11, "", " Error reading size %s at 0\n", 7, 9},
      {"3 bytes", true, full.substr(0, 3), 6, -11, "", " Error reading size %s at 1\n", 7, 9},
      {"negative", true, MapBytes(-3, 2, six), 6, -14, "", " Bad size %s (-3 x 2)\n", 7, 9},
      {"values 12 bytes short", true, full.substr(0, full.size() - 12), 6, -12, read_line,
       " Error reading data %s at (4)\n", 3, 2},
      {"header only", true, Header(3, 2), 6, -12, read_line, " Error reading data %s at (0)\n", 3,
       2},
      {"buffer too small", true, full, 5, -15, read_line,
       " Map %s (3 x 2) is larger than its buffer of 5 values\n", 3, 2},
      {"buffer too small, file ends within it", true, full.substr(0, 4 + 8 * 3), 5, -12,
       read_line, " Error reading data %s at (3)\n", 3, 2},
      {"buffer too small, file ends with it", true, full.substr(0, 4 + 8 * 5), 5, -12, read_line,
       " Error reading data %s at (5)\n", 3, 2},
      {"no buffer, values there", true, full, 0, -15, read_line,
       " Map %s (3 x 2) is larger than its buffer of 0 values\n", 3, 2},
      {"no buffer, header only", true, Header(3, 2), 0, -12, read_line,
       " Error reading data %s at (0)\n", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    if (c.exists) WriteFile(path, c.bytes);
    Nx = 7;
    Ny = 9;
    // The buffer has eight slots, two more than any map here holds, so a write past the capacity
    // or past six values shows as a lost sentinel.
    std::vector<double> buffer(8, kSentinel);
    const Outcome o = Captured([&] { return ReadPhaseMap(path.c_str(), buffer.data(), c.capacity); });
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.out, WithPath(c.out, path));
    EXPECT_EQ(o.err, WithPath(c.err, path));
    EXPECT_EQ(Nx, c.nx);
    EXPECT_EQ(Ny, c.ny);
    // Nothing is written past what the file held (the 4 bytes of a broken
    // value may land in its slot), and never past the capacity.
    const size_t first_untouched = o.result == -12 ? (c.bytes.size() - 4 + 7) / 8 : 0;
    for (size_t i = first_untouched; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kSentinel) << i;
  }
}

// The six values fill slots 0 to 5 in file order, and the trailing text must leave slots 6 and 7
// at the sentinel.
TEST(ReadPhaseMap, ReadsAValidMapAndIgnoresTrailingBytes) {
  TempDir dir;
  const std::string path = dir / "m.pm";
  WriteFile(path, MapBytes(3, 2, {1.5, -2, 3, 4, 5, 6.25}) + "trailing bytes");
  std::vector<double> buffer(8, kSentinel);
  const Outcome o = Captured([&] { return ReadPhaseMap(path.c_str(), buffer.data(), 6); });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out, "read  " + path + ", Nx=3, Ny=2\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Nx, 3);
  EXPECT_EQ(Ny, 2);
  EXPECT_EQ(buffer, (std::vector<double>{1.5, -2, 3, 4, 5, 6.25, kSentinel, kSentinel}));
}

TEST(ReadPhaseMap, EmptyMapsReadWithoutValues) {
  TempDir dir;
  const std::string path = dir / "m.pm";
  for (auto [nx, ny] : {std::pair{0, 5}, std::pair{4, 0}, std::pair{0, 0}}) {
    WriteFile(path, Header(nx, ny));
    // With a zero width or height there is no value to read, so a null buffer with capacity 0 is
    // accepted. The globals still take the header's sizes.
    const Outcome o = Captured([&] { return ReadPhaseMap(path.c_str(), nullptr, 0); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "read  " + path + ", Nx=" + std::to_string(nx) + ", Ny=" + std::to_string(ny) + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Nx, nx);
    EXPECT_EQ(Ny, ny);
  }
}

// ---------------------------------------------------------------------------
// WritePhaseMap
// ---------------------------------------------------------------------------
TEST(WritePhaseMap, RoundTripIsBitForBit) {
  TempDir dir;
  const std::vector<double> values = AwkwardValues();  // 8 values: 4 x 2
  const std::string original = MapBytes(4, 2, values);
  WriteFile(dir / "in.pm", original);

  std::vector<double> buffer(8);
  ASSERT_EQ(Captured([&] { return ReadPhaseMap((dir / "in.pm").c_str(), buffer.data(), 8); }).result, 0);
  EXPECT_EQ(std::memcmp(buffer.data(), values.data(), 8 * sizeof(double)), 0);

  // WritePhaseMap takes no size. It writes the Nx x Ny left by the ReadPhaseMap above, 4 x 2 here,
  // so the two calls must stay in this order.
  const Outcome o = Captured([&] { return WritePhaseMap((dir / "out.pm").c_str(), buffer.data()); });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out, "write " + (dir / "out.pm") + ", Nx=4, Ny=2\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(dir / "out.pm"), original);
}

TEST(WritePhaseMap, WritesOnlyTheFirstNxNyValuesAndReplacesTheFile) {
  TempDir dir;
  const std::string path = dir / "out.pm";
  // The 100-byte file is longer than the 52 bytes written (4 + 6 * 8), so equality with MapBytes
  // shows the old file is replaced, not overwritten in place. The seventh value lies past Nx * Ny
  // = 6 and must not appear.
  WriteFile(path, std::string(100, 'x'));
  const std::vector<double> values = {1, 2, 3, 4, 5, 6, 7};
  Nx = 2;
  Ny = 3;
  EXPECT_EQ(Captured([&] { return WritePhaseMap(path.c_str(), values.data()); }).result, 0);
  EXPECT_EQ(ReadFile(path), MapBytes(2, 3, {1, 2, 3, 4, 5, 6}));

  for (auto [nx, ny] : {std::pair{0, 3}, std::pair{5, 0}}) {
    Nx = static_cast<int16_t>(nx);
    Ny = static_cast<int16_t>(ny);
    // With either size zero no value is taken, so a null pointer is passed and the file shrinks to
    // its 4-byte header.
    const Outcome o = Captured([&] { return WritePhaseMap(path.c_str(), nullptr); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(ReadFile(path), Header(nx, ny));  // 4 bytes
  }
}

TEST(WritePhaseMap, Failures) {
  TempDir dir;
  const double values[2] = {1, 2};
  Nx = 2;
  Ny = 1;
  // The path lies under folders that do not exist, so opening fails. This message goes to stdout,
  // while the write error below goes to stderr.
  const std::string nodir = dir / "no/such/dir.pm";
  Outcome o = Captured([&] { return WritePhaseMap(nodir.c_str(), values); });
  EXPECT_EQ(o.result, -10);
  EXPECT_EQ(o.out, "can not open " + nodir + " for output\n");
  EXPECT_EQ(o.err, "");

  // A full device: the header cannot be written.
  o = Captured([&] { return WritePhaseMap("/dev/full", values); });
  EXPECT_EQ(o.result, -11);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, " Error writing size /dev/full at 0\n");

  // A negative size set from outside is refused; nothing is created.
  Nx = -2;
  o = Captured([&] { return WritePhaseMap((dir / "neg.pm").c_str(), values); });
  EXPECT_EQ(o.result, -14);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, " Bad size " + (dir / "neg.pm") + " (-2 x 1)\n");
  EXPECT_FALSE(FileExists(dir / "neg.pm"));
}

// The values do not fit under a file-size limit: the short write is seen
// and reported, not lost in the close, and the older map keeps its name.
// Runs in a child process.
TEST(WritePhaseMapDeathTest, ShortDataWriteIsReportedAndTheOlderMapStays) {
  TempDir dir;
  const std::string path = dir / "big.pm";
  // The older content and the folder listing afterwards show that the failed write neither touches
  // big.pm nor leaves a second file behind.
  WriteFile(path, "older map");
  std::vector<double> values(100, 1.0);
  // 10 x 10 values need 4 + 800 bytes, past the 512-byte limit, under which 63 whole values fit.
  // The child exits 0 only when the result is -12, and the stderr matcher must match that one
  // message whole. _exit skips stdio's own flushing, so stdout is flushed by hand first.
  EXPECT_EXIT(
      {
        LimitFileSize();
        Nx = 10;
        Ny = 10;
        const int r = WritePhaseMap(path.c_str(), values.data());
        std::fflush(stdout);
        _exit(r == -12 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^ Error writing data .*/big.pm at \\(63\\)\n$");
  EXPECT_EQ(ReadFile(path), "older map");
  EXPECT_EQ(pct_test::FolderEntries(dir.path()), std::vector<std::string>{"big.pm"});
}

// ---------------------------------------------------------------------------
// SavePhaseMap
// ---------------------------------------------------------------------------
TEST(SavePhaseMap, WritesHeaderAndValuesSilently) {
  // Unlike WritePhaseMap, SavePhaseMap takes its width and height as arguments and prints nothing
  // on success. Here 2 x 4 lays out the same eight values the round-trip test used as 4 x 2.
  TempDir dir;
  const std::string path = dir / "q0001.img.pm";
  const std::vector<double> values = AwkwardValues();
  const Outcome o = Captured([&] { return SavePhaseMap(path.c_str(), 2, 4, values.data()); });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(path), MapBytes(2, 4, values));

  // The largest width still fits the int16 header.
  std::vector<double> row(32767, 0.5);
  EXPECT_EQ(Captured([&] { return SavePhaseMap(path.c_str(), 32767, 1, row.data()); }).result, 0);
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 4u + 8u * 32767u);
  EXPECT_EQ(bytes.substr(0, 4), Header(32767, 1));
}

TEST(SavePhaseMap, RefusesSizesOutsideTheHeaderRange) {
  TempDir dir;
  const std::string path = dir / "q.pm";
  const double values[4] = {};
  // Zero is refused here, although the read and write routines accept it, and 32768 is one past
  // the int16 range. Every case returns -1, prints the size on stderr and creates no file.
  const std::pair<int, int> sizes[] = {{0, 1}, {1, 0}, {-1, 5}, {32768, 1}, {1, 32768}, {0, 0}};
  for (auto [w, h] : sizes) {
    const Outcome o = Captured([&] { return SavePhaseMap(path.c_str(), w, h, values); });
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, " Bad size " + path + " (" + std::to_string(w) + " x " + std::to_string(h) + ")\n");
    EXPECT_FALSE(FileExists(path));
  }
}

TEST(SavePhaseMap, Failures) {
  TempDir dir;
  const double values[2] = {1, 2};
  const std::string nodir = dir / "no/such/q0001.img.pm";
  // Every failure of SavePhaseMap returns -1. The open failure names no path, and the header
  // failure on /dev/full prints the same line as WritePhaseMap followed by a second "something
  // wrong" line.
  Outcome o = Captured([&] { return SavePhaseMap(nodir.c_str(), 2, 1, values); });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.out, "can not open a file for output\n");
  EXPECT_EQ(o.err, "");

  o = Captured([&] { return SavePhaseMap("/dev/full", 2, 1, values); });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, " Error writing size /dev/full at 0\nsomething wrong (1) \n");
}

TEST(SavePhaseMapDeathTest, ShortDataWriteIsReportedAndTheOlderMapStays) {
  TempDir dir;
  const std::string path = dir / "q.pm";
  std::vector<double> values(100, 1.0);
  // The pass without an older map runs first, while the folder is still empty; the second pass
  // writes "older map" before its child runs. A failed save leaves no file at all in the first
  // pass and the older content in the second, never a leftover second file.
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "an older map" : "no older map");
    if (older) WriteFile(path, "older map");
    // As in the WritePhaseMap death test, 63 whole values fit under the limit. The child exits 0
    // only on -1, and stderr must be exactly the data error followed by the "something wrong"
    // line.
    EXPECT_EXIT(
        {
          LimitFileSize();
          const int r = SavePhaseMap(path.c_str(), 10, 10, values.data());
          _exit(r == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^ Error writing data .*/q.pm at \\(63\\)\nsomething wrong \\(1\\) \n$");
    EXPECT_EQ(FileExists(path), older);
    if (older) {
      EXPECT_EQ(ReadFile(path), "older map");
    }
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), older ? std::vector<std::string>{"q.pm"} : std::vector<std::string>{});
  }
}
