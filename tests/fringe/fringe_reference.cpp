/*
 * Computes the expected results of the fringe-scan programs pixel by pixel, and builds and reads
 * the files they use. RefRun chains the arithmetic in a fixed order: RefPhase turns the dark frame
 * and the phase-stepped images into wrapped phases, RefUnwrap optionally corrects them in place,
 * RefExtremes finds their range and RefScale maps that range to 16-bit values. HiPicFile with
 * PatternedHeader builds HiPic input bytes, WriteTiffFile writes TIFF inputs through libtiff, and
 * ReadMapFile loads a written phase map for comparison.
 */
#include "fringe_reference.h"

#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "e2e.h"
#include "map_bytes.h"

namespace fringe_test {

// ---------------------------------------------------------------------------
// The arithmetic
// ---------------------------------------------------------------------------

std::vector<double> RefPhase(const Gray& dark, const std::vector<Gray>& images) {
  const size_t count = dark.pixels.size();
  const int n = static_cast<int>(images.size());
  std::vector<double> phase(count);
  for (size_t i = 0; i < count; ++i) {
    double sum_cos = 0.0;
    double sum_sin = 0.0;
    for (int k = 0; k < n; ++k) {
      // Step k sits at -2*pi*k/n, so with n = 4 the angles are 0, -pi/2, -pi and -3*pi/2; with no
      // images both sums stay 0 and atan2 gives 0.
      const double angle = ((double)k * -6.28318530717958) / (double)n;
      // The cast wraps a pixel below the dark value modulo 65536, so 5 - 10 gives 65531.
      const uint16_t difference = (uint16_t)(images[k].pixels[i] - dark.pixels[i]);
      sum_cos = sum_cos + (double)difference * std::cos(angle);
      sum_sin = sum_sin + (double)difference * std::sin(angle);
    }
    phase[i] = std::atan2(sum_sin, sum_cos);
  }
  return phase;
}

UnwrapOutcome RefUnwrap(std::vector<double>& p, int width, int height, int limit) {
  const int W = width, H = height;
  // The seed column and row are 95% of the way across and down, truncated: width 100 gives x0 =
  // 95.
  const int x0 = (int)(0.95 * W);
  const int y0 = (int)(0.95 * H);
  const double pi = 3.14159265358979;
  const double step = 6.28318530717958;
  UnwrapOutcome out;
  auto at = [&](int y, int x) -> double& { return p[(size_t)y * W + x]; };
  // Counts one correction of `pass`; false when that pass is over the limit.
  auto counted = [&](int pass, const char* message) {
    // Once a pass exceeds the limit, the outcome keeps the count and message and the map is left
    // partly corrected.
    out.counts[pass] += 1;
    if (out.counts[pass] > limit) {
      out.result = 1;
      out.message = message;
      return false;
    }
    return true;
  };

  // Passes 1 and 2 (rows y0 .. H-1, then y0 .. 1).
  for (int pass = 1; pass <= 2; ++pass) {
    const int first = y0, last = pass == 1 ? H - 1 : 1, dir = pass == 1 ? 1 : -1;
    for (int y = first; pass == 1 ? y <= last : y >= last; y += dir) {
      for (int x = x0; x <= W - 1; ++x) {
        const double d = at(y, x) - at(y, x - 1);
        if (d > pi) {
          // A jump of more than pi to the left neighbour moves this column and every column to its
          // right by one 2*pi step.
          for (int k = x; k <= W - 1; ++k) at(y, k) -= step;
        } else if (d < -pi) {
          for (int k = x; k <= W - 1; ++k) at(y, k) += step;
        } else {
          continue;
        }
        if (!counted(pass, pass == 1 ? "too much YOKO unwrap 1\n" : "too much YOKO unwrap\n")) return out;
      }
      for (int x = x0; x >= 1; --x) {
        const double d = at(y, x) - at(y, x - 1);
        if (d > pi) {
          // Leftward, the columns left of the jump move instead, from column 1; column 0 is never
          // shifted here and is overwritten in pass 5.
          for (int k = 1; k <= x - 1; ++k) at(y, k) += step;
        } else if (d < -pi) {
          for (int k = 1; k <= x - 1; ++k) at(y, k) -= step;
        } else {
          continue;
        }
        if (!counted(pass, "too much YOKO unwrap 2\n")) return out;
      }
    }
  }
  // Pass 3: down the seed column, moving the rows below.
  for (int y = y0; y <= H - 1; ++y) {
    const double d = at(y, x0) - at(y - 1, x0);
    if (!(d > pi) && !(d < -pi)) continue;
    for (int r = y; r <= H - 1; ++r) {
      // The whole row y and every row below it move, so the seed column agrees with row y-1.
      for (int x = 0; x < W; ++x) at(r, x) += d > pi ? -step : step;
    }
    if (!counted(3, "too much TATE unwrap\n")) return out;
  }
  // Pass 4: up the seed column, moving rows 1 .. y-1.
  for (int y = y0; y >= 1; --y) {
    const double d = at(y, x0) - at(y - 1, x0);
    if (!(d > pi) && !(d < -pi)) continue;
    // Row 0 is never moved; passes 1 and 2 never touch it either.
    for (int r = 1; r <= y - 1; ++r) {
      for (int x = 0; x < W; ++x) at(r, x) += d > pi ? step : -step;
    }
    if (!counted(4, "too much TATE unwrap\n")) return out;
  }
  // Pass 5.
  for (int y = 0; y < H; ++y) at(y, 0) = at(y, 1);
  // Passes 6 and 7: 30 rad, rightward from column 1.
  for (int pass = 6; pass <= 7; ++pass) {
    for (int y = y0; pass == 6 ? y <= H - 1 : y >= 1; y += pass == 6 ? 1 : -1) {
      for (int x = 1; x <= W - 1; ++x) {
        const double d = at(y, x) - at(y, x - 1);
        // Only jumps beyond 30 rad count here, so a step of ordinary wrap size is left alone.
        if (!(d > 30.0) && !(d < -30.0)) continue;
        for (int k = x; k <= W - 1; ++k) at(y, k) += d > 30.0 ? -step : step;
        if (!counted(pass, pass == 6 ? "too much YOKO unwrap 1\n" : "too much YOKO unwrap\n")) return out;
      }
    }
  }
  return out;
}

void RefExtremes(const std::vector<double>& map, double* maximum, double* minimum) {
  *maximum = -10000.0;
  *minimum = 10000.0;
  for (double v : map) {
    // NaN compares false both ways and never replaces an extreme; an empty map leaves -10000 and
    // 10000.
    if (v > *maximum) *maximum = v;
    if (v < *minimum) *minimum = v;
  }
}

std::vector<uint16_t> RefScale(const std::vector<double>& map, double maximum, double minimum, double scale) {
  std::vector<uint16_t> image(map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    const double q = ((map[i] - minimum) * scale) / (maximum - minimum);
    // q != q is true only for NaN, which arises as 0/0 when maximum equals minimum. With range
    // -pi..pi and scale 65535, a value of 0 gives 32767.5 and truncates to 32767.
    image[i] = q != q ? 0 : (uint16_t)(int)std::trunc(q);
  }
  return image;
}

std::string ResultLine(double maximum, double minimum, int width, int height) {
  char line[256];
  std::snprintf(line, sizeof line, "(%lf,%lf) (%d,%d)\n", maximum, minimum, width, height);
  return line;
}

Expected RefRun(const Gray& dark, const std::vector<Gray>& images, bool unwrap, double scale) {
  Expected e;
  e.map = RefPhase(dark, images);
  // The unwrap always runs with the default limit, and the extremes and scaling still follow when
  // it gives up.
  if (unwrap) e.unwrap = RefUnwrap(e.map, dark.width, dark.height);
  RefExtremes(e.map, &e.maximum, &e.minimum);
  e.image = RefScale(e.map, e.maximum, e.minimum, scale);
  return e;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

std::string HiPicFile(const Gray& image, const std::string& comment, const std::string& header64) {
  // The two leading header bytes are kept; bytes 2 to 7 are replaced by the comment length, width
  // and height, and bytes 8 to 63 are copied, making 64 header bytes.
  std::string s = header64.substr(0, 2);
  pct_test::PutU16(s, (uint16_t)comment.size());
  pct_test::PutU16(s, (uint16_t)image.width);
  pct_test::PutU16(s, (uint16_t)image.height);
  s += header64.substr(8, 56);
  s += comment;
  for (uint16_t v : image.pixels) pct_test::PutU16(s, v);
  return s;
}

std::string PatternedHeader(int seed) {
  std::string s = "IM";
  s.append(6, '\0');
  // Each byte is the pattern value truncated to char: seed 0 gives 1, 8, 15 and so on.
  for (int i = 0; i < 56; ++i) s.push_back((char)(seed * 31 + i * 7 + 1));
  return s;
}

void WriteTiffFile(const std::string& path, const Gray& image, const char* description, int compression) {
  TIFF* t = TIFFOpen(path.c_str(), "wl");
  // When the file cannot be opened nothing is written and the caller gets no signal.
  if (t == nullptr) return;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)image.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)3);
  if (description != nullptr) TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description);
  std::vector<uint16_t> row((size_t)image.width);
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(row.data(), image.pixels.data() + (size_t)y * image.width, row.size() * 2);
    TIFFWriteScanline(t, row.data(), (uint32_t)y, 0);
  }
  TIFFClose(t);
}

bool ReadMapFile(const std::string& path, int* width, int* height, std::vector<double>* values) {
  pct_test::MapFile m = pct_test::ReadMap(path);
  // The size must equal 4 header bytes plus 8 per value: 3 x 2 needs 52. On false the outputs are
  // left untouched.
  if (m.nx < 0 || m.ny < 0 || m.size != 4 + 8 * (size_t)m.nx * m.ny) return false;
  *width = m.nx;
  *height = m.ny;
  *values = std::move(m.values);
  return true;
}

}  // namespace fringe_test
