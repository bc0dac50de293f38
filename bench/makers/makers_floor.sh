#!/bin/sh
# The eight phase-map makers beside the floor of their work, on generated
# scans (HiPic and uncompressed TIFF) of 2048 x 2048 and 4096 x 4096.
#
#   sh bench/makers/makers_floor.sh BUILD_DIR [ROUNDS [SIZES]]
#
# BUILD_DIR is a normal (not sanitizer) build, best a Release one, with the
# benchmarks built:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release -j4
# ROUNDS (default 5) rounds; each round times every part of the floor and
# every maker once, side by side, so that all of them see the same load.
# SIZES defaults to "2048 4096". Run by hand, on a quiet machine; never run
# by the tests.
#
# The floor of a run is what the same work costs at the least on this
# machine: reading the files the build reads (cat to /dev/null), FFTW's
# forward plus inverse transform of the same grid (one thread, planned with
# FFTW_MEASURE beforehand) and writing the same number of bytes to a new
# file. flatwave reads only the header of dark.img, so its floor has no
# read; flatwave_tif decodes the whole dark.tif, so its floor reads it.
# Every maker run writes its map anew (the old one is removed first), as in
# a scan. Figures are medians over the rounds, in milliseconds; the ratio is
# run / floor. The peak resident size is the largest of the maker's runs.
set -eu
# shellcheck source=../bench_support.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../bench_support.sh"

bench_start "[ROUNDS [SIZES]]" "$@"
rounds=${2:-5}
sizes=${3:-"2048 4096"}
floor="$build/bench/makers_floor"
builds="wavemap wavemap_roll wavemap_tif wavemap_tif_roll flatwave flatwave_roll flatwave_tif flatwave_tif_roll"
for program in scangen scanplan scanplan_tif $builds; do
  bench_need "bin/$program"
done
[ -x "$floor" ] || { echo "missing $floor (needs FFTW, libfftw3-dev)" >&2; exit 2; }
bench_work makers_floor

# One timed run: "makers_floor run 1 ..." in folder $1; the time is
# appended to file $2, the peak resident size (MiB) to $2.rss.
time_run() {
  dir=$1
  out=$2
  shift 2
  (cd "$dir" && PATH="$bin:$PATH" "$floor" run 1 "$@") >>"$out" 2>"$work/run.err" || {
    cat "$work/run.err" >&2
    exit 1
  }
  sed -n 's/.*peak RSS \([0-9.]*\) MiB.*/\1/p' "$work/run.err" >>"$out.rss"
}

# The folder and the batch line (program and arguments) of maker build $1,
# as dir and line.
maker_line() {
  case $1 in
    wavemap_tif*) dir=$tif; line=$wave_tif ;;
    wavemap*) dir=$img; line=$wave_img ;;
    flatwave_tif*) dir=$tif; line=$flat_tif ;;
    *) dir=$img; line=$flat_img ;;
  esac
}

echo "load before: $(uptime)"
for size in $sizes; do
  img="$work/img$size"
  tif="$work/tif$size"
  "$bin/scangen" --out "$img" --width "$size" --height "$size" --segments 1 --per-segment 2 >/dev/null
  "$bin/scangen" --out "$tif" --width "$size" --height "$size" --segments 1 --per-segment 2 --format tif >/dev/null
  (cd "$img" && "$bin/scanplan" >/dev/null 2>&1)
  (cd "$tif" && "$bin/scanplan_tif" >/dev/null 2>&1)
  wave_img=$(grep '^wavemap ' "$img/pmgen.bat" | head -n 1)
  wave_tif=$(grep '^wavemap_tif ' "$tif/pmgen.bat" | head -n 1)
  flat_img=$(grep '^flatwave ' "$img/pmgen.bat" | head -n 1)
  flat_tif=$(grep '^flatwave_tif ' "$tif/pmgen.bat" | head -n 1)
  # shellcheck disable=SC2086
  set -- $wave_img
  reads_img="dark.img $3 $4 $5"
  # shellcheck disable=SC2086
  set -- $wave_tif
  reads_tif="dark.tif $3 $4 $5"
  bytes=$((4 + 8 * size * size))
  data="$work/data$size"
  mkdir "$data"

  # FFTW plans once (the wisdom is kept); every maker runs once unmeasured.
  "$floor" fft "$size" 1 "$work/wisdom" >/dev/null
  for b in $builds; do
    maker_line "$b"
    # shellcheck disable=SC2086
    set -- $line
    shift
    time_run "$dir" "$work/warm" -- "$b" "$@" >/dev/null
  done

  round=1
  while [ "$round" -le "$rounds" ]; do
    # shellcheck disable=SC2086
    time_run "$img" "$data/read_img" -- cat $reads_img
    # shellcheck disable=SC2086
    time_run "$tif" "$data/read_tif" -- cat $reads_tif
    time_run "$tif" "$data/read_dark_tif" -- cat dark.tif
    "$floor" fft "$size" 1 "$work/wisdom" >>"$data/fft"
    "$floor" write "$bytes" "$work/written.bin" 1 >>"$data/write"
    for b in $builds; do
      maker_line "$b"
      # shellcheck disable=SC2086
      set -- $line
      shift
      map=$(printf 'q%04d.img.pm' "$1")
      time_run "$dir" "$data/$b" --remove "$map" -- "$b" "$@"
    done
    round=$((round + 1))
  done

  read_img=$(bench_median "$data/read_img")
  read_tif=$(bench_median "$data/read_tif")
  read_dark_tif=$(bench_median "$data/read_dark_tif")
  fft=$(bench_median "$data/fft")
  write=$(bench_median "$data/write")
  echo
  echo "$size x $size (grid $size), $rounds rounds, medians in ms"
  echo "  floor parts: read HiPic images $read_img, read TIFF images $read_tif, read dark.tif $read_dark_tif,"
  echo "               FFTW forward + inverse $fft, write $bytes bytes $write"
  printf '  %-18s %8s %8s %7s %10s\n' build floor run ratio "peak MiB"
  for b in $builds; do
    case $b in
      wavemap_tif*) reads=$read_tif ;;
      wavemap*) reads=$read_img ;;
      flatwave_tif*) reads=$read_dark_tif ;;
      *) reads=0 ;;
    esac
    run=$(bench_median "$data/$b")
    peak=$(sort -n "$data/$b.rss" | tail -n 1)
    awk -v b="$b" -v r="$reads" -v f="$fft" -v w="$write" -v t="$run" -v p="$peak" \
      'BEGIN { fl = r + f + w; printf "  %-18s %8.1f %8.1f %7.2f %10.1f\n", b, fl, t, t / fl, p }'
  done
done
echo
echo "load after: $(uptime)"
