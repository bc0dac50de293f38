#!/bin/sh
# One rawweave run on a generated HiPic scan (default 1000 exposures, 2048
# pixels wide) beside the floor of the same work (rawweave_floor: open every
# image, read its header and row `layer`, close it, then write the same
# number of sinogram bytes in one request). Both run with a warm page cache,
# alternately, so that the ratio stays meaningful on a loaded machine; the
# load average is printed before and after.
#
#   sh bench/sinogram/rawweave_bench.sh BUILD_DIR [WIDTH [ROUNDS]]
#
# BUILD_DIR is a normal (not sanitizer) build with the benchmarks built:
#   cmake --build BUILD_DIR --target scangen rawweave rawweave_floor rawweave_rounds
set -eu
# shellcheck source=../bench_support.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../bench_support.sh"

bench_start "[WIDTH [ROUNDS]]" "$@"
width=${2:-2048}
rounds=${3:-9}
bench_need bin/scangen bin/rawweave bench/rawweave_floor bench/rawweave_rounds
bench_work

# 9 segments of 110 samples: 1000 logged exposures (990 projections), then
# the two after the log; 64 rows, the layer in the middle.
layer=32
"$build/bin/scangen" --out "$work" --width "$width" --height 64 --segments 9 --per-segment 110 --noise 5 >/dev/null
cd "$work"

echo "scan: 1000 exposures + 2 after the log, $width x 64 HiPic, layer $layer"
echo "load before: $(uptime | sed 's/.*load average/load average/')"
floor="'$build/bench/rawweave_floor' $layer"
rawweave="'$build/bin/rawweave' $layer"
sh -c "$floor" >/dev/null 2>&1 && sh -c "$rawweave" >/dev/null 2>&1  # warm the page cache
"$build/bench/rawweave_rounds" "$rounds" "$floor" "$rawweave"
echo "(goal: rawweave within 1.5 x the floor)"
echo "load after:  $(uptime | sed 's/.*load average/load average/')"
