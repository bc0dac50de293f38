// Fuzz harness: ReadPrPar.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "prpar.h"
#include "program_end.h"

using pct_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pct_fuzz::InputAsWorkingFile("pr.par", data, size);

  // The five lines taken apart here: pieces of at most 99 characters up to
  // and with a line end, every character counted; a piece of at most one
  // character (or none: the end of the file) makes the file incomplete.
  double expected[5] = {};
  bool complete = true;
  size_t at = 0;
  for (double& value : expected) {
    size_t n = 0;
    while (n < 99 && at + n < size) {
      if (data[at + n++] == '\n') break;
    }
    if (n <= 1) {
      complete = false;
      break;
    }
    const std::string line(reinterpret_cast<const char*>(data) + at, n);
    if (std::sscanf(line.c_str(), "%lf", &value) != 1) value = 0.0;
    at += n;
  }

  pr_params = PrParams{};
  pr_params.mu = 99.0;
  bool ended = false;
  int result = 0;
  try {
    result = ReadPrPar();
  } catch (const ProgramEnd& end) {
    Check(end.status == 1);
    ended = true;
  }
  Check(ended == !complete);
  if (ended) {
    Check(pr_params.mu == 99.0);  // nothing replaced
    return 0;
  }
  Check(result == 0);
  const double got[5] = {pr_params.mu, pr_params.coef_a, pr_params.spare, pr_params.coef_b, pr_params.pixel_pitch};
  Check(std::memcmp(got, expected, sizeof got) == 0);
  return 0;
}
