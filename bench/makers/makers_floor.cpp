// The floor of a maker run and the timing of whole runs, for
// makers_floor.sh. Every figure is the median of REPS repetitions, in
// milliseconds, printed alone on one line.
//
//   makers_floor fft G REPS [WISDOM]
//       FFTW (one thread, planned with FFTW_MEASURE before timing) forward
//       plus inverse transform of a G x G complex grid, in place, in
//       memory mapped with huge pages as the makers' grid is. With
//       WISDOM (a file, created when missing) the planning is measured once
//       and reused by later calls.
//   makers_floor write BYTES PATH REPS
//       creating PATH and writing BYTES from memory (huge pages, touched
//       beforehand) with one request (the file is removed before every
//       repetition and at the end).
//   makers_floor run REPS [--remove FILE] -- PROGRAM ARGS...
//       wall time of a whole process (found on PATH), standard output and
//       standard error to /dev/null; FILE is removed before every run.
//       Ends with status 1 when a run fails. Also prints, on standard
//       error, the fastest run, the median user and system time and the
//       largest peak RSS.
#include <fcntl.h>
#include <fftw3.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int Usage() {
  std::fprintf(stderr,
               "usage: makers_floor fft G REPS [WISDOM]\n"
               "       makers_floor write BYTES PATH REPS\n"
               "       makers_floor run REPS [--remove FILE] -- PROGRAM ARGS...\n");
  return 2;
}

// `bytes` of memory in huge pages where the system has them, touched once,
// so that the timed work sees neither page faults nor TLB misses that
// the makers' own buffers avoid.
void* HugeMemory(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  void* mapping = mmap(nullptr, rounded + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
  char* aligned = reinterpret_cast<char*>((start + kHuge - 1) / kHuge * kHuge);
#ifdef MADV_HUGEPAGE
  madvise(aligned, rounded, MADV_HUGEPAGE);
#endif
  std::memset(aligned, 1, bytes);
  return aligned;
}

int TimeFftw(int g, int reps, const char* wisdom) {
  const size_t count = static_cast<size_t>(g) * static_cast<size_t>(g);
  fftw_complex* data = static_cast<fftw_complex*>(HugeMemory(count * sizeof(fftw_complex)));
  if (data == nullptr) return 1;
  if (wisdom != nullptr) fftw_import_wisdom_from_filename(wisdom);
  fftw_plan forward = fftw_plan_dft_2d(g, g, data, data, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_2d(g, g, data, data, FFTW_BACKWARD, FFTW_MEASURE);
  if (wisdom != nullptr) fftw_export_wisdom_to_filename(wisdom);
  std::vector<double> times;
  for (int r = 0; r < reps; ++r) {
    // Planning overwrites the array: fill it afresh, outside the timing.
    for (size_t k = 0; k < count; ++k) {
      data[k][0] = static_cast<double>((k * 7919) % 1000) / 1000.0;
      data[k][1] = 0.0;
    }
    const Clock::time_point start = Clock::now();
    fftw_execute(forward);
    fftw_execute(inverse);
    times.push_back(Ms(Clock::now() - start));
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  std::printf("%.1f\n", Median(times));
  return 0;
}

int TimeWrite(size_t bytes, const char* path, int reps) {
  const char* buffer = static_cast<const char*>(HugeMemory(bytes));
  if (buffer == nullptr) return 1;
  std::vector<double> times;
  for (int r = 0; r < reps; ++r) {
    unlink(path);
    const Clock::time_point start = Clock::now();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, buffer, bytes) != static_cast<ssize_t>(bytes)) {
      std::perror(path);
      return 1;
    }
    close(fd);
    times.push_back(Ms(Clock::now() - start));
  }
  unlink(path);
  std::printf("%.1f\n", Median(times));
  return 0;
}

int TimeRuns(int reps, const char* remove, char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<double> wall, user, sys;
  long peak_kib = 0;
  for (int r = 0; r < reps; ++r) {
    if (remove != nullptr) unlink(remove);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", argv[0]);
      return 1;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    wall.push_back(Ms(Clock::now() - start));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
      return 1;
    }
    user.push_back(static_cast<double>(usage.ru_utime.tv_sec) * 1e3 + usage.ru_utime.tv_usec / 1e3);
    sys.push_back(static_cast<double>(usage.ru_stime.tv_sec) * 1e3 + usage.ru_stime.tv_usec / 1e3);
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::printf("%.1f\n", Median(wall));
  std::fprintf(stderr, "fastest %.1f ms, user %.1f ms, sys %.1f ms, peak RSS %.1f MiB\n",
               *std::min_element(wall.begin(), wall.end()), Median(user), Median(sys),
               static_cast<double>(peak_kib) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "fft" && (argc == 4 || argc == 5)) {
    return TimeFftw(std::atoi(argv[2]), std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
  }
  if (mode == "write" && argc == 5) {
    return TimeWrite(std::strtoull(argv[2], nullptr, 10), argv[3], std::atoi(argv[4]));
  }
  if (mode == "run" && argc >= 5) {
    const int reps = std::atoi(argv[2]);
    int at = 3;
    const char* remove = nullptr;
    if (std::strcmp(argv[at], "--remove") == 0 && at + 1 < argc) {
      remove = argv[at + 1];
      at += 2;
    }
    if (at >= argc || std::strcmp(argv[at], "--") != 0 || at + 1 >= argc) return Usage();
    return TimeRuns(reps, remove, argv + at + 1);
  }
  return Usage();
}
