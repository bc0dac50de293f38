// Ending the program from inside a reader.
//
// The readers that end the run themselves (the TIFF reader, the scan-log
// reader, the pr.par reader) do it through EndProgram. The fuzzing builds of
// the readers (compile definition PCT_FUZZ, see tests/fuzz/) throw
// ProgramEnd instead, so that one process can try many inputs; everything a
// reader holds is released on the way out, as the harnesses check.
#pragma once

#include <cstdlib>

#ifdef PCT_FUZZ
struct ProgramEnd {
  int status;
};
#endif

[[noreturn]] inline void EndProgram(int status) {
#ifdef PCT_FUZZ
  throw ProgramEnd{status};
#else
  std::exit(status);
#endif
}
