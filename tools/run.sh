#!/bin/sh
# Set-up and the two jobs of the toolkit, on a fresh Debian machine:
#   sh tools/run.sh demo   installs what is missing, builds the programs in
#                          build/ (Release), runs the demo scan in demo/
#   sh tools/run.sh test   installs what is missing, builds everything in
#                          build-test/ and runs every test, then again under
#                          AddressSanitizer and UBSan in build-asan/
set -eu
cd "$(dirname "$0")/.."

job="${1:-}"
case "$job" in
  demo|test) ;;
  *) echo "usage: sh tools/run.sh demo|test" >&2; exit 2 ;;
esac

# The demo needs the compiler, libtiff and its tools (tiffinfo); the tests
# also GoogleTest, Google Benchmark, FFTW (the benchmarks' reference), GNU
# parallel with bzip2 (the README's recipes run on this machine: parallel
# packs what --env passes with bzip2, which its package does not bring) and
# the checker of the shell scripts, shellcheck.
packages="cmake make g++ libtiff-dev libtiff-tools"
[ "$job" = test ] && packages="$packages libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev parallel bzip2 shellcheck"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  as_root=""
  [ "$(id -u)" -eq 0 ] || as_root="sudo"
  $as_root apt-get update
  # shellcheck disable=SC2086 # one word per package
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

jobs="$(nproc 2>/dev/null || echo 2)"
build() {
  dir="$1"; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

if [ "$job" = demo ]; then
  # The programs only (no tests, no benchmarks), optimised, in build/: what
  # the demo runs and what `cmake --install build` installs.
  build build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPCT_BENCH=OFF
  sh tools/demo.sh "$PWD/build/bin" "$PWD/demo"
else
  # Folders of their own, so that build/ keeps the demo's programs.
  build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
  ctest --test-dir build-test --output-on-failure --no-tests=error -j "$jobs"
  build build-asan -DPCT_SANITIZE=ON -DPCT_BENCH=OFF
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
fi
