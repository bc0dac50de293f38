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

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "args.h"
#include "filter.h"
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

// Exit status of the failures of the readers and of the map writer.
constexpr int kFailed = -1;
// Exit status of a refused input (sizes, times, memory).
constexpr int kRefused = 1;

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pixels;  // width*height values, first row first
};

// Reads `name` whole with the build's reader. 0 on success. The HiPic build
// reports a failure with the reader's own lines and then "something wrong
// -- return value is %d" (no line end) on standard output, and returns the
// reader's nonzero result; the TIFF reader ends the run itself.
inline int ReadImage(const char* name, Image& image) {
#if PCT_MAKER_TIFF
  TiffImage tiff;
  ReadTiff(name, tiff);
  image.width = tiff.width;
  image.height = tiff.height;
  image.pixels = std::move(tiff.rows);
  return 0;
#else
  HiPic_Header header;
  const int result = ReadHiPicImage(name, header, image.pixels);
  if (result != 0) {
    std::printf("something wrong -- return value is %d", result);
    return result;
  }
  image.width = header.width();
  image.height = header.height();
  return 0;
#endif
}

// The size in the header of `name`, read with the build's reader without
// decoding a pixel (the TIFF header query; the HiPic header and comment).
// 0 on success; failures as ReadImage (the reader's own lines and, in the
// HiPic build, "something wrong -- return value is %d").
inline int ReadImageSize(const char* name, int& width, int& height) {
#if PCT_MAKER_TIFF
  TiffImage tiff;
  ReadTiff(name, tiff, false, false);
  width = tiff.width;
  height = tiff.height;
  return 0;
#else
  HiPic_Header header;
  const int result = ReadHiPicHeader(name, header);
  if (result != 0) {
    std::printf("something wrong -- return value is %d", result);
    return result;
  }
  width = header.width();
  height = header.height();
  return 0;
#endif
}

// The size of the dark image alone. The HiPic build reads only header and
// comment. The TIFF build takes the size from the header, and only when the
// run can take that size decodes the whole image (so every check of the
// reader applies) and releases it at once: a size the run refuses costs no
// decoding. Failures as ReadImage.
inline int ReadDarkSize(int& width, int& height) {
#if PCT_MAKER_TIFF
  ReadImageSize(kDarkName, width, height);
  const int fft_size = ChooseFftSize(width);
  if (width >= 1 && height >= 1 && fft_size >= width && fft_size >= height) {
    TiffImage tiff;
    ReadTiff(kDarkName, tiff);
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

inline void ReportNoMemory() { std::fprintf(stderr, "cannot allocate memory for the work buffers\n"); }

// A buffer of `count` doubles set to `value`; false (after the message) when
// it cannot be had.
inline bool AllocateWindow(std::vector<double>& window, size_t count, double value) {
  try {
    window.assign(count, value);
  } catch (const std::bad_alloc&) {
    ReportNoMemory();
    return false;
  }
  return true;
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

// A run that fails leaves no map under its output name: neither a partial
// one nor one of an earlier run, which would pass for this run's result.
// The name is claimed at the start of the run; the claim is given up once
// the map is written whole. Every other way out of the process (the
// readers end some runs themselves) removes the file.
inline std::string& ClaimedMapName() {
  static std::string name;
  return name;
}

inline void RemoveClaimedMap() {
  if (!ClaimedMapName().empty()) unlink(ClaimedMapName().c_str());
}

inline void ClaimMapName(const std::string& name) {
  ClaimedMapName() = name;  // constructed before the handler is registered
  std::atexit(RemoveClaimedMap);
}

// The first steps of every run once the arguments are counted: the output
// name from the number argument (claimed, see above), then "pr.par". 0, or
// the exit status of the run.
inline int BeginRun(const char* number, std::string& name) {
  name = MapName(ArgInt(number));
  ClaimMapName(name);
  if (ReadPrPar() == -1) {
    std::printf("something wrong reading parameter");
    return kFailed;
  }
  return 0;
}

// Filters the window in place into the cropped map, writes it under `name`
// and prints the result line. Returns the exit status of the run.
inline int FilterAndSave(std::vector<double>& window, int width, int height, int fft_size,
                         const std::string& name) {
  double maximum = 0.0;
  double minimum = 0.0;
  if (FilterTransmission(window.data(), width, height, fft_size, pr_params, kColumnRotation,
                         window.data(), &maximum, &minimum) != 0) {
    ReportNoMemory();
    return kRefused;
  }
  if (SavePhaseMap(name.c_str(), width, height, window.data()) != 0) return kFailed;
  ClaimedMapName().clear();
  std::printf("%s\t%lf\t%lf\n", name.c_str(), maximum, minimum);
  return 0;
}

}  // namespace maker
