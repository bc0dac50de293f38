// mapminus: value-by-value difference of two phase maps of one size.
//
//   mapminus input1 input2 output      (output = input1 - input2)
#include <cstdio>
#include <memory>
#include <new>

#include "phasemap_file.h"

namespace {

// The size in the header of `path`, read without a word: false when the
// header cannot be read (the reader then says why).
bool PeekMapSize(const char* path, int* nx, int* ny) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char header[4];
  const bool ok = std::fread(header, 1, sizeof header, f) == sizeof header;
  std::fclose(f);
  if (!ok) return false;
  *nx = static_cast<int16_t>(header[0] | header[1] << 8);
  *ny = static_cast<int16_t>(header[2] | header[3] << 8);
  return true;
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
  // Three buffers of input1's size, left uninitialised: a header that
  // promises more than the file holds must not make the program touch
  // memory it never fills.
  const size_t capacity = static_cast<size_t>(Nx) * static_cast<size_t>(Ny);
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
  // input1's size: a map of another size is refused before it is read.
  const int16_t nx1 = Nx;
  const int16_t ny1 = Ny;
  int nx2 = 0;
  int ny2 = 0;
  if (PeekMapSize(input2, &nx2, &ny2) && (nx2 != nx1 || ny2 != ny1)) {
    std::fprintf(stderr, "size of 2nd pm (%d x %d) differs from 1st pm (%d x %d).\n", nx2, ny2, nx1,
                 ny1);
    return 1;
  }
  if (ReadPhaseMap(input2, map2.get(), capacity) != 0) {
    std::fprintf(stderr, "cannot read 2nd pm.\n");
    return 1;
  }
  if (Nx != nx1 || Ny != ny1) {  // the file changed under us
    std::fprintf(stderr, "size of 2nd pm (%d x %d) differs from 1st pm (%d x %d).\n", Nx, Ny, nx1,
                 ny1);
    return 1;
  }
  const size_t count = static_cast<size_t>(Nx) * static_cast<size_t>(Ny);
  for (size_t i = 0; i < count; ++i) difference[i] = map1[i] - map2[i];

  if (WritePhaseMap(output, difference.get()) != 0) {
    std::fprintf(stderr, "cannot write output pm.\n");
    return 1;
  }
  return 0;
}
