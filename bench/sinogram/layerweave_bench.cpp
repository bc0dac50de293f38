// One layer of a 1000-map scan, 2048 values wide, built by layerweave,
// layerweave_line and layerweave_integ, each run timed right after the
// floor of the same work, a process of its own started and timed the same
// way (layerweave_floor): it reads the scan log, opens every map, reads the
// same row with one pread, closes it, and writes as many sinogram bytes as
// the program does, one row per write; for layerweave it also takes the C
// library's logarithm of every value written. Floor and build run back to
// back in every iteration, so a busy machine slows both and the ratio stays
// meaningful.
//
//   layerweave_bench [--benchmark_repetitions=N]
//
// The maps (3 rows each, about 48 MiB in all) are written once into a
// temporary folder, or into PCT_BENCH_DIR when it is set, and read from
// the page cache after a warm-up run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kMaps = 1000;
constexpr int kWidth = 2048;
constexpr int kRows = 3;
constexpr int kLayer = 1;
constexpr int kReferenceEvery = 100;  // references 1, 101, ..., 901 and 1000

bool IsReference(int n) { return n == kMaps || (n - 1) % kReferenceEvery == 0; }

// ---------------------------------------------------------------------------
// The scan
// ---------------------------------------------------------------------------

struct Scan {
  std::string dir;
  int projections = 0;
  bool ok = false;
};

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Reference maps hold a smooth background; a projection's map holds the
// background plus a positive bump, so every quotient of layerweave has a
// logarithm.
Scan MakeScan() {
  Scan scan;
  const char* given = std::getenv("PCT_BENCH_DIR");
  if (given != nullptr && *given != '\0') {
    scan.dir = given;
    std::filesystem::create_directories(scan.dir);
  } else {
    char pattern[] = "/tmp/layerweave_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return scan;
    scan.dir = pattern;
  }

  std::string log;
  char line[128];
  std::vector<unsigned char> bytes(4 + 8 * static_cast<size_t>(kWidth) * kRows);
  const int16_t size[2] = {kWidth, kRows};
  std::memcpy(bytes.data(), size, sizeof size);
  for (int n = 1; n <= kMaps; ++n) {
    const bool reference = IsReference(n);
    if (!reference) ++scan.projections;
    std::snprintf(line, sizeof line, "%d %f %f %d\n", n, 10.0 + 0.5 * n, 0.0, reference ? 0 : 1);
    log += line;
    std::vector<double> values(static_cast<size_t>(kWidth) * kRows);
    for (int y = 0; y < kRows; ++y) {
      for (int m = 0; m < kWidth; ++m) {
        const double x = static_cast<double>(m) / kWidth;
        double v = 0.2 + 0.1 * x + 0.001 * n + 0.01 * y;
        if (!reference) v += 1.0 + 0.5 * std::sin(6.0 * x + 0.01 * n);
        values[static_cast<size_t>(y) * kWidth + m] = v;
      }
    }
    std::memcpy(bytes.data() + 4, values.data(), values.size() * sizeof(double));
    char name[32];
    std::snprintf(name, sizeof name, "/q%04d.img.pm", n);
    if (!WriteBytes(scan.dir + name, bytes.data(), bytes.size())) return scan;
  }
  scan.ok = WriteBytes(scan.dir + "/output.log", log.data(), log.size());
  return scan;
}

const Scan& TheScan() {
  static const Scan scan = MakeScan();
  return scan;
}

// ---------------------------------------------------------------------------
// The floor and the programs
// ---------------------------------------------------------------------------

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Wall time of a run, and the processor time (user + system) it used: on a
// loaded machine the wall time also holds the waits for a free core.
struct Times {
  double wall = -1.0;
  double cpu = -1.0;
  bool ok() const { return wall >= 0.0; }
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// Every run writes a new sinogram, as the runs of a volume do (one layer
// each): replacing the file of the previous run would also time the wait
// for its pages still on their way to the disk.
void RemoveSinograms(const Scan& scan) {
  unlink((scan.dir + "/floor.sin").c_str());
  char name[32];
  std::snprintf(name, sizeof name, "/s%04d.sin", kLayer);
  unlink((scan.dir + name).c_str());
}

// One run of the program at `path` with `args` in the scan folder, both
// streams to /dev/null. Not ok() when it cannot run or ends with another
// status than `status`.
Times Spawn(const Scan& scan, const std::string& path, const std::vector<std::string>& args, int status) {
  // posix_spawn: no copy of this process's page tables, which fork would
  // add to every run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, scan.dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string name = path.substr(path.rfind('/') + 1);
  std::vector<char*> argv{const_cast<char*>(name.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* const envp[] = {nullptr};
  RemoveSinograms(scan);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Times();
  int wait_status = 0;
  rusage usage{};
  while (wait4(pid, &wait_status, 0, &usage) < 0) {
    if (errno != EINTR) return Times();
  }
  const double wall = Seconds(start);
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != status) return Times();
  return Times{wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// The floor process: every map opened, row kLayer read with one pread,
// closed; one write per projection row; with `log` the logarithm of every
// value written.
Times RunFloor(const Scan& scan, bool log) {
  std::vector<std::string> args{std::to_string(kLayer), std::to_string(kWidth)};
  if (log) args.push_back("log");
  return Spawn(scan, std::string(PCT_BENCH_BIN_DIR) + "/layerweave_floor", args, 0);
}

// One run of `program` on layer kLayer, or without arguments (`start_only`:
// it prints its usage and ends with status 1, the cost of starting a
// process).
Times RunProgram(const Scan& scan, const char* program, bool start_only = false) {
  const std::vector<std::string> args = start_only ? std::vector<std::string>{} : std::vector<std::string>{std::to_string(kLayer)};
  return Spawn(scan, std::string(PCT_BIN_DIR) + "/" + program, args, start_only ? 1 : 0);
}

// The floor of `program`'s work: with the logarithm for layerweave.
bool TakesLogarithm(const char* program) { return std::strcmp(program, "layerweave") == 0; }

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

// The machine is shared: the one-minute load average goes with every figure.
double LoadAverage() {
  double load[1] = {-1.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

void BM_Floor(benchmark::State& state, bool log) {
  const Scan& scan = TheScan();
  if (!scan.ok || !RunFloor(scan, log).ok()) {
    state.SkipWithError("cannot write or read the maps");
    return;
  }
  double wall_sum = 0.0, cpu_sum = 0.0;
  for (auto _ : state) {
    const Times floor = RunFloor(scan, log);
    if (!floor.ok()) {
      state.SkipWithError("the floor loop failed");
      return;
    }
    wall_sum += floor.wall;
    cpu_sum += floor.cpu;
    state.SetIterationTime(floor.wall);
  }
  state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpu_sum, benchmark::Counter::kAvgIterations);
  state.counters["maps/s"] = static_cast<double>(kMaps) * state.iterations() / wall_sum;
  state.counters["load1"] = LoadAverage();
}

// Starting layerweave and ending it at once: the part of every run that no
// file work can remove.
void BM_Start(benchmark::State& state) {
  const Scan& scan = TheScan();
  if (!scan.ok || !RunProgram(scan, "layerweave", true).ok()) {
    state.SkipWithError("layerweave cannot be started");
    return;
  }
  double cpu_sum = 0.0;
  for (auto _ : state) {
    const Times start = RunProgram(scan, "layerweave", true);
    if (!start.ok()) {
      state.SkipWithError("a run failed");
      return;
    }
    cpu_sum += start.cpu;
    state.SetIterationTime(start.wall);
  }
  state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpu_sum, benchmark::Counter::kAvgIterations);
  state.counters["load1"] = LoadAverage();
}

// The iteration time is the program's wall time. Beside it, from the floor
// run just before it in each iteration: floor_ms and ratio (wall times), and
// cpu_ratio, the processor time of the program's process over the floor
// process's.
void BM_Build(benchmark::State& state, const char* program) {
  const Scan& scan = TheScan();
  const bool log = TakesLogarithm(program);
  if (!scan.ok || !RunFloor(scan, log).ok() || !RunProgram(scan, program).ok()) {
    state.SkipWithError("the maps or the program cannot be used");
    return;
  }
  double floor_wall = 0.0, floor_cpu = 0.0, build_wall = 0.0, build_cpu = 0.0;
  for (auto _ : state) {
    const Times floor = RunFloor(scan, log);
    const Times build = RunProgram(scan, program);
    if (!floor.ok() || !build.ok()) {
      state.SkipWithError("a run failed");
      return;
    }
    floor_wall += floor.wall;
    floor_cpu += floor.cpu;
    build_wall += build.wall;
    build_cpu += build.cpu;
    state.SetIterationTime(build.wall);
  }
  const auto average = benchmark::Counter::kAvgIterations;
  state.counters["floor_ms"] = benchmark::Counter(1000.0 * floor_wall, average);
  state.counters["ratio"] = build_wall / floor_wall;
  state.counters["cpu_ratio"] = build_cpu / floor_cpu;
  state.counters["maps/s"] = static_cast<double>(kMaps) * state.iterations() / build_wall;
  state.counters["load1"] = LoadAverage();
}

BENCHMARK_CAPTURE(BM_Floor, rows, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, rows_and_log, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Build, layerweave, "layerweave")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Build, layerweave_line, "layerweave_line")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Build, layerweave_integ, "layerweave_integ")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Scan& scan = TheScan();
  if (std::getenv("PCT_BENCH_DIR") == nullptr && !scan.dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(scan.dir, ignored);
  }
  return 0;
}
