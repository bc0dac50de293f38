// slopesum: integrates every row of a phase map along x and removes the
// straight line from the row's first value with slope (last - first) / Nx.
//
//   slopesum input output
#include <cstdio>
#include <memory>
#include <new>

#include "phasemap_file.h"

namespace {

// Running sum along the row, then the line f + k * slope subtracted, with
// f the first value and slope = (last sum - f) / nx. The order of every
// operation is fixed: results are compared bit for bit.
void IntegrateRow(double* r, int nx) {
  if (nx <= 0) return;
  for (int k = 1; k < nx; ++k) r[k] = r[k] + r[k - 1];
  const double f = r[0];
  const double slope = (r[nx - 1] - f) / static_cast<double>(nx);
  for (int k = 0; k < nx; ++k) r[k] = (r[k] - f) - static_cast<double>(k) * slope;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage : %s input output\n", argc > 0 ? argv[0] : "slopesum");
    return 1;
  }
  const char* input = argv[1];
  const char* output = argv[2];

  if (ReadPhaseMapSize(input) != 0) {
    std::fprintf(stderr, "cannot get image size\n");
    return 1;
  }
  // Room for the values the file really holds, left uninitialised: a header
  // that promises more than the file holds takes no memory for the rest.
  const size_t capacity = PhaseMapValuesHeld(input, Nx, Ny);
  std::unique_ptr<double[]> map;
  try {
    map = std::make_unique_for_overwrite<double[]>(capacity);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "cannot allocate memory for %s (%d x %d).\n", input, Nx, Ny);
    return 1;
  }
  if (ReadPhaseMap(input, map.get(), capacity) != 0) {
    std::fprintf(stderr, "cannot read %s.\n", input);
    return 1;
  }
  for (int y = 0; y < Ny; ++y) IntegrateRow(map.get() + static_cast<size_t>(y) * Nx, Nx);

  if (WritePhaseMap(output, map.get()) != 0) {
    std::fprintf(stderr, "cannot write output pm.\n");
    return 1;
  }
  return 0;
}
