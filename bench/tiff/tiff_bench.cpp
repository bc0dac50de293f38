// The TIFF reader against libtiff on the same 2048 x 2048 16-bit images:
// LZW with the horizontal predictor, and uncompressed. Both sides open the
// file, decode every strip into 16-bit samples and close it.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tiff_reader.h"

namespace {

constexpr int kSize = 2048;

// A detector-like image: a smooth field with a few edges and noise.
std::vector<uint16_t> MakeImage() {
  std::vector<uint16_t> v(static_cast<size_t>(kSize) * kSize);
  // Fixed seed, so every run writes the same pixels.
  uint32_t state = 12345;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Linear congruential step; bits 24..29 of the state give noise from -32 to 31.
      state = state * 1664525u + 1013904223u;
      // Extremes: x = 2047, y = 0 on a raised tile gives 39376; x = 0, y = 2047 on a raised tile
      // gives 12765; with noise every value stays in 12733..39407, so the cast never wraps.
      int base = 20000 + 8 * x - 5 * y + ((x / 256 + y / 256) % 2) * 3000;
      int noise = static_cast<int>((state >> 24) & 63) - 32;
      v[static_cast<size_t>(y) * kSize + x] = static_cast<uint16_t>(base + noise);
    }
  }
  return v;
}

bool Write(const std::string& path, const std::vector<uint16_t>& image, uint16_t compression, uint16_t predictor) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kSize));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kSize));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(16));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // A predictor of 1 means none, so the tag is set only for the LZW file, which passes 2,
  // horizontal differencing.
  if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
  // A request of 0 lets libtiff choose the rows per strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  bool ok = true;
  std::vector<uint16_t> row(kSize);
  // Stops at the first scanline not accepted (return other than 1); the file is still closed and
  // false returned.
  for (int y = 0; y < kSize && ok; ++y) {
    std::copy(image.begin() + static_cast<size_t>(y) * kSize, image.begin() + static_cast<size_t>(y + 1) * kSize,
              row.begin());
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// The two files, written once into a temporary folder that goes away at exit.
struct Files {
  std::filesystem::path dir;
  std::string lzw, raw;
  Files() {
    // The process id keeps concurrent benchmark processes apart.
    dir = std::filesystem::temp_directory_path() / ("pct-tiff-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    lzw = (dir / "lzw16p.tif").string();
    raw = (dir / "raw16.tif").string();
    const std::vector<uint16_t> image = MakeImage();
    // Without both files nothing can be measured, so failure ends the process.
    if (!Write(lzw, image, COMPRESSION_LZW, 2) || !Write(raw, image, COMPRESSION_NONE, 1)) std::abort();
  }
  ~Files() {
    // A removal failure at exit is ignored rather than thrown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Files& TheFiles() {
  // Built on first use, when a benchmark function evaluates its argument before its timed loop, so
  // writing the files is never timed.
  static Files files;
  return files;
}

void ReadWithReader(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    // Created inside the loop, as libtiff's buffer is below, so both sides pay for allocation.
    TiffImage image;
    ReadTiff(path.c_str(), image);
    benchmark::DoNotOptimize(image.rows.data());
  }
  // 2048 x 2048 samples of 2 bytes: 8 MiB of decoded data per iteration.
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 2);
}

void ReadWithLibtiffStrips(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint16_t> samples(static_cast<size_t>(kSize) * kSize);
    // Size of a full strip; the last strip may hold fewer rows, so `at` advances by the byte count
    // each read returns.
    const tmsize_t strip_size = TIFFStripSize(tif);
    char* at = reinterpret_cast<char*>(samples.data());
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      tmsize_t n = TIFFReadEncodedStrip(tif, s, at, strip_size);
      // A negative count is a decode error.
      if (n < 0) std::abort();
      at += n;
    }
    TIFFClose(tif);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 2);
}

void ReadWithLibtiffScanlines(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint16_t> samples(static_cast<size_t>(kSize) * kSize);
    // Rows in order, each through a separate call instead of a whole strip at a time.
    for (int y = 0; y < kSize; ++y) {
      if (TIFFReadScanline(tif, samples.data() + static_cast<size_t>(y) * kSize, static_cast<uint32_t>(y), 0) != 1) {
        std::abort();
      }
    }
    TIFFClose(tif);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 2);
}

void BM_Lzw16Predictor_Reader(benchmark::State& state) { ReadWithReader(state, TheFiles().lzw); }
void BM_Lzw16Predictor_LibtiffStrips(benchmark::State& state) { ReadWithLibtiffStrips(state, TheFiles().lzw); }
void BM_Lzw16Predictor_LibtiffScanlines(benchmark::State& state) { ReadWithLibtiffScanlines(state, TheFiles().lzw); }
void BM_Uncompressed16_Reader(benchmark::State& state) { ReadWithReader(state, TheFiles().raw); }
void BM_Uncompressed16_LibtiffStrips(benchmark::State& state) { ReadWithLibtiffStrips(state, TheFiles().raw); }
void BM_Uncompressed16_LibtiffScanlines(benchmark::State& state) { ReadWithLibtiffScanlines(state, TheFiles().raw); }

// Each file is read by the reader under test and by libtiff by strips and by scanlines.
BENCHMARK(BM_Lzw16Predictor_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw16Predictor_LibtiffStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw16Predictor_LibtiffScanlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompressed16_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompressed16_LibtiffStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompressed16_LibtiffScanlines)->Unit(benchmark::kMillisecond);

}  // namespace
