// Fuzz harness: the TIFF reader, header query and whole image.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "program_end.h"
#include "tiff_reader.h"

using pct_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = pct_fuzz::InputFile(data, size);

  TiffImage header;
  bool header_ok = false;
  try {
    ReadTiff(path.c_str(), header, false, true);
    header_ok = true;
  } catch (const ProgramEnd& end) {
    Check(end.status == 1);
  }

  TiffImage image;
  try {
    ReadTiff(path.c_str(), image, true, true);
  } catch (const ProgramEnd& end) {
    Check(end.status == 1);
    return 0;
  }
  // A full read succeeds only where the header query did, with the same
  // attributes, and hands out exactly width * height samples that fit the
  // depth. Samples of 0 bits cost no byte, so there are never more of them
  // than 8 per byte of the file.
  Check(header_ok);
  Check(image.width == header.width && image.height == header.height);
  Check(image.bits_per_sample == header.bits_per_sample);
  Check(image.has_description == header.has_description && image.description == header.description);
  Check(image.width > 0 && image.height > 0 && image.bits_per_sample >= 0 && image.bits_per_sample <= 16);
  const size_t samples = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  Check(image.rows.size() == samples);
  Check(image.bits_per_sample > 0 || samples <= 8 * size);
  const uint32_t limit = 1u << image.bits_per_sample;
  for (uint16_t v : image.rows) Check(v < limit);
  return 0;
}
