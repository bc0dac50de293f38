// What every fuzz harness shares: the input as a file that the reader opens
// by name (or as a pipe), a private working folder for readers of fixed
// names ("output.log", "pr.par", "sino.tmp"), and the check that stops a
// run.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pct_fuzz {

// Ends the run as a crash (libFuzzer keeps the input) when `ok` is false.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Every byte of `values` from byte `from` on is still a byte of `mark`, the
// value the buffer was filled with: a reader may store part of a value when
// its file ends inside one, but nothing after what it read.
inline bool Untouched(const std::vector<double>& values, size_t from, double mark) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  const auto* m = reinterpret_cast<const unsigned char*>(&mark);
  for (size_t i = from; i < sizeof(double) * values.size(); ++i)
    if (bytes[i] != m[i % sizeof(double)]) return false;
  return true;
}

// The input written into one memory file, rewritten for every input; returns
// a path that opens it like any other file ("/proc/self/fd/N").
inline std::string InputFile(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

// The input in a pipe, for the readers that must refuse a file they cannot
// position in: `path()` opens the read end ("/proc/self/fd/N") while the
// write end stays open, so that opening it never waits for a writer. Holds
// what fits into the pipe without waiting (at least 64 KiB). Both ends are
// closed when it goes.
class InputPipe {
 public:
  InputPipe(const uint8_t* data, size_t size) {
    if (pipe2(ends_, O_CLOEXEC) != 0 || fcntl(ends_[1], F_SETFL, O_NONBLOCK) != 0) std::abort();
    if (size > 0 && write(ends_[1], data, size) < 0 && errno != EAGAIN) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(ends_[0]);
  }
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;
  ~InputPipe() {
    close(ends_[0]);
    close(ends_[1]);
  }
  const std::string& path() const { return path_; }

 private:
  int ends_[2] = {-1, -1};
  std::string path_;
};

// A path that opens nothing.
inline const char* MissingFile() { return "/nonexistent/pct-fuzz/missing"; }

namespace detail {
inline std::string& ScratchFolder() {
  static std::string folder;
  return folder;
}
inline void RemoveScratchFolder();
}  // namespace detail

// Moves the process into a fresh folder of its own (once), removed when the
// process ends, and links `name` there to the input file: a reader of a
// fixed name then reads the input. Returns the input's path.
inline std::string InputAsWorkingFile(const char* name, const uint8_t* data, size_t size) {
  std::string& folder = detail::ScratchFolder();
  if (folder.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pct-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    folder = pattern;
    std::atexit(detail::RemoveScratchFolder);
  }
  const std::string path = InputFile(data, size);
  struct stat st;
  if (lstat(name, &st) != 0 && symlink(path.c_str(), name) != 0) std::abort();
  return path;
}

namespace detail {
// The links made in the folder, then the folder itself.
inline void RemoveScratchFolder() {
  const std::string folder = ScratchFolder();
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string entry = e->d_name;
      if (entry != "." && entry != "..") unlink((folder + "/" + entry).c_str());
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}
}  // namespace detail

}  // namespace pct_fuzz
