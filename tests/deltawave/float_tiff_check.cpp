/*
 * Builds the exact bytes that a little-endian float32 TIFF must hold, and checks a written file
 * three ways: byte for byte against that image, through libtiff's reader, and through the tiffinfo
 * and tiffdump tools. FindExtremes, RangeText and ToFloats turn an image of doubles into the
 * pixels, extremes and description that ExpectedRangeFile hands to ExpectedFile. ReadWithLibtiff
 * routes libtiff's warning and error callbacks into the view it returns, through a file-scope
 * pointer that is set only for the length of the call. ExpectFloatTiff runs the three checks in
 * that order and ends with CheckWithTiffTools.
 */
#include "float_tiff_check.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "e2e.h"

namespace float_tiff_check {

// Every multi-byte number here is compared in the little-endian order that the "II" header
// declares, so the build is limited to hosts whose native order is the same.
static_assert(std::endian::native == std::endian::little,
              "the expected files are built for a little-endian host");

// Scans once, starting both extremes from the first value; an empty vector makes at(0) throw.
// Every comparison with NaN is false, so a NaN never replaces an extreme, and a NaN in front keeps
// both NaN. A zero never replaces an equal zero, so -0.0 first keeps -0.0. Example {1.5, -2.0}:
// both start at 1.5, then -2.0 < 1.5 makes min -2.0, giving {-2.0, 1.5}.
Extremes FindExtremes(const std::vector<double>& values) {
  Extremes e{values.at(0), values.at(0)};
  for (double v : values) {
    if (v < e.min) {
      e.min = v;
    } else if (v > e.max) {
      e.max = v;
    }
  }
  return e;
}

std::string RangeText(const Extremes& e) {
  // Example {-2.0, 1.5} gives "-2.000000\t1.500000", 18 characters plus the NUL.
  char text[1024];
  std::snprintf(text, sizeof text, "%lf\t%lf", e.min, e.max);
  return text;
}

std::vector<float> ToFloats(const std::vector<double>& values) {
  std::vector<float> f;
  // Each double is rounded to float by plain conversion, so the caller keeps the values inside the
  // float range.
  for (double v : values) f.push_back(static_cast<float>(v));
  return f;
}

// ---------------------------------------------------------------------------
// Expected bytes, straight from the layout table
// ---------------------------------------------------------------------------

namespace {

// Stores the float's bit pattern as a 32-bit number, so negative zero and NaN payloads come
// through unchanged.
void PutF32(std::string& s, float v) { pct_test::PutU32(s, std::bit_cast<uint32_t>(v)); }

// Writes the first 8 bytes of a 12-byte directory entry (tag, field type, count); the caller
// appends the four-byte value field.
void Entry(std::string& s, int tag, int type, uint32_t count) {
  pct_test::PutU16(s, static_cast<uint16_t>(tag));
  pct_test::PutU16(s, static_cast<uint16_t>(type));
  pct_test::PutU32(s, count);
}

// Type 4 entry whose single 32-bit value fills the whole value field.
void Long(std::string& s, int tag, uint32_t v) {
  Entry(s, tag, 4, 1);
  pct_test::PutU32(s, v);
}

// Type 3 entry: the 16-bit value takes the first two bytes of the field, and two zero bytes pad it
// to four.
void Short(std::string& s, int tag, uint16_t v) {
  Entry(s, tag, 3, 1);
  pct_test::PutU16(s, v);
  pct_test::PutU16(s, 0);
}

}  // namespace

std::string ExpectedFile(int width, int height, const std::vector<float>& pixels, float smin,
                         float smax, const std::optional<std::string>& description) {
  // Bytes of the single strip, 4 per float32 pixel; a 2 x 1 image gives 8.
  const uint32_t strip = 4u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  std::string s = "II";
  pct_test::PutU16(s, 42);
  // The pixels start right after the 8-byte header, so the directory follows at 8 + strip, which
  // is 16 for 2 x 1.
  pct_test::PutU32(s, 8 + strip);
  for (float p : pixels) PutF32(s, p);

  std::string text;
  // The stored text carries its NUL, so an empty description still has L = 1 and takes an entry.
  if (description) text = *description + '\0';
  const uint32_t L = static_cast<uint32_t>(text.size());
  // Entries follow in ascending tag order, and the description adds one. A directory takes 2 + 12n
  // + 4 bytes: 162 for 13 entries, 174 for 14.
  pct_test::PutU16(s, description ? 14 : 13);
  Long(s, 256, static_cast<uint32_t>(width));
  Long(s, 257, static_cast<uint32_t>(height));
  Short(s, 258, 32);
  Short(s, 259, 1);
  Short(s, 262, 1);
  if (description) {
    Entry(s, 270, 2, L);
    // Up to four bytes (three characters and the NUL) sit zero-padded in the value field itself.
    // Longer text is pointed to at 8 + strip + 174 = strip + 182, the first byte after the
    // directory. Example, 2 x 1 with 19 bytes of text: offset 190, file 209 bytes.
    if (L <= 4) {
      s += text + std::string(4 - L, '\0');
    } else {
      pct_test::PutU32(s, strip + 182);
    }
  }
  Long(s, 273, 8);
  Short(s, 277, 1);
  Long(s, 278, static_cast<uint32_t>(height));
  Long(s, 279, strip);
  Short(s, 284, 1);
  Short(s, 339, 3);
  Entry(s, 340, 11, 1);
  PutF32(s, smin);
  Entry(s, 341, 11, 1);
  PutF32(s, smax);
  // A next-directory offset of 0 makes this the only directory; without a description a 2 x 1 file
  // ends here at 178 bytes.
  pct_test::PutU32(s, 0);
  if (description && L > 4) s += text;
  return s;
}

std::string ExpectedRangeFile(int width, int height, const std::vector<double>& values) {
  // The extremes are found among the doubles and rounded to float32 only afterwards, while the
  // description shows the double values.
  const Extremes e = FindExtremes(values);
  return ExpectedFile(width, height, ToFloats(values), static_cast<float>(e.min),
                      static_cast<float>(e.max), RangeText(e));
}

// ---------------------------------------------------------------------------
// libtiff
// ---------------------------------------------------------------------------

namespace {

// Target of Collect. The handlers get no user pointer, so ReadWithLibtiff points this at its
// view's warnings for the length of the call and clears it afterwards.
std::string* libtiff_messages = nullptr;

// Formats one libtiff message, cut to 1023 characters, and appends it as "module: message" and a
// newline; with no target the message is dropped.
void Collect(const char* module, const char* fmt, va_list ap) {
  char line[1024];
  std::vsnprintf(line, sizeof line, fmt, ap);
  if (libtiff_messages != nullptr) {
    *libtiff_messages += std::string(module ? module : "") + ": " + line + "\n";
  }
}

}  // namespace

LibtiffView ReadWithLibtiff(const std::string& path) {
  LibtiffView v;
  // Set before the handlers are installed, so that messages from TIFFOpen itself are kept.
  libtiff_messages = &v.warnings;
  const TIFFErrorHandler old_warning = TIFFSetWarningHandler(Collect);
  const TIFFErrorHandler old_error = TIFFSetErrorHandler(Collect);

  // "c": the strip as stored, not chopped into smaller ones for reading.
  TIFF* tif = TIFFOpen(path.c_str(), "rc");
  // A file that libtiff cannot open leaves ok false, with libtiff's reasons in warnings.
  if (tif != nullptr) {
    uint32_t w = 0, h = 0, rps = 0;
    uint16_t bits = 0, format = 0, compression = 0, photometric = 0, spp = 0, planar = 0;
    // The chain stops at the first tag that is missing, so later fields stay 0 and ok ends false.
    // The view is filled anyway, so a failure still shows what was read.
    bool fields = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 &&
                  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1 &&
                  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) == 1 &&
                  TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format) == 1 &&
                  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) == 1 &&
                  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
                  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp) == 1 &&
                  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar) == 1 &&
                  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps) == 1 &&
                  TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &v.smin) == 1 &&
                  TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &v.smax) == 1;
    v.width = w;
    v.height = h;
    v.rows_per_strip = rps;
    v.bits = bits;
    v.sample_format = format;
    v.compression = compression;
    v.photometric = photometric;
    v.samples_per_pixel = spp;
    v.planar = planar;
    char* text = nullptr;
    // The text belongs to libtiff, so it is copied into the view here, before TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text != nullptr) {
      v.description = text;
    }
    // Rows are read only when a scanline is exactly w floats, so each TIFFReadScanline fits in
    // row.
    if (fields && bits == 32 && spp == 1 && TIFFScanlineSize(tif) == 4 * static_cast<tmsize_t>(w)) {
      std::vector<float> row(w);
      // The loop ends after the first read that fails.
      for (uint32_t y = 0; y < h && fields; ++y) {
        fields = TIFFReadScanline(tif, row.data(), y, 0) == 1;
        v.pixels.insert(v.pixels.end(), row.begin(), row.end());
      }
    } else {
      fields = false;
    }
    // Counts any further directories; ok needs exactly one.
    v.directories = 1;
    while (TIFFReadDirectory(tif) == 1) ++v.directories;
    TIFFClose(tif);
    v.ok = fields && v.directories == 1;
  }

  // Restores the earlier handlers and clears the target, so that later libtiff messages cannot
  // reach a view that no longer exists.
  TIFFSetWarningHandler(old_warning);
  TIFFSetErrorHandler(old_error);
  libtiff_messages = nullptr;
  return v;
}

// ---------------------------------------------------------------------------
// libtiff's tools
// ---------------------------------------------------------------------------

std::string CheckWithTiffTools(const std::string& path, int width, int height, float smin,
                               float smax, const std::optional<std::string>& description) {
  // Splits the path into folder and file name; a path without a slash runs in ".".
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);

  // The tool runs in the file's folder on "./name", and any text on standard error counts as a
  // complaint.
  const pct_test::RunResult info = pct_test::RunShell(dir, "tiffinfo './" + file + "'");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "");
  auto has = [&](const std::string& line) {
    EXPECT_NE(info.out.find(line), std::string::npos) << "tiffinfo lacks: " << line << "\n" << info.out;
  };
  // Each expected line includes its newline, so "Rows/Strip: 1\n" cannot match inside "Rows/Strip:
  // 10".
  has("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(height) + "\n");
  has("Bits/Sample: 32\n");
  has("Sample Format: IEEE floating point\n");
  has("Compression Scheme: None\n");
  has("Photometric Interpretation: min-is-black\n");
  has("Samples/Pixel: 1\n");
  has("Rows/Strip: " + std::to_string(height) + "\n");
  has("Planar Configuration: single image plane\n");
  char line[128];
  // %g drops trailing zeros: -2.0f prints as "-2" and 1.5f as "1.5".
  std::snprintf(line, sizeof line, "SMin Sample Value: %g\n", static_cast<double>(smin));
  has(line);
  std::snprintf(line, sizeof line, "SMax Sample Value: %g\n", static_cast<double>(smax));
  has(line);
  if (description) {
    has("ImageDescription: " + *description + "\n");
  } else {
    EXPECT_EQ(info.out.find("ImageDescription"), std::string::npos);
  }

  const pct_test::RunResult dump = pct_test::RunShell(dir, "tiffdump './" + file + "'");
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.err, "");
  // The magic and version must match the "II" and 42 at the start of the expected bytes.
  EXPECT_NE(dump.out.find("Magic: 0x4949 <little-endian> Version: 0x2a"), std::string::npos)
      << dump.out;
  EXPECT_NE(dump.out.find("SampleFormat (339) SHORT (3) 1<3>\n"), std::string::npos) << dump.out;
  EXPECT_EQ(dump.out.find("ImageDescription (270) ASCII (2)") != std::string::npos,
            description.has_value())
      << dump.out;
  // A next-directory offset of zero means the file holds a single directory.
  EXPECT_NE(dump.out.find("next 0 (0)"), std::string::npos) << dump.out;
  return info.out;
}

void ExpectFloatTiff(const std::string& path, const std::string& expected, int width, int height,
                     const std::vector<float>& pixels, float smin, float smax,
                     const std::optional<std::string>& description) {
  const std::string bytes = pct_test::ReadFile(path);
  // The sizes are compared first so that a length difference is reported plainly; the content goes
  // through EXPECT_TRUE to keep a large byte string out of the failure message.
  EXPECT_EQ(bytes.size(), expected.size()) << path;
  EXPECT_TRUE(bytes == expected) << path << ": bytes differ";

  const LibtiffView v = ReadWithLibtiff(path);
  EXPECT_TRUE(v.ok) << path << "\n" << v.warnings;
  EXPECT_EQ(v.warnings, "");
  EXPECT_EQ(v.width, static_cast<unsigned>(width));
  EXPECT_EQ(v.height, static_cast<unsigned>(height));
  EXPECT_EQ(v.rows_per_strip, static_cast<unsigned>(height));
  EXPECT_EQ(v.bits, 32);
  EXPECT_EQ(v.sample_format, SAMPLEFORMAT_IEEEFP);
  EXPECT_EQ(v.compression, COMPRESSION_NONE);
  EXPECT_EQ(v.photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_EQ(v.samples_per_pixel, 1);
  EXPECT_EQ(v.planar, PLANARCONFIG_CONTIG);
  // Bit for bit: negative zero, infinities and NaNs as they were written.
  EXPECT_EQ(std::bit_cast<uint64_t>(v.smin), std::bit_cast<uint64_t>(static_cast<double>(smin)));
  EXPECT_EQ(std::bit_cast<uint64_t>(v.smax), std::bit_cast<uint64_t>(static_cast<double>(smax)));
  EXPECT_EQ(v.description, description);
  // ASSERT ends the function on a count mismatch before any index is read, and at the first
  // differing pixel, so the tools then do not run.
  ASSERT_EQ(v.pixels.size(), pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(v.pixels[i]), std::bit_cast<uint32_t>(pixels[i]))
        << path << " pixel " << i << ": " << v.pixels[i] << " for " << pixels[i];
  }
  // The tools run last, only after libtiff has accepted every value.
  CheckWithTiffTools(path, width, height, smin, smax, description);
}

}  // namespace float_tiff_check
