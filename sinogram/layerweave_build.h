// Build configuration of the phase-map sinogram builder.
//
// One main routine (layerweave.cpp), built three times. One compile
// definition, set per program by the build, chooses the build:
//   PCT_LAYERWEAVE_BUILD  0: layerweave        ln((m*s + x0) / d[m]), s over Nx
//                         1: layerweave_line   (d[m] - x0) - m*s, s over Nx
//                         2: layerweave_integ  running sum, then (d[m] - x0) - m*s,
//                                              s over Nx - 1
// The builds differ in nothing else than the row transform, the scan-log
// settings and how often the progress count is printed.
#pragma once

#if !defined(PCT_LAYERWEAVE_BUILD) || PCT_LAYERWEAVE_BUILD < 0 || PCT_LAYERWEAVE_BUILD > 2
#error "a phase-map sinogram builder needs PCT_LAYERWEAVE_BUILD 0, 1 or 2"
#endif

#include "scanlog.h"

namespace layerweave {

enum class RowTransform { kLogarithm, kLineRemoval, kRunningSum };

#if PCT_LAYERWEAVE_BUILD == 0
constexpr RowTransform kTransform = RowTransform::kLogarithm;
constexpr const ScanLogSettings& kLogSettings = kLayerweaveLogSettings;
#elif PCT_LAYERWEAVE_BUILD == 1
constexpr RowTransform kTransform = RowTransform::kLineRemoval;
constexpr const ScanLogSettings& kLogSettings = kLayerweaveLineLogSettings;
#else
constexpr RowTransform kTransform = RowTransform::kRunningSum;
constexpr const ScanLogSettings& kLogSettings = kLayerweaveIntegLogSettings;
#endif

// "%d\r" after every projection whose count is a multiple of this.
constexpr int kProgressEvery = kTransform == RowTransform::kRunningSum ? 1 : 100;

// Values a row holds in every build; a wider map is refused.
constexpr int kRowCapacity = 5002;

// The narrowest map the transform can handle: the running sum's slope
// divides by Nx - 1.
constexpr int kMinWidth = kTransform == RowTransform::kRunningSum ? 2 : 1;

}  // namespace layerweave
