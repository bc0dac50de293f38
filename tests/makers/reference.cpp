/*
 * Computes the expected results for the makers' tests without running the makers. RefTransmission
 * turns the two flats, the sample and the dark into a per-pixel transmission window, and RefFilter
 * passes that window to the literal filter pipeline on the grid that ChooseFftSize picks. The
 * other functions format the exact output lines the tests compare against. They also write and
 * read pr.par, HiPic and one-strip TIFF fixtures, and build reproducible images from a seed.
 */
#include "reference.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "e2e.h"
#include "filter.h"
#include "hipic_bytes.h"
#include "literal_filter.h"

namespace makers_test {

std::vector<double> RefTransmission(const std::vector<uint16_t>& i01, const std::vector<uint16_t>& i02,
                                    const std::vector<uint16_t>& tr1, const std::vector<uint16_t>& dark,
                                    double t1, double t2, double tx) {
  // The window has one value per dark pixel, and i01, i02 and tr1 are read at the same index k, so
  // each of them must be at least as long as dark.
  std::vector<double> window(dark.size());
  // If t2 equals t1, span is 0 and every flat value below is a division by zero.
  const double span = t2 - t1;
  for (size_t k = 0; k < dark.size(); ++k) {
    const double a = i01[k];
    const double b = i02[k];
    // b - a is formed in int so that it can go negative: a 2500 and b 2100 give -400 rather than a
    // wrapped 16-bit value.
    const double b_minus_a = static_cast<double>(static_cast<int>(i02[k]) - static_cast<int>(i01[k]));
    // The flat is interpolated linearly at time tx. With t1 10, t2 14, tx 11, a 2000 and b 2400:
    // (2000*14 + 400*11 - 2400*10) / 4 = 2100, which is a + (b - a) * (tx - t1) / span.
    const double flat = ((a * t2 + b_minus_a * tx) - b * t1) / span;
    // Sample minus dark wraps like a 16-bit subtraction: tr1 50 and dark 100 give 65486, not -50.
    const uint16_t numerator = static_cast<uint16_t>((static_cast<int>(tr1[k]) - static_cast<int>(dark[k]) + 65536) % 65536);
    const double e = dark[k];
    // The dark is subtracted from the flat in double, without wrapping, unlike the numerator.
    window[k] = static_cast<double>(numerator) / (flat - e);
  }
  return window;
}

pct_test::LiteralMap RefFilter(const std::vector<double>& window, int width, int height,
                               const PrParams& params, bool column_rotation) {
  // Only the width chooses the FFT grid size; the height is passed through unchanged.
  return pct_test::LiteralFilterTransmission(window, width, height, ChooseFftSize(width), params,
                                             column_rotation);
}

std::string ResultLine(const std::string& name, double maximum, double minimum) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%s\t%lf\t%lf\n", name.c_str(), maximum, minimum);
  return buffer;
}

std::string SizeLines(int width, int height, int fft_size) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "image size  %d x %d\nFFT  size   %d x %d\n", width, height,
                fft_size, fft_size);
  return buffer;
}

void WritePrPar(const std::string& dir, const PrParams& params) {
  char buffer[256];
  // %.17g gives enough digits for strtod in ReadPrParFile to read back the same double. The line
  // order mu, coef_a, spare, coef_b, pixel_pitch must match the reader's order.
  std::snprintf(buffer, sizeof buffer, "%.17g\n%.17g\n%.17g\n%.17g\n%.17g\n", params.mu, params.coef_a,
                params.spare, params.coef_b, params.pixel_pitch);
  pct_test::WriteFile(dir + "/pr.par", buffer);
}

PrParams ReadPrParFile(const std::string& path) {
  std::ifstream in(path);
  // Lines that are missing leave their values at 0: a two-line file gives spare, coef_b and
  // pixel_pitch 0.
  double values[5] = {};
  std::string line;
  for (double& v : values) {
    if (!std::getline(in, line)) break;
    // strtod reads only the leading number on the line. A line with no number gives 0, and "nan"
    // and "inf" give NaN and infinity.
    v = std::strtod(line.c_str(), nullptr);
  }
  PrParams params;
  params.mu = values[0];
  params.coef_a = values[1];
  params.spare = values[2];
  params.coef_b = values[3];
  params.pixel_pitch = values[4];
  return params;
}

void WriteHiPic(const std::string& path, const Gray& image, bool header_only) {
  const std::string comment = "test image";
  // With header_only, the file holds the header and the comment but no pixels, although the header
  // gives the full width and height.
  pct_test::WriteFile(path, header_only
                                ? pct_test::HiPicHeaderBytes(image.width, image.height, comment.size()) + comment
                                : pct_test::HiPicBytes(image.width, image.height, comment, image.pixels));
}

bool ReadHiPicFile(const std::string& path, Gray& image) {
  const pct_test::HiPicParts h = pct_test::ParseHiPic(pct_test::ReadFile(path));
  // On a failed parse, image keeps whatever it held before.
  if (!h.ok) return false;
  image.width = h.width;
  image.height = h.height;
  image.pixels = h.pixels;
  return true;
}

void WriteTiff(const std::string& path, const Gray& image, int compression) {
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t value;
  };
  // Each 16-bit pixel takes two bytes; the pixel data sits right after the 8-byte header and
  // before the directory.
  const uint32_t data_bytes = static_cast<uint32_t>(image.pixels.size() * 2);
  // These are the standard TIFF tags in increasing order: width, length, bits per sample,
  // compression, photometric (1 is black-is-zero), strip offsets, samples per pixel, rows per
  // strip and strip byte counts. Type 3 is SHORT and type 4 is LONG.
  const Entry entries[] = {
      {256, 4, static_cast<uint32_t>(image.width)},
      {257, 4, static_cast<uint32_t>(image.height)},
      {258, 3, 16},
      {259, 3, static_cast<uint32_t>(compression)},
      {262, 3, 1},
      {273, 4, 8},  // the pixels follow the 8-byte header
      {277, 3, 1},
      {278, 4, static_cast<uint32_t>(image.height)},
      {279, 4, data_bytes},
  };
  std::string bytes = "II";
  pct_test::PutU16(bytes, 42);
  // The directory offset points just past the pixels: an 8 x 6 image has 96 data bytes, so the
  // directory starts at byte 104.
  pct_test::PutU32(bytes, 8 + data_bytes);
  for (uint16_t v : image.pixels) pct_test::PutU16(bytes, v);
  pct_test::PutU16(bytes, static_cast<uint16_t>(sizeof entries / sizeof entries[0]));
  for (const Entry& e : entries) {
    pct_test::PutU16(bytes, e.tag);
    pct_test::PutU16(bytes, e.type);
    // Every entry has a count of 1, so its value fits in the entry's 4-byte value field.
    pct_test::PutU32(bytes, 1);
    if (e.type == 3) {
      // A SHORT value fills the first two bytes of the field, and two zero bytes pad it.
      pct_test::PutU16(bytes, static_cast<uint16_t>(e.value));
      pct_test::PutU16(bytes, 0);
    } else {
      pct_test::PutU32(bytes, e.value);
    }
  }
  // A next-directory offset of 0 ends the chain after this one directory.
  pct_test::PutU32(bytes, 0);
  pct_test::WriteFile(path, bytes);
}

Gray RandomImage(int width, int height, uint16_t low, uint16_t high, uint32_t seed) {
  Gray image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  // The seed is multiplied before use so that neighbouring seeds start from distant states; all
  // arithmetic wraps modulo 2^32.
  uint32_t state = seed * 2654435761u + 12345u;
  for (uint16_t& v : image.pixels) {
    state = state * 1664525u + 1013904223u;
    // The low 8 bits of the LCG state are dropped, and the rest is reduced modulo the range width:
    // low 90 and high 110 give modulo 21, so values run from 90 to 110.
    v = static_cast<uint16_t>(low + (state >> 8) % (static_cast<uint32_t>(high - low) + 1));
  }
  return image;
}

}  // namespace makers_test
