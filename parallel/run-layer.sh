#!/bin/sh
# pct-run-layer BLOCK: one layer block (four lines of the per-layer batch)
# in a working folder of its own, layer.XXXXXX in $TMPDIR (else /tmp), that
# links to the maps and output.log of the scan directory $SCAN; the slice and
# its TIFF go back to $SCAN. So the blocks of one scan can run side by side,
# each with its own sino.tmp. A failed block leaves its working folder for a
# look and names it, with the host that ran it, on standard error.
set -eu
block=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/layer.XXXXXX")
trap '[ $? -eq 0 ] || echo "pct-run-layer: $1 failed, its working folder stays on $(uname -n): $work" >&2' EXIT
cd "$work"
ln -s "$SCAN"/q*.img.pm "$SCAN"/output.log .
sh -e "$block"
mv s*.om s*.tif "$SCAN"/
cd "$SCAN" && rm -rf "$work"
