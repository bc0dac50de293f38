// FilterTransmission on a 2048 x 2048 window (grid 2048): placement, two
// transforms, the filter and the cropped logarithm, as one phase map costs.
// The "fft\t" / "ifft\n" markers go to /dev/null while the loop runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "filter.h"

namespace {

// Sends standard error to /dev/null for its lifetime.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDERR_FILENO);
      close(null_fd);
    }
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

void BM_FilterTransmission(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const bool rotation = state.range(1) != 0;
  const int G = ChooseFftSize(size);
  PrParams params;
  params.mu = 1.0e-3;
  params.coef_a = 2.0e-7;
  params.coef_b = 2.2e-7;
  params.pixel_pitch = 6.5e-6;

  // A smooth transmission between 0.5 and 1.
  std::vector<double> window(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      window[static_cast<std::size_t>(y) * size + x] = 0.75 + 0.25 * ((x * 7 + y * 13) % 101) / 101.0;
  std::vector<double> out(window.size());
  double maximum = 0.0, minimum = 0.0;

  QuietStderr quiet;
  for (auto _ : state) {
    if (FilterTransmission(window.data(), size, size, G, params, rotation, out.data(), &maximum,
                           &minimum) != 0) {
      state.SkipWithError("FilterTransmission failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["max"] = maximum;
}

BENCHMARK(BM_FilterTransmission)
    ->ArgNames({"size", "rotation"})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
