#include "e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pct_test {

std::string BinDir() { return PCT_BIN_DIR; }
std::string SourceDir() { return PCT_SOURCE_DIR; }

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The environment of a run: ours, with the program folder first on PATH and
// the sanitizers told to end a reported run with a status of its own (the
// exit codes come last, so that options already set cannot override them).
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PATH=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0 &&
        entry.rfind("UBSAN_OPTIONS=", 0) != 0)
      env.push_back(entry);
  }
  // Our defaults, then what was set, then what must hold.
  auto options = [](const char* name, const char* defaults, const char* forced) {
    const char* set = getenv(name);
    std::string v = std::string(name) + "=" + defaults + ":";
    if (set != nullptr && *set != '\0') v += std::string(set) + ":";
    return v + forced;
  };
  const char* path = getenv("PATH");
  env.push_back("PATH=" + BinDir() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  env.push_back(options("ASAN_OPTIONS", "detect_leaks=1", "exitcode=86"));
  env.push_back(options("UBSAN_OPTIONS", "print_stacktrace=1", "exitcode=87:halt_on_error=1"));
  return env;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const std::string& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// Ends the child after a failed set-up step, saying so on its standard
// error (the capture file once it is in place).
[[noreturn]] void ChildFails(const std::string& message, int status) {
  const ssize_t written = write(2, message.data(), message.size());
  (void)written;
  _exit(status);
}

// Forks and starts `file` with `argv` in `dir`, standard output and error
// into the files named (standard output into options->out_fd when that is
// given). Without options the program gets the test process's signal
// dispositions and mask; with them, every signal starts with its default
// action except those options->ignored, and none is blocked.
pid_t StartChild(const std::string& dir, const std::string& file, const std::vector<std::string>& argv,
                 const std::string& out_path, const std::string& err_path, const StartOptions* options) {
  // Everything the child needs is made before the fork; the child only makes
  // system calls.
  const std::vector<std::string> env = ChildEnvironment();
  const std::vector<char*> envp = Pointers(env);
  const std::vector<char*> args = Pointers(argv);
  const std::string cannot_open = "e2e: cannot open /dev/null or the capture files\n";
  const std::string cannot_enter = "e2e: cannot enter " + dir + "\n";
  const std::string cannot_run = "e2e: cannot run " + file + "\n";
  const std::string cannot_set = "e2e: cannot set the signals or the file-size limit\n";
  const int out_fd = options != nullptr ? options->out_fd : -1;

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = out_fd >= 0 ? out_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) ChildFails(cannot_open, 120);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) ChildFails(cannot_open, 120);
    // Nothing else of the test process reaches the program.
    close_range(3, ~0u, 0);
    if (chdir(dir.c_str()) != 0) ChildFails(cannot_enter, 120);
    if (options != nullptr) {
      for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
      }
      for (const int sig : options->ignored) {
        if (signal(sig, SIG_IGN) == SIG_ERR) ChildFails(cannot_set, 120);
      }
      sigset_t none;
      sigemptyset(&none);
      if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) ChildFails(cannot_set, 120);
      if (options->file_size_limit >= 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options->file_size_limit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails(cannot_set, 120);
      }
    }
    execve(file.c_str(), args.data(), envp.data());
    ChildFails(cannot_run, 121);
  }
  return pid;
}

// The status as RunResult gives it, from a wait status.
int DecodedStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 1000 + WTERMSIG(wstatus);
  return -1;
}

RunResult Spawn(const std::string& dir, const std::string& file, const std::vector<std::string>& argv) {
  TempDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";
  const pid_t pid = StartChild(dir, file, argv, out_path, err_path, nullptr);
  int wstatus = 0;
  struct rusage usage {};
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  RunResult r;
  r.status = DecodedStatus(wstatus);
  r.peak_kib = usage.ru_maxrss;
  r.out = Slurp(out_path);
  r.err = Slurp(err_path);
  return r;
}

// Gives the owner every right on the folder `dir` and on every folder below
// it (not through links), so that removing it cannot stop at a folder that a
// test made unreadable.
void OpenUp(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) OpenUp(it->path());
  }
}

}  // namespace

RunResult Run(const std::string& dir, const std::string& name, const std::vector<std::string>& args) {
  return RunAs(dir, name, name, args);
}

RunResult RunAs(const std::string& dir, const std::string& name, const std::string& argv0,
                const std::vector<std::string>& args) {
  std::vector<std::string> argv{argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(dir, BinDir() + "/" + name, argv);
}

std::string Describe(const RunResult& r) {
  return "status " + std::to_string(r.status) + "\n--- stdout\n" + r.out.substr(0, 4000) + "\n--- stderr\n" +
         r.err.substr(0, 4000);
}

RunResult RunShell(const std::string& dir, const std::string& command) {
  return Spawn(dir, "/bin/sh", {"sh", "-c", command});
}

Started::Started(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
                 const StartOptions& options) {
  std::vector<std::string> argv{name};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = StartChild(dir, BinDir() + "/" + name, argv, capture_ / "stdout", capture_ / "stderr", &options);
}

Started::~Started() {
  if (ended_) return;
  kill(pid_, SIGKILL);
  int wstatus = 0;
  while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
}

bool Started::Signal(int sig) { return !ended_ && kill(pid_, sig) == 0; }

bool Started::WaitUntil(const std::function<bool()>& condition) {
  // A bound only so that a test fails instead of hanging.
  for (int tries = 0; tries < 120000; ++tries) {
    if (condition()) return true;
    if (!ended_) {
      const pid_t done = wait4(pid_, &wstatus_, WNOHANG, &usage_);
      if (done == pid_) ended_ = true;
    }
    if (ended_) return condition();
    usleep(500);
  }
  return false;
}

RunResult Started::Finish() {
  while (!ended_) {
    if (wait4(pid_, &wstatus_, 0, &usage_) == pid_) {
      ended_ = true;
    } else if (errno != EINTR) {
      throw std::runtime_error("wait4 failed");
    }
  }
  RunResult r;
  r.status = DecodedStatus(wstatus_);
  r.peak_kib = usage_.ru_maxrss;
  r.out = Slurp(capture_ / "stdout");
  r.err = Slurp(capture_ / "stderr");
  return r;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pct-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  OpenUp(path_);
  std::filesystem::remove_all(path_, ec);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string NumberedName(const std::string& head, int number, int digits, const std::string& extension) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*d", digits, number);
  return head + text + extension;
}

std::string ReadFile(const std::string& path) { return Slurp(path); }

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void PutU16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void PutF64(std::string& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}

}  // namespace pct_test
