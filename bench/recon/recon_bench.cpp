// The work of rampfold and backsmear on one layer: a sinogram of 900 rows
// of 1024 values (the chord lengths of a disc off the axis), filtered and
// back-projected onto 1024 x 1024 pixels. Each iteration starts from the
// same sinogram, restored outside the timed part.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "recon.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kRows = 900;
constexpr double kAxis = 510.75;

std::vector<double> DiscSinogram() {
  std::vector<double> s(static_cast<size_t>(kWidth) * kRows);
  for (int i = 0; i < kRows; ++i) {
    const double a = std::numbers::pi * i / kRows;
    const double centre = kAxis + 120.0 * std::cos(a) - 80.0 * std::sin(a);
    for (int n = 0; n < kWidth; ++n) {
      const double u = n - centre;
      s[static_cast<size_t>(i) * kWidth + n] = std::abs(u) < 300.0 ? 2.0 * std::sqrt(300.0 * 300.0 - u * u) : 0.0;
    }
  }
  return s;
}

void BM_RampFilterRows(benchmark::State& state) {
  const std::vector<double> original = DiscSinogram();
  std::vector<double> rows = original;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(rows.data(), original.data(), original.size() * sizeof(double));
    state.ResumeTiming();
    if (RampFilterRows(rows.data(), kWidth, kRows, kAxis) != 0) state.SkipWithError("RampFilterRows refused");
    benchmark::DoNotOptimize(rows.data());
  }
}

void BM_BackProjectRows(benchmark::State& state) {
  std::vector<double> rows = DiscSinogram();
  RampFilterRows(rows.data(), kWidth, kRows, kAxis);
  std::vector<double> slice(static_cast<size_t>(kWidth) * kWidth);
  for (auto _ : state) {
    if (BackProjectRows(rows.data(), kWidth, kRows, 0.0, slice.data()) != 0) state.SkipWithError("BackProjectRows refused");
    benchmark::DoNotOptimize(slice.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kWidth * kRows);
}

// Both steps, as the batch runs them one after the other.
void BM_RampfoldAndBacksmear(benchmark::State& state) {
  const std::vector<double> original = DiscSinogram();
  std::vector<double> rows = original;
  std::vector<double> slice(static_cast<size_t>(kWidth) * kWidth);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(rows.data(), original.data(), original.size() * sizeof(double));
    state.ResumeTiming();
    if (RampFilterRows(rows.data(), kWidth, kRows, kAxis) != 0 ||
        BackProjectRows(rows.data(), kWidth, kRows, 0.0, slice.data()) != 0)
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(slice.data());
  }
}

}  // namespace

BENCHMARK(BM_RampFilterRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackProjectRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RampfoldAndBacksmear)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
