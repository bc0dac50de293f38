// What the two per-layer steps share: one numeric argument, the layer's
// file names from "sino.tmp", and the writing of their result.
#pragma once

#include <string>

#include "sinotmp_reader.h"

struct LayerStep {
  double value = 0.0;  // the argument, a finite number
  SinoTmp info;        // width and layer
  std::string input;   // "s%04d" + the input extension
  std::string output;  // "s%04d" + the output extension
};

// Reads the command line `program argument` and "sino.tmp". 0 with `step`
// filled, or 1 after the messages on standard error:
//   "usage : %s <argument>\n" "<argument> = <meaning>; sino.tmp and
//   s####<input> -> s####<output>\n"   (not exactly one argument)
//   "<argument> %s is not a finite number\n"
//   those of ReadSinoTmp
int StartLayerStep(int argc, char** argv, const char* program, const char* argument,
                   const char* meaning, const char* input_extension, const char* output_extension,
                   LayerStep* step);

// Writes the `nx` x `ny` values as the phase-map file `name`. 0, or 1 after
// "cannot write %s\n" on standard error; the name then keeps the file it
// had, and no half-written file stays behind.
int WriteLayerResult(const std::string& name, const double* values, int nx, int ny);
