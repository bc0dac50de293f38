// Fuzz harness: ReadScanLog with the settings of the programs that read
// "output.log", the time look-up and the raw-image names.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "program_end.h"
#include "scanlog.h"

using pct_fuzz::Check;

namespace {

// True when the time field of `piece` (the text after a leading integer,
// taken by the formatted read "%f" as the log's pattern takes it) reads as
// a number that is not finite: "nan", "inf", or beyond the float range. A
// piece without both fields keeps a time of 0.
bool TimeNotFinite(const std::string& piece) {
  const char* p = piece.c_str();
  char* end = nullptr;
  std::strtol(p, &end, 10);
  if (end == p) return false;
  float time = 0.0f;
  return std::sscanf(end, "%f", &time) == 1 && !std::isfinite(time);
}

// What the reader takes before the log ends, found apart from it: pieces of
// at most 99 characters up to and with a line end, each as long as its text
// up to a NUL; a piece that short ends the log. `lines` counts the pieces
// taken, `non_finite` tells whether one of the first `capacity` of them has
// a time that is not a finite number.
struct LogShape {
  long lines = 0;
  bool non_finite = false;
};

LogShape ReadShape(const uint8_t* data, size_t size, int end_length, int capacity) {
  LogShape shape;
  for (size_t at = 0; at < size;) {
    size_t n = 0;
    while (n < 99 && at + n < size) {
      if (data[at + n++] == '\n') break;
    }
    const void* nul = std::memchr(data + at, '\0', n);
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + at)) : n;
    if (length <= static_cast<size_t>(end_length)) break;
    ++shape.lines;
    if (shape.lines <= capacity && TimeNotFinite(std::string(reinterpret_cast<const char*>(data + at), length)))
      shape.non_finite = true;
    at += n;
  }
  return shape;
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
    const LogShape shape = ReadShape(data, size, settings->end_length, settings->line_capacity);
    const long lines = shape.lines;
    bool ended = false;
    try {
      ReadScanLog(*settings);
    } catch (const ProgramEnd& end) {
      Check(end.status == 1);
      ended = true;
    }
    // Every stored line is a reference or a sample exposure; a log of more
    // lines than the program holds, or with a total above its limit, or
    // with a time that is not a finite number, is refused.
    const long stored = static_cast<long>(scan_log.NI0) + scan_log.nshot;
    Check(static_cast<long>(scan_log.refs.size()) == scan_log.NI0);
    Check(stored == (lines < settings->line_capacity ? lines : settings->line_capacity));
    Check(ended == (lines > settings->line_capacity || scan_log.total > settings->total_limit ||
                    shape.non_finite));
    bool stored_non_finite = false;
    for (long j = 1; j <= stored; ++j) stored_non_finite |= !std::isfinite(scan_log.time[static_cast<size_t>(j)]);
    Check(stored_non_finite == shape.non_finite);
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
