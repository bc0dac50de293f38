// Fuzz harness: ReadScanLog with the settings of the programs that read
// "output.log", the time look-up and the raw-image names.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "program_end.h"
#include "scanlog.h"

using pct_fuzz::Check;

namespace {

// The lines the reader takes before the log ends, counted apart from it:
// pieces of at most 99 characters up to and with a line end, each as long as
// its text up to a NUL; a piece that short ends the log.
long CountLines(const uint8_t* data, size_t size, int end_length) {
  long lines = 0;
  for (size_t at = 0; at < size;) {
    size_t n = 0;
    while (n < 99 && at + n < size) {
      if (data[at + n++] == '\n') break;
    }
    const void* nul = std::memchr(data + at, '\0', n);
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + at)) : n;
    if (length <= static_cast<size_t>(end_length)) break;
    ++lines;
    at += n;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pct_fuzz::InputAsWorkingFile("output.log", data, size);
  // One reading per input (each sets up arrays of every line the program
  // holds), the program's settings chosen by the input's length.
  const ScanLogSettings* const programs[] = {&kScanplanLogSettings, &kRawweaveLogSettings,
                                             &kLayerweaveLogSettings, &kLayerweaveIntegLogSettings,
                                             &kDeltawaveLogSettings};
  {
    const ScanLogSettings* const settings = programs[size % 5];
    const long lines = CountLines(data, size, settings->end_length);
    bool ended = false;
    try {
      ReadScanLog(*settings);
    } catch (const ProgramEnd& end) {
      Check(end.status == 1);
      ended = true;
    }
    // Every stored line is a reference or a sample exposure; a log of more
    // lines than the program holds, or with a total above its limit, is
    // refused.
    const long stored = static_cast<long>(scan_log.NI0) + scan_log.nshot;
    Check(static_cast<long>(scan_log.refs.size()) == scan_log.NI0);
    Check(stored == (lines < settings->line_capacity ? lines : settings->line_capacity));
    Check(ended == (lines > settings->line_capacity || scan_log.total > settings->total_limit));
    Check(scan_log.time.size() == static_cast<size_t>(settings->line_capacity) + 1);
    Check(scan_log.ndigits == (scan_log.total < 1000 ? 3 : 4));
    if (ended) return 0;
    for (int n = -1; n <= stored + 1; ++n) {
      double t = 0.0;
      const int found = LookUpScanTime(n, &t);
      Check(found == (n >= 1 && n <= stored ? 0 : 1));
    }
    const std::string name = FormatImageName("q", 7, ".img");
    Check(name == (scan_log.ndigits == 3 ? "q007.img" : "q0007.img"));
  }
  return 0;
}
