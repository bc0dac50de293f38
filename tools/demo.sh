#!/bin/sh
# The road of a (synthetic) scan, step by step:
#   scangen   writes a scan directory: dark.img, q001.img..., output.log, pr.par
#   scanplan  reads output.log and writes pmgen.bat
#   sh pmgen.bat runs flatwave / wavemap once per exposure: one phase map each
#   layerweave builds the sinogram of one detector row (layer) from the maps
#   layerplan prints the per-layer batch; sh of it runs layerweave, rampfold,
#             backsmear and sliceout per layer: slices as TIFF images
# Usage: sh tools/demo.sh BIN_DIR DEMO_DIR
set -eu
bin="$1"
demo="$2"
PATH="$bin:$PATH"
export PATH

rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

echo "== 1. a synthetic scan: 64 x 48 pixels, 3 segments of 8 projections, the"
echo "   phantom standing in a bath wider than the beam"
scangen --out . --width 64 --height 48 --segments 3 --per-segment 8 --seed 1 --noise 20 --bath 2
ls

echo
echo "== 2. scanplan: output.log -> pmgen.bat"
scanplan
echo
echo "-- pmgen.bat:"
cat pmgen.bat

echo
echo "== 3. sh pmgen.bat: one phase map per exposure slot (map, maximum, minimum)"
sh pmgen.bat 2>/dev/null
echo
# shellcheck disable=SC2012 # the maps' names are plain
ls q*.img.pm | wc -l | sed 's/^/phase maps written: /'

echo
echo "== 4. layerweave: one sinogram s%04d.sin per layer, and sino.tmp"
echo "   (each row: ln(baseline / value) of a map row minus its background, the"
echo "   baseline running between the row's ends, which lie in the bath)"
for layer in 12 24 36; do
  echo "-- layerweave $layer"
  layerweave "$layer" 2>&1
  echo "-- sino.tmp (Nx, nshot, layer, centre, TA mean, TASD):"
  cat sino.tmp
done
ls -l s*.sin

echo
echo "== 5. the road to slices: the phantom in a bath, 128 x 32 pixels, 180 projections"
mkdir -p slices
cd slices
scangen --out . --width 128 --height 32 --segments 4 --per-segment 45 --seed 3 --noise 5 --bath 2
scanplan > scanplan.txt
sh pmgen.bat > pmgen.txt 2>&1
# shellcheck disable=SC2012 # the maps' names are plain
ls q*.img.pm | wc -l | sed 's/^/phase maps written: /'

echo
echo "== 6. layerplan 14 63.5 18 63.5 > layers.bat: four lines per layer"
layerplan 14 63.5 18 63.5 > layers.bat
head -n 4 layers.bat

echo
echo "== 7. sh layers.bat: sinogram, ramp filter, back projection, slice TIFF per layer"
sh -e layers.bat > layers.txt 2>&1
grep '^Stored to' layers.txt
echo
tiffinfo s0016.tif
