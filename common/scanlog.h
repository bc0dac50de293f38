// The scan log "output.log": one line per exposure, "%d %f %f %d"
// (image number, time, aux, flag; flag 0 marks a reference exposure).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What each program that reads the log fixes for itself.
struct ScanLogSettings {
  bool echo_lines;            // print every parsed line on standard output
  int end_length;             // a line this long or shorter (line end included) ends the log
  int line_capacity;          // lines the time and aux lists can hold
  int total_limit;            // a larger total is refused
  const char* counts_format;  // counts line on standard error: nshot, NI0, total
};

extern const ScanLogSettings kScanplanLogSettings;
extern const ScanLogSettings kScanplanTifLogSettings;
extern const ScanLogSettings kRawweaveLogSettings;
extern const ScanLogSettings kLayerweaveLogSettings;
extern const ScanLogSettings kLayerweaveLineLogSettings;
extern const ScanLogSettings kLayerweaveIntegLogSettings;
extern const ScanLogSettings kDeltawaveLogSettings;

// What ReadScanLog keeps for the rest of the run.
struct ScanLog {
  std::vector<float> time;  // index = line number = image number; entry 0 unused
  std::vector<float> aux;
  std::vector<int> refs;    // image numbers of the reference exposures, in log order
  int NI0 = 0;              // count of reference exposures
  int nshot = 0;            // count of sample exposures
  int16_t total = 2;        // last image number + 2
  int ndigits = 3;          // digits of raw-image numbers: 3 while total < 1000
};

extern ScanLog scan_log;

// Reads "output.log" of the working directory into scan_log. Returns only
// when the log was read and accepted; otherwise prints its messages and ends
// the process with status 1. After the counts line it refuses a log that is
// too long ("Too many projections!"), then a log with a time that is not a
// finite number: "time of image %d in output.log is not a finite number\n"
// on standard error with the image number of the first such line (a time
// field that cannot be read stays 0 and is accepted).
void ReadScanLog(const ScanLogSettings& settings);

// Raw-image name of image n: head, n in scan_log.ndigits digits, extension
// (".img" or ".tif").
std::string FormatImageName(const std::string& head, int n, const char* extension);

// Time of image `image_no` from scan_log.time, checked: returns 0 and sets
// *time when the log holds that line (1 <= image_no <= NI0 + nshot, the
// count of lines stored), else prints "image %d has no line in output.log\n"
// on standard error and returns 1.
int LookUpScanTime(int image_no, double* time);
