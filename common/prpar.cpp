// Reader of the filter parameter file "pr.par".
#include "prpar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

PrParams pr_params;

namespace {

// ---------------------------------------------------------------------------
// File handling
// ---------------------------------------------------------------------------

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A line is read into a buffer of this many bytes: at most 99 characters a
// piece, so a longer line is taken as several lines.
constexpr int kLineBuffer = 100;

[[noreturn]] void RefuseIncomplete() {
  std::fputs("not complete parameter.\n", stderr);
  std::exit(1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

int ReadPrPar() {
  FilePtr file(std::fopen("pr.par", "r"));
  if (!file) {
    std::printf("cannot open pr.par \n");
    return -1;
  }
  // Filled completely before it replaces pr_params.
  PrParams read;
  double* const fields[5] = {&read.mu, &read.coef_a, &read.spare, &read.coef_b,
                             &read.pixel_pitch};
  for (double* field : fields) {
    char line[kLineBuffer];
    if (std::fgets(line, kLineBuffer, file.get()) == nullptr) {
      // A read failure (a folder named pr.par, an I/O error) is not the end
      // of a short file: the file is unreadable.
      if (std::ferror(file.get())) {
        std::printf("cannot open pr.par \n");
        return -1;
      }
      RefuseIncomplete();
    }
    if (std::strlen(line) <= 1) RefuseIncomplete();
    double value = 0.0;
    if (std::sscanf(line, "%lf", &value) != 1) value = 0.0;
    *field = value;
  }
  pr_params = read;
  return 0;
}
