// Runs two commands alternately, ROUNDS times each, in the current folder,
// and prints per round the wall time and the CPU time (user + system) of
// both side by side, then the medians and the smallest values with their
// ratios. Alternating keeps both under the same load of a shared machine.
//
//   rawweave_rounds ROUNDS 'floor command' 'rawweave command'
//
// Each command is run by /bin/sh with its output discarded; a failed run
// ends the benchmark with status 1.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Timing {
  double wall_ms = 0.0;
  double cpu_ms = 0.0;
};

bool RunOnce(const char* command, Timing& t) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  const auto end = std::chrono::steady_clock::now();
  t.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
  auto ms = [](const timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; };
  t.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: rawweave_rounds ROUNDS 'floor command' 'rawweave command'\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<double> fw, fc, rw, rc;
  std::printf("round    floor wall  cpu ms   rawweave wall  cpu ms   ratio wall  cpu\n");
  for (int i = 1; i <= rounds; ++i) {
    Timing f, r;
    if (!RunOnce(argv[2], f)) {
      std::fprintf(stderr, "floor run failed: %s\n", argv[2]);
      return 1;
    }
    if (!RunOnce(argv[3], r)) {
      std::fprintf(stderr, "rawweave run failed: %s\n", argv[3]);
      return 1;
    }
    fw.push_back(f.wall_ms);
    fc.push_back(f.cpu_ms);
    rw.push_back(r.wall_ms);
    rc.push_back(r.cpu_ms);
    std::printf("%5d %13.1f %7.1f %14.1f %7.1f %12.2f %4.2f\n", i, f.wall_ms, f.cpu_ms, r.wall_ms, r.cpu_ms,
                r.wall_ms / f.wall_ms, r.cpu_ms / f.cpu_ms);
  }
  std::printf("median %12.1f %7.1f %14.1f %7.1f %12.2f %4.2f\n", Median(fw), Median(fc), Median(rw), Median(rc),
              Median(rw) / Median(fw), Median(rc) / Median(fc));
  std::printf("least  %12.1f %7.1f %14.1f %7.1f %12.2f %4.2f\n", Least(fw), Least(fc), Least(rw), Least(rc),
              Least(rw) / Least(fw), Least(rc) / Least(fc));
  return 0;
}
