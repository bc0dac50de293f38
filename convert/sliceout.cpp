// sliceout: converts a slice file (".om", phase-map layout) into an 8- or
// 16-bit grayscale TIFF. The range [min, max] (found in the slice or given)
// maps linearly onto the samples 0 .. 2^bit - 1, truncated and clipped; the
// TIFF's ImageDescription "scale<TAB>min" undoes the mapping:
// value = min + sample / scale. Depths other than 8 and 16 are refused, and
// so is a range or scale for which the mapping or the description would not
// be finite numbers.
//
//   sliceout input output bit (min max)
//   sliceout bit scale      the slice "s%04d.om" of the layer in "sino.tmp"
//                           into "s%04d.tif" with a fixed scale and the
//                           fixed min = -2^(bit-1) / scale, the same for
//                           every slice, so that the slices of a volume
//                           stack on one grey scale with the value 0 at
//                           mid-grey 2^(bit-1) (the last line of every layer
//                           block of the per-layer batch)
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "phasemap_file.h"
#include "sinotmp_reader.h"
#include "tiff_output.h"

namespace {

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

struct Request {
  std::string input, output;
  int16_t bit = 0;
  bool range_given = false;  // min and max from the command line
  bool scale_given = false;  // the batch form: fixed scale and min
  double min = 0.0, max = 0.0, scale = 0.0;
};

void PrintUsage(const char* program) {
  std::fprintf(stderr, "usage : %s input output bit (min) (max)\n", program);
  std::fprintf(stderr, "input = .om file; output = tiff file\n");
  std::fprintf(stderr, "   or : %s bit scale\n", program);
  std::fprintf(stderr, "s####.om of the layer in sino.tmp -> s####.tif; sample = (value - min.) * scale,"
                       " min. = -2^(bit-1) / scale\n");
}

// 0 for the depths written, 8 and 16 bits; else 1 after the message (`text`
// is the argument as given).
int CheckDepth(const char* text, int16_t bit) {
  if (bit == 8 || bit == 16) return 0;
  std::fprintf(stderr, "Error. Invalid value on bit: %s (8 or 16). \n", text);
  return 1;
}

// True when [min, max] maps onto the samples of `bit` bits: both ends are
// finite and the scale 2^bit / (max - min) is a finite positive number. An
// empty range (max equal to min, or below it) has no scale, nor has one so
// narrow that the scale overflows or so wide that it vanishes.
bool MapsOntoSamples(int16_t bit, double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max)) return false;
  const double scale = std::ldexp(1.0, bit) / (max - min);
  return scale > 0.0 && std::isfinite(scale);
}

void ReportBadRange() { std::fprintf(stderr, "Error. Invalid values on Max, Min. \n"); }

void ReportBadScale() { std::fprintf(stderr, "Error. Invalid value on scale. \n"); }

// 0 with `r` filled, or 1 after the message.
int ParseArguments(int argc, char** argv, Request& r) {
  const char* program = argc > 0 ? argv[0] : "sliceout";
  if (argc == 3) {
    r.bit = static_cast<int16_t>(ArgInt(argv[1]));
    r.scale = ArgDouble(argv[2]);
    r.scale_given = true;
    if (!(r.scale > 0.0) || !std::isfinite(r.scale)) {
      ReportBadScale();
      return 1;
    }
    if (CheckDepth(argv[1], r.bit) != 0) return 1;
    // One min for every slice: value 0 at mid-grey. A scale so small that
    // this min lies beyond the doubles maps nothing.
    r.min = -std::ldexp(1.0, r.bit - 1) / r.scale;
    if (!std::isfinite(r.min)) {
      ReportBadScale();
      return 1;
    }
    SinoTmp info;
    if (ReadSinoTmp(&info) != 0) return 1;
    r.input = LayerFileName(info.layer, ".om");
    r.output = LayerFileName(info.layer, ".tif");
    return 0;
  }
  if (argc != 4 && argc != 6) {
    PrintUsage(program);
    return 1;
  }
  r.input = argv[1];
  r.output = argv[2];
  r.bit = static_cast<int16_t>(ArgInt(argv[3]));
  if (argc == 6) {
    r.min = ArgDouble(argv[4]);
    r.max = ArgDouble(argv[5]);
    r.range_given = true;
    // An empty range, or an end that is not a finite number.
    if (!(r.min < r.max) || !std::isfinite(r.min) || !std::isfinite(r.max)) {
      ReportBadRange();
      return 1;
    }
  }
  if (CheckDepth(argv[3], r.bit) != 0) return 1;
  if (r.range_given && !MapsOntoSamples(r.bit, r.min, r.max)) {
    ReportBadRange();
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Samples
// ---------------------------------------------------------------------------

// Smallest and largest value, starting from 100000.0 and -100000.0; values
// that are not numbers change neither.
void FindRange(const double* values, size_t count, double* min, double* max) {
  double lo = 100000.0, hi = -100000.0;
  for (size_t i = 0; i < count; ++i) {
    const double v = values[i];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  *min = lo;
  *max = hi;
}

// (v - min) * scale truncated toward zero and limited to 0 .. top; below 1
// (or not a number) gives 0.
unsigned ScaleToSample(double v, double min, double scale, unsigned top) {
  const double x = (v - min) * scale;
  if (!(x >= 1.0)) return 0;
  if (x >= static_cast<double>(top)) return top;
  return static_cast<unsigned>(x);
}

// ---------------------------------------------------------------------------
// TIFF
// ---------------------------------------------------------------------------

// Results of WriteSliceTiff.
enum : int {
  kTiffWritten = 0,
  kTiffNotCreated = 1,  // libtiff could not create the file and has said why
  kTiffNotWritten = 2   // a strip, the directory, the close or the rename failed
};

// Writes the slice with one strip per row, into a new file that takes the
// output's name only once it is whole; after a failure the output name
// keeps the file it had. libtiff reports its own failures on standard
// error, naming the new file; this routine prints nothing.
// `row` has room for one row of 16-bit samples (the 8-bit rows use its bytes).
int WriteSliceTiff(const Request& r, const double* values, int nx, int ny, double min,
                   double scale, const std::string& description, uint16_t* row) {
  OutputFile out;
  TIFF* tif = OpenTiffOutput(out, r.output, "w");
  if (tif == nullptr) return kTiffNotCreated;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(nx));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(ny));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<unsigned>(static_cast<uint16_t>(r.bit)));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, 1);
  TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  TIFFSetField(tif, TIFFTAG_ARTIST, "Tomvar, sliceout");

  bool written = true;
  const size_t w = static_cast<size_t>(nx);
  if (r.bit == 16) {
    for (int y = 0; y < ny && written; ++y) {
      const double* v = values + static_cast<size_t>(y) * w;
      for (size_t x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(ScaleToSample(v[x], min, scale, 65535));
      written = TIFFWriteRawStrip(tif, static_cast<uint32_t>(y), row,
                                  static_cast<tmsize_t>(2 * w)) == static_cast<tmsize_t>(2 * w);
    }
  } else if (r.bit == 8) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(row);
    for (int y = 0; y < ny && written; ++y) {
      const double* v = values + static_cast<size_t>(y) * w;
      for (size_t x = 0; x < w; ++x) bytes[x] = static_cast<uint8_t>(ScaleToSample(v[x], min, scale, 255));
      written = TIFFWriteRawStrip(tif, static_cast<uint32_t>(y), bytes,
                                  static_cast<tmsize_t>(w)) == static_cast<tmsize_t>(w);
    }
  }
  // The directory goes out here: TIFFClose would write it too, but says
  // nothing when that fails (a full disk), and the file would have no image.
  if (written && TIFFFlush(tif) != 1) written = false;
  TIFFClose(tif);
  return written && out.Commit() == 0 ? kTiffWritten : kTiffNotWritten;
}

}  // namespace

// ---------------------------------------------------------------------------
// Main routine
// ---------------------------------------------------------------------------

int main(int argc, char** argv) {
  Request r;
  if (ParseArguments(argc, argv, r) != 0) return 1;

  if (ReadPhaseMapSize(r.input.c_str()) != 0) {
    std::fprintf(stderr, "cannot get image size\n");
    return 1;
  }
  if (Nx < 1 || Ny < 1) {
    std::fprintf(stderr, "cannot convert %s: no pixels (Nx=%d, Ny=%d)\n", r.input.c_str(), Nx, Ny);
    return 1;
  }
  // Room for the values the file really holds, left uninitialised: a header
  // that promises more takes no memory for the rest (the file is then
  // reported short).
  const int size_x = Nx, size_y = Ny;
  const size_t count = static_cast<size_t>(Nx) * static_cast<size_t>(Ny);
  const size_t room = PhaseMapValuesHeld(r.input.c_str(), Nx, Ny);
  // The slice and one row of samples, both before anything is written.
  std::unique_ptr<double[]> slice;
  std::vector<uint16_t> row;
  try {
    slice = std::make_unique_for_overwrite<double[]>(room);
    row.resize(static_cast<size_t>(size_x));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "cannot allocate memory for %s (%d x %d).\n", r.input.c_str(), Nx, Ny);
    return 1;
  }
  if (ReadPhaseMap(r.input.c_str(), slice.get(), room) != 0) {
    std::fprintf(stderr, "cannot read 1st pm.\n");
    return 1;
  }
  const int nx = Nx, ny = Ny;
  if (nx != size_x || ny != size_y || room != count) {
    std::fprintf(stderr, "cannot convert %s: it changed while it was read\n", r.input.c_str());
    return 1;
  }

  double min = 0.0, max = 0.0;
  FindRange(slice.get(), count, &min, &max);
  if (r.range_given) {
    min = r.min;
    max = r.max;
  } else if (!r.scale_given && !MapsOntoSamples(r.bit, min, max)) {
    // A constant slice, or one without a finite value to scale from.
    std::fprintf(stderr, "cannot convert %s: its values span no usable range (min. %f, max. %f)\n",
                 r.input.c_str(), min, max);
    return 1;
  }
  std::printf("min. %lf, max. %lf\n", min, max);
  // The batch form shows the range found in the slice but maps from its
  // fixed min.
  if (r.scale_given) min = r.min;
  const double scale = r.scale_given ? r.scale : std::ldexp(1.0, r.bit) / (max - min);

  std::string description;
  try {
    const int length = std::snprintf(nullptr, 0, "%lf\t%f", scale, min);
    description.resize(static_cast<size_t>(length > 0 ? length : 0));
    std::snprintf(description.data(), description.size() + 1, "%lf\t%f", scale, min);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "comment memory allocation error.\n");
    return 1;
  }

  const int written = WriteSliceTiff(r, slice.get(), nx, ny, min, scale, description, row.data());
  if (written != kTiffWritten) {
    // libtiff names the output when it cannot create it, but the new file
    // when a later step fails: then this line names the output.
    if (written == kTiffNotWritten) std::fprintf(stderr, "cannot write %s\n", r.output.c_str());
    return 1;
  }
  std::printf("Stored to:\t%s\n", r.output.c_str());
  return 0;
}
