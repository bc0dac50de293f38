#!/bin/sh
# Set-up and the two jobs of the toolkit, on a fresh Debian machine:
#   sh tools/run.sh demo   installs what is missing, builds, runs the demo scan
#   sh tools/run.sh test   installs what is missing, builds, runs every test,
#                          then again under AddressSanitizer and UBSan
set -eu
cd "$(dirname "$0")/.."

job="${1:-}"
case "$job" in
  demo|test) ;;
  *) echo "usage: sh tools/run.sh demo|test" >&2; exit 2 ;;
esac

packages="cmake make g++ libtiff-dev libtiff-tools libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev parallel"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  as_root=""
  [ "$(id -u)" -eq 0 ] || as_root="sudo"
  $as_root apt-get update
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

jobs="$(nproc 2>/dev/null || echo 2)"
build() {
  dir="$1"; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

if [ "$job" = demo ]; then
  build build -DCMAKE_BUILD_TYPE=Release
  sh tools/demo.sh "$PWD/build/bin" "$PWD/demo"
else
  build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
  build build-asan -DPCT_SANITIZE=ON -DPCT_BENCH=OFF
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
fi
