/*
 * Reads the number at the start of an argument: leading blanks are skipped, text after it is
 * ignored, and null or digitless text gives 0; ArgInt clamps to the int range, while ArgDouble
 * bounds the text itself before strtod converts it.
 */
#include "args.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

const char* SkipBlanks(const char* p) {
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int ArgInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = SkipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  long long value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Capping at INT_MAX + 1 keeps the long long from overflowing and lets "-2147483648" reach
    // INT_MIN; "99999999999" gives INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double ArgDouble(const char* text) {
  if (text == nullptr) return 0.0;
  // Find the end of the decimal number that starts the text (no "inf",
  // "nan" or hexadecimal forms), then let strtod convert exactly that.
  const char* start = SkipBlanks(text);
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (IsDigit(*p)) { ++p; digits = true; }
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) { ++p; digits = true; }
  }
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // An exponent counts only with digits, so "3e" and "2.5e-x" read as 3 and 2.5.
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  const std::string number(start, p);
  return std::strtod(number.c_str(), nullptr);
}
