// The whole road of a scan, end to end: a generated scan of the phantom
// (scangen), "pmgen.bat" (scanplan, sh), the per-layer batch (layerplan, sh:
// layerweave, rampfold, backsmear, sliceout), down to slice TIFFs that
// libtiff's tools open. The slices are checked against the phantom: where
// its cylinders are and what value the road gives them.
//
// What value: the phantom stands in a bath (scangen --bath B) so that every
// background-corrected map row d has the baseline B at both ends, and
// layerweave writes ln(baseline / d) = -ln(1 + a/B), where a is the
// phantom's absorption along the ray (the phase maps give back a for
// materials of the filter's ratio of phase to absorption). The expected
// slice is the filtered back projection of exactly that, computed here from
// the cylinders of the generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "e2e.h"
#include "map_bytes.h"
#include "slices_support.h"
#include "tiff_back.h"

using pct_test::Describe;
using pct_test::FileExists;
using pct_test::RunResult;
using pct_test::TempDir;

namespace {

// The scan: 180 projections over 180 degrees of a 128 x 32 detector, the
// rotation axis between pixels 63 and 64.
constexpr int kWidth = 128;
constexpr int kHeight = 32;
constexpr int kSegments = 4;
constexpr int kPerSegment = 45;
constexpr int kProjections = kSegments * kPerSegment;
constexpr double kBath = 2.0;
constexpr double kAxis = 63.5;
constexpr int kFirstLayer = 15;
constexpr int kLastLayer = 17;

// The generator's phantom (tools/scangen/scan_model.cpp): centre x, z and
// radius in units of the detector width from the rotation axis; absorption
// in the units of the body (an insert holds its difference from the body).
// Rows 15 to 17 lie in the straight part of every cylinder.
struct Cylinder {
  double cx, cz, radius, absorption;
};
constexpr Cylinder kBody = {0.00, 0.00, 0.300, 1.0};
constexpr Cylinder kAirHole = {0.10, 0.06, 0.060, -1.0};
constexpr Cylinder kPlasticRod = {-0.12, 0.02, 0.080, -0.6};
constexpr Cylinder kDenseRod = {0.02, -0.16, 0.035, 4.0};
constexpr Cylinder kFibre = {0.36, -0.10, 0.020, 0.4};
constexpr Cylinder kPhantom[] = {kBody, kAirHole, kPlasticRod, kDenseRod, kFibre};

// Slice pixel of a point of the phantom: the slice is centred on the axis,
// x along the detector at angle 0, y along it at 90 degrees.
double PixelOf(double units) { return units * kWidth + (kWidth - 1) / 2.0; }

// The expected sinogram, filtered: row i at angle pi*i/kProjections, pixel
// x averaged over its width.
std::vector<std::vector<double>> ExpectedFilteredRows() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < kProjections; ++i) {
    const double angle = std::numbers::pi * i / kProjections;
    std::vector<double> row(kWidth);
    for (int x = 0; x < kWidth; ++x) {
      double a = 0.0;
      for (const Cylinder& c : kPhantom) {
        const double centre = c.cx * std::cos(angle) + c.cz * std::sin(angle);
        const double s0 = (x - kWidth / 2.0) / kWidth - centre;
        a += c.absorption * slices_test::MeanChord(s0, s0 + 1.0 / kWidth, c.radius);
      }
      row[static_cast<size_t>(x)] = -std::log(1.0 + a / kBath);
    }
    rows.push_back(slices_test::RampConvolved(row));
  }
  return rows;
}

// Expected slice value at pixel (x, y).
double ExpectedValue(const std::vector<std::vector<double>>& filtered, int x, int y) {
  const double c = (kWidth - 1) / 2.0;
  double sum = 0.0;
  for (int i = 0; i < kProjections; ++i) {
    const double angle = std::numbers::pi * i / kProjections;
    sum += slices_test::At(filtered[static_cast<size_t>(i)], c + (x - c) * std::cos(angle) + (y - c) * std::sin(angle));
  }
  return sum * std::numbers::pi / kProjections;
}

// Centre of the pixels within `window` pixels of (x0, y0) whose value lies
// beyond `threshold` (below it when `below`).
void FeatureCentre(const std::vector<double>& slice, double x0, double y0, double window, double threshold,
                   bool below, double* x, double* y) {
  double sx = 0.0, sy = 0.0, n = 0.0;
  for (int py = 0; py < kWidth; ++py)
    for (int px = 0; px < kWidth; ++px) {
      if (std::hypot(px - x0, py - y0) > window) continue;
      const double v = slice[static_cast<size_t>(py * kWidth + px)];
      if (below ? v < threshold : v > threshold) {
        sx += px;
        sy += py;
        n += 1.0;
      }
    }
  *x = n > 0 ? sx / n : -1.0;
  *y = n > 0 ? sy / n : -1.0;
}

}  // namespace

TEST(Road, GeneratedScanBecomesSliceTiffsOfThePhantom) {
  if (!FileExists(pct_test::BinDir() + "/layerweave"))
    GTEST_SKIP() << "layerweave is not built: the road from phase maps to slices needs the sinogram builder";
  TempDir dir;
  char command[512];
  std::snprintf(command, sizeof command,
                "scangen --out . --width %d --height %d --segments %d --per-segment %d --seed 3 --bath %g "
                "> scangen.txt && scanplan > scanplan.txt && sh pmgen.bat > pmgen.txt 2>&1",
                kWidth, kHeight, kSegments, kPerSegment, kBath);
  RunResult r = pct_test::RunShell(dir.path(), command);
  ASSERT_EQ(r.status, 0) << Describe(r) << pct_test::ReadFile(dir / "pmgen.txt").substr(0, 4000);

  std::snprintf(command, sizeof command, "layerplan %d %f %d %f > layers.bat", kFirstLayer, kAxis, kLastLayer, kAxis);
  r = pct_test::RunShell(dir.path(), command);
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = pct_test::RunShell(dir.path(), "sh -e layers.bat");
  ASSERT_EQ(r.status, 0) << Describe(r);

  const std::vector<std::vector<double>> filtered = ExpectedFilteredRows();
  auto expected_at = [&](const Cylinder& c, double dx = 0.0, double dz = 0.0) {
    return ExpectedValue(filtered, static_cast<int>(std::lround(PixelOf(c.cx + dx))),
                         static_cast<int>(std::lround(PixelOf(c.cz + dz))));
  };
  for (int layer = kFirstLayer; layer <= kLastLayer; ++layer) {
    char name[32];
    std::snprintf(name, sizeof name, "s%04d", layer);
    SCOPED_TRACE(name);
    const std::string om = dir / (std::string(name) + ".om");
    const std::string tif = dir / (std::string(name) + ".tif");

    // The slice: its size, and the phantom in it.
    const pct_test::MapFile slice = pct_test::ReadMap(om);
    ASSERT_EQ(slice.nx, kWidth);
    ASSERT_EQ(slice.ny, kWidth);
    ASSERT_EQ(slice.values.size(), static_cast<size_t>(kWidth * kWidth));
    auto value_at = [&](const Cylinder& c, double dx = 0.0, double dz = 0.0) {
      const long x = std::lround(PixelOf(c.cx + dx)), y = std::lround(PixelOf(c.cz + dz));
      return slice.values[static_cast<size_t>(y * kWidth + x)];
    };

    // Values of the materials of the filter's ratio (the body of the
    // phantom and the air in it) within 3 % of the body's value; the dense
    // rod, whose ratio differs, within 8 % of its own.
    const double body = expected_at(kBody);
    ASSERT_LT(body, -0.002);  // about -ln(1 + 0.6/B)/width: the check below has a scale
    struct Probe {
      const char* what;
      const Cylinder& c;
      double dx, dz;
      double tolerance;
    } const probes[] = {
        {"body centre", kBody, 0.0, 0.0, 0.03 * -body},
        {"body, below left", kBody, -0.08, -0.12, 0.03 * -body},
        {"body, above", kBody, 0.0, 0.15, 0.03 * -body},
        {"air hole", kAirHole, 0.0, 0.0, 0.03 * -body},
        {"dense rod", kDenseRod, 0.0, 0.0, 0.08 * -expected_at(kDenseRod)},
    };
    for (const Probe& p : probes) {
      EXPECT_NEAR(value_at(p.c, p.dx, p.dz), expected_at(p.c, p.dx, p.dz), p.tolerance) << p.what;
    }

    // Positions: the dense rod (darker than the body) and the air hole
    // (brighter) where the generator put them, within a pixel.
    double x = 0.0, y = 0.0;
    const double dense_mid = 0.5 * (value_at(kDenseRod) + body);
    FeatureCentre(slice.values, PixelOf(kDenseRod.cx), PixelOf(kDenseRod.cz), kDenseRod.radius * kWidth + 4, dense_mid,
                  true, &x, &y);
    EXPECT_NEAR(x, PixelOf(kDenseRod.cx), 1.0);
    EXPECT_NEAR(y, PixelOf(kDenseRod.cz), 1.0);
    const double air_mid = 0.5 * (value_at(kAirHole) + body);
    FeatureCentre(slice.values, PixelOf(kAirHole.cx), PixelOf(kAirHole.cz), kAirHole.radius * kWidth + 3, air_mid,
                  false, &x, &y);
    EXPECT_NEAR(x, PixelOf(kAirHole.cx), 1.0);
    EXPECT_NEAR(y, PixelOf(kAirHole.cz), 1.0);

    // The TIFF: libtiff's tools read it whole; 16-bit samples of
    // (value - min) * 10000 with the min of every slice, -2^15 / 10000 (the
    // value 0 at mid-grey), and the description that undoes them.
    r = pct_test::RunShell(dir.path(), "tiffinfo -D " + std::string(name) + ".tif");
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Bits/Sample: 16"), std::string::npos) << r.out;
    const double min = -32768.0 / 10000.0;
    const std::string description = "10000.000000\t-3.276800";
    EXPECT_NE(r.out.find("ImageDescription: " + description), std::string::npos) << r.out;

    const pct_test::TiffBack t = pct_test::ReadTiffBack(tif);
    ASSERT_TRUE(t.opened);
    EXPECT_EQ(t.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(t.height, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(t.bits, 16);
    EXPECT_EQ(t.description, description);
    ASSERT_EQ(t.samples.size(), slice.values.size());
    int wrong = 0;
    for (size_t i = 0; i < t.samples.size(); ++i) {
      const double q = (slice.values[i] - min) * 10000.0;
      const uint32_t expected = q < 1.0 ? 0 : (q >= 65535.0 ? 65535 : static_cast<uint32_t>(q));
      if (t.samples[i] != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}
