#include "scan_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <numbers>

// ---------------------------------------------------------------------------
// Random numbers

uint64_t NextRandom(SplitMix64& g) {
  g.state += 0x9E3779B97F4A7C15ull;
  uint64_t z = g.state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double NextUniform(SplitMix64& g) {
  return static_cast<double>(NextRandom(g) >> 11) * 0x1.0p-53;
}

double NextNoise(SplitMix64& g) {
  const double sum = NextUniform(g) + NextUniform(g) + NextUniform(g) + NextUniform(g);
  return (sum - 2.0) * 1.7320508075688772;  // variance of the sum is 4/12
}

uint64_t MixKey(uint64_t a, uint64_t b) {
  SplitMix64 g{a ^ (b * 0xD6E8FEB86659FD93ull)};
  return NextRandom(g);
}

// ---------------------------------------------------------------------------
// Fixed numbers of the scan

namespace {

// Stream keys, one per use of the seed.
constexpr uint64_t kStreamDarkColumns = 1;
constexpr uint64_t kStreamDarkPixels = 2;
constexpr uint64_t kStreamReferences = 3;
constexpr uint64_t kStreamNoise = 4;

constexpr double kFirstTime = 10.0;        // s, time of image 1
constexpr double kExposureStep = 0.5;      // s between two sample exposures
constexpr double kReferenceExtra = 2.0;    // s to move the sample out or in
constexpr double kBeamCounts = 30000.0;    // counts of the brightest flat pixel
constexpr double kDarkLevel = 100.0;       // counts
constexpr double kLowestTransmission = 0.02;

// A cylinder with a vertical axis and rounded ends. Positions and radius in
// units of the image width (the rotation axis at 0, 0), the straight part
// between the rows y_top and y_bottom in units of the image height.
// `absorption` is the attenuation times the image width's physical length,
// `phase` the same for the refractive decrement, in units of the water-like
// material of "pr.par"; an insert holds its difference from the body around it.
struct Cylinder {
  double cx, cz, radius;
  double y_top, y_bottom;
  double absorption, phase;
};

constexpr Cylinder kPhantom[] = {
    {0.00, 0.00, 0.300, -1.0, 2.0, 1.0, 1.0},     // water-like body, whole height
    {0.10, 0.06, 0.060, 0.25, 0.75, -1.0, -1.0},  // air hole in the body
    {-0.12, 0.02, 0.080, 0.10, 0.60, -0.6, -0.03}, // polyethylene-like rod: absorbs less
    {0.02, -0.16, 0.035, 0.40, 0.90, 4.0, 1.7},   // dense rod: mostly absorption
    {0.36, -0.10, 0.020, -1.0, 2.0, 0.4, 1.5},    // thin fibre beside the body
};
constexpr int kCylinders = static_cast<int>(std::size(kPhantom));

// Square of the blur length of the propagation in pixels:
// distance * delta / (mu * pitch^2).
constexpr double kBlur2 = kPrCoefA * kPrCoefB / (kPrMu * kPrPixelPitch * kPrPixelPitch);

}  // namespace

// ---------------------------------------------------------------------------
// Layout of the scan

long long ExposureCount(int segments, int per_segment) {
  return static_cast<long long>(segments) + 1 +
         static_cast<long long>(segments) * static_cast<long long>(per_segment);
}

int BuildScanModel(const ScanSettings& settings, ScanModel& model) {
  try {
    model = ScanModel{};
    model.settings = settings;
    model.key = MixKey(0x5CA1AB1E5CA16E11ull, static_cast<uint64_t>(static_cast<uint32_t>(settings.seed)));
    model.sample_count = settings.segments * settings.per_segment;

    const long long count = ExposureCount(settings.segments, settings.per_segment);
    model.exposures.reserve(static_cast<size_t>(count));
    double t = kFirstTime;
    bool previous_reference = false;
    int samples = 0;
    auto add = [&](bool reference, int ref_index) {
      Exposure e;
      e.image_no = static_cast<int>(model.exposures.size()) + 1;
      if (e.image_no > 1) t += kExposureStep + ((reference || previous_reference) ? kReferenceExtra : 0.0);
      e.reference = reference;
      e.time = t;
      e.aux = 180.0 * samples / model.sample_count;
      e.ref_index = ref_index;
      e.sample_index = reference ? 0 : samples;
      if (reference) model.ref_time.push_back(t);
      else ++samples;
      previous_reference = reference;
      model.exposures.push_back(e);
    };
    for (int s = 0; s < settings.segments; ++s) {
      add(true, s);
      for (int i = 0; i < settings.per_segment; ++i) add(false, s);
    }
    add(true, settings.segments);

    // After the log: a flat, then the sample turned on to 180 degrees.
    for (const bool reference : {true, false}) {
      Exposure e;
      e.image_no = static_cast<int>(model.exposures.size() + model.closing.size()) + 1;
      t += kExposureStep + kReferenceExtra;
      e.reference = reference;
      e.time = t;
      e.aux = 180.0;
      e.ref_index = settings.segments;
      e.sample_index = reference ? 0 : model.sample_count;
      model.closing.push_back(e);
    }

    SplitMix64 refs{MixKey(model.key, kStreamReferences)};
    for (int r = 0; r <= settings.segments; ++r) {
      model.ref_scale.push_back(0.92 + 0.12 * NextUniform(refs));
      model.ref_tilt_x.push_back(-0.06 + 0.12 * NextUniform(refs));
      model.ref_tilt_y.push_back(-0.06 + 0.12 * NextUniform(refs));
    }

    const int w = settings.width, h = settings.height;
    model.beam_x.resize(static_cast<size_t>(w));
    model.beam_y.resize(static_cast<size_t>(h));
    for (int x = 0; x < w; ++x) {
      const double d = (x + 0.5) / w - 0.47;
      model.beam_x[static_cast<size_t>(x)] = std::exp(-d * d / (2.0 * 0.45 * 0.45));
    }
    for (int y = 0; y < h; ++y) {
      const double d = (y + 0.5) / h - 0.52;
      model.beam_y[static_cast<size_t>(y)] = std::exp(-d * d / (2.0 * 0.60 * 0.60));
    }

    SplitMix64 columns{MixKey(model.key, kStreamDarkColumns)};
    model.dark_column.resize(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) model.dark_column[static_cast<size_t>(x)] = static_cast<int>(NextRandom(columns) % 9) - 4;
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Projection of the phantom

namespace {

// Integral of the chord length 2*sqrt(r^2 - v^2) from 0 to u, u clamped to [-r, r].
double ChordIntegral(double u, double r) {
  const double quarter = 0.5 * std::numbers::pi * r * r;
  if (u <= -r) return -quarter;
  if (u >= r) return quarter;
  return u * std::sqrt(r * r - u * u) + r * r * std::asin(u / r);
}

// Chord lengths of a disc of radius r whose centre projects to `centre`,
// averaged over every pixel (lengths in units of the image width); pixels the
// disc does not reach are left alone (the caller zeroes them).
void ChordProfile(double centre, double r, int width, double* chord) {
  if (r <= 0.0) return;
  const double w = width;
  int lo = static_cast<int>(std::floor((centre - r) * w + 0.5 * w));
  int hi = static_cast<int>(std::ceil((centre + r) * w + 0.5 * w));
  lo = std::max(lo, 0);
  hi = std::min(hi, width);
  for (int x = lo; x < hi; ++x) {
    const double s0 = (x - 0.5 * w) / w - centre;
    const double s1 = (x + 1 - 0.5 * w) / w - centre;
    chord[x] = w * (ChordIntegral(s1, r) - ChordIntegral(s0, r));
  }
}

// Radius of the cross-section of cylinder c in image row y (0 outside it).
double RowRadius(const Cylinder& c, int y, int width, int height) {
  const double yc = y + 0.5;
  const double top = c.y_top * height, bottom = c.y_bottom * height;
  const double cap = c.radius * width;  // rounded ends as long as the radius, in rows
  double d = 0.0;
  if (yc < top) d = top - yc;
  else if (yc > bottom) d = yc - bottom;
  if (d == 0.0) return c.radius;
  if (d >= cap) return 0.0;
  const double f = d / cap;
  return c.radius * std::sqrt(1.0 - f * f);
}

// Working rows of one sample exposure.
struct Projector {
  int width = 0, height = 0;
  double bath = 0.0;            // absorption of the bath around the phantom
  double centre[kCylinders] = {};
  std::vector<double> full;     // kCylinders profiles of the full radius
  std::vector<double> scratch;  // one profile of a rounded end
  std::vector<double> a, p;     // 3 rows each: contact transmission and scaled phase
};

void StartProjector(Projector& pr, int width, int height, double angle, double bath) {
  pr.width = width;
  pr.height = height;
  pr.bath = bath;
  const double c = std::cos(angle), s = std::sin(angle);
  pr.full.assign(static_cast<size_t>(kCylinders) * width, 0.0);
  pr.scratch.assign(static_cast<size_t>(width), 0.0);
  pr.a.assign(3 * static_cast<size_t>(width), 1.0);
  pr.p.assign(3 * static_cast<size_t>(width), 0.0);
  for (int k = 0; k < kCylinders; ++k) {
    pr.centre[k] = kPhantom[k].cx * c + kPhantom[k].cz * s;
    ChordProfile(pr.centre[k], kPhantom[k].radius, width, pr.full.data() + static_cast<size_t>(k) * width);
  }
}

// Fills ring slot y % 3 with row y's contact transmission and scaled phase.
void ProjectRow(Projector& pr, int y) {
  const size_t w = static_cast<size_t>(pr.width);
  double* a = pr.a.data() + static_cast<size_t>(y % 3) * w;
  double* p = pr.p.data() + static_cast<size_t>(y % 3) * w;
  std::fill(a, a + w, 0.0);
  std::fill(p, p + w, 0.0);
  for (int k = 0; k < kCylinders; ++k) {
    const Cylinder& cyl = kPhantom[k];
    const double r = RowRadius(cyl, y, pr.width, pr.height);
    if (r <= 0.0) continue;
    const double* chord = pr.full.data() + static_cast<size_t>(k) * w;
    if (r != cyl.radius) {
      std::fill(pr.scratch.begin(), pr.scratch.end(), 0.0);
      ChordProfile(pr.centre[k], r, pr.width, pr.scratch.data());
      chord = pr.scratch.data();
    }
    for (size_t x = 0; x < w; ++x) {
      a[x] += cyl.absorption * chord[x];
      p[x] += kBlur2 * cyl.phase * chord[x];
    }
  }
  for (size_t x = 0; x < w; ++x) a[x] = std::exp(-(a[x] + pr.bath));
}

// Propagated intensity of row y (rows y-1, y, y+1 in the ring), by the
// transport of intensity: I = A + div(A grad P), no flow across the borders.
void PropagateRow(const Projector& pr, int y, double* out) {
  const size_t w = static_cast<size_t>(pr.width);
  const size_t here = static_cast<size_t>(y % 3) * w;
  const size_t up = static_cast<size_t>((y > 0 ? y - 1 : y) % 3) * w;
  const size_t down = static_cast<size_t>((y + 1 < pr.height ? y + 1 : y) % 3) * w;
  const double* a = pr.a.data();
  const double* p = pr.p.data();
  for (size_t x = 0; x < w; ++x) {
    const size_t c = here + x;
    const size_t left = here + (x > 0 ? x - 1 : x);
    const size_t right = here + (x + 1 < w ? x + 1 : x);
    double flow = 0.0;
    for (size_t n : {left, right, up + x, down + x}) flow += 0.5 * (a[c] + a[n]) * (p[n] - p[c]);
    out[x] = std::max(a[c] + flow, kLowestTransmission);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rendering

int RenderImage(const ScanModel& model, int index, const RowSink& sink) {
  try {
    const ScanSettings& st = model.settings;
    const int w = st.width, h = st.height;
    const size_t logged = model.exposures.size();
    const Exposure* e = nullptr;
    if (index >= 0) {
      const size_t i = static_cast<size_t>(index);
      e = i < logged ? &model.exposures[i] : &model.closing[i - logged];
    }
    const bool sample = e != nullptr && !e->reference;

    // Flat field of this exposure: one reference's, or the straight line in
    // time between the references before and after a sample.
    int ra = 0, rb = 0;
    double weight = 0.0;
    if (e != nullptr) {
      ra = e->ref_index;
      rb = sample && ra < st.segments ? ra + 1 : ra;  // the closing sample keeps the last beam
      if (rb != ra) weight = (e->time - model.ref_time[static_cast<size_t>(ra)]) /
                           (model.ref_time[static_cast<size_t>(rb)] - model.ref_time[static_cast<size_t>(ra)]);
    }

    Projector pr;
    std::vector<double> transmission(static_cast<size_t>(w), 1.0);
    if (sample) {
      StartProjector(pr, w, h, std::numbers::pi * e->sample_index / model.sample_count, st.bath);
      ProjectRow(pr, 0);
    }

    SplitMix64 noise{MixKey(model.key ^ kStreamNoise, static_cast<uint64_t>(e != nullptr ? e->image_no : 0))};
    const uint64_t pixel_key = MixKey(model.key, kStreamDarkPixels);
    std::vector<uint16_t> row(static_cast<size_t>(w));

    for (int y = 0; y < h; ++y) {
      if (sample) {
        if (y + 1 < h) ProjectRow(pr, y + 1);
        PropagateRow(pr, y, transmission.data());
      }
      const uint64_t row_key = MixKey(pixel_key, static_cast<uint64_t>(y));
      const double by = model.beam_y[static_cast<size_t>(y)];
      const double yf = (y + 0.5) / h - 0.5;
      for (int x = 0; x < w; ++x) {
        const size_t xs = static_cast<size_t>(x);
        double v = kDarkLevel + model.dark_column[xs] + static_cast<int>(MixKey(row_key, xs) % 5) - 2;
        if (e != nullptr) {
          const double xf = (x + 0.5) / w - 0.5;
          const double beam = kBeamCounts * (0.62 + 0.38 * model.beam_x[xs] * by);
          const double fa = beam * model.ref_scale[static_cast<size_t>(ra)] *
                            (1.0 + model.ref_tilt_x[static_cast<size_t>(ra)] * xf + model.ref_tilt_y[static_cast<size_t>(ra)] * yf);
          const double fb = beam * model.ref_scale[static_cast<size_t>(rb)] *
                            (1.0 + model.ref_tilt_x[static_cast<size_t>(rb)] * xf + model.ref_tilt_y[static_cast<size_t>(rb)] * yf);
          v += (fa + weight * (fb - fa)) * transmission[xs];
        }
        if (st.noise > 0.0) v += st.noise * NextNoise(noise);
        if (!(v >= 1.0)) v = 1.0;
        if (v > 65535.0) v = 65535.0;
        row[xs] = static_cast<uint16_t>(std::floor(v + 0.5));
      }
      const int rc = sink(row.data());
      if (rc != 0) return rc;
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}
