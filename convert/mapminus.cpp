// mapminus: value-by-value difference of two phase maps of one size.
//
//   mapminus input1 input2 output      (output = input1 - input2)
#include <cstdio>
#include <memory>
#include <new>

#include "phasemap_file.h"

namespace {

// The refusal of an input2 whose size is not input1's.
int RefuseOtherSize(int nx2, int ny2, int nx1, int ny1) {
  std::fprintf(stderr, "size of 2nd pm (%d x %d) differs from 1st pm (%d x %d).\n", nx2, ny2, nx1,
               ny1);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage : %s input1 input2 output\n", argc > 0 ? argv[0] : "mapminus");
    std::fprintf(stderr, "output = input1 input2\n");
    return 1;
  }
  const char* input1 = argv[1];
  const char* input2 = argv[2];
  const char* output = argv[3];

  if (ReadPhaseMapSize(input1) != 0) {
    std::fprintf(stderr, "cannot get image size\n");
    return 1;
  }
  // Three buffers of input1's size, left uninitialised, each with room for
  // no more values than input1 really holds: a header that promises more
  // than the file holds takes no memory for the rest (input1 is then
  // refused as short before input2 is looked at).
  const size_t capacity = PhaseMapValuesHeld(input1, Nx, Ny);
  std::unique_ptr<double[]> map1, map2, difference;
  try {
    map1 = std::make_unique_for_overwrite<double[]>(capacity);
    map2 = std::make_unique_for_overwrite<double[]>(capacity);
    difference = std::make_unique_for_overwrite<double[]>(capacity);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "cannot allocate memory for the maps (%d x %d).\n", Nx, Ny);
    return 1;
  }
  if (ReadPhaseMap(input1, map1.get(), capacity) != 0) {
    std::fprintf(stderr, "cannot read 1st pm.\n");
    return 1;
  }
  // The output takes the size of the map read last, so input2 must have
  // input1's size: a map of another size is refused before it is read. A
  // header that cannot be peeked at is left to ReadPhaseMap to report.
  const int16_t nx1 = Nx;
  const int16_t ny1 = Ny;
  int16_t nx2 = 0;
  int16_t ny2 = 0;
  if (PeekPhaseMapSize(input2, &nx2, &ny2) && (nx2 != nx1 || ny2 != ny1)) {
    return RefuseOtherSize(nx2, ny2, nx1, ny1);
  }
  if (ReadPhaseMap(input2, map2.get(), capacity) != 0) {
    std::fprintf(stderr, "cannot read 2nd pm.\n");
    return 1;
  }
  if (Nx != nx1 || Ny != ny1) return RefuseOtherSize(Nx, Ny, nx1, ny1);  // replaced meanwhile
  for (size_t i = 0; i < capacity; ++i) difference[i] = map1[i] - map2[i];

  if (WritePhaseMap(output, difference.get()) != 0) {
    std::fprintf(stderr, "cannot write output pm.\n");
    return 1;
  }
  return 0;
}
