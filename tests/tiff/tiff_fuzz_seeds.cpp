// Writes seed files for the TIFF fuzz harness (tests/fuzz/tiff_fuzz.cpp)
// into a folder: hand-made and libtiff-written images of every encoding. The
// test Fuzz.tiff runs it; by hand: tiff_fuzz_seeds seeds/
#include <fstream>
#include <string>

#include "tiff_fixtures.h"

using namespace tiff_test;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  int n = 0;
  auto name = [&] { return dir + "/seed" + std::to_string(n++) + ".tif"; };
  struct E {
    const char* mode;
    int compression, predictor, fill, rps, bits, width;
  };
  const E encodings[] = {
      {"wl", 1, 1, 1, 2, 8, 7},    {"wb", 1, 1, 2, 1, 16, 5},  {"wl", 5, 1, 1, 3, 8, 9},
      {"wb", 5, 2, 1, 2, 16, 6},   {"wl", 5, 1, 2, 4, 12, 5},  {"wl", 32773, 1, 1, 2, 8, 11},
      {"wb", 32773, 1, 2, 1, 4, 9}, {"wl", 1, 1, 1, 4, 1, 17}, {"wl", 5, 2, 1, 4, 8, 40},
  };
  for (const E& e : encodings) {
    LibtiffOptions o;
    o.mode = e.mode;
    o.compression = e.compression;
    o.predictor = e.predictor;
    o.fill_order = e.fill;
    o.rows_per_strip = e.rps;
    o.description = "seed";
    if (!WriteWithLibtiff(name(), e.width, 4, e.bits, MakeSamples(e.width, 4, e.bits, 7), o)) return 1;
  }
  // Hand-made: zero bits with an LZW strip, SHORT strip arrays in MM.
  {
    TiffBuilder b(true);
    b.Basic(3, 2, 0, 5);
    b.Strips({PackCodes({{256, 9}, {257, 9}})}, kShort);
    std::ofstream(name(), std::ios::binary) << b.Build();
  }
  {
    TiffBuilder b;
    b.Basic(3, 3, 8);
    b.Short(kRowsPerStrip, 1);
    b.Ascii(kDescription, std::string("ab\0", 3));
    b.Strips({"\1\2\3", "\4\5\6", "\7\10\11"}, kShort);
    std::ofstream(name(), std::ios::binary) << b.Build();
  }
  return 0;
}
