// ComputeFft, two-dimensional forward transform of the makers' square grids,
// side by side with FFTW (in place, complex double, one thread, planned with
// FFTW_MEASURE before the timed loop). Each iteration starts from the same
// data, restored outside the timed part.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fft.h"

namespace {

void FillRandom(double* values, size_t count) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (size_t i = 0; i < count; ++i) values[i] = dist(rng);
}

void BM_ComputeFft(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  const size_t values = 2 * static_cast<size_t>(g) * static_cast<size_t>(g);
  std::vector<double> original(values + 1, 0.0);
  FillRandom(original.data() + 1, values);
  std::vector<double> data = original;
  const int sizes[] = {0, g, g};
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(data.data(), original.data(), original.size() * sizeof(double));
    state.ResumeTiming();
    if (ComputeFft(data.data(), sizes, 2, 1) != 0) state.SkipWithError("ComputeFft refused");
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g) * g);
}

void BM_Fftw(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  const size_t count = static_cast<size_t>(g) * static_cast<size_t>(g);
  fftw_complex* data = fftw_alloc_complex(count);
  std::vector<double> original(2 * count);
  FillRandom(original.data(), original.size());
  // Planning with FFTW_MEASURE overwrites the array, so it comes first.
  fftw_plan plan = fftw_plan_dft_2d(g, g, data, data, FFTW_FORWARD, FFTW_MEASURE);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(data, original.data(), original.size() * sizeof(double));
    state.ResumeTiming();
    fftw_execute(plan);
    benchmark::DoNotOptimize(data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
  fftw_destroy_plan(plan);
  fftw_free(data);
}

// Interleaved by size, so each pair runs under the same machine load.
void Grids(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_ComputeFft)->Arg(1024)->Apply(Grids);
BENCHMARK(BM_Fftw)->Arg(1024)->Apply(Grids);
BENCHMARK(BM_ComputeFft)->Arg(2048)->Apply(Grids);
BENCHMARK(BM_Fftw)->Arg(2048)->Apply(Grids);
BENCHMARK(BM_ComputeFft)->Arg(4096)->Apply(Grids);
BENCHMARK(BM_Fftw)->Arg(4096)->Apply(Grids);

BENCHMARK_MAIN();
