/*
 * Generates a fringe set on disk. WriteFringeSet walks from the dark image (step -1) through step
 * steps-1. For each step it builds a file name and a comment, then hands WriteImage a renderer
 * that calls RenderFringe. RenderFringe adds a seeded dark pattern, the beam levels times a cosine
 * of KnownPhase shifted by 2*pi*step/steps, and optional noise, then clamps each pixel to 16-bit
 * counts. Every image draws its randomness from one key mixed from the seed. After all images are
 * written, WriteKnownPhase stores the same KnownPhase values as a phase map to check recovered
 * phases against.
 */
#include "fringe_set.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <numbers>
#include <vector>

#include "output_file.h"
#include "scan_model.h"

// Phase-map rows are written straight from a std::vector<double> in memory, so the byte order on
// disk is the host's. The build stops here rather than writing big-endian files.
static_assert(std::endian::native == std::endian::little, "the known phase is written as raw little-endian doubles");

namespace {

// ---------------------------------------------------------------------------
// The scene

constexpr uint64_t kStreamDark = 11;
// Both stream numbers are mixed into the key so the dark pattern and the noise come from separate
// streams of one seed.
constexpr uint64_t kStreamNoise = 12;
constexpr double kDarkLevel = 100.0;

// The known phase at pixel (x, y): a plane rising 2.5 periods across the
// width and 1.25 down the height, plus a bump of 9 radians.
double KnownPhase(int x, int y, int width, int height) {
  // Sampling at pixel centres keeps u and v inside (0, 1). For example, x = 0 at width 64 gives u
  // = 0.0078.
  const double u = (x + 0.5) / width;
  const double v = (y + 0.5) / height;
  const double du = u - 0.42, dv = v - 0.55;
  // At the centre pixel (u = v = 0.5) the plane gives 2*pi*1.875 = 11.78 and the bump gives
  // 9*exp(-0.0089/0.0648) = 7.85, so the phase is 11.78 + 7.85 - 10 = 9.63 radians.
  return 2.0 * std::numbers::pi * (2.5 * u + 1.25 * v) + 9.0 * std::exp(-(du * du + dv * dv) / (2.0 * 0.18 * 0.18)) -
         10.0;
}

// Mean level A and fringe amplitude B at pixel (x, y): a broad beam profile
// with a fringe visibility that falls off towards the edges.
void Levels(int x, int y, int width, int height, double* a, double* b) {
  const double u = (x + 0.5) / width - 0.5;
  const double v = (y + 0.5) / height - 0.5;
  // bell is 1 at the centre and exp(-1) = 0.37 at the corners. So A runs from 12000 down to 10104,
  // B/A from 0.75 down to 0.56, and the brightest value, 21000 plus the dark, stays far below
  // 65535.
  const double bell = std::exp(-(u * u + v * v) / (2.0 * 0.5 * 0.5));
  *a = 9000.0 + 3000.0 * bell;
  *b = *a * (0.45 + 0.3 * bell);
}

// Dark value at (x, y): a column pattern and a pixel pattern, fixed by the seed.
double DarkValue(uint64_t key, int x, int y) {
  const uint64_t column = MixKey(key, static_cast<uint64_t>(x));
  const uint64_t pixel = MixKey(MixKey(key, 0x10000ull + static_cast<uint64_t>(y)), static_cast<uint64_t>(x));
  // column % 9 - 4 gives -4..4 and pixel % 5 - 2 gives -2..2, so every dark value lies within
  // kDarkLevel ± 6.
  return kDarkLevel + static_cast<double>(column % 9) - 4.0 + static_cast<double>(pixel % 5) - 2.0;
}

uint16_t Counts(double v) {
  // The negated test also catches NaN, so no pixel comes out 0. Rounding is half up: 1234.5
  // becomes 1235.
  if (!(v >= 1.0)) v = 1.0;
  if (v > 65535.0) v = 65535.0;
  return static_cast<uint16_t>(std::floor(v + 0.5));
}

// Renders the dark (step -1) or image `step` row by row.
int RenderFringe(const FringeSettings& s, uint64_t key, int step, const RowSink& sink) {
  // dark_key does not depend on step, so the dark image and every phase image share one dark
  // pattern. The noise seed mixes in step + 1, giving each image, the dark included, its own
  // stream.
  const uint64_t dark_key = MixKey(key, kStreamDark);
  SplitMix64 noise{MixKey(key ^ kStreamNoise, static_cast<uint64_t>(step + 1))};
  // With 4 steps the shifts are 0, pi/2, pi and 3pi/2. For the dark (step -1) the value is
  // computed but not used.
  const double shift = 2.0 * std::numbers::pi * step / s.steps;
  std::vector<uint16_t> row(static_cast<size_t>(s.width));
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      double v = DarkValue(dark_key, x, y);
      if (step >= 0) {
        double a = 0.0, b = 0.0;
        Levels(x, y, s.width, s.height, &a, &b);
        v += a + b * std::cos(KnownPhase(x, y, s.width, s.height) + shift);
      }
      if (s.noise > 0.0) v += s.noise * NextNoise(noise);
      row[static_cast<size_t>(x)] = Counts(v);
    }
    // A nonzero result from the sink stops rendering at once and is passed back unchanged.
    const int rc = sink(row.data());
    if (rc != 0) return rc;
  }
  return 0;
}

void PutLe16(unsigned char* at, int v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// The known phase as a phase-map file, under its name only once it is whole.
int WriteKnownPhase(const FringeSettings& s, const std::string& path) {
  // The header is width and height as 16-bit little-endian, followed by rows of host doubles. Each
  // later step runs only while ok, so after the first failure Commit is never reached.
  OutputFile out;
  bool ok = out.Open(path) == 0;
  if (ok) {
    unsigned char header[4];
    PutLe16(header, s.width);
    PutLe16(header + 2, s.height);
    ok = out.Write(header, 4) == 4;
  }
  std::vector<double> row(static_cast<size_t>(s.width));
  for (int y = 0; ok && y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) row[static_cast<size_t>(x)] = KnownPhase(x, y, s.width, s.height);
    ok = out.Write(row.data(), row.size() * sizeof(double)) == row.size() * sizeof(double);
  }
  return ok && out.Commit() == 0 ? 0 : 1;
}

}  // namespace

int WriteFringeSet(const FringeSettings& s, const std::string& dir, ImageFormat format,
                   TiffCompression compression, const std::string& head) {
  // Going through uint32_t turns a negative seed into a 32-bit pattern before widening, e.g. -1
  // becomes 0xFFFFFFFF rather than 64 one-bits.
  const uint64_t key = MixKey(0xF121A6E5E7ull, static_cast<uint64_t>(static_cast<uint32_t>(s.seed)));
  const char* ext = format == ImageFormat::kHiPic ? ".img" : ".tif";
  try {
    // Step -1 is the dark image. Steps 0..steps-1 are numbered from 001, so 4 steps give 001 to
    // 004.
    for (int step = -1; step < s.steps; ++step) {
      char text[160];
      std::string name;
      if (step < 0) {
        name = std::string("dark") + ext;
        std::snprintf(text, sizeof text, "scangen fringe set; dark image; %d x %d; seed %d", s.width, s.height, s.seed);
      } else {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", step + 1);
        name = head + number + ext;
        std::snprintf(text, sizeof text, "scangen fringe set; phase step %d of %d; %d x %d; seed %d", step + 1,
                      s.steps, s.width, s.height, s.seed);
      }
      const int rc = WriteImage(dir + name, format, compression, s.width, s.height, text,
                                [&](const RowSink& sink) { return RenderFringe(s, key, step, sink); });
      // Running out of memory (2) is passed up without an error line; the caller reports it.
      if (rc == 2) return 2;
      if (rc != 0) {
        std::fprintf(stderr, "scangen: cannot write %s%s\n", dir.c_str(), name.c_str());
        return 1;
      }
    }
    if (WriteKnownPhase(s, dir + kFringePhaseName) != 0) {
      std::fprintf(stderr, "scangen: cannot write %s%s\n", dir.c_str(), kFringePhaseName);
      return 1;
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}
