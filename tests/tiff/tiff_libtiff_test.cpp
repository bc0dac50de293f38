// The TIFF reader on files written by a real encoder: libtiff writes an
// uncompressed image, tiffcp turns it into LZW (with and without the
// predictor), PackBits, either byte order, other strip sizes and FillOrder
// 2; the reader must give exactly the samples that libtiff itself reads.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "e2e.h"
#include "tiff_fixtures.h"
#include "tiff_reader.h"

using namespace tiff_test;
using pct_test::RunShell;
using pct_test::TempDir;

namespace {

// What libtiff must find in a file written for a test: the encoding asked
// for (rows_per_strip 0: not checked) and the samples written.
struct Expected {
  const std::vector<uint16_t>& samples;
  int compression, predictor, fill_order, rows_per_strip;
};

// The reader and libtiff must both read exactly the samples written from
// `path`, which libtiff finds in the expected encoding. Returns libtiff's
// reading.
LibtiffImage ExpectSameAsLibtiff(const std::string& path, const Expected& e) {
  LibtiffImage ref = ReadWithLibtiff(path);
  EXPECT_TRUE(ref.ok);
  EXPECT_EQ(ref.compression, e.compression);
  EXPECT_EQ(ref.predictor, e.predictor);
  EXPECT_EQ(ref.fill_order, e.fill_order);
  if (e.rows_per_strip != 0) {
    EXPECT_EQ(ref.rows_per_strip, e.rows_per_strip);
  }
  EXPECT_TRUE(ref.samples == e.samples);
  TiffImage img;
  ReadTiff(path.c_str(), img);
  EXPECT_EQ(img.width, ref.width);
  EXPECT_EQ(img.height, ref.height);
  EXPECT_EQ(img.bits_per_sample, ref.bits);
  EXPECT_TRUE(img.rows == e.samples);
  return ref;
}

struct Encoding {
  const char* mode;
  int compression, predictor, fill_order, rows_per_strip;
};

const Encoding kEncodings[] = {
    {"wl", 1, 1, 1, 4},      {"wb", 1, 1, 1, 1},      {"wl", 1, 1, 2, 9},      {"wb", 1, 1, 2, 2},
    {"wl", 5, 1, 1, 4},      {"wb", 5, 1, 1, 1},      {"wl", 5, 1, 2, 3},      {"wb", 5, 1, 2, 9},
    {"wl", 5, 2, 1, 2},      {"wb", 5, 2, 1, 9},      {"wl", 5, 2, 2, 1},      {"wb", 5, 2, 2, 4},
    {"wl", 32773, 1, 1, 9},  {"wb", 32773, 1, 1, 2},  {"wl", 32773, 1, 2, 1},  {"wb", 32773, 1, 2, 3},
};

// libtiff writes every depth and width in both byte orders, uncompressed,
// LZW, LZW with the predictor and PackBits, FillOrder 1 and 2, one to all
// rows per strip.
TEST(TiffLibtiff, EveryDepthWidthAndEncoding) {
  TempDir dir;
  for (int bits : {1, 4, 8, 12, 16}) {
    for (int width : {1, 13, 300}) {
      const int height = 9;
      const std::vector<uint16_t> samples = MakeSamples(width, height, bits, static_cast<uint32_t>(bits * 1000 + width));
      for (const Encoding& e : kEncodings) {
        // libtiff's predictor takes only 8, 16, 32 and 64 bits.
        if (e.predictor == 2 && bits != 8 && bits != 16) continue;
        SCOPED_TRACE(testing::Message() << bits << " bits, width " << width << ", " << e.mode << " compression "
                                        << e.compression << " predictor " << e.predictor << " fill order "
                                        << e.fill_order << " rows per strip " << e.rows_per_strip);
        LibtiffOptions o;
        o.mode = e.mode;
        o.compression = e.compression;
        o.predictor = e.predictor;
        o.fill_order = e.fill_order;
        o.rows_per_strip = e.rows_per_strip;
        const std::string path = dir / "img.tif";
        ASSERT_TRUE(WriteWithLibtiff(path, width, height, bits, samples, o));
        ExpectSameAsLibtiff(path, {samples, e.compression, e.predictor, e.fill_order, e.rows_per_strip});
      }
    }
  }
}

// tiffcp turns one uncompressed file into the other encodings.
TEST(TiffLibtiff, TiffcpConversions) {
  struct Variant {
    const char* args;
    int compression, predictor, fill_order, rows_per_strip;  // 0: tiffcp's choice
  };
  const Variant variants[] = {
      {"-c lzw", 5, 1, 1, 0},
      {"-c lzw:2", 5, 2, 1, 0},
      {"-c packbits", 32773, 1, 1, 0},
      {"-B -r 1", 1, 1, 1, 1},
      {"-L -r 3", 1, 1, 1, 3},
      {"-f lsb2msb", 1, 1, 2, 0},
      {"-c lzw -f lsb2msb -B -r 2", 5, 1, 2, 2},
      {"-c lzw:2 -B -r 1", 5, 2, 1, 1},
      {"-c packbits -f lsb2msb -L -r 2", 32773, 1, 2, 2},
  };
  TempDir dir;
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const std::vector<uint16_t> samples = MakeSamples(301, 7, bits, static_cast<uint32_t>(bits));
    LibtiffOptions o;
    o.rows_per_strip = 7;
    const std::string in = "in" + std::to_string(bits) + ".tif";
    ASSERT_TRUE(WriteWithLibtiff(dir / in, 301, 7, bits, samples, o));
    std::string command = "set -e";
    for (size_t k = 0; k < std::size(variants); ++k) {
      command += std::string("; tiffcp ") + variants[k].args + " " + in + " out" + std::to_string(bits) + "-" +
                 std::to_string(k) + ".tif";
    }
    pct_test::RunResult r = RunShell(dir.path(), command);
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t k = 0; k < std::size(variants); ++k) {
      SCOPED_TRACE(variants[k].args);
      const Variant& v = variants[k];
      const std::string out = dir / ("out" + std::to_string(bits) + "-" + std::to_string(k) + ".tif");
      const LibtiffImage ref =
          ExpectSameAsLibtiff(out, {samples, v.compression, v.predictor, v.fill_order, v.rows_per_strip});
      const bool big = std::strstr(v.args, "-B") != nullptr;
      if (big || std::strstr(v.args, "-L") != nullptr) {
        EXPECT_EQ(ref.big_endian, big);
      }
    }
  }
}

TEST(TiffLibtiff, BigEndianOriginalAndDescription) {
  TempDir dir;
  const std::vector<uint16_t> samples = MakeSamples(37, 11, 16, 5);
  LibtiffOptions o;
  o.mode = "wb";
  o.rows_per_strip = 11;
  o.description = "dark frame, 100 ms";
  const std::string path = dir / "mm.tif";
  ASSERT_TRUE(WriteWithLibtiff(path, 37, 11, 16, samples, o));
  TiffImage img;
  ReadTiff(path.c_str(), img);
  EXPECT_TRUE(ReadWithLibtiff(path).big_endian);
  EXPECT_EQ(img.rows, samples);
  EXPECT_TRUE(img.has_description);
  EXPECT_EQ(img.description, "dark frame, 100 ms");
}

TEST(TiffLibtiff, LzwTablesThatFillAndClear) {
  // Noisy strips of a few thousand bytes: the code width reaches 12 and
  // libtiff clears the table when it is full.
  TempDir dir;
  const std::string path = dir / "noise.tif";
  for (int bits : {8, 16}) {
    for (int predictor : {1, 2}) {
      SCOPED_TRACE(testing::Message() << bits << " " << predictor);
      LibtiffOptions o;
      o.compression = 5;
      o.predictor = predictor;
      o.rows_per_strip = 3;
      o.mode = predictor == 2 ? "wb" : "wl";
      const std::vector<uint16_t> samples = MakeSamples(2000, 6, bits, static_cast<uint32_t>(21 + bits + predictor));
      ASSERT_TRUE(WriteWithLibtiff(path, 2000, 6, bits, samples, o));
      ExpectSameAsLibtiff(path, {samples, 5, predictor, 1, 3});
    }
  }
}

TEST(TiffLibtiff, LzwEndCodeAfterTheWidthIsRaised) {
  // Rows of n bytes that LZW codes one code per byte, one row per strip:
  // the strip's last table entry makes next_code 511, 1023 or 2047 (n = 254,
  // 766, 1790), or fills the table (3836), right before the end code.
  TempDir dir;
  for (int n : {253, 254, 255, 766, 1790, 3836}) {
    for (int fill_order : {1, 2}) {
      SCOPED_TRACE(testing::Message() << n << " " << fill_order);
      const std::string rows = NoRepeatedPairs(static_cast<size_t>(n), 1) + NoRepeatedPairs(static_cast<size_t>(n), 2);
      std::vector<uint16_t> samples;
      for (char c : rows) samples.push_back(static_cast<uint8_t>(c));
      const std::string path = dir / "pairs.tif";
      LibtiffOptions o;
      o.compression = 5;
      o.fill_order = fill_order;
      ASSERT_TRUE(WriteWithLibtiff(path, n, 2, 8, samples, o));
      const LibtiffImage ref = ExpectSameAsLibtiff(path, {samples, 5, 1, fill_order, 1});
      if (n == 254) {
        // 255 codes of 9 bits and the end code: 289 bytes when libtiff
        // writes the end code 10 bits wide (288 at 9 bits).
        ASSERT_EQ(ref.strip_byte_counts.size(), 2u);
        EXPECT_EQ(ref.strip_byte_counts[0], 289u);
        EXPECT_EQ(ref.strip_byte_counts[1], 289u);
      }
    }
  }
}

}  // namespace
