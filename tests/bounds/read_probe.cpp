// Test program: reads one file with one reader of the toolkit and prints
// what it handed back, so that a test can run a reader under a memory limit.
//
//   read_probe tiff PATH                    ReadTiff, whole image
//   read_probe hipic-image PATH             ReadHiPicImage
//   read_probe hipic-row PATH LAYER ROOM    ReadHiPicRow of PATH as the dark image
//
// Standard output: "result R" and, on success, the sizes and the count of
// values handed back. The readers' own messages appear as in the programs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include "hipic.h"
#include "tiff_reader.h"

int main(int argc, char** argv) {
  const std::string what = argc >= 3 ? argv[1] : "";
  if (what == "tiff" && argc == 3) {
    TiffImage image;
    ReadTiff(argv[2], image);
    std::printf("result 0 %d x %d, %d bits, %zu samples\n", image.width, image.height,
                image.bits_per_sample, image.rows.size());
    return 0;
  }
  if (what == "hipic-image" && argc == 3) {
    HiPic_Header header;
    std::vector<uint16_t> pixels;
    const int result = ReadHiPicImage(argv[2], header, pixels);
    std::printf("result %d %d x %d, %zu pixels\n", result, header.width(), header.height(), pixels.size());
    return 0;
  }
  if (what == "hipic-row" && argc == 5) {
    hipic_row_dark = argv[2];
    const size_t room = static_cast<size_t>(ArgInt(argv[4]));
    std::vector<uint16_t> row(room);
    HiPic_Header header;
    const int result = ReadHiPicRow(0, row.data(), room, header, ArgInt(argv[3]));
    std::printf("result %d width %d\n", result, hipic_row_width);
    return 0;
  }
  std::fprintf(stderr, "usage : read_probe tiff|hipic-image PATH | hipic-row PATH LAYER ROOM\n");
  return 2;
}
