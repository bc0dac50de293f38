// The pieces of one fringal_wrapped run, timed separately, with the
// program's own memory (fringal_build.h, large_buffer.h): reading the dark
// and the N HiPic images (each image into the memory of the one before),
// the sums and atan2, the extremes, scaling and writing of the HiPic phase
// image and the ".pm"; and fringal's unwrapping of the same map. Every
// iteration takes its memory afresh, as a run does; after the first one the
// process gets pages it has just given back, so these times leave out what
// fresh pages cost a run (fringal_bench.sh shows whole runs beside them).
//
// Run on a folder with dark.img and q001.img ... (fringal_bench.sh makes one):
//   PCT_BENCH_FRINGE=DIR fringe_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fringal_build.h"
#include "hipic.h"
#include "large_buffer.h"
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

// The dark, then every image into the memory of the one before, as
// fringe::InputImage reads them (without its progress lines).
void BM_ReadDarkAndImages(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  const size_t count = in.dark.size();
  // The program's order: header (Open), memory, pixels.
  const auto read = [count](HiPicPixelStream& stream, const char* name, fringe::PixelMemory& memory) {
    HiPic_Header header;
    if (stream.Open(name, header) != 0) return false;
    uint16_t* pixels = memory.Room(count);
    return pixels != nullptr && stream.Read(pixels, count) == 0;
  };
  for (auto _ : state) {
    HiPicPixelStream stream;
    fringe::PixelMemory dark;
    fringe::PixelMemory image;
    bool ok = read(stream, "dark.img", dark);
    for (size_t k = 0; ok && k < in.names.size(); ++k) {
      ok = read(stream, in.names[k].c_str(), image);
      benchmark::DoNotOptimize(image.data());
    }
    if (!ok) {
      state.SkipWithError("reading failed");
      break;
    }
  }
}
BENCHMARK(BM_ReadDarkAndImages)->Unit(benchmark::kMillisecond);

// The two sums in one buffer of fresh pages, as the program takes them, the
// images added in step order, the phase written over the cosine sum.
void BM_SumsAndAtan2(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  const size_t count = in.dark.size();
  const int n = static_cast<int>(in.images.size());
  for (auto _ : state) {
    LargeBuffer sums;
    double* acc_cos = static_cast<double*>(sums.Allocate(2 * count * sizeof(double)));
    if (acc_cos == nullptr) {
      state.SkipWithError("no memory for the sums");
      break;
    }
    double* acc_sin = acc_cos + count;
    for (int k = 0; k < n; ++k) AddPhaseStep(in.images[k].data(), in.dark.data(), count, k, n, acc_cos, acc_sin);
    ComputePhase(acc_cos, acc_sin, count);
    benchmark::DoNotOptimize(acc_cos);
  }
}
BENCHMARK(BM_SumsAndAtan2)->Unit(benchmark::kMillisecond);

// The sums alone (the same buffer kept, cleared before each iteration).
void BM_SumsOnly(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  const size_t count = in.dark.size();
  const int n = static_cast<int>(in.images.size());
  std::vector<double> acc_cos(count), acc_sin(count);
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(acc_cos.begin(), acc_cos.end(), 0.0);
    std::fill(acc_sin.begin(), acc_sin.end(), 0.0);
    state.ResumeTiming();
    for (int k = 0; k < n; ++k) AddPhaseStep(in.images[k].data(), in.dark.data(), count, k, n, acc_cos.data(), acc_sin.data());
    benchmark::DoNotOptimize(acc_cos.data());
  }
}
BENCHMARK(BM_SumsOnly)->Unit(benchmark::kMillisecond);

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

// Extremes, scaling into the memory of the last image (kept, as the
// program reuses it), the HiPic phase image and the ".pm".
void BM_ScaleAndWrite(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  const char* image_name = "bench_phase.img";
  const char* map_name = "bench_phase.img.pm";
  fringe::PixelMemory memory;
  uint16_t* image = memory.Room(in.phase.size());
  if (image == nullptr) {
    state.SkipWithError("no memory for the phase image");
    return;
  }
  for (auto _ : state) {
    double maximum = 0.0, minimum = 0.0;
    FindPhaseExtremes(in.phase.data(), in.phase.size(), &maximum, &minimum);
    ScalePhaseImage(in.phase.data(), in.phase.size(), maximum, minimum, 4000.0, image);
    if (WriteHiPicImage(image_name, in.last, image) != 0 ||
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
