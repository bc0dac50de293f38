#include "scanlog.h"
#include "file_handle.h"
#include "program_end.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

ScanLog scan_log;

// ---------------------------------------------------------------------------
// Settings of the programs that read the log
// ---------------------------------------------------------------------------

namespace {
constexpr const char kSpacedCounts[] = " nshot = %d, NI0 = %d, total = %d \n";
constexpr const char kTightCounts[] = "nshot=%d, NI0=%d, total=%d \n";
}  // namespace

const ScanLogSettings kScanplanLogSettings = {true, 1, 8999, 9000, kSpacedCounts};
const ScanLogSettings kScanplanTifLogSettings = {true, 1, 8999, 9000, kSpacedCounts};
const ScanLogSettings kRawweaveLogSettings = {false, 2, 20015, 20010, kSpacedCounts};
const ScanLogSettings kLayerweaveLogSettings = {false, 1, 9999, 9999, kSpacedCounts};
const ScanLogSettings kLayerweaveLineLogSettings = {false, 1, 9999, 9999, kSpacedCounts};
const ScanLogSettings kLayerweaveIntegLogSettings = {false, 1, 8999, 9000, kSpacedCounts};
const ScanLogSettings kDeltawaveLogSettings = {false, 1, 9999, 9999, kTightCounts};

// ---------------------------------------------------------------------------
// Line parsing: "%d %f %f %d"
// ---------------------------------------------------------------------------

namespace {

constexpr int kLineBuffer = 100;  // 99 characters of a line at a time, as fgets takes them

// One integer field: white space, optional sign, decimal digits. Stores the
// value (clamped to the range of int, where a formatted read would have no
// defined result) and moves *p past it; false, with nothing stored, when no
// number starts there.
bool ScanIntField(const char** p, int* value) {
  char* end = nullptr;
  long v = std::strtol(*p, &end, 10);
  if (end == *p) return false;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  *p = end;
  return true;
}

// One real field, read as a 32-bit float by the platform's formatted read
// itself, so that it takes exactly the characters the "%f" of the line
// pattern takes (a dangling exponent marker included) and converts them the
// same way. Moves *p past them; false, with nothing stored, when the field
// cannot be read.
bool ScanFloatField(const char** p, float* value) {
  float v = 0.0f;
  int taken = 0;
  if (std::sscanf(*p, "%f%n", &v, &taken) != 1) return false;
  *value = v;
  *p += taken;
  return true;
}

// Parses `line` into the four fields, stopping at the first one that cannot
// be read; fields not read keep what they held.
void ParseLogLine(const char* line, int* image_no, float* time, float* aux, int* flag) {
  const char* p = line;
  if (!ScanIntField(&p, image_no)) return;
  if (!ScanFloatField(&p, time)) return;
  if (!ScanFloatField(&p, aux)) return;
  ScanIntField(&p, flag);
}

[[noreturn]] void RefuseLog(int code) {
  std::fprintf(stderr, "canot read 'output.log' ! (%d)\n", code);
  EndProgram(1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

void ReadScanLog(const ScanLogSettings& settings) {
  FilePtr log(std::fopen("output.log", "r"));
  if (!log) {
    std::printf("cannot open output.log \n");
    RefuseLog(-10);
  }

  scan_log = ScanLog();
  const int capacity = settings.line_capacity < 0 ? 0 : settings.line_capacity;
  try {
    const size_t entries = static_cast<size_t>(capacity) + 1;
    scan_log.time.assign(entries, 0.0f);
    scan_log.aux.assign(entries, 0.0f);
    scan_log.refs.reserve(entries);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "not enough memory to read output.log\n");
    EndProgram(1);
  }

  int image_no = 0;
  int flag = 0;  // a first line without a flag field counts as a reference exposure
  bool too_long = false;
  // The first line whose time is not a finite number ("nan", "inf", or a
  // value beyond the float range): no interpolation can use it.
  int non_finite_image = 0;
  bool non_finite = false;
  char line[kLineBuffer];
  for (int j = 1;; ++j) {
    if (std::fgets(line, kLineBuffer, log.get()) == nullptr) break;
    if (std::strlen(line) <= static_cast<size_t>(settings.end_length)) break;
    if (j > capacity) {
      too_long = true;
      break;
    }
    ParseLogLine(line, &image_no, &scan_log.time[j], &scan_log.aux[j], &flag);
    if (!non_finite && !std::isfinite(scan_log.time[j])) {
      non_finite = true;
      non_finite_image = image_no;
    }
    if (settings.echo_lines) {
      std::printf("%d %f %f %d\n", image_no, static_cast<double>(scan_log.time[j]),
                  static_cast<double>(scan_log.aux[j]), flag);
    }
    if (flag == 0) {
      scan_log.refs.push_back(image_no);  // room reserved for every line
      ++scan_log.NI0;
    } else {
      ++scan_log.nshot;
    }
  }

  // The total wraps as a signed 16-bit value; the sum itself is taken wide.
  scan_log.total = static_cast<int16_t>(static_cast<long long>(image_no) + 2);
  std::fprintf(stderr, settings.counts_format, scan_log.nshot, scan_log.NI0,
               static_cast<int>(scan_log.total));
  log.reset();

  scan_log.ndigits = scan_log.total < 1000 ? 3 : 4;

  if (too_long || scan_log.total > settings.total_limit) {
    std::fprintf(stderr, "Too many projections!");
    RefuseLog(1);
  }
  // Refused as a whole, before any program writes anything from it.
  if (non_finite) {
    std::fprintf(stderr, "time of image %d in output.log is not a finite number\n", non_finite_image);
    EndProgram(1);
  }
}

// ---------------------------------------------------------------------------
// Look-ups and names
// ---------------------------------------------------------------------------

int LookUpScanTime(int image_no, double* time) {
  // Every stored line counted either as a reference or as a sample exposure.
  const long long lines = static_cast<long long>(scan_log.NI0) + scan_log.nshot;
  if (image_no < 1 || image_no > lines ||
      static_cast<size_t>(image_no) >= scan_log.time.size()) {
    std::fprintf(stderr, "image %d has no line in output.log\n", image_no);
    return 1;
  }
  *time = static_cast<double>(scan_log.time[static_cast<size_t>(image_no)]);
  return 0;
}

std::string FormatImageName(const std::string& head, int n, const char* extension) {
  char digits[32];
  std::snprintf(digits, sizeof digits, scan_log.ndigits == 3 ? "%03d" : "%04d", n);
  return head + digits + extension;
}
