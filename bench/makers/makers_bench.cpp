// The pieces of one wavemap run, timed separately: reading the four HiPic
// images, ComputeTransmission, FilterTransmission (two transforms and the
// filter) and SavePhaseMap.
//
// Run in or on a scan folder with "pr.par", "dark.img" and a "pmgen.bat"
// holding at least one wavemap line (wavemap_bench.sh makes one):
//   PCT_BENCH_SCAN=DIR makers_bench
// FilterTransmission prints its progress marks on standard error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filter.h"
#include "hipic.h"
#include "phasemap_file.h"
#include "prpar.h"
#include "transmission.h"

namespace {

// ---------------------------------------------------------------------------
// The run being timed: the first wavemap line of the scan's batch
// ---------------------------------------------------------------------------

struct WaveLine {
  // The three image names as the wavemap line gives them (first reference, second reference,
  // exposure), followed by the three times in the same order.
  std::string i01, i02, tr1;
  double t1 = 0.0, t2 = 0.0, tx = 0.0;
};

// Loaded once and shared by every benchmark; ok is set only when every file was read and the grid
// covers the image.
struct Inputs {
  bool ok = false;
  WaveLine line;
  int width = 0;
  int height = 0;
  int fft_size = 0;
  std::vector<uint16_t> dark, i01, i02, tr1;
  // The transmission from ComputeTransmission, width times height values; every later stage starts
  // from it.
  std::vector<double> window;
};

// Returns false when ReadHiPicImage fails; the size comes from the image's own header and is
// written only through non-null pointers.
bool ReadImage(const char* name, std::vector<uint16_t>& pixels, int* width, int* height) {
  HiPic_Header header;
  if (ReadHiPicImage(name, header, pixels) != 0) return false;
  if (width != nullptr) *width = header.width();
  if (height != nullptr) *height = header.height();
  return true;
}

Inputs LoadInputs() {
  Inputs in;
  const char* dir = std::getenv("PCT_BENCH_SCAN");
  // With PCT_BENCH_SCAN set, the process moves into that folder, so every later relative name,
  // including the files the benchmarks write, is resolved there; a failed chdir leaves ok false.
  if (dir != nullptr && chdir(dir) != 0) return in;
  std::ifstream batch("pmgen.bat");
  std::string text;
  while (std::getline(batch, text)) {
    std::istringstream words(text);
    std::string program, num;
    words >> program >> num;
    // Only the first line whose first word is "wavemap" is used; the second word, the map number,
    // is skipped.
    if (program != "wavemap") continue;
    words >> in.line.i01 >> in.line.i02 >> in.line.tr1 >> in.line.t1 >> in.line.t2 >> in.line.tx;
    break;
  }
  // With no wavemap line, tr1 stays empty and loading stops here; pr.par is read before any
  // benchmark runs, since BM_FilterTransmission passes pr_params.
  if (in.line.tr1.empty() || ReadPrPar() != 0) return in;
  // Only dark.img sets width and height; the other three images are taken to have the same size.
  if (!ReadImage("dark.img", in.dark, &in.width, &in.height) || !ReadImage(in.line.i01.c_str(), in.i01, nullptr, nullptr) ||
      !ReadImage(in.line.i02.c_str(), in.i02, nullptr, nullptr) || !ReadImage(in.line.tr1.c_str(), in.tr1, nullptr, nullptr)) {
    return in;
  }
  in.fft_size = ChooseFftSize(in.width);
  in.window.resize(static_cast<size_t>(in.width) * in.height);
  ComputeTransmission(in.i01.data(), in.i02.data(), in.tr1.data(), in.dark.data(), in.width, in.height, in.line.t1,
                      in.line.t2, in.line.tx, in.window.data());
  // The grid size is chosen from the width alone, so an image taller than its grid leaves ok
  // false.
  in.ok = in.fft_size >= in.width && in.fft_size >= in.height;
  return in;
}

Inputs& TheInputs() {
  // Built on the first call only; a failed load is kept, so every later benchmark skips with the
  // same error.
  static Inputs inputs = LoadInputs();
  return inputs;
}

bool Ready(benchmark::State& state) {
  if (TheInputs().ok) return true;
  state.SkipWithError("no scan: set PCT_BENCH_SCAN to a folder with pr.par, dark.img and a pmgen.bat");
  return false;
}

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

void BM_ReadFourImages(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    // Fresh vectors each iteration, so their allocation is timed with the reads.
    std::vector<uint16_t> dark, i01, i02, tr1;
    ReadImage("dark.img", dark, nullptr, nullptr);
    ReadImage(in.line.i01.c_str(), i01, nullptr, nullptr);
    ReadImage(in.line.i02.c_str(), i02, nullptr, nullptr);
    ReadImage(in.line.tr1.c_str(), tr1, nullptr, nullptr);
    benchmark::DoNotOptimize(tr1.data());
  }
}
BENCHMARK(BM_ReadFourImages)->Unit(benchmark::kMillisecond);

void BM_ComputeTransmission(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  // Allocated once outside the loop, so only the computation is timed; each iteration overwrites
  // it.
  std::vector<double> window(in.window.size());
  for (auto _ : state) {
    ComputeTransmission(in.i01.data(), in.i02.data(), in.tr1.data(), in.dark.data(), in.width, in.height,
                        in.line.t1, in.line.t2, in.line.tx, window.data());
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_ComputeTransmission)->Unit(benchmark::kMillisecond);

void BM_FilterTransmission(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  std::vector<double> map(in.window.size());
  double maximum = 0.0;
  double minimum = 0.0;
  for (auto _ : state) {
    // in.window is never changed, so every iteration filters the same transmission.
    FilterTransmission(in.window.data(), in.width, in.height, in.fft_size, pr_params, false, map.data(), &maximum,
                       &minimum);
    benchmark::DoNotOptimize(map.data());
  }
}
BENCHMARK(BM_FilterTransmission)->Unit(benchmark::kMillisecond);

void BM_SavePhaseMap(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = TheInputs();
  const char* name = "bench_save.img.pm";
  for (auto _ : state) {
    // Writes the transmission window as the map; the same file is rewritten each iteration and
    // removed after the loop.
    if (SavePhaseMap(name, in.width, in.height, in.window.data()) != 0) {
      state.SkipWithError("SavePhaseMap failed");
      break;
    }
  }
  std::remove(name);
}
BENCHMARK(BM_SavePhaseMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
