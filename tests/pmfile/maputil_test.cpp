// slopesum and mapminus run end to end in a scratch folder: output files
// bit for bit, standard output, standard error and exit status apart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "e2e.h"
#include "run_limits.h"
#include "sanitizer.h"
#include "map_bytes.h"

using pct_test::FileExists;
using pct_test::Header;
using pct_test::MapBytes;
using pct_test::PutF64;
using pct_test::PutU16;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

// Values of a map file written by the programs (header checked apart);
// none when the file is missing or shorter than its header.
std::vector<double> Values(const std::string& bytes) {
  std::vector<double> v(bytes.size() < 4 ? 0 : (bytes.size() - 4) / 8);
  if (!v.empty()) std::memcpy(v.data(), bytes.data() + 4, v.size() * 8);
  return v;
}

// The row integration in its fixed order, for maps whose expected values
// are not written out by hand.
std::vector<double> Integrated(std::vector<double> v, int nx, int ny) {
  for (int y = 0; y < ny; ++y) {
    double* r = v.data() + static_cast<size_t>(y) * nx;
    for (int k = 1; k < nx; ++k) r[k] = r[k] + r[k - 1];
    const double f = r[0];
    const double slope = (r[nx - 1] - f) / nx;
    for (int k = 0; k < nx; ++k) r[k] = (r[k] - f) - k * slope;
  }
  return v;
}

void ExpectRun(const RunResult& r, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// ---------------------------------------------------------------------------
// slopesum
// ---------------------------------------------------------------------------
// The worked example, into a new file and into the input itself (the
// input is read and closed before the output replaces it).
TEST(Slopesum, IntegratesTheWorkedExampleRow) {
  for (auto [input, output] : {std::pair{"in.pm", "out.pm"}, std::pair{"m.pm", "m.pm"}}) {
    SCOPED_TRACE(output);
    TempDir dir;
    WriteFile(dir / input, MapBytes(4, 1, {1.0, 2.0, 3.0, 4.0}));
    const RunResult r = pct_test::Run(dir.path(), "slopesum", {input, output});
    ExpectRun(r, 0,
              std::string("read  ") + input + ", Nx=4, Ny=1\nwrite " + output + ", Nx=4, Ny=1\n", "");
    EXPECT_EQ(ReadFile(dir / output), MapBytes(4, 1, {0.0, -0.25, 0.5, 2.25}));
  }
}

TEST(Slopesum, EveryRowOnItsOwnInTheFixedOrder) {
  // Values whose rounding depends on the order of the operations: each map
  // tells the fixed order from (r - f) - k*slope written as r - (f + k*slope)
  // or (r - k*slope) - f, and from a divisor of Nx - 1; the odd width also
  // from k*(last - f)/Nx.
  struct Case {
    int nx, ny;
    std::vector<double> in;
  };
  const Case cases[] = {
      {8, 2, {0.1, 0.7, -1.3, 2.9, 1e-3, 5.0 / 3.0, 0.3, 1e16, 1.0, -1e16, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2}},
      {7, 2, {0.1, 0.7, -1.3, 2.9, 1e-3, 5.0 / 3.0, 0.3, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1e-7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nx);
    TempDir dir;
    WriteFile(dir / "in.pm", MapBytes(c.nx, c.ny, c.in));
    const RunResult r = pct_test::Run(dir.path(), "slopesum", {"in.pm", "out.pm"});
    const std::string size = "Nx=" + std::to_string(c.nx) + ", Ny=" + std::to_string(c.ny) + "\n";
    ExpectRun(r, 0, "read  in.pm, " + size + "write out.pm, " + size, "");
    EXPECT_EQ(ReadFile(dir / "out.pm"), MapBytes(c.nx, c.ny, Integrated(c.in, c.nx, c.ny)));
    // Each row starts from 0.0: the second row carries nothing of the first.
    const std::vector<double> out = Values(ReadFile(dir / "out.pm"));
    ASSERT_EQ(out.size(), c.in.size());
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[c.nx], 0.0);
  }
}

TEST(Slopesum, OneValuePerRowGivesZeros) {
  TempDir dir;
  WriteFile(dir / "in.pm", MapBytes(1, 3, {5.0, -3.0, 7.25}));
  const RunResult r = pct_test::Run(dir.path(), "slopesum", {"in.pm", "out.pm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / "out.pm"), MapBytes(1, 3, {0.0, 0.0, 0.0}));  // +0.0 each
}

TEST(MapUtilities, EmptyMapsGiveTheFourByteHeader) {
  for (auto [nx, ny] : {std::pair{0, 3}, std::pair{3, 0}}) {
    SCOPED_TRACE(testing::Message() << nx << " x " << ny);
    TempDir dir;
    WriteFile(dir / "a.pm", Header(nx, ny));
    const std::string size = "Nx=" + std::to_string(nx) + ", Ny=" + std::to_string(ny) + "\n";
    RunResult r = pct_test::Run(dir.path(), "slopesum", {"a.pm", "s.pm"});
    ExpectRun(r, 0, "read  a.pm, " + size + "write s.pm, " + size, "");
    EXPECT_EQ(ReadFile(dir / "s.pm"), Header(nx, ny));
    r = pct_test::Run(dir.path(), "mapminus", {"a.pm", "a.pm", "d.pm"});
    ExpectRun(r, 0, "read  a.pm, " + size + "read  a.pm, " + size + "write d.pm, " + size, "");
    EXPECT_EQ(ReadFile(dir / "d.pm"), Header(nx, ny));
  }
}

TEST(Slopesum, Failures) {
  TempDir dir;
  const std::string full = MapBytes(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    const char* what;
    std::string input;  // bytes of in.pm; "-" for no file
    std::string output;
    std::string out, err;
  };
  const std::string read_line = "read  in.pm, Nx=3, Ny=2\n";
  const Case cases[] = {
      {"no input", "-", "out.pm", "can not open in.pm for input\n", "cannot get image size\n"},
      {"empty input", "", "out.pm", "", " Error reading in.pm at 0\ncannot get image size\n"},
      {"3-byte input", full.substr(0, 3), "out.pm", "",
       " Error reading in.pm at 1\ncannot get image size\n"},
      {"negative size", Header(-2, 3), "out.pm", "", " Bad size in.pm (-2 x 3)\ncannot get image size\n"},
      {"values 12 bytes short", full.substr(0, full.size() - 12), "out.pm", read_line,
       " Error reading data in.pm at (4)\ncannot read in.pm.\n"},
      {"output folder missing", full, "no/out.pm", read_line + "can not open no/out.pm for output\n",
       "cannot write output pm.\n"},
      {"output device full", full, "/dev/full", read_line,
       " Error writing size /dev/full at 0\ncannot write output pm.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "in.pm").c_str());
    std::remove((dir / "out.pm").c_str());
    if (c.input != "-") WriteFile(dir / "in.pm", c.input);
    const RunResult r = pct_test::Run(dir.path(), "slopesum", {"in.pm", c.output});
    ExpectRun(r, 1, c.out, c.err);
    EXPECT_FALSE(FileExists(dir / "out.pm"));
  }
}

// A 512-byte file-size limit, its signal ignored: the write of the output
// comes short, is reported, and the older output stays with no other file.
// An output written whole that cannot take its name (every rename refused),
// an empty map too, is reported alike: nothing of it has landed.
TEST(MapUtilities, OutputThatCannotBeWrittenIsReportedAndTheOlderOutputStays) {
  const std::string limit = "trap '' XFSZ; ulimit -f 1; exec ";
  const std::string no_rename = std::string(NO_RENAME) + " ";
  struct Case {
    std::string prefix;
    const char* command;
    std::vector<std::string> inputs;
    int nx, ny;
    const char* out;
    const char* err;
  } const cases[] = {
      {limit, "slopesum in.pm out.pm", {"in.pm"}, 10, 10, "read  in.pm, Nx=10, Ny=10\n",
       " Error writing data out.pm at (63)\ncannot write output pm.\n"},
      {limit, "mapminus a.pm b.pm out.pm", {"a.pm", "b.pm"}, 10, 10,
       "read  a.pm, Nx=10, Ny=10\nread  b.pm, Nx=10, Ny=10\n",
       " Error writing data out.pm at (63)\ncannot write output pm.\n"},
      {no_rename, "slopesum in.pm out.pm", {"in.pm"}, 10, 10, "read  in.pm, Nx=10, Ny=10\n",
       " Error writing data out.pm at (0)\ncannot write output pm.\n"},
      {no_rename, "mapminus a.pm b.pm out.pm", {"a.pm", "b.pm"}, 10, 10,
       "read  a.pm, Nx=10, Ny=10\nread  b.pm, Nx=10, Ny=10\n",
       " Error writing data out.pm at (0)\ncannot write output pm.\n"},
      {no_rename, "slopesum in.pm out.pm", {"in.pm"}, 0, 3, "read  in.pm, Nx=0, Ny=3\n",
       " Error writing data out.pm at (0)\ncannot write output pm.\n"},
      {no_rename, "mapminus a.pm b.pm out.pm", {"a.pm", "b.pm"}, 4, 0,
       "read  a.pm, Nx=4, Ny=0\nread  b.pm, Nx=4, Ny=0\n",
       " Error writing data out.pm at (0)\ncannot write output pm.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix + c.command + " (" + std::to_string(c.nx) + " x " + std::to_string(c.ny) + ")");
    TempDir dir;
    for (const std::string& input : c.inputs) {
      WriteFile(dir / input, MapBytes(c.nx, c.ny, std::vector<double>(static_cast<size_t>(c.nx * c.ny), 1.0)));
    }
    WriteFile(dir / "out.pm", "older output");
    const std::vector<std::string> before = pct_test::FolderEntries(dir.path());
    const RunResult r = pct_test::RunShell(dir.path(), c.prefix + c.command);
    ExpectRun(r, 1, c.out, c.err);
    EXPECT_EQ(ReadFile(dir / "out.pm"), "older output");
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), before);
  }
}

TEST(Slopesum, WrongArgumentCountsPrintTheUsage) {
  TempDir dir;
  WriteFile(dir / "in.pm", MapBytes(1, 1, {1.0}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"in.pm"}, {"in.pm", "out.pm", "extra"}}) {
    const RunResult r = pct_test::RunAs(dir.path(), "slopesum", "./my-slopesum", args);
    ExpectRun(r, 1, "", "usage : ./my-slopesum input output\n");
    EXPECT_FALSE(FileExists(dir / "out.pm"));
  }
}

// A map that really needs more memory than there is: one line, status 1.
// (Sanitizer builds reserve more address space than the limit allows.)
TEST(MapUtilities, FailedAllocationIsRefused) {
  if (pct_test::kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  TempDir dir;
  // 8 GiB of values, really there (a sparse file).
  WriteFile(dir / "big.pm", Header(32767, 32767));
  ASSERT_EQ(truncate((dir / "big.pm").c_str(), 4 + 8LL * 32767 * 32767), 0);
  RunResult r = pct_test::RunShell(dir.path(), "ulimit -v 400000; exec slopesum big.pm out.pm");
  ExpectRun(r, 1, "", "cannot allocate memory for big.pm (32767 x 32767).\n");
  r = pct_test::RunShell(dir.path(), "ulimit -v 400000; exec mapminus big.pm big.pm out.pm");
  ExpectRun(r, 1, "", "cannot allocate memory for the maps (32767 x 32767).\n");
  EXPECT_FALSE(FileExists(dir / "out.pm"));
}

// A header that promises 8 GiB of values in a file of a few bytes takes no
// memory for them: the map is short, whatever the header says, and is
// refused as short with little memory.
TEST(MapUtilities, AHeaderAloneTakesNoMemory) {
  TempDir dir;
  WriteFile(dir / "big.pm", Header(32767, 32767) + std::string(20, '\7'));
  WriteFile(dir / "one.pm", MapBytes(1, 1, {1.0}));
  const std::string read_line = "read  big.pm, Nx=32767, Ny=32767\n";
  const std::string short_data = " Error reading data big.pm at (2)\n";
  RunResult r = pct_test::RunShell(dir.path(), pct_test::Limited("slopesum big.pm out.pm", 64));
  ExpectRun(r, 1, read_line, short_data + "cannot read big.pm.\n");
  r = pct_test::RunShell(dir.path(), pct_test::Limited("mapminus big.pm one.pm out.pm", 64));
  ExpectRun(r, 1, read_line, short_data + "cannot read 1st pm.\n");
  EXPECT_FALSE(FileExists(dir / "out.pm"));
}

// ---------------------------------------------------------------------------
// mapminus
// ---------------------------------------------------------------------------
TEST(Mapminus, SubtractsValueByValue) {
  TempDir dir;
  const std::vector<double> a = {1.5, 0.1, -2.0, 1.5e308, 0.0, 3.0};
  const std::vector<double> b = {0.5, 0.3, -2.0, -1.5e308, -0.0, kInf};
  WriteFile(dir / "a.pm", MapBytes(2, 3, a));
  WriteFile(dir / "b.pm", MapBytes(2, 3, b));
  const RunResult r = pct_test::Run(dir.path(), "mapminus", {"a.pm", "b.pm", "d.pm"});
  ExpectRun(r, 0, "read  a.pm, Nx=2, Ny=3\nread  b.pm, Nx=2, Ny=3\nwrite d.pm, Nx=2, Ny=3\n", "");
  std::vector<double> d;
  for (size_t i = 0; i < a.size(); ++i) d.push_back(a[i] - b[i]);
  EXPECT_EQ(ReadFile(dir / "d.pm"), MapBytes(2, 3, d));
  EXPECT_TRUE(std::isinf(d[3]));  // 1.5e308 - (-1.5e308) overflows
  EXPECT_TRUE(std::signbit(d[5]));
}

TEST(Mapminus, SameFileTwiceGivesZerosAndNaNs) {
  TempDir dir;
  WriteFile(dir / "a.pm", MapBytes(3, 2, {1.25, -0.0, kInf, -kInf, kNaN, 1e-310}));
  const RunResult r = pct_test::Run(dir.path(), "mapminus", {"a.pm", "a.pm", "a.pm"});  // replaces input
  ExpectRun(r, 0, "read  a.pm, Nx=3, Ny=2\nread  a.pm, Nx=3, Ny=2\nwrite a.pm, Nx=3, Ny=2\n", "");
  const std::string bytes = ReadFile(dir / "a.pm");
  ASSERT_EQ(bytes.size(), 4u + 6 * 8);
  EXPECT_EQ(bytes.substr(0, 4), Header(3, 2));
  const std::vector<double> d = Values(bytes);
  for (int i : {0, 1, 5}) {
    EXPECT_EQ(d[i], 0.0) << i;
    EXPECT_FALSE(std::signbit(d[i])) << i;
  }
  for (int i : {2, 3, 4}) EXPECT_TRUE(std::isnan(d[i])) << i;
}

TEST(Mapminus, Failures) {
  TempDir dir;
  const std::string a = MapBytes(3, 2, {1, 2, 3, 4, 5, 6});
  const std::string read1 = "read  a.pm, Nx=3, Ny=2\n";
  struct Case {
    const char* what;
    std::string in1, in2;  // "-" for no file
    std::string output;
    std::string out, err;
  };
  const Case cases[] = {
      {"no input1", "-", a, "d.pm", "can not open a.pm for input\n", "cannot get image size\n"},
      {"input1 3 bytes", a.substr(0, 3), a, "d.pm", "", " Error reading a.pm at 1\ncannot get image size\n"},
      {"input1 negative", Header(3, -2), a, "d.pm", "", " Bad size a.pm (3 x -2)\ncannot get image size\n"},
      {"input1 short values", a.substr(0, a.size() - 12), a, "d.pm", read1,
       " Error reading data a.pm at (4)\ncannot read 1st pm.\n"},
      {"no input2", a, "-", "d.pm", read1 + "can not open b.pm for input\n", "cannot read 2nd pm.\n"},
      {"input2 3 bytes", a, a.substr(0, 3), "d.pm", read1,
       " Error reading size b.pm at 1\ncannot read 2nd pm.\n"},
      {"input2 short values", a, a.substr(0, a.size() - 8), "d.pm", read1 + "read  b.pm, Nx=3, Ny=2\n",
       " Error reading data b.pm at (5)\ncannot read 2nd pm.\n"},
      // A map of another size is refused with one line before it is read.
      {"input2 other shape", a, MapBytes(2, 3, {1, 2, 3, 4, 5, 6}), "d.pm", read1,
       "size of 2nd pm (2 x 3) differs from 1st pm (3 x 2).\n"},
      {"input2 smaller", a, MapBytes(1, 2, {1, 2}), "d.pm", read1,
       "size of 2nd pm (1 x 2) differs from 1st pm (3 x 2).\n"},
      {"input2 larger", a, MapBytes(3, 3, std::vector<double>(9, 1.0)), "d.pm", read1,
       "size of 2nd pm (3 x 3) differs from 1st pm (3 x 2).\n"},
      {"input2 negative", a, Header(3, -2), "d.pm", read1,
       "size of 2nd pm (3 x -2) differs from 1st pm (3 x 2).\n"},
      {"output folder missing", a, a, "no/d.pm",
       read1 + "read  b.pm, Nx=3, Ny=2\ncan not open no/d.pm for output\n", "cannot write output pm.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"a.pm", "b.pm", "d.pm"}) std::remove((dir / f).c_str());
    if (c.in1 != "-") WriteFile(dir / "a.pm", c.in1);
    if (c.in2 != "-") WriteFile(dir / "b.pm", c.in2);
    const RunResult r = pct_test::Run(dir.path(), "mapminus", {"a.pm", "b.pm", c.output});
    ExpectRun(r, 1, c.out, c.err);
    EXPECT_FALSE(FileExists(dir / "d.pm"));
  }
}

TEST(Mapminus, WrongArgumentCountsPrintTheUsage) {
  TempDir dir;
  WriteFile(dir / "a.pm", MapBytes(1, 1, {1.0}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a.pm", "a.pm"}, {"a.pm", "a.pm", "d.pm", "extra"}}) {
    const RunResult r = pct_test::RunAs(dir.path(), "mapminus", "mm", args);
    ExpectRun(r, 1, "", "usage : mm input1 input2 output\noutput = input1 input2\n");
    EXPECT_FALSE(FileExists(dir / "d.pm"));
  }
}
