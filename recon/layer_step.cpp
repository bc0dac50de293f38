/*
 * Reads the one numeric argument and "sino.tmp" for a per-layer step and builds the layer's input
 * and output names. It also writes the step's result through the phase-map writer. StartLayerStep
 * must return 0 before step is used.
 */
#include "layer_step.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "args.h"
#include "phasemap_file.h"

int StartLayerStep(int argc, char** argv, const char* program, const char* argument,
                   const char* meaning, const char* input_extension, const char* output_extension,
                   LayerStep* step) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : %s %s\n", argc > 0 ? argv[0] : program, argument);
    std::fprintf(stderr, "%s = %s; sino.tmp and s####%s -> s####%s\n", argument, meaning,
                 input_extension, output_extension);
    return 1;
  }
  step->value = ArgDouble(argv[1]);
  // ArgDouble's result is refused when it is NaN or infinite.
  if (!std::isfinite(step->value)) {
    std::fprintf(stderr, "%s %s is not a finite number\n", argument, argv[1]);
    return 1;
  }
  if (ReadSinoTmp(&step->info) != 0) return 1;
  step->input = LayerFileName(step->info.layer, input_extension);
  step->output = LayerFileName(step->info.layer, output_extension);
  return 0;
}

int WriteLayerResult(const std::string& name, const double* values, int nx, int ny) {
  // WritePhaseMap takes no size, so the size is set in Nx and Ny first.
  Nx = static_cast<int16_t>(nx);
  Ny = static_cast<int16_t>(ny);
  const int written = WritePhaseMap(name.c_str(), values);
  if (written != 0) {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    return 1;
  }
  return 0;
}
