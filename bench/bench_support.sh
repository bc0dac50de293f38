# What the benchmark scripts share; each script sources it after `set -eu`:
#   . "$(dirname "$0")/../bench_support.sh"
# Names it sets: build, bin, work, and those starting with bench_.

# bench_start WORDS "$@": the build folder, the first argument, as $build
# (absolute) with its programs in $bin; without it, the usage line
# "usage: sh SCRIPT BUILD_DIR WORDS" and exit status 2.
bench_start() {
  bench_words=$1
  shift
  if [ $# -lt 1 ]; then
    echo "usage: sh $(basename "$0") BUILD_DIR $bench_words" >&2
    exit 2
  fi
  build=$(cd "$1" && pwd)
  # shellcheck disable=SC2034 # for the scripts that source this file
  bin="$build/bin"
}

# bench_need PATH...: each an executable below $build, else "missing ..."
# and exit status 2.
bench_need() {
  for bench_program in "$@"; do
    [ -x "$build/$bench_program" ] || { echo "missing $build/$bench_program" >&2; exit 2; }
  done
}

# bench_work [NAME]: a fresh folder $work (named NAME.XXXXXX in $TMPDIR or
# /tmp when NAME is given), removed when the script ends.
# shellcheck disable=SC2120 # NAME may be left out
bench_work() {
  if [ $# -gt 0 ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  else
    work=$(mktemp -d)
  fi
  trap 'rm -rf "$work"' EXIT INT TERM
}

# bench_median FILE: the median of the numbers in FILE, one a line.
bench_median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_time RUNS COMMAND...: runs COMMAND RUNS times, its output thrown
# away, and prints the wall time and peak resident size of each run; the
# peak needs GNU time (/usr/bin/time, Debian package "time"), without it
# only the wall time is shown. A failing run ends the script after its
# standard error.
bench_time() {
  bench_runs=$1
  shift
  bench_i=0
  while [ "$bench_i" -lt "$bench_runs" ]; do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f "  %e s wall, %M KiB peak RSS" "$@" >/dev/null 2>"$work/time.txt" || {
        cat "$work/time.txt" >&2
        exit 1
      }
      tail -n 1 "$work/time.txt"
    else
      bench_begin=$(date +%s%N)
      "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
      bench_end=$(date +%s%N)
      awk -v ns="$((bench_end - bench_begin))" \
        'BEGIN { printf "  %.2f s wall (no /usr/bin/time: peak RSS not measured)\n", ns / 1e9 }'
    fi
    bench_i=$((bench_i + 1))
  done
}
