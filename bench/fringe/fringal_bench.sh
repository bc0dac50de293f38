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

if [ $# -lt 1 ]; then
  echo "usage: sh fringal_bench.sh BUILD_DIR [SIZE [N [RUNS]]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
size=${2:-2048}
steps=${3:-5}
runs=${4:-3}
bin="$build/bin"
for program in scangen fringal fringal_wrapped fringal_wrapped_tif; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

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
# peak resident size. The peak needs GNU time (/usr/bin/time, Debian package
# "time").
measure() {
  images=""
  for name in $names; do images="$images $name.$2"; done
  i=0
  while [ "$i" -lt "$runs" ]; do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f "  %e s wall, %M KiB peak RSS" "$bin/$1" "dark.$2" $images "out.$2" \
        >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
      tail -n 1 "$work/time.txt"
    else
      start=$(date +%s%N)
      "$bin/$1" "dark.$2" $images "out.$2" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
      end=$(date +%s%N)
      awk -v ns="$((end - start))" 'BEGIN { printf "  %.2f s wall (no /usr/bin/time: peak RSS not measured)\n", ns / 1e9 }'
    fi
    i=$((i + 1))
  done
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
