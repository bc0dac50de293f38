#!/bin/sh
# Times one wavemap run on a synthetic SIZE x SIZE HiPic scan (default 2048):
# the wall time and peak memory of the real programs (wavemap, flatwave),
# then the run split into reading, transform and writing by makers_bench.
#
#   sh bench/makers/wavemap_bench.sh BUILD_DIR [SIZE [RUNS]]
#
# BUILD_DIR is a normal (not sanitizer) build with the benchmarks built:
#   cmake --build BUILD_DIR --target scangen scanplan wavemap flatwave makers_bench
set -eu
# shellcheck source=../bench_support.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../bench_support.sh"

bench_start "[SIZE [RUNS]]" "$@"
size=${2:-2048}
runs=${3:-3}
bench_need bin/scangen bin/scanplan bin/wavemap bin/flatwave
bench_work

echo "scan: $size x $size HiPic, one segment (flat, sample, flat)"
"$bin/scangen" --out "$work" --width "$size" --height "$size" --segments 1 --per-segment 1 --noise 5 >/dev/null
cd "$work"
PATH="$bin:$PATH" scanplan >/dev/null 2>&1
wave_line=$(grep '^wavemap' pmgen.bat | head -n 1)
flat_line=$(grep '^flatwave' pmgen.bat | head -n 1)

# One line of the batch, run $runs times: wall time and peak resident size.
measure() {
  bench_time "$runs" env PATH="$bin:$PATH" sh -c "exec $1"
}

echo "wavemap (real program: $wave_line)"
measure "$wave_line"
echo "flatwave (real program: $flat_line)"
measure "$flat_line"

if [ -x "$build/bench/makers_bench" ]; then
  echo "the pieces of one wavemap run (makers_bench):"
  PCT_BENCH_SCAN="$work" "$build/bench/makers_bench" 2>/dev/null
else
  echo "makers_bench not built (needs Google Benchmark): no split"
fi
