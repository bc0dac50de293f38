// Build configuration and shared steps of the phase-map makers.
//
// Each maker has one main routine, built four times. Two compile
// definitions, set per program by the build, choose the build:
//   PCT_MAKER_TIFF  0: HiPic images and "dark.img"; 1: TIFF images and "dark.tif"
//   PCT_MAKER_ROLL  1: the column-rotation build of the filter pipeline
#pragma once

#if !defined(PCT_MAKER_TIFF) || !defined(PCT_MAKER_ROLL)
#error "a phase-map maker needs PCT_MAKER_TIFF and PCT_MAKER_ROLL"
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "args.h"
#include "filter.h"
#include "large_buffer.h"
#include "phasemap_file.h"
#include "prpar.h"
#if PCT_MAKER_TIFF
#include "tiff_reader.h"
#else
#include "hipic.h"
#endif

namespace maker {

// ---------------------------------------------------------------------------
// Build settings
// ---------------------------------------------------------------------------

constexpr bool kColumnRotation = PCT_MAKER_ROLL != 0;
constexpr const char* kDarkName = PCT_MAKER_TIFF ? "dark.tif" : "dark.img";

// Exit status of the failures of the readers and of the map writer, and of
// a pr.par that cannot be read or whose filter is not a finite number.
constexpr int kFailed = -1;
// Exit status of a refused input (sizes, times, memory).
constexpr int kRefused = 1;

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

// Rows of pixels of one input image per block of the window: enough for
// the blocks of the four images of wavemap to stay in the processor's
// cache while the window is built.
constexpr size_t kBlockPixels = 32768;

inline int RowsPerBlock(int width) {
  const int rows = static_cast<int>(kBlockPixels / static_cast<size_t>(width));
  return rows > 0 ? rows : 1;
}

#if PCT_MAKER_TIFF
// Memory for the decoded samples of a TIFF image, huge pages asked for
// (see large_buffer.h); nullptr when it cannot be had.
inline uint16_t* Memory(LargeBuffer& buffer, size_t samples) {
  if (samples > SIZE_MAX / sizeof(uint16_t)) return nullptr;
  return static_cast<uint16_t*>(buffer.Allocate(samples * sizeof(uint16_t)));
}
#endif

// One input image, its pixels taken a block of rows at a time in file
// order. The HiPic build reads the pixels from the file as they are asked
// for, so the image never sits in memory whole; the TIFF build decodes the
// whole image when it reads its pixels.
class ImageRows {
 public:
  // Reads the header of `name` with the build's reader, so that its size
  // can be checked before any pixel is decoded: the TIFF header query; the
  // HiPic header and comment, the file left open at its first pixel (a pipe
  // is read only once). 0 on success. The HiPic build reports a failure
  // with the reader's own lines and then "something wrong -- return value
  // is %d" (no line end) on standard output, and returns the reader's
  // nonzero result; the TIFF reader ends the run itself.
  int OpenHeader(const char* name) {
    name_ = name;
#if PCT_MAKER_TIFF
    TiffImage tiff;
    ReadTiff(name, tiff, false, false);
    width_ = tiff.width;
    height_ = tiff.height;
    return 0;
#else
    const int result = stream_.OpenHeader(name, header_);
    if (result != 0) return Failed(result);
    width_ = header_.width();
    height_ = header_.height();
    return 0;
#endif
  }

  // After OpenHeader: the whole image (TIFF), or the check that the file
  // holds every pixel (HiPic). 0 on success; failures as OpenHeader. The
  // TIFF image is decoded afresh, so its size may differ from the header
  // read before when the file changed in between.
  int ReadPixels() {
#if PCT_MAKER_TIFF
    TiffImage tiff;
    ReadTiffInto(name_.c_str(), tiff, [this](size_t samples) { return Memory(pixels_, samples); });
    width_ = tiff.width;
    height_ = tiff.height;
    next_ = static_cast<const uint16_t*>(pixels_.data());
    return 0;
#else
    const int result = stream_.OpenPixels(header_);
    if (result != 0) return Failed(result);
    return 0;
#endif
  }

  int width() const { return width_; }
  int height() const { return height_; }

  // The next `rows` rows, valid until the next call; nullptr (after the
  // messages of ReadPixels, with the reader's result 1) when the file no longer
  // holds them, or when the buffer cannot be had (one line, result -15).
  const uint16_t* NextRows(int rows) {
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(width_);
#if PCT_MAKER_TIFF
    const uint16_t* block = next_;
    next_ += count;
    return block;
#else
    if (buffer_.size() < count) {
      try {
        buffer_.resize(count);
      } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Cannot allocate memory (pixels)\n");
        Failed(kHiPicNoPixelMemory);
        return nullptr;
      }
    }
    const int result = stream_.Read(buffer_.data(), count);
    if (result != 0) {
      Failed(result);
      return nullptr;
    }
    return buffer_.data();
#endif
  }

 private:
  std::string name_;
  int width_ = 0;
  int height_ = 0;
#if PCT_MAKER_TIFF
  LargeBuffer pixels_;
  const uint16_t* next_ = nullptr;
#else
  static int Failed(int result) {
    std::printf("something wrong -- return value is %d", result);
    return result;
  }
  HiPic_Header header_;
  HiPicPixelStream stream_;
  std::vector<uint16_t> buffer_;
#endif
};

// The size in the header of `name`, read with the build's reader without
// decoding a pixel. 0 on success; failures as ImageRows::OpenHeader.
inline int ReadImageSize(const char* name, int& width, int& height) {
  ImageRows image;
  const int result = image.OpenHeader(name);
  width = image.width();
  height = image.height();
  return result;
}

// The size of the dark image alone. The HiPic build reads only header and
// comment. The TIFF build takes the size from the header, and only when the
// run can take that size decodes the whole image (so every check of the
// reader applies) and releases it at once: a size the run refuses costs no
// decoding. Failures as ImageRows::OpenHeader.
inline int ReadDarkSize(int& width, int& height) {
#if PCT_MAKER_TIFF
  ReadImageSize(kDarkName, width, height);
  const int fft_size = ChooseFftSize(width);
  if (width >= 1 && height >= 1 && fft_size >= width && fft_size >= height) {
    TiffImage tiff;
    LargeBuffer pixels;
    ReadTiffInto(kDarkName, tiff, [&pixels](size_t samples) { return Memory(pixels, samples); });
    width = tiff.width;
    height = tiff.height;
  }
  return 0;
#else
  return ReadImageSize(kDarkName, width, height);
#endif
}

// ---------------------------------------------------------------------------
// Refusals of inputs the pipeline cannot handle (one line on standard error)
// ---------------------------------------------------------------------------

// A dark image without pixels (the HiPic header allows 0 x n).
inline bool DarkSizeUsable(int width, int height) {
  if (width >= 1 && height >= 1) return true;
  std::fprintf(stderr, "bad image size %d x %d in %s\n", width, height, kDarkName);
  return false;
}

// The window must fit into the fft_size x fft_size grid.
inline bool WindowFits(int width, int height, int fft_size) {
  if (fft_size < width) {
    std::fprintf(stderr, "too large size in horizontal direction\n");
    return false;
  }
  if (fft_size < height) {
    std::fprintf(stderr, "too large size in vertical direction\n");
    return false;
  }
  return true;
}

// Both checks above, in their order, for the dark image's size.
inline bool DarkSizeAccepted(int width, int height) {
  return DarkSizeUsable(width, height) && WindowFits(width, height, ChooseFftSize(width));
}

// The frequency filter of pr.par must be a finite number at every frequency
// of the fft_size grid: one that is not makes every value of the map NaN.
// False after one line on standard error that names the field of pr.par
// that makes it so, or else the frequency and the four values.
inline bool FilterDefined(int fft_size) {
  int u = 0;
  int v = 0;
  if (!FindUndefinedFilterFrequency(pr_params, fft_size, &u, &v)) return true;
  const PrParams& p = pr_params;
  const char* field = nullptr;
  double value = 0.0;
  if (p.mu == 0.0 || !std::isfinite(p.mu)) {
    field = "mu";
    value = p.mu;
  } else if (!std::isfinite(p.coef_a)) {
    field = "coef_a";
    value = p.coef_a;
  } else if (!std::isfinite(p.coef_b)) {
    field = "coef_b";
    value = p.coef_b;
  } else if (p.pixel_pitch == 0.0 || std::isnan(p.pixel_pitch)) {
    field = "pixel_pitch";
    value = p.pixel_pitch;
  }
  if (field != nullptr) {
    std::fprintf(stderr, "%s %g in pr.par makes the filter not a finite number\n", field, value);
  } else {
    std::fprintf(stderr,
                 "pr.par makes the filter not a finite number at frequency (%d, %d): mu %g, coef_a %g, "
                 "coef_b %g, pixel_pitch %g\n",
                 u, v, p.mu, p.coef_a, p.coef_b, p.pixel_pitch);
  }
  return false;
}

inline void ReportNoMemory() { std::fprintf(stderr, "cannot allocate memory for the work buffers\n"); }

// The transform grid of the run (the only large work buffer: the window is
// handed over into it and the map comes out of it); false (after the
// message) when it cannot be had.
inline bool AllocateGrid(FilterGrid& grid, int width, int height, int fft_size) {
  if (grid.Allocate(width, height, fft_size, kColumnRotation)) return true;
  ReportNoMemory();
  return false;
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

// "q%04d.img.pm". An int has at most 11 characters, so the buffer holds the
// name whole for any number.
inline std::string MapName(int num) {
  char name[32];
  std::snprintf(name, sizeof name, "q%04d.img.pm", num);
  return name;
}

// The first steps of every run once the arguments are counted: the output
// name from the number argument, then "pr.par". 0, or the exit status of
// the run.
inline int BeginRun(const char* number, std::string& name) {
  name = MapName(ArgInt(number));
  if (ReadPrPar() == -1) {
    std::printf("something wrong reading parameter");
    return kFailed;
  }
  return 0;
}

// Filters the window that `grid` holds into the cropped map, writes it
// under `name` and prints the result line. Returns the exit status of the
// run.
inline int FilterAndSave(FilterGrid& grid, int width, int height, const std::string& name) {
  double maximum = 0.0;
  double minimum = 0.0;
  grid.Filter(pr_params, &maximum, &minimum);
  grid.ReleaseBeyondMap();
  if (SavePhaseMap(name.c_str(), width, height, grid.Map()) != 0) return kFailed;
  std::printf("%s\t%lf\t%lf\n", name.c_str(), maximum, minimum);
  return 0;
}

}  // namespace maker
