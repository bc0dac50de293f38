// A grey image of 16-bit pixels, as the tests make and read back the
// programs' images.
#pragma once

#include <cstdint>
#include <vector>

namespace pct_test {

struct Gray {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pixels;  // first row first
};

}  // namespace pct_test
