// libFuzzer harness for the TIFF reader. Not built by CMake; from the top of
// the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DPCT_TIFF_FUZZ -Icommon
//       common/tiff_reader.cpp common/tiff_decoders.cpp tests/tiff/tiff_fuzz.cpp -o tiff_fuzz
//   ./tiff_fuzz -max_len=8192 -rss_limit_mb=4096 -max_total_time=300 corpus/ seeds/
//
// With PCT_TIFF_FUZZ the reader throws TiffFailure where it would end the
// program, so one process can try many inputs, and it refuses images above
// 2^26 samples as a failed allocation. Seeds: tiff_fuzz_seeds.cpp.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tiff_internal.h"
#include "tiff_reader.h"

namespace {

// The input lives in a memory file, read by path like any other file.
int InputFile() {
  static int fd = memfd_create("tiff-fuzz-input", 0);
  return fd;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = InputFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  TiffImage header;
  bool header_ok = false;
  try {
    ReadTiff(path.c_str(), header, false, true);
    header_ok = true;
  } catch (const TiffFailure&) {
  }

  TiffImage image;
  try {
    ReadTiff(path.c_str(), image, true, true);
  } catch (const TiffFailure&) {
    return 0;
  }
  // A full read succeeds only where the header query did, with the same
  // attributes, and hands out exactly width * height samples that fit the
  // depth.
  Check(header_ok);
  Check(image.width == header.width && image.height == header.height);
  Check(image.bits_per_sample == header.bits_per_sample);
  Check(image.has_description == header.has_description && image.description == header.description);
  Check(image.width > 0 && image.height > 0 && image.bits_per_sample >= 0 && image.bits_per_sample <= 16);
  Check(image.rows.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  const uint32_t limit = 1u << image.bits_per_sample;
  for (uint16_t v : image.rows) Check(v < limit);
  return 0;
}
