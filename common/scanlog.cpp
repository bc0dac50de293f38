#include "scanlog.h"

#include <cstdio>

ScanLog scan_log;

std::string FormatImageName(const std::string& head, int n, const char* extension) {
  char digits[32];
  std::snprintf(digits, sizeof digits, scan_log.ndigits == 3 ? "%03d" : "%04d", n);
  return head + digits + extension;
}
