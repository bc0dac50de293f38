// The pieces of one fringal_wrapped run, timed separately: reading the dark
// and the N HiPic images, the sums and atan2, writing the HiPic phase image
// and the ".pm"; and fringal's unwrapping of the same map.
//
// Run on a folder with dark.img and q001.img ... (fringal_bench.sh makes one):
//   PCT_BENCH_FRINGE=DIR fringe_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hipic.h"
#include "phase_image.h"
#include "phasemap_file.h"
#include "retrieval.h"
#include "unwrap.h"

namespace {

// ---------------------------------------------------------------------------
// The set being timed
// ---------------------------------------------------------------------------

struct Inputs {
  bool ok = false;
  std::vector<std::string> names;  // the N images in step order
  HiPic_Header last;               // header and comment of the last image
  int width = 0;
  int height = 0;
  std::vector<uint16_t> dark;
  std::vector<std::vector<uint16_t>> images;
  std::vector<double> phase;  // wrapped
};

Inputs LoadInputs() {
  Inputs in;
  const char* dir = std::getenv("PCT_BENCH_FRINGE");
  if (dir != nullptr && chdir(dir) != 0) return in;
  for (int k = 1; k <= 999; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "q%03d.img", k);
    if (access(name, R_OK) != 0) break;
    in.names.push_back(name);
  }
  if (in.names.empty() || ReadHiPicImage("dark.img", in.last, in.dark) != 0) return in;
  in.width = in.last.width();
  in.height = in.last.height();
  for (const std::string& name : in.names) {
    in.images.emplace_back();
    if (ReadHiPicImage(name.c_str(), in.last, in.images.back()) != 0) return in;
  }
  const size_t count = in.dark.size();
  std::vector<double> acc_sin(count, 0.0);
  in.phase.assign(count, 0.0);
  const int n = static_cast<int>(in.images.size());
  for (int k = 0; k < n; ++k) AddPhaseStep(in.images[k].data(), in.dark.data(), count, k, n, in.phase.data(), acc_sin.data());
  ComputePhase(in.phase.data(), acc_sin.data(), count);
  in.ok = in.width >= 2 && in.height >= 2;
  return in;
}

Inputs& TheInputs() {
  static Inputs inputs = LoadInputs();
  return inputs;
}

bool Ready(benchmark::State& state) {
  if (TheInputs().ok) return true;
  state.SkipWithError("no fringe set: set PCT_BENCH_FRINGE to a folder with dark.img and q001.img ...");
  return false;
}

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

void BM_ReadDarkAndImages(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    HiPic_Header header;
    std::vector<uint16_t> dark;
    ReadHiPicImage("dark.img", header, dark);
    for (const std::string& name : in.names) {
      std::vector<uint16_t> image;  // released at once, as the program does
      ReadHiPicImage(name.c_str(), header, image);
      benchmark::DoNotOptimize(image.data());
    }
  }
}
BENCHMARK(BM_ReadDarkAndImages)->Unit(benchmark::kMillisecond);

void BM_SumsAndAtan2(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  const size_t count = in.dark.size();
  const int n = static_cast<int>(in.images.size());
  for (auto _ : state) {
    std::vector<double> acc_cos(count, 0.0), acc_sin(count, 0.0);
    for (int k = 0; k < n; ++k) AddPhaseStep(in.images[k].data(), in.dark.data(), count, k, n, acc_cos.data(), acc_sin.data());
    ComputePhase(acc_cos.data(), acc_sin.data(), count);
    benchmark::DoNotOptimize(acc_cos.data());
  }
}
BENCHMARK(BM_SumsAndAtan2)->Unit(benchmark::kMillisecond);

void BM_Atan2Only(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  std::vector<double> acc_cos(in.phase.size(), 0.0);
  std::vector<double> acc_sin(in.phase.size(), 0.0);
  for (size_t i = 0; i < acc_cos.size(); ++i) {
    acc_cos[i] = std::cos(in.phase[i]);
    acc_sin[i] = std::sin(in.phase[i]);
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<double> work = acc_cos;
    state.ResumeTiming();
    ComputePhase(work.data(), acc_sin.data(), work.size());
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_Atan2Only)->Unit(benchmark::kMillisecond);

void BM_Unwrap(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<double> map = in.phase;
    state.ResumeTiming();
    if (UnwrapPhaseMap(map.data(), in.width, in.height) != 0) {
      state.SkipWithError("the unwrapping gave up");
      break;
    }
    benchmark::DoNotOptimize(map.data());
  }
}
BENCHMARK(BM_Unwrap)->Unit(benchmark::kMillisecond);

void BM_ScaleAndWrite(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  const char* image_name = "bench_phase.img";
  const char* map_name = "bench_phase.img.pm";
  for (auto _ : state) {
    double maximum = 0.0, minimum = 0.0;
    FindPhaseExtremes(in.phase.data(), in.phase.size(), &maximum, &minimum);
    std::vector<uint16_t> image(in.phase.size());
    ScalePhaseImage(in.phase.data(), in.phase.size(), maximum, minimum, 4000.0, image.data());
    if (WriteHiPicImage(image_name, in.last, image.data()) != 0 ||
        SavePhaseMap(map_name, in.width, in.height, in.phase.data()) != 0) {
      state.SkipWithError("writing failed");
      break;
    }
  }
  std::remove(image_name);
  std::remove(map_name);
}
BENCHMARK(BM_ScaleAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
