// Helpers for end-to-end tests: run a built program in a scratch folder and
// look at what it left behind, its two output streams and its exit status.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pct_test {

struct RunResult {
  int status = -1;  // exit status 0..255; 1000 + signal number when killed
  std::string out;  // everything written on standard output
  std::string err;  // everything written on standard error
  // Peak resident memory of the run's process in KiB, as the system counted
  // it (wait4). It counts also what the test process held when it forked
  // the run, so it is an upper bound of the program's own peak.
  long peak_kib = 0;
};

// Folder of the built programs.
std::string BinDir();
// Top folder of the source tree.
std::string SourceDir();

// Runs the program `name` from BinDir() with `args` in the folder `dir`,
// standard input empty, no other descriptor open, BinDir() first on PATH.
// Sanitizer reports get exit statuses of their own (86, 87), so they can
// never pass for an ordinary failure status. A run that cannot start gives
// 120 (capture files or `dir` unusable) or 121 (the program cannot be
// executed) with a line on `err` that says why.
RunResult Run(const std::string& dir, const std::string& name,
              const std::vector<std::string>& args);

// Like Run, but argv[0] is `argv0` (to test usage texts that print it).
RunResult RunAs(const std::string& dir, const std::string& name, const std::string& argv0,
                const std::vector<std::string>& args);

// Runs `command` through sh in `dir` with BinDir() first on PATH.
RunResult RunShell(const std::string& dir, const std::string& command);

// The status and both streams of a run, for failure messages (a stream cut
// after 4000 characters).
std::string Describe(const RunResult& r);

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// How Started starts a program.
struct StartOptions {
  // Signals the program starts with ignored (as a parent such as nohup
  // leaves them); every other signal starts with its default action, and
  // none is blocked.
  std::vector<int> ignored;
  // Standard output into this descriptor (the caller keeps its own copy)
  // instead of the capture file.
  int out_fd = -1;
  // A file-size limit in bytes (RLIMIT_FSIZE), when not negative.
  long long file_size_limit = -1;
};

// A program started in the background as Run starts it, for a test that
// acts on it while it runs (signals it, feeds what it waits on) and then
// takes its result.
class Started {
 public:
  Started(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
          const StartOptions& options);
  // A program still running is killed and reaped.
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Sends `sig` to the program; false once it has ended.
  bool Signal(int sig);
  // Polls `condition` until it holds: true, or false when the program
  // ended first (and the condition does not hold then either) or after a
  // minute.
  bool WaitUntil(const std::function<bool()>& condition);
  // Waits for the program's end: its status and the captured streams
  // (standard output empty when it went to StartOptions::out_fd).
  RunResult Finish();

 private:
  TempDir capture_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int wstatus_ = 0;
  struct rusage usage_ {};
};

bool FileExists(const std::string& path);
// head + number of at least `digits` digits + extension: the names of a
// scan's numbered files ("q", 7, 4, ".img.pm": "q0007.img.pm").
std::string NumberedName(const std::string& head, int number, int digits, const std::string& extension);
std::string ReadFile(const std::string& path);  // whole file as bytes; "" if missing
// The lines of `text`, without their line ends (a last line without one
// counts too).
std::vector<std::string> TextLines(const std::string& text);
// The names in `dir` (hidden ones too), sorted: what a run left behind.
std::vector<std::string> FolderEntries(const std::string& dir);
void WriteFile(const std::string& path, const std::string& bytes);

// Little-endian byte builders for hand-made fixtures.
void PutU16(std::string& out, uint16_t v);
void PutU32(std::string& out, uint32_t v);
void PutF64(std::string& out, double v);

}  // namespace pct_test
