// Output files written under a name of their own and renamed into place.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

// ---------------------------------------------------------------------------
// Internals
// ---------------------------------------------------------------------------
namespace {

// New files not yet renamed or removed, so that a run that ends through
// exit() (a reader that ends the program) leaves none behind. Never freed:
// it must outlive every static object.
std::vector<std::string>& LiveFiles() {
  static std::vector<std::string>* live = new std::vector<std::string>;
  return *live;
}

void RemoveLiveFiles() {
  for (const std::string& name : LiveFiles()) unlink(name.c_str());
  LiveFiles().clear();
}

void Track(const std::string& name) {
  static const bool registered = std::atexit(RemoveLiveFiles) == 0;
  (void)registered;
  LiveFiles().push_back(name);
}

void Untrack(const std::string& name) {
  std::vector<std::string>& live = LiveFiles();
  for (size_t i = 0; i < live.size(); ++i) {
    if (live[i] == name) {
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);  // with its slash ("/" for the root)
}

// The file that writing to `path` reaches: `path` itself, or where its
// chain of symbolic links ends. Sets *exists and *regular for that file.
// -1 (errno set) for a chain that cannot be followed.
int FollowLinks(const std::string& path, std::string* target, bool* exists, bool* regular) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return -1;
      *target = current;
      *exists = false;
      *regular = false;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = current;
      *exists = true;
      *regular = S_ISREG(st.st_mode);
      return 0;
    }
    std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return -1;
    if (static_cast<size_t>(length) >= link.size()) {  // grew meanwhile
      errno = ELOOP;
      return -1;
    }
    const std::string next(link.data(), static_cast<size_t>(length));
    current = !next.empty() && next[0] == '/' ? next : FolderOf(current) + next;
  }
  errno = ELOOP;
  return -1;
}

// Six letters or digits, different on every call of a run and between
// processes that start at the same time.
std::string Suffix() {
  static uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
            (static_cast<uint64_t>(now.tv_sec) << 20) ^ 0x9e3779b97f4a7c15ULL;
  }
  // splitmix64
  state += 0x9e3779b97f4a7c15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(6, 'x');
  for (char& c : s) {
    c = kLetters[z % 62];
    z /= 62;
  }
  return s;
}

// ".NAME.XXXXXX" beside `target`, created exclusively with mode 0666 (less
// the umask). The descriptor, or -1 with errno set.
int CreateBeside(const std::string& target, std::string* name) {
  const std::string folder = FolderOf(target);
  std::string base = target.substr(folder.size());
  if (base.size() > 200) base.resize(200);  // the whole name must stay a valid file name
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = folder + "." + base + "." + Suffix();
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// OutputFile
// ---------------------------------------------------------------------------

int OutputFile::Create(const std::string& path, bool keep_open) {
  Discard();
  bool exists = false, regular = false;
  if (FollowLinks(path, &target_, &exists, &regular) != 0) return -1;

  if (exists && !regular) {
    // A device or a pipe: written in place, as a plain create would.
    in_place_ = true;
    name_ = target_;
    if (!keep_open) return 0;
    fd_ = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0 ? 0 : -1;
  }
  // A file that could not be opened for writing is not replaced either.
  if (exists && access(target_.c_str(), W_OK) != 0) return -1;

  in_place_ = false;
  const int fd = CreateBeside(target_, &name_);
  if (fd < 0) {
    name_.clear();
    return -1;
  }
  Track(name_);
  if (keep_open) {
    fd_ = fd;
  } else {
    close(fd);
  }
  return 0;
}

int OutputFile::Open(const std::string& path) { return Create(path, true); }

int OutputFile::Reserve(const std::string& path) { return Create(path, false); }

size_t OutputFile::Write(const void* data, size_t bytes) {
  if (fd_ < 0) return 0;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = write(fd_, p + done, bytes - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

std::FILE* OutputFile::Stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    stream_ = fdopen(fd_, "w");
  }
  return stream_;
}

int OutputFile::Commit() {
  if (name_.empty()) return -1;
  bool ok = true;
  if (stream_ != nullptr) {
    ok = std::ferror(stream_) == 0;
    ok = std::fclose(stream_) == 0 && ok;  // closes fd_ as well
    stream_ = nullptr;
    fd_ = -1;
  } else if (fd_ >= 0) {
    ok = close(fd_) == 0;
    fd_ = -1;
  }
  if (in_place_) {
    name_.clear();
    return ok ? 0 : -1;
  }
  if (ok) ok = rename(name_.c_str(), target_.c_str()) == 0;
  if (!ok) unlink(name_.c_str());
  Untrack(name_);
  name_.clear();
  return ok ? 0 : -1;
}

void OutputFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
    fd_ = -1;
  } else if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!name_.empty() && !in_place_) {
    unlink(name_.c_str());
    Untrack(name_);
  }
  name_.clear();
}
