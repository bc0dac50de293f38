#!/bin/sh
# Throughput of a whole "pmgen.bat" run side by side with xargs -P 1, 2, 4
# and 8 (the command of the README), on a generated HiPic scan.
#
#   sh bench/makers/pmgen_throughput.sh BUILD_DIR [SIZE [SEGMENTS [PER_SEGMENT [RUNS]]]]
#
# Defaults: 2048 x 2048, 4 segments of 15 sample exposures (65 maps), 2
# runs per -P value (the median is shown). BUILD_DIR is a normal (not
# sanitizer) build, best a Release one. Prints maps per second for each -P,
# the load of the machine, and the memory the page cache and the disk
# queue held at the end of each run (Dirty, Writeback from /proc/meminfo):
# the maps of one run are SIZE*SIZE*8 bytes each and reach the disk only
# after the run. Every run must write the same maps (checked). Run by hand,
# on a quiet machine; never run by the tests.
set -eu
# shellcheck source=../bench_support.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../bench_support.sh"

bench_start "[SIZE [SEGMENTS [PER_SEGMENT [RUNS]]]]" "$@"
size=${2:-2048}
segments=${3:-4}
per_segment=${4:-15}
runs=${5:-2}
bench_need bin/scangen bin/scanplan bin/wavemap bin/flatwave
bench_work pmgen_throughput
scan="$work/scan"
"$bin/scangen" --out "$scan" --width "$size" --height "$size" --segments "$segments" \
  --per-segment "$per_segment" --noise 5 >/dev/null
(cd "$scan" && "$bin/scanplan" >/dev/null 2>&1)
lines=$(grep -c . "$scan/pmgen.bat")
echo "scan: $size x $size HiPic, $segments segments of $per_segment sample exposures: $lines maps"
echo "load before: $(uptime)"

meminfo() {
  awk '/^(Dirty|Writeback):/ { printf "%s %d MiB  ", $1, $2 / 1024 }' /proc/meminfo
}

# One run of the whole batch; prints its wall time in seconds.
run_batch() {
  rm -f "$scan"/q*.img.pm
  sync
  start=$(date +%s%N)
  # shellcheck disable=SC2016 # "$0" is the batch line, for the sh that xargs starts
  (cd "$scan" && PATH="$bin:$PATH" xargs -d '\n' -n 1 -P "$1" sh -c 'eval "$0" || exit 1' \
    <pmgen.bat >"$work/results.txt" 2>/dev/null) || { echo "a batch line failed" >&2; exit 1; }
  end=$(date +%s%N)
  [ "$(grep -c . "$work/results.txt")" -eq "$lines" ] || { echo "missing result lines" >&2; exit 1; }
  awk -v ns="$((end - start))" 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

printf '%4s %10s %10s %8s   %s\n' "-P" "seconds" "maps/s" "speedup" "at the end of the last run"
one=""
for p in 1 2 4 8; do
  : >"$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    run_batch "$p" >>"$work/times"
    i=$((i + 1))
  done
  state=$(meminfo)
  (cd "$scan" && cat q*.img.pm | md5sum) >"$work/sum.$p"
  if [ "$p" -gt 1 ] && ! cmp -s "$work/sum.1" "$work/sum.$p"; then
    echo "the maps of -P $p differ from those of -P 1" >&2
    exit 1
  fi
  seconds=$(bench_median "$work/times")
  [ -n "$one" ] || one=$seconds
  awk -v p="$p" -v s="$seconds" -v n="$lines" -v one="$one" -v st="$state" \
    'BEGIN { printf "%4d %10.2f %10.1f %8.2f   %s\n", p, s, n / s, one / s, st }'
done
echo "load after: $(uptime)"
