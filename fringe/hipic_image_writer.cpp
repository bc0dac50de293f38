// The HiPic phase image: the last input image's file with its pixels
// replaced.
#include "phase_image.h"

#include <bit>
#include <cstddef>
#include <cstdio>

#include "output_file.h"

static_assert(std::endian::native == std::endian::little,
              "HiPic pixels are written as raw little-endian uint16 values");

int WriteHiPicImage(const char* name, const HiPic_Header& header, const uint16_t* pixels) {
  // The image takes its name only once it is whole; after a failure the
  // name keeps the file it had. Every request goes to the file at once, so
  // a short write (a full disk) shows in the count it returns.
  OutputFile out;
  if (out.Open(name) != 0) {
    std::printf("can not open %s for input\n", name);
    return kPhaseImageOpenFailed;
  }
  if (out.Write(header.bytes, sizeof header.bytes) < sizeof header.bytes) {
    out.Discard();
    std::fprintf(stderr, "Error while writing header of %s.\n", name);
    return kPhaseImageShortHeader;
  }
  const size_t length = header.comment_length();
  if (length > 0 && out.Write(header.comment.data(), length) < length) {
    out.Discard();
    std::fprintf(stderr, "Error while writing comments of %s.\n", name);
    return kPhaseImageShortComment;
  }
  // The size of the header is the size of the image (both 0..32767).
  const size_t bytes =
      static_cast<size_t>(header.width()) * static_cast<size_t>(header.height()) * sizeof(uint16_t);
  if ((bytes > 0 && out.Write(pixels, bytes) < bytes) || out.Commit() != 0) {
    out.Discard();
    std::fprintf(stderr, " Error writing %s at %d\n", name, 1);
    return kPhaseImageShortPixels;
  }
  return 0;
}
