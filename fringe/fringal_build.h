// Build configuration and input/output steps of the fringe-scan programs.
//
// fringal has one main routine, built four times. Two compile definitions,
// set per program by the build, choose the build:
//   PCT_FRINGE_TIFF    0: HiPic images in, HiPic phase image out (scale 4000)
//                      1: TIFF images in, 16-bit TIFF phase image out (scale 10000)
//   PCT_FRINGE_UNWRAP  1: the phase map is unwrapped (fringal, fringal_tif)
#pragma once

#if !defined(PCT_FRINGE_TIFF) || !defined(PCT_FRINGE_UNWRAP)
#error "a fringe-scan program needs PCT_FRINGE_TIFF and PCT_FRINGE_UNWRAP"
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "phase_image.h"
#if PCT_FRINGE_TIFF
#include "tiff_reader.h"
#else
#include "hipic.h"
#endif

namespace fringe {

// ---------------------------------------------------------------------------
// Build settings
// ---------------------------------------------------------------------------

constexpr bool kTiff = PCT_FRINGE_TIFF != 0;
constexpr bool kUnwrap = PCT_FRINGE_UNWRAP != 0;
constexpr double kPhaseImageScale = PCT_FRINGE_TIFF ? 10000.0 : 4000.0;

// Exit status of the usage text, of a failed HiPic read or phase image and
// of a failed ".pm".
constexpr int kFailed = -1;
// Exit status of a refused input (sizes, memory), of an unwrapping that
// gives up and of a TIFF phase image that cannot be written.
constexpr int kRefused = 1;

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

// What the run keeps of the image read last: its size and what the phase
// image copies from it (HiPic: header and comment; TIFF: the description).
struct LastInput {
  int width = 0;
  int height = 0;
#if PCT_FRINGE_TIFF
  bool has_description = false;
  std::string description;
#else
  HiPic_Header header;  // one record serves every read in turn
#endif
};

// Prints the progress line of `name` (the dark's differs in the TIFF build)
// and reads it whole into `pixels`, if `accept(width, height)` takes its
// size: the TIFF build asks the header first, so that a size the run
// refuses costs no decoding, and asks again after decoding; the HiPic
// reader reads no more than the file holds, and its size is asked after
// the read. `accept` prints its own refusal. Returns 0; kRefused when the
// size is refused; kFailed when a HiPic read fails (after the reader's
// lines and "something wrong -- return value is %d", no line end). The TIFF
// reader ends the run itself.
template <typename Accept>
int ReadInput(const char* name, bool is_dark, LastInput& last, std::vector<uint16_t>& pixels, Accept accept) {
#if PCT_FRINGE_TIFF
  std::printf(is_dark ? "%s \t" : "%s\t", name);
  TiffImage tiff;
  ReadTiff(name, tiff, false, false);
  if (!accept(tiff.width, tiff.height)) return kRefused;
  ReadTiff(name, tiff);
  last.width = tiff.width;
  last.height = tiff.height;
  last.has_description = tiff.has_description;
  last.description = std::move(tiff.description);
  pixels = std::move(tiff.rows);
#else
  (void)is_dark;
  std::printf("read %s \r", name);
  const int result = ReadHiPicImage(name, last.header, pixels);
  if (result != 0) {
    std::printf("something wrong -- return value is %d", result);
    return kFailed;
  }
  last.width = last.header.width();
  last.height = last.header.height();
#endif
  return accept(last.width, last.height) ? 0 : kRefused;
}

// ---------------------------------------------------------------------------
// Outputs
// ---------------------------------------------------------------------------

// The 16-bit phase image under `output`, after its progress line. Returns
// the writer's result, 0 when written. The HiPic build has then printed
// "something wrong in writing data -- return value is %d" (no line end) and
// the run ends at once; the TIFF build goes on to the ".pm" and reports the
// failure after it (ReportPhaseImageFailure).
inline int WritePhaseImage(const char* output, const LastInput& last, const uint16_t* image) {
#if PCT_FRINGE_TIFF
  std::printf("\nwrite %s\t", output);
  return WritePhaseTiff(output, last.width, last.height, image, last.has_description, last.description);
#else
  std::printf("write %s\t", output);
  const int result = WriteHiPicImage(output, last.header, image);
  if (result != 0) std::printf("something wrong in writing data -- return value is %d", result);
  return result;
#endif
}

// TIFF build, after the ".pm": one line on standard error for a phase image
// that was not written whole. True when there was one.
inline bool ReportPhaseImageFailure(const char* output, int result) {
  if (result == 0) return false;
  std::fprintf(stderr, result == kPhaseTiffNotCreated ? "cannot create %s\n" : "cannot write %s\n", output);
  return true;
}

}  // namespace fringe
