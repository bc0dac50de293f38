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

#include "large_buffer.h"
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

// Room for the pixels of one image, huge pages asked for (see
// large_buffer.h). The memory is kept from one image to the next, so that
// only the first image of a run touches fresh pages; at the end it holds
// the 16-bit phase image.
class PixelMemory {
 public:
  // Room for `count` pixels: the memory already held when it is large
  // enough, else new memory (the old is given back). nullptr when it cannot
  // be had.
  uint16_t* Room(size_t count) {
    if (data_ != nullptr && count <= capacity_) return data_;
    data_ = nullptr;
    capacity_ = 0;
    const size_t room = count > 0 ? count : 1;
    if (room > SIZE_MAX / sizeof(uint16_t)) return nullptr;
    data_ = static_cast<uint16_t*>(buffer_.Allocate(room * sizeof(uint16_t)));
    if (data_ != nullptr) capacity_ = room;
    return data_;
  }

  const uint16_t* data() const { return data_; }

  void Release() {
    buffer_.Release();
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  LargeBuffer buffer_;
  uint16_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// One input image: its size first, then its pixels, read straight into the
// memory this reader keeps from one image to the next.
class InputImage {
 public:
  // Prints the progress line of `name` (the dark's differs in the TIFF
  // build) and reads what its size needs into `last`, without decoding a
  // pixel, so that a size the run refuses costs nothing: HiPic, the header
  // and comment, with the check that the file holds every pixel; TIFF, the
  // header and description. 0 on success. The HiPic build reports a failure
  // with the reader's lines and "something wrong -- return value is %d" (no
  // line end) and returns kFailed; the TIFF reader ends the run itself.
  int Open(const char* name, bool is_dark, LastInput& last) {
#if PCT_FRINGE_TIFF
    std::printf(is_dark ? "%s \t" : "%s\t", name);
    name_ = name;
    TiffImage tiff;
    ReadTiff(name, tiff, false, true);
    last.width = tiff.width;
    last.height = tiff.height;
    last.has_description = tiff.has_description;
    last.description = std::move(tiff.description);
    return 0;
#else
    (void)is_dark;
    std::printf("read %s \r", name);
    name_ = name;
    const int result = stream_.Open(name, last.header);
    if (result != 0) return Failed(result);
    last.width = last.header.width();
    last.height = last.header.height();
    return 0;
#endif
  }

  // The pixels of the image opened last (of the size in `last`), read
  // whole into the reader's memory. 0 on success; the HiPic build reports
  // pixels the file no longer holds (1) or memory that cannot be had (-15)
  // as ReadHiPicImage and Open do and returns kFailed; the TIFF reader ends
  // the run itself.
  int Read(const LastInput& last) {
    const size_t count = static_cast<size_t>(last.width) * static_cast<size_t>(last.height);
#if PCT_FRINGE_TIFF
    // Room for exactly the samples of the header read by Open: a file that
    // has changed since then gets none, and the reader ends the run.
    TiffImage tiff;
    ReadTiffInto(name_.c_str(), tiff,
                 [this, count](size_t samples) { return samples == count ? memory_.Room(count) : nullptr; });
    return 0;
#else
    uint16_t* pixels = memory_.Room(count);
    if (pixels == nullptr) {
      std::fprintf(stderr, "Cannot allocate memory (pixels)\n");
      std::fprintf(stderr, "File name = %s\n", name_.c_str());
      return Failed(kHiPicNoPixelMemory);
    }
    const int result = stream_.Read(pixels, count);
    if (result != 0) return Failed(result);
    return 0;
#endif
  }

  const uint16_t* pixels() const { return memory_.data(); }

  // The pixels' memory, for the next image or another use.
  PixelMemory& memory() { return memory_; }

 private:
  std::string name_;
#if !PCT_FRINGE_TIFF
  static int Failed(int result) {
    std::printf("something wrong -- return value is %d", result);
    return kFailed;
  }
  HiPicPixelStream stream_;
#endif
  PixelMemory memory_;
};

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
