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

if [ $# -lt 1 ]; then
  echo "usage: sh wavemap_bench.sh BUILD_DIR [SIZE [RUNS]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
size=${2:-2048}
runs=${3:-3}
bin="$build/bin"
for program in scangen scanplan wavemap flatwave; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

echo "scan: $size x $size HiPic, one segment (flat, sample, flat)"
"$bin/scangen" --out "$work" --width "$size" --height "$size" --segments 1 --per-segment 1 --noise 5 >/dev/null
cd "$work"
PATH="$bin:$PATH" scanplan >/dev/null 2>&1
wave_line=$(grep '^wavemap' pmgen.bat | head -n 1)
flat_line=$(grep '^flatwave' pmgen.bat | head -n 1)

# One line of the batch, run $runs times: wall time and peak resident size.
# The peak needs GNU time (/usr/bin/time, Debian package "time"); without it
# only the wall time is shown.
measure() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f "  %e s wall, %M KiB peak RSS" env PATH="$bin:$PATH" sh -c "exec $1" \
        >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
      tail -n 1 "$work/time.txt"
    else
      start=$(date +%s%N)
      env PATH="$bin:$PATH" sh -c "exec $1" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
      end=$(date +%s%N)
      awk -v ns="$((end - start))" 'BEGIN { printf "  %.2f s wall (no /usr/bin/time: peak RSS not measured)\n", ns / 1e9 }'
    fi
    i=$((i + 1))
  done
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
