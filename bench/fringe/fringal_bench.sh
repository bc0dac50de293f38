#!/bin/sh
# Times fringal_wrapped (and fringal) on a synthetic SIZE x SIZE HiPic fringe
# set of a dark and N images (defaults 2048 and 5): the wall time and peak
# memory of the real programs, then the run split into reading, sums and
# atan2, unwrapping and writing by fringe_bench.
#
#   sh bench/fringe/fringal_bench.sh BUILD_DIR [SIZE [N [RUNS]]]
#
# BUILD_DIR is a normal (not sanitizer) build with the benchmarks built:
#   cmake --build BUILD_DIR --target scangen fringal fringal_wrapped fringe_bench
set -eu

if [ $# -lt 1 ]; then
  echo "usage: sh fringal_bench.sh BUILD_DIR [SIZE [N [RUNS]]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
size=${2:-2048}
steps=${3:-5}
runs=${4:-3}
bin="$build/bin"
for program in scangen fringal fringal_wrapped; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

echo "fringe set: $size x $size HiPic, dark + $steps images"
"$bin/scangen" --fringe "$steps" --out "$work" --width "$size" --height "$size" --noise 5 >/dev/null
cd "$work"
images=""
k=1
while [ "$k" -le "$steps" ]; do
  images="$images $(printf 'q%03d.img' "$k")"
  k=$((k + 1))
done

# One program run $runs times: wall time and peak resident size. The peak
# needs GNU time (/usr/bin/time, Debian package "time").
measure() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f "  %e s wall, %M KiB peak RSS" "$bin/$1" dark.img $images out.img \
        >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
      tail -n 1 "$work/time.txt"
    else
      start=$(date +%s%N)
      "$bin/$1" dark.img $images out.img >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
      end=$(date +%s%N)
      awk -v ns="$((end - start))" 'BEGIN { printf "  %.2f s wall (no /usr/bin/time: peak RSS not measured)\n", ns / 1e9 }'
    fi
    i=$((i + 1))
  done
}

echo "fringal_wrapped dark.img$images out.img"
measure fringal_wrapped
echo "fringal dark.img$images out.img"
measure fringal

if [ -x "$build/bench/fringe_bench" ]; then
  echo "the pieces of one run (fringe_bench):"
  PCT_BENCH_FRINGE="$work" "$build/bench/fringe_bench"
else
  echo "fringe_bench not built (needs Google Benchmark): no split"
fi
