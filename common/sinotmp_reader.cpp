#include "sinotmp_reader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_handle.h"

namespace {

constexpr int kLargestWidth = 32767;  // a row must fit the int16 width of a map file

// One whole number on a line of its own: blanks around it allowed, nothing
// else. False for an empty or over-long line, other text or an int overflow.
bool ReadWholeNumberLine(std::FILE* f, int* value) {
  char line[128];
  if (std::fgets(line, sizeof line, f) == nullptr) return false;
  const size_t length = std::strlen(line);
  if (line[length - 1] != '\n' && !std::feof(f)) return false;  // longer than the buffer
  const char* p = line;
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
