// Fuzz harness: ReadSinoTmp, the reader of "sino.tmp" (width and layer) of
// rampfold, backsmear and sliceout's batch form, and the layer's file names.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "sinotmp_reader.h"

using pct_fuzz::Check;

namespace {

// The harness's own reading of one line: up to 126 characters before its
// line end (or the end of the input), holding one whole number of int
// range with only blanks and tabs before it and white space after it.
// Nothing when there is no such line.
std::optional<long long> WholeNumberLine(const uint8_t* data, size_t size, size_t& at) {
  if (at >= size) return std::nullopt;
  size_t end = at;
  while (end < size && data[end] != '\n') ++end;
  const size_t length = end - at;
  const size_t from = at;
  at = end < size ? end + 1 : end;
  if (length > 126) return std::nullopt;
  size_t i = from;
  while (i < end && (data[i] == ' ' || data[i] == '\t')) ++i;
  bool negative = false;
  if (i < end && (data[i] == '+' || data[i] == '-')) negative = data[i++] == '-';
  if (i >= end || data[i] < '0' || data[i] > '9') return std::nullopt;
  long long value = 0;
  for (; i < end && data[i] >= '0' && data[i] <= '9'; ++i) {
    value = value * 10 + (data[i] - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  for (; i < end; ++i) {
    const uint8_t c = data[i];
    if (c != ' ' && c != '\t' && c != '\v' && c != '\f' && c != '\r') return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pct_fuzz::InputAsWorkingFile("sino.tmp", data, size);
  size_t at = 0;
  const std::optional<long long> width = WholeNumberLine(data, size, at);
  const std::optional<long long> count = width ? WholeNumberLine(data, size, at) : std::nullopt;
  const std::optional<long long> layer = count ? WholeNumberLine(data, size, at) : std::nullopt;
  const bool accepted = layer && *width >= 1 && *width <= 32767 && *layer >= 0;

  SinoTmp info;
  info.width = -3;
  info.layer = -4;
  const int result = ReadSinoTmp(&info);
  Check(result == (accepted ? 0 : 1));
  if (!accepted) {
    Check(info.width == -3 && info.layer == -4);
    return 0;
  }
  Check(info.width == *width && info.layer == *layer);
  // The layer's file names: at least four digits, held whole.
  std::string digits = std::to_string(*layer);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  Check(LayerFileName(info.layer, ".flt") == "s" + digits + ".flt");
  return 0;
}
