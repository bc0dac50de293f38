#include "sinotmp_reader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_handle.h"

namespace {

constexpr int kLargestWidth = 32767;  // a row must fit the int16 width of a map file

constexpr size_t kLongestLine = 126;  // characters before the line end

// One whole number on a line of its own: blanks around it allowed, nothing
// else. False for an empty or over-long line, other text (a NUL character
// included) or an int overflow.
bool ReadWholeNumberLine(std::FILE* f, int* value) {
  std::string line;
  int c = 0;
  while ((c = std::getc(f)) != EOF && c != '\n') {
    if (line.size() == kLongestLine) return false;
    line.push_back(static_cast<char>(c));
  }
  if (line.empty() && c == EOF) return false;  // no line at all
  if (line.find('\0') != std::string::npos) return false;
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  if (errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  for (p = end; *p != '\0'; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int ReadSinoTmp(SinoTmp* info) {
  const FilePtr f(std::fopen("sino.tmp", "r"));
  if (!f) {
    std::fprintf(stderr, "cannot open sino.tmp\n");
    return 1;
  }
  int width = 0, count = 0, layer = 0;
  if (!ReadWholeNumberLine(f.get(), &width) || !ReadWholeNumberLine(f.get(), &count) ||
      !ReadWholeNumberLine(f.get(), &layer)) {
    std::fprintf(stderr, "sino.tmp does not start with three whole numbers (width, count, layer)\n");
    return 1;
  }
  if (width < 1 || width > kLargestWidth) {
    std::fprintf(stderr, "sino.tmp: width %d is not 1 to 32767\n", width);
    return 1;
  }
  if (layer < 0) {
    std::fprintf(stderr, "sino.tmp: layer %d is negative\n", layer);
    return 1;
  }
  info->width = width;
  info->layer = layer;
  return 0;
}

std::string LayerFileName(int layer, const char* extension) {
  char number[32];
  std::snprintf(number, sizeof number, "s%04d", layer);
  return std::string(number) + extension;
}
