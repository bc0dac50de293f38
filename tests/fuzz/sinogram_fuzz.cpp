// Fuzz harness: ReadSinogramRows, rampfold's reader of the raw sinogram.
// Bytes 0-1 of the input choose the row width (low 14 bits, 0 counts as 1)
// and the file (top two bits: 0 or 1 the rest of the input as a file, 2 as
// a pipe, 3 no file at all); the rest is the sinogram.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "sinogram_reader.h"

using pct_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int width = (data[0] | (data[1] << 8)) & 0x3fff;
  if (width == 0) width = 1;
  const int kind = data[1] >> 6;
  const uint8_t* file = data + 2;
  const size_t file_size = size - 2;

  // Whole rows of 8 x width bytes, 1 to 32767 of them, and nothing else.
  const size_t row_bytes = 8 * static_cast<size_t>(width);
  const size_t rows_held = file_size / row_bytes;
  const bool readable = kind < 2 && file_size % row_bytes == 0 && rows_held >= 1 && rows_held <= 32767;

  std::unique_ptr<double[]> rows;
  int row_count = -7;
  int result = 0;
  if (kind == 3) {
    result = ReadSinogramRows(pct_fuzz::MissingFile(), width, rows, &row_count);
  } else if (kind == 2) {
    const pct_fuzz::InputPipe pipe(file, file_size);
    result = ReadSinogramRows(pipe.path(), width, rows, &row_count);
  } else {
    result = ReadSinogramRows(pct_fuzz::InputFile(file, file_size), width, rows, &row_count);
  }
  Check(result == (readable ? 0 : 1));
  if (!readable) {
    Check(rows == nullptr && row_count == -7);
    return 0;
  }
  Check(rows != nullptr && row_count == static_cast<int>(rows_held));
  Check(std::memcmp(rows.get(), file, file_size) == 0);
  return 0;
}
