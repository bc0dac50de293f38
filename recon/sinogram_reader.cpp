/*
 * Reads a whole headerless sinogram into a new buffer, taking the row count from the file's size.
 * It opens the file, checks that the size is whole rows, bounds the count, allocates, reads
 * everything, and only then hands the buffer over. Each failure prints one line and returns 1.
 */
#include "sinogram_reader.h"

#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <new>
#include <utility>

#include "file_handle.h"

static_assert(std::endian::native == std::endian::little,
              "sinogram values are read as raw little-endian doubles");

namespace {

constexpr unsigned long long kLargestRowCount = 32767;  // the int16 height of a map file

int Fail(const char* format, const char* name) {
  std::fprintf(stderr, format, name);
  return 1;
}

}  // namespace

int ReadSinogramRows(const std::string& name, int width, std::unique_ptr<double[]>& rows, int* row_count) {
  FilePtr in(std::fopen(name.c_str(), "rb"));
  if (!in) return Fail("cannot open %s\n", name.c_str());
  // The size of the file just opened: the rows are what it holds.
  struct stat st;
  if (fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode)) return Fail("cannot read %s\n", name.c_str());
  const unsigned long long bytes = static_cast<unsigned long long>(st.st_size);
  // Example: width 512 gives 4096 bytes per row, so an 8192-byte file holds 2 rows.
  const unsigned long long row_bytes = 8ull * static_cast<unsigned>(width);
  if (bytes % row_bytes != 0) {
    std::fprintf(stderr, "%s: %llu bytes are not whole rows of %d values\n", name.c_str(), bytes, width);
    return 1;
  }
  const unsigned long long count_of_rows = bytes / row_bytes;
  if (count_of_rows == 0) return Fail("%s holds no rows\n", name.c_str());
  if (count_of_rows > kLargestRowCount) {
    std::fprintf(stderr, "%s: %llu rows are more than 32767\n", name.c_str(), count_of_rows);
    return 1;
  }

  const size_t count = static_cast<size_t>(count_of_rows) * static_cast<size_t>(width);
  std::unique_ptr<double[]> values;
  try {
    values = std::make_unique_for_overwrite<double[]>(count);
  } catch (const std::bad_alloc&) {
    return Fail("cannot allocate memory for %s\n", name.c_str());
  }
  // A read that returns fewer than count values, whether the file shrank or errored, counts as
  // failure.
  if (std::fread(values.get(), sizeof(double), count, in.get()) != count) return Fail("cannot read %s\n", name.c_str());
  // The caller's rows and row_count change only here, after the whole read, so any earlier return
  // leaves them as they were.
  rows = std::move(values);
  *row_count = static_cast<int>(count_of_rows);
  return 0;
}
