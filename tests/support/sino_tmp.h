// "sino.tmp" as the sinogram builders write it, for fixtures and expected
// files: width, count of sample exposures, layer, centre, TA mean, TASD.
#pragma once

#include <cstdio>
#include <string>

namespace pct_test {

inline std::string SinoTmpText(int width, int count, int layer, double centre, double mean, double sd) {
  char text[512];
  std::snprintf(text, sizeof text, "%d\n%d\n%04d\n%f\n%lf\n%lf\n", width, count, layer, centre, mean, sd);
  return text;
}

}  // namespace pct_test
