// Output files written under a name of their own and renamed into place.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------
// The files not yet renamed or removed
// ---------------------------------------------------------------------------

// One entry of the list of new files: the name of a new file that is
// neither renamed nor removed yet, or nullptr. The list is read by the
// clean-up of a run that ends through exit() and by the handler of a signal
// that ends the run, which may come at any moment; so a name is written
// whole before its pointer is stored, the pointer is cleared before the
// name is freed, and every change happens with those signals blocked.
struct OutputFileSlot {
  std::atomic<char*> name{nullptr};
};

namespace {

static_assert(std::atomic<char*>::is_always_lock_free, "the signal handler reads the names");

// Entries in chunks of a fixed size; a chunk is linked in whole when every
// entry before it is taken, and never freed.
struct SlotChunk {
  static constexpr size_t kSlots = 16;
  OutputFileSlot slots[kSlots];
  std::atomic<SlotChunk*> next{nullptr};
};
static_assert(std::atomic<SlotChunk*>::is_always_lock_free, "the signal handler walks the chunks");

constinit SlotChunk first_chunk;

// An entry whose name is clear, after a new chunk when all are taken;
// nullptr when there is no memory for one.
OutputFileSlot* FreeSlot() {
  SlotChunk* chunk = &first_chunk;
  for (;;) {
    for (OutputFileSlot& slot : chunk->slots) {
      if (slot.name.load() == nullptr) return &slot;
    }
    SlotChunk* next = chunk->next.load();
    if (next == nullptr) {
      next = new (std::nothrow) SlotChunk;
      if (next == nullptr) return nullptr;
      chunk->next.store(next);
    }
    chunk = next;
  }
}

// Clears the entry and frees its name.
void Forget(OutputFileSlot* slot) { delete[] slot->name.exchange(nullptr); }

// The signals that end a run and are caught to remove its new files first:
// a job's time limit, an interrupt, a hangup, a reader that went away and a
// file-size limit.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

// Holds the ending signals back while it lives: what it guards (making a
// new file and recording it; renaming or removing it and forgetting it)
// happens whole or not at all as the handler sees it.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    const sigset_t set = EndingSignals();
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Removes every new file on the list; only async-signal-safe steps.
void UnlinkLiveFiles() {
  for (SlotChunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load()) {
    for (OutputFileSlot& slot : chunk->slots) {
      const char* name = slot.name.load();
      if (name != nullptr) unlink(name);
    }
  }
}

// A run ended by one of the ending signals: its new files go, then the
// signal takes its default action, so the caller sees the run ended by it.
void EndBySignal(int sig) {
  UnlinkLiveFiles();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: every ending signal ends the run
}

// A run that ends through exit() (a reader that ends the program).
void RemoveLiveFiles() {
  const EndingSignalsHeld held;
  for (SlotChunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load()) {
    for (OutputFileSlot& slot : chunk->slots) {
      if (const char* name = slot.name.load()) unlink(name);
      Forget(&slot);
    }
  }
}

// Once, when the first new file is made: the exit clean-up, and the handler
// for every ending signal that still has its default action. A signal that
// was ignored stays ignored (a run under nohup survives a hangup; a run that
// ignores SIGXFSZ sees a short write at a file-size limit).
void PrepareCleanUp() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  std::atexit(RemoveLiveFiles);
  struct sigaction caught {};
  caught.sa_handler = EndBySignal;
  caught.sa_mask = EndingSignals();
  for (const int sig : kEndingSignals) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0) continue;
    if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) sigaction(sig, &caught, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);  // with its slash ("/" for the root)
}

// The file that writing to a name reaches.
struct Reached {
  std::string name;      // the name itself, or where its chain of links ends
  bool exists = false;
  bool regular = false;
  mode_t permissions = 0;  // of an existing file: its 0777 bits
  gid_t group = 0;         // and its group
};

// Follows `path` through its chain of symbolic links into *reached. -1
// (errno set) for a chain that cannot be followed.
int FollowLinks(const std::string& path, Reached* reached) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return -1;
      *reached = Reached{current};
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      *reached = Reached{current, true, S_ISREG(st.st_mode), st.st_mode & 0777, st.st_gid};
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

// Creates ".NAME.XXXXXX" beside `target` exclusively and records it in
// `slot`, the ending signals held back meanwhile, so that no moment leaves
// a new file that the clean-up does not know. A new output is created with
// mode 0666 (less the umask), as a plain create gives; the new file for an
// existing one readable and writable by its owner alone until it has the
// group and the permission bits of the file it replaces. The descriptor
// with the name in *name, or -1 with errno set.
int CreateBeside(const Reached& target, OutputFileSlot* slot, std::string* name) {
  const std::string folder = FolderOf(target.name);
  std::string base = target.name.substr(folder.size());
  if (base.size() > 200) base.resize(200);  // the whole name must stay a valid file name
  const std::string stem = folder + "." + base + ".";
  // What the list will hold: the name with its six letters and a NUL.
  char* const recorded = new (std::nothrow) char[stem.size() + 7];
  if (recorded == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int fd = -1;
  {
    const EndingSignalsHeld held;
    PrepareCleanUp();
    errno = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && errno == EEXIST; ++attempt) {
      *name = stem + Suffix();
      std::memcpy(recorded, name->c_str(), name->size() + 1);
      fd = open(recorded, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, target.exists ? 0600 : 0666);
    }
    if (fd >= 0) slot->name.store(recorded);
  }
  if (fd < 0) {
    const int reason = errno;
    delete[] recorded;
    errno = reason;
    return -1;
  }
  if (target.exists) {
    // The group first, as a change of group may clear permission bits. A
    // group the owner may not give leaves the one the new file got; a mode
    // that cannot be set leaves the owner's bits alone.
    const int regrouped = fchown(fd, static_cast<uid_t>(-1), target.group);
    (void)regrouped;
    fchmod(fd, target.permissions);
  }
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// OutputFile
// ---------------------------------------------------------------------------

int OutputFile::Create(const std::string& path, bool keep_open) {
  Discard();
  Reached target;
  if (FollowLinks(path, &target) != 0) return -1;
  target_ = target.name;

  if (target.exists && !target.regular) {
    // A device or a pipe: written in place, as a plain create would.
    in_place_ = true;
    name_ = target_;
    if (!keep_open) return 0;
    fd_ = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0 ? 0 : -1;
  }
  // A file that could not be opened for writing is not replaced either.
  if (target.exists && access(target_.c_str(), W_OK) != 0) return -1;

  in_place_ = false;
  OutputFileSlot* const slot = FreeSlot();
  if (slot == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const int fd = CreateBeside(target, slot, &name_);
  if (fd < 0) {
    name_.clear();
    return -1;
  }
  slot_ = slot;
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
  {
    const EndingSignalsHeld held;
    if (ok) ok = rename(name_.c_str(), target_.c_str()) == 0;
    if (!ok) unlink(name_.c_str());
    Forget(slot_);
  }
  slot_ = nullptr;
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
    const EndingSignalsHeld held;
    unlink(name_.c_str());
    Forget(slot_);
    slot_ = nullptr;
  }
  name_.clear();
}
