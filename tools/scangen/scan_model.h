// The synthetic scan: which exposures are taken when, and what every pixel
// of the dark image and of each exposure holds.
//
// The sample is a small phantom of cylinders with vertical axes (a water-like
// body with an air hole, a plastic rod and a dense rod inside, a thin fibre
// beside it), turned about the vertical axis through the detector centre and
// projected in parallel beam over 180 degrees. Every exposure holds
//   dark + flat(t) * transmission (+ noise),
// where the transmission is the propagated intensity of the phantom in the
// near field (transport of intensity with the propagation distance and
// refractive decrement written into "pr.par") and flat(t) is the beam profile,
// which changes from one reference exposure to the next and is linear in time
// between two of them. Optionally the phantom stands in a bath of uniform
// thickness that lies across the whole beam: every sample exposure's
// transmission is then multiplied by exp(-bath). Everything is decided by the seed through one small
// PRNG, so the same settings always give the same pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// ---------------------------------------------------------------------------
// Deterministic random numbers (splitmix64; no library distributions, whose
// output differs between library versions).

struct SplitMix64 {
  uint64_t state = 0;
};

uint64_t NextRandom(SplitMix64& g);
// Uniform in [0, 1), 53 random bits.
double NextUniform(SplitMix64& g);
// Zero mean, unit variance, bounded: sum of four uniforms, rescaled.
double NextNoise(SplitMix64& g);
// Mixes two keys into one well-spread 64-bit value.
uint64_t MixKey(uint64_t a, uint64_t b);

// ---------------------------------------------------------------------------
// Filter constants written into "pr.par" (one water-like material at about
// 19 keV, 0.15 m behind the sample, 20 micrometre pixels). The phantom's
// phase contrast is made with the same distance and the same ratio of
// refractive decrement to attenuation.

inline constexpr double kPrMu = 100.0;           // linear attenuation, 1/m
inline constexpr double kPrCoefA = 0.15;         // propagation distance, m
inline constexpr double kPrSpare = 0.0;          // not used by the toolkit
inline constexpr double kPrCoefB = 6.0e-7;       // refractive decrement delta
inline constexpr double kPrPixelPitch = 2.0e-5;  // detector pixel pitch, m

// ---------------------------------------------------------------------------
// The scan.

struct ScanSettings {
  int width = 64;
  int height = 48;
  int segments = 3;     // reference-to-reference segments
  int per_segment = 8;  // sample exposures in each segment
  int seed = 1;
  double noise = 0.0;   // standard deviation of the added noise, counts
  double bath = 0.0;    // absorption of a uniform bath across the whole beam
                        // (sample exposures only), units of the phantom
};

struct Exposure {
  int image_no = 0;       // 1-based, the line number in "output.log"
  bool reference = false;
  double time = 0.0;      // seconds; multiples of 0.5, exact in a float
  double aux = 0.0;       // rotation-stage angle in degrees
  int ref_index = 0;      // reference: its index; sample: index of the reference before it
  int sample_index = 0;   // sample: 0-based count among the sample exposures
};

struct ScanModel {
  ScanSettings settings;
  std::vector<Exposure> exposures;  // in acquisition order
  // The two exposures taken after the last logged one (images count + 1 and
  // count + 2, not in the log): a flat with the last reference's beam, then
  // the sample at 180 degrees under that beam.
  std::vector<Exposure> closing;
  int sample_count = 0;
  std::vector<double> ref_time;     // time of every reference, by ref_index
  // Beam profile of every reference: scale and linear tilts in x and y.
  std::vector<double> ref_scale, ref_tilt_x, ref_tilt_y;
  std::vector<double> beam_x, beam_y;  // separable bell of the beam profile
  std::vector<int> dark_column;        // column part of the dark pattern
  uint64_t key = 0;                    // seed, spread
};

// Number of exposures of a scan: one reference at the start and after every
// segment, per_segment samples in each segment. Computed in 64 bits.
long long ExposureCount(int segments, int per_segment);

// Lays out the scan. Returns 0, or 2 when memory runs out.
int BuildScanModel(const ScanSettings& settings, ScanModel& model);

// Called once per image row, first row first; a nonzero result stops the
// rendering and is handed back.
using RowSink = std::function<int(const uint16_t* row)>;

// Renders the dark image (index -1), exposure `index` of model.exposures, or
// (index exposures.size() and one more) the two closing exposures, row by
// row into `sink`. Returns 0, the sink's nonzero result, or 2 when
// memory runs out.
int RenderImage(const ScanModel& model, int index, const RowSink& sink);
