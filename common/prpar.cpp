// Reader of the filter parameter file "pr.par".
#include "prpar.h"

#include <cstdio>
#include <cstdlib>

#include "file_handle.h"
#include "program_end.h"

PrParams pr_params;

namespace {

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// A line is read into a buffer of this many bytes: at most 99 characters a
// piece, so a longer line is taken as several lines.
constexpr int kLineBuffer = 100;

// Reads the next line of at most kLineBuffer - 1 characters, its line end
// included when it fits, into `line` (terminated). Returns the number of
// characters read: 0 at the end of the file. Every character counts, a NUL
// byte included.
int ReadLine(std::FILE* file, char (&line)[kLineBuffer]) {
  int count = 0;
  while (count < kLineBuffer - 1) {
    const int c = std::getc(file);
    if (c == EOF) break;
    line[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[count] = '\0';
  return count;
}

[[noreturn]] void RefuseIncomplete() {
  std::fputs("not complete parameter.\n", stderr);
  EndProgram(1);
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
    const int count = ReadLine(file.get(), line);
    // A read failure (a folder named pr.par, an I/O error) is not the end of
    // a short file: the file is unreadable.
    if (std::ferror(file.get())) {
      std::printf("cannot open pr.par \n");
      return -1;
    }
    // The end of the file, an empty line, or a last line of one character.
    if (count <= 1) RefuseIncomplete();
    double value = 0.0;
    if (std::sscanf(line, "%lf", &value) != 1) value = 0.0;
    *field = value;
  }
  pr_params = read;
  return 0;
}
