// The filter parameter file "pr.par": five lines, the first number of each.
#pragma once

struct PrParams {
  double mu = 0.0;
  double coef_a = 0.0;
  double spare = 0.0;
  double coef_b = 0.0;
  double pixel_pitch = 0.0;
};

extern PrParams pr_params;

// Reads "pr.par" of the working directory into pr_params. 0 on success; -1
// (after "cannot open pr.par \n" on standard output) when it cannot be
// opened. An incomplete file ends the process with status 1.
int ReadPrPar();
