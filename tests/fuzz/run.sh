#!/bin/sh
# Runs one libFuzzer harness for a while, on one core, and prints its closing
# figures. The build folder must hold the libFuzzer build (-DPCT_LIBFUZZER=ON,
# clang; see the README's fuzzing section).
#   sh tests/fuzz/run.sh BUILD_DIR NAME SECONDS
# The corpus grows in BUILD_DIR/fuzz-corpus/NAME; seeds come from
# tests/fuzz/seeds/NAME (and, for tiff, from tiff_fuzz_seeds); a crashing
# input is written to BUILD_DIR/fuzz-crashes/NAME/. The log is
# BUILD_DIR/fuzz-logs/NAME.log.
set -eu
[ $# -eq 3 ] || { echo "usage: sh tests/fuzz/run.sh BUILD_DIR NAME SECONDS" >&2; exit 2; }
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
name="$2"
seconds="$3"
corpus="$build/fuzz-corpus/$name"
crashes="$build/fuzz-crashes/$name"
logs="$build/fuzz-logs"
mkdir -p "$corpus" "$crashes" "$logs"
seeds="$src/tests/fuzz/seeds/$name"
if [ "$name" = tiff ]; then
  seeds="$build/fuzz-seeds/tiff"
  mkdir -p "$seeds"
  "$build/tests/tiff_fuzz_seeds" "$seeds"
fi
set -- "$corpus"
[ -d "$seeds" ] && set -- "$@" "$seeds"
[ -d "$src/tests/fuzz/regressions/$name" ] && set -- "$@" "$src/tests/fuzz/regressions/$name"
# A small quarantine keeps the harnesses that allocate per input fast.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=32" \
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$crashes/" "$@" > "$logs/$name.log" 2>&1 && status=0 || status=$?
grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done|ERROR|SUMMARY' "$logs/$name.log" | sed "s/^/$name: /"
exit "$status"
