#!/bin/sh
# Times fringal_wrapped (and fringal) on a synthetic SIZE x SIZE HiPic fringe
# set of a dark and N images (defaults 2048 and 5), and fringal_wrapped_tif on
# the same set as uncompressed TIFF: the wall time and peak memory of the
# real programs, then the run split into reading, sums and atan2, unwrapping
# and writing by fringe_bench. The load average is shown before and after:
# the machine is shared, and a run's first touch of fresh memory costs more
# the busier it is.
#
#   sh bench/fringe/fringal_bench.sh BUILD_DIR [SIZE [N [RUNS]]]
#
# BUILD_DIR is a normal (not sanitizer) build with the benchmarks built:
#   cmake --build BUILD_DIR --target scangen fringal fringal_wrapped fringal_wrapped_tif fringe_bench
set -eu
# shellcheck source=../bench_support.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../bench_support.sh"

bench_start "[SIZE [N [RUNS]]]" "$@"
size=${2:-2048}
steps=${3:-5}
runs=${4:-3}
bench_need bin/scangen bin/fringal bin/fringal_wrapped bin/fringal_wrapped_tif
bench_work

echo "load: $(uptime)"
echo "fringe set: $size x $size HiPic and TIFF, dark + $steps images"
"$bin/scangen" --fringe "$steps" --out "$work" --width "$size" --height "$size" --noise 5 >/dev/null
"$bin/scangen" --fringe "$steps" --out "$work/tif" --width "$size" --height "$size" --noise 5 \
  --format tif >/dev/null
cd "$work"
names=""
k=1
while [ "$k" -le "$steps" ]; do
  names="$names $(printf 'q%03d' "$k")"
  k=$((k + 1))
done

# One program run $runs times on the images with extension $2: wall time and
# peak resident size.
measure() {
  images=""
  for name in $names; do images="$images $name.$2"; done
  # shellcheck disable=SC2086
  bench_time "$runs" "$bin/$1" "dark.$2" $images "out.$2"
}

echo "fringal_wrapped on the HiPic set"
measure fringal_wrapped img
echo "fringal on the HiPic set"
measure fringal img
echo "fringal_wrapped_tif on the TIFF set"
(cd tif && measure fringal_wrapped_tif tif)

if [ -x "$build/bench/fringe_bench" ]; then
  echo "the pieces of one run (fringe_bench):"
  PCT_BENCH_FRINGE="$work" "$build/bench/fringe_bench"
else
  echo "fringe_bench not built (needs Google Benchmark): no split"
fi
echo "load: $(uptime)"
