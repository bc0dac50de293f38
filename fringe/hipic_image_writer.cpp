// The HiPic phase image: the last input image's file with its pixels
// replaced.
#include "phase_image.h"

#include <bit>
#include <cstddef>
#include <cstdio>

#include "file_handle.h"

static_assert(std::endian::native == std::endian::little,
              "HiPic pixels are written as raw little-endian uint16 values");

int WriteHiPicImage(const char* name, const HiPic_Header& header, const uint16_t* pixels) {
  FilePtr f(std::fopen(name, "wb"));
  if (!f) {
    std::printf("can not open %s for input\n", name);
    return kPhaseImageOpenFailed;
  }
  // Unbuffered: every request goes to the file at once, so a short write (a
  // full disk) shows in the count it returns.
  std::setvbuf(f.get(), nullptr, _IONBF, 0);

  if (std::fwrite(header.bytes, 1, sizeof header.bytes, f.get()) < sizeof header.bytes) {
    f.reset();
    std::fprintf(stderr, "Error while writing header of %s.\n", name);
    return kPhaseImageShortHeader;
  }
  const size_t length = header.comment_length();
  if (length > 0 && std::fwrite(header.comment.data(), 1, length, f.get()) < length) {
    f.reset();
    std::fprintf(stderr, "Error while writing comments of %s.\n", name);
    return kPhaseImageShortComment;
  }
  // The size of the header is the size of the image (both 0..32767).
  const size_t count = static_cast<size_t>(header.width()) * static_cast<size_t>(header.height());
  if (count > 0 && std::fwrite(pixels, sizeof(uint16_t), count, f.get()) < count) {
    f.reset();
    std::fprintf(stderr, " Error writing %s at %d\n", name, 1);
    return kPhaseImageShortPixels;
  }
  return 0;
}
