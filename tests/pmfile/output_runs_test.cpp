// Output files in real runs: a run ended by a signal while it writes leaves
// no new file behind and the older output as it was, and ends by that
// signal; a signal the caller ignores stays ignored; a rerun keeps the mode
// of the output it replaces.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e.h"
#include "map_bytes.h"

using pct_test::Describe;
using pct_test::FolderEntries;
using pct_test::MapBytes;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::Started;
using pct_test::StartOptions;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

// "output.log" of images 1..count, the references at `refs`, one second
// apart.
void WriteLog(const std::string& dir, int count, const std::vector<int>& refs) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    bool ref = false;
    for (const int r : refs) ref = ref || r == n;
    char line[64];
    std::snprintf(line, sizeof line, "%d %f %f %d\n", n, n * 1.0, 0.0, ref ? 0 : 1);
    text += line;
  }
  WriteFile(dir + "/output.log", text);
}

// Maps q0001.img.pm .. of nx x ny values, each map and row different.
void WriteMaps(const std::string& dir, int count, int nx, int ny) {
  for (int n = 1; n <= count; ++n) {
    std::vector<double> values;
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) values.push_back(n + x / 8.0 + y * 0.25 + (n % 3) * 0.01 * x * x);
    WriteFile(dir + "/" + pct_test::NumberedName("q", n, 4, ".img.pm"), MapBytes(nx, ny, values));
  }
}

// True when `dir` holds a new file of `output` (".NAME.XXXXXX").
bool HasNewFile(const std::string& dir, const std::string& output) {
  for (const std::string& name : FolderEntries(dir)) {
    if (name.rfind("." + output + ".", 0) == 0) return true;
  }
  return false;
}

const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ};

// ---------------------------------------------------------------------------
// A run ended by a signal
// ---------------------------------------------------------------------------

// layerweave creates its new sinogram file before it reads the maps; with
// q0005.img.pm a pipe that nobody writes it waits in opening that map, its
// new file made. Each ending signal then removes that file and ends the run
// by the signal, and the older sinogram and "sino.tmp" stay as they were.
TEST(InterruptedRun, EachEndingSignalLeavesNoNewFileAndTheOlderOutputs) {
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    WriteLog(dir.path(), 8, {1, 8});
    WriteMaps(dir.path(), 8, 4, 3);
    unlink((dir / "q0005.img.pm").c_str());
    ASSERT_EQ(mkfifo((dir / "q0005.img.pm").c_str(), 0600), 0);
    WriteFile(dir / "s0002.sin", "older sinogram");
    WriteFile(dir / "sino.tmp", "older info\n");
    const std::vector<std::string> before = FolderEntries(dir.path());

    Started run(dir.path(), "layerweave", {"2"}, StartOptions{});
    ASSERT_TRUE(run.WaitUntil([&] { return HasNewFile(dir.path(), "s0002.sin"); }));
    ASSERT_TRUE(run.Signal(sig));
    const RunResult r = run.Finish();
    EXPECT_EQ(r.status, 1000 + sig) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, " nshot = 6, NI0 = 2, total = 10 \n");
    EXPECT_EQ(FolderEntries(dir.path()), before);
    EXPECT_EQ(ReadFile(dir / "s0002.sin"), "older sinogram");
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), "older info\n");
  }
}

// A file-size limit whose signal has its default action ends the run at the
// write that goes beyond it, in every kind of writer: raw rows, a libtiff
// image, the float TIFF writer's stream, a phase map, a text batch. The
// older output stays, no new file is left, and the run ends by the signal.
TEST(InterruptedRun, FileSizeLimitInEveryKindOfWriter) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::function<void(const std::string&)> make;  // the inputs
    const char* output;
    const char* out;
    const char* err;
  } const cases[] = {
      {"layerweave", {"0"},
       [](const std::string& d) {
         WriteLog(d, 4, {1, 4});
         WriteMaps(d, 4, 100, 1);  // rows of 800 bytes
       },
       "s0000.sin", "", " nshot = 2, NI0 = 2, total = 6 \n"},
      {"sliceout", {"in.om", "out.tif", "16", "0", "1"},  // a constant slice spans no range of its own
       [](const std::string& d) { WriteFile(d + "/in.om", MapBytes(64, 64, std::vector<double>(64 * 64, 0.5))); },
       "out.tif", "", ""},
      {"deltawave", {},
       [](const std::string& d) {
         WriteLog(d, 3, {1, 3});
         WriteMaps(d, 3, 16, 16);  // TIFFs of 1206 bytes
       },
       "0001.tif", "Nx=16, Ny=16\nq0002.img.pm\r", "nshot=1, NI0=2, total=5 \n"},
      {"mapminus", {"a.pm", "b.pm", "out.pm"},
       [](const std::string& d) {
         WriteFile(d + "/a.pm", MapBytes(10, 10, std::vector<double>(100, 2.0)));
         WriteFile(d + "/b.pm", MapBytes(10, 10, std::vector<double>(100, 1.0)));
       },
       "out.pm", "", ""},
      {"scanplan", {},
       [](const std::string& d) { WriteLog(d, 30, {1, 10, 20, 30}); },  // a batch of about 2 KB
       "pmgen.bat", "", " nshot = 26, NI0 = 4, total = 32 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    c.make(dir.path());
    WriteFile(dir / c.output, "older output");
    const std::vector<std::string> before = FolderEntries(dir.path());
    StartOptions options;
    options.file_size_limit = 512;
    Started run(dir.path(), c.program, c.args, options);
    const RunResult r = run.Finish();
    EXPECT_EQ(r.status, 1000 + SIGXFSZ) << Describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(FolderEntries(dir.path()), before);
    EXPECT_EQ(ReadFile(dir / c.output), "older output");
  }
}

// ---------------------------------------------------------------------------
// A signal ignored by the caller
// ---------------------------------------------------------------------------

// A pipe whose room is all taken: a program that writes to it waits until
// the reader takes something. The bytes put in first.
size_t FillPipe(int write_end) {
  const int flags = fcntl(write_end, F_GETFL);
  fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, '#');
  size_t filled = 0;
  for (;;) {
    const ssize_t n = write(write_end, chunk.data(), chunk.size());
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  fcntl(write_end, F_SETFL, flags);
  return filled;
}

// Everything that is still to come from the pipe, until its writers close it.
std::string Drain(int read_end) {
  std::string all;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(read_end, buffer, sizeof buffer);
    if (n > 0) {
      all.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return all;
    }
  }
}

// The timing line's seconds left out.
std::string WithoutSeconds(const std::string& err) {
  const std::string head = " Store Sinogram \t";
  const size_t at = err.find(head);
  if (at == std::string::npos) return err;
  const size_t end = err.find('\n', at);
  return err.substr(0, at + head.size()) + err.substr(end == std::string::npos ? err.size() : end);
}

// A run whose caller ignores the signal (as nohup does with a hangup) goes
// on when it comes: layerweave_integ writes a progress count per row, so
// with its standard output a full pipe it waits in the middle of its rows,
// the new sinogram file made. The signal comes then; the pipe is emptied
// and the run ends with status 0 and what a run without the signal leaves.
TEST(InterruptedRun, SignalsTheCallerIgnoresStayIgnored) {
  TempDir dir;
  const int count = 3002;  // 3000 projections: counts of about 14 KB
  WriteLog(dir.path(), count, {1, count});
  WriteMaps(dir.path(), count, 2, 1);
  const RunResult plain = pct_test::Run(dir.path(), "layerweave_integ", {"0"});
  ASSERT_EQ(plain.status, 0) << Describe(plain);
  const std::string sinogram = ReadFile(dir / "s0000.sin");
  const std::string info = ReadFile(dir / "sino.tmp");
  const std::vector<std::string> entries = FolderEntries(dir.path());
  ASSERT_EQ(sinogram.size(), 3000u * 2 * 8);

  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    WriteFile(dir / "s0000.sin", "older sinogram");
    WriteFile(dir / "sino.tmp", "older info\n");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const size_t filled = FillPipe(ends[1]);
    StartOptions options;
    options.ignored = {sig};
    options.out_fd = ends[1];
    Started run(dir.path(), "layerweave_integ", {"0"}, options);
    close(ends[1]);
    const bool made = run.WaitUntil([&] { return HasNewFile(dir.path(), "s0000.sin"); });
    EXPECT_TRUE(made);
    if (made) {
      EXPECT_TRUE(run.Signal(sig));
    }
    const std::string out = Drain(ends[0]);
    close(ends[0]);
    const RunResult r = run.Finish();
    EXPECT_EQ(r.status, 0) << Describe(r);
    ASSERT_GE(out.size(), filled);
    EXPECT_EQ(out.substr(filled), plain.out);
    EXPECT_EQ(WithoutSeconds(r.err), WithoutSeconds(plain.err));
    EXPECT_EQ(ReadFile(dir / "s0000.sin"), sinogram);
    EXPECT_EQ(ReadFile(dir / "sino.tmp"), info);
    EXPECT_EQ(FolderEntries(dir.path()), entries);
  }
}

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A rerun keeps the mode of the output it replaces, a map written directly
// or a TIFF that libtiff writes by name; a new output gets 0666 less the
// umask.
TEST(RerunOutput, KeepsTheModeOfTheOutputItReplaces) {
  struct Case {
    const char* command;
    const char* output;
  } const cases[] = {
      {"slopesum in.pm out.pm", "out.pm"},
      {"sliceout in.pm out.tif 8", "out.tif"},
  };
  for (const Case& c : cases) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (const int older : {0600, 0640, -1}) {
      SCOPED_TRACE(testing::Message() << c.command << ", umask " << std::oct << mask << ", older mode " << older);
      TempDir dir;
      WriteFile(dir / "in.pm", MapBytes(3, 2, {1, 2, 3, 4, 5, 6}));
      if (older >= 0) {
        WriteFile(dir / c.output, "older");
        ASSERT_EQ(chmod((dir / c.output).c_str(), static_cast<mode_t>(older)), 0);
      }
      char umask_line[32];
      std::snprintf(umask_line, sizeof umask_line, "umask %03o; exec ", static_cast<unsigned>(mask));
      const RunResult r = pct_test::RunShell(dir.path(), umask_line + std::string(c.command));
      EXPECT_EQ(r.status, 0) << Describe(r);
      EXPECT_NE(ReadFile(dir / c.output), "older");
      EXPECT_EQ(ModeOf(dir / c.output), older >= 0 ? static_cast<mode_t>(older) : (0666 & ~mask));
      EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"in.pm", c.output}));
    }
    }
  }
}

}  // namespace
