// The TIFF reader on hand-made files: every failure text in its order, the
// edge cases of the header and the tags, and the three strip decoders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e.h"
#include "tiff_fixtures.h"
#include "sanitizer.h"
#include "tiff_reader.h"

using namespace tiff_test;
using pct_test::TempDir;
using pct_test::WriteFile;
using namespace std::string_literals;

// Under AddressSanitizer: the failure cases end in exit(1) by design with
// their memory still held (and reachable); a leak check in each of those
// processes would only cost time.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using pct_test::kAddressSanitizer;

namespace {

std::vector<uint16_t> Samples(std::initializer_list<int> v) {
  std::vector<uint16_t> out;
  for (int x : v) out.push_back(static_cast<uint16_t>(x));
  return out;
}

// Reads `bytes` from a file in a fresh folder; only returns when the reader
// does.
TiffImage ReadBytes(const std::string& bytes, bool want_rows = true, bool want_description = true) {
  TempDir dir;
  const std::string path = dir / "in.tif";
  WriteFile(path, bytes);
  TiffImage image;
  ReadTiff(path.c_str(), image, want_rows, want_description);
  return image;
}

// The reader must end the process with status 1 and exactly
// "<path> : <text>\n" on standard error.
void ExpectFailure(const std::string& bytes, const std::string& text, bool want_rows = true) {
  TempDir dir;
  const std::string path = dir / "bad.tif";
  WriteFile(path, bytes);
  TiffImage image;
  EXPECT_EXIT(ReadTiff(path.c_str(), image, want_rows, true), testing::ExitedWithCode(1),
              testing::Eq(path + " : " + text + "\n"));
}

// One-strip 8-bit image of the given samples.
std::string Image8(int width, int height, const std::vector<uint16_t>& samples, bool big_endian = false) {
  TiffBuilder b(big_endian);
  b.Basic(width, height, 8);
  b.Strips({PackRows(samples, width, height, 8, !big_endian)});
  return b.Build();
}

// ---------------------------------------------------------------------------
// Failure texts of the header and the tags, in the order they are checked
// ---------------------------------------------------------------------------

struct FailCase {
  const char* name;
  std::function<std::string()> make;
  const char* text;
};

// A valid 2x2 8-bit image with one tag changed by `edit` (run before the
// strips are added), little- or big-endian.
std::string Edited(std::function<void(TiffBuilder&)> edit, bool big_endian = false) {
  TiffBuilder b(big_endian);
  edit(b);
  b.Strips({std::string("\1\2\3\4", 4)});
  return b.Build();
}

void Std(TiffBuilder& b) { b.Basic(2, 2, 8); }

TEST(TiffFailDeathTest, HeaderAndTagChecks) {
  const std::vector<FailCase> cases = {
      {"IM start", [] { std::string s = Image8(2, 2, Samples({1, 2, 3, 4})); s[0] = 'I'; s[1] = 'M'; return s; },
       "bad magic number."},
      {"MI start", [] { std::string s = Image8(2, 2, Samples({1, 2, 3, 4})); s[0] = 'M'; s[1] = 'I'; return s; },
       "bad magic number."},
      {"MM with 42 little-endian",
       [] { std::string s = Image8(2, 2, Samples({1, 2, 3, 4}), true); s[2] = 42; s[3] = 0; return s; },
       "bad magic number."},
      {"no width", [] { return Edited([](TiffBuilder& b) {
         b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "primary image attribute not found."},
      {"width count 2", [] { return Edited([](TiffBuilder& b) {
         b.Shorts(kWidth, {2, 2}); b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "primary image attribute not found."},
      {"width BYTE", [] { return Edited([](TiffBuilder& b) {
         b.Entry(kWidth, kByte, 1, "\2"); b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "primary image attribute not found."},
      {"width 0", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 0); b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "primary image attribute not found."},
      {"no length", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "primary image attribute not found."},
      {"length 0 as LONG", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Long(kLength, 0); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "primary image attribute not found."},
      {"no photometric", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Short(kLength, 2); b.Short(kBits, 8); }); },
       "primary image attribute not found."},
      {"photometric LONG", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Short(kLength, 2); b.Short(kBits, 8); b.Long(kPhotometric, 1); }); },
       "primary image attribute not found."},
      {"photometric 65535", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 65535); }); },
       "primary image attribute not found."},
      // The attribute checks come before the size check.
      {"too wide and no photometric", [] { return Edited([](TiffBuilder& b) {
         b.Long(kWidth, 0x80000000u); b.Short(kLength, 2); }); },
       "primary image attribute not found."},
      {"width 2^31", [] { return Edited([](TiffBuilder& b) {
         b.Long(kWidth, 0x80000000u); b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "too large image size."},
      {"height 2^32-1", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Long(kLength, 0xffffffffu); b.Short(kBits, 8); b.Short(kPhotometric, 1); }); },
       "too large image size."},
      {"photometric 2", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 2); }); },
       "bad photometric interpretation."},
      {"samples per pixel 3", [] { return Edited([](TiffBuilder& b) { Std(b); b.Short(kSamplesPerPixel, 3); }); },
       "too many samples per pixel."},
      {"bits 17", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Short(kLength, 2); b.Short(kBits, 17); b.Short(kPhotometric, 1); }); },
       "too many bits per sample."},
      {"planar 2", [] { return Edited([](TiffBuilder& b) { Std(b); b.Short(kPlanar, 2); }); },
       "bad planar configuration."},
      {"fill order 0", [] { return Edited([](TiffBuilder& b) { Std(b); b.Short(kFillOrder, 0); }); },
       "bad fill order."},
      {"compression 7", [] { return Edited([](TiffBuilder& b) {
         b.Short(kWidth, 2); b.Short(kLength, 2); b.Short(kBits, 8); b.Short(kPhotometric, 1);
         b.Short(kCompression, 7); }); },
       "unknown image compression method."},
      {"predictor 3", [] { return Edited([](TiffBuilder& b) { Std(b); b.Short(kPredictor, 3); }); },
       "unknown differencing predictor."},
      // Several faults at once: the first in check order is reported.
      {"bits 17 and planar 2", [] { return Edited([](TiffBuilder& b) {
         b.Short(kPlanar, 2); b.Short(kWidth, 2); b.Short(kLength, 2); b.Short(kBits, 17);
         b.Short(kPhotometric, 1); }); },
       "too many bits per sample."},
      {"rows per strip 0", [] { return Edited([](TiffBuilder& b) { Std(b); b.Short(kRowsPerStrip, 0); }); },
       "bad rows per strip."},
      {"rows per strip 0 as LONG", [] { return Edited([](TiffBuilder& b) { Std(b); b.Long(kRowsPerStrip, 0); }); },
       "bad rows per strip."},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.make(), c.text);
  }
}

TEST(TiffFailDeathTest, FileNotFoundOrUnreadable) {
  TempDir dir;
  const std::string path = dir / "missing.tif";
  TiffImage image;
  EXPECT_EXIT(ReadTiff(path.c_str(), image), testing::ExitedWithCode(1),
              testing::Eq(path + " : file not found.\n"));
  // A folder opens but cannot be read.
  EXPECT_EXIT(ReadTiff(dir.path().c_str(), image), testing::ExitedWithCode(1),
              testing::Eq(dir.path() + " : file read error.\n"));
}

TEST(TiffFailDeathTest, StripArrays) {
  auto with = [](std::function<void(TiffBuilder&)> arrays) {
    TiffBuilder b;
    b.Basic(2, 3, 8);
    b.Short(kRowsPerStrip, 1);
    arrays(b);
    return b.Build();
  };
  const std::vector<FailCase> cases = {
      {"no offsets", [&] { return with([](TiffBuilder& b) { b.Longs(kStripByteCounts, {2, 2, 2}); }); },
       "strip offset not found."},
      {"offsets BYTE", [&] { return with([](TiffBuilder& b) {
         b.Entry(kStripOffsets, kByte, 3, "\0\0\0"s); b.Longs(kStripByteCounts, {2, 2, 2}); }); },
       "strip offset not found."},
      {"offsets count 2", [&] { return with([](TiffBuilder& b) {
         b.Longs(kStripOffsets, {0, 0}); b.Longs(kStripByteCounts, {2, 2, 2}); }); },
       "bad number of strip offset."},
      {"offsets SHORT count 4", [&] { return with([](TiffBuilder& b) {
         b.Shorts(kStripOffsets, {0, 0, 0, 0}); b.Longs(kStripByteCounts, {2, 2, 2}); }); },
       "bad number of strip offset."},
      {"no byte counts", [&] { return with([](TiffBuilder& b) { b.Longs(kStripOffsets, {0, 0, 0}); }); },
       "strip bytes count not found."},
      {"byte counts ASCII", [&] { return with([](TiffBuilder& b) {
         b.Longs(kStripOffsets, {0, 0, 0}); b.Ascii(kStripByteCounts, "ab"); }); },
       "strip bytes count not found."},
      {"byte counts count 1", [&] { return with([](TiffBuilder& b) {
         b.Longs(kStripOffsets, {0, 0, 0}); b.Long(kStripByteCounts, 6); }); },
       "bad number of strip bytes count."},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.make(), c.text);
  }
}

TEST(TiffFailDeathTest, HugeSizesAreRefusedWithoutOverflow) {
  // 2^62 samples in a small file: no room is made for samples the file
  // cannot describe, so the short strip is what fails.
  {
    TiffBuilder b;
    b.Basic(0x7fffffffu, 0x7fffffffu, 16);
    b.Strips({"x"});
    ExpectFailure(b.Build(), "too few codes.");
  }
  // Room for a very wide row is reserved but only filled as bytes arrive:
  // the short strip is found without touching the memory. (2^26 samples:
  // small enough for any test machine and for AddressSanitizer, which writes
  // the shadow of every reserved byte.)
  {
    TiffBuilder b;
    b.Basic(1u << 26, 1, 16);
    b.Strips({std::string(100, '\7')});
    ExpectFailure(b.Build(), "too few codes.");
  }
  // 2^24 strips: the arrays are not filled before their counts are checked.
  {
    TiffBuilder b;
    b.Basic(1, 1u << 24, 8);
    b.Short(kRowsPerStrip, 1);
    b.Longs(kStripOffsets, {8});
    b.Longs(kStripByteCounts, {1});
    ExpectFailure(b.Build(), "bad number of strip offset.");
  }
  // A description count near 2^32 in a short file.
  {
    TiffBuilder b;
    b.Basic(1, 1, 8);
    b.RawEntry(kDescription, kAscii, 0xffffffffu, 8);
    b.Strips({"\1"});
    ExpectFailure(b.Build(), "unexpected end of file.");
  }
}

// Every truncation of a small file (header, IFD, out-of-line tag values,
// description and strip) ends the run with the same text.
TEST(TiffFailDeathTest, TruncatedFiles) {
  TiffBuilder b(true);
  b.Basic(3, 4, 8);
  b.Short(kRowsPerStrip, 2);
  b.Ascii(kDescription, "scan 12\0"s);
  b.Strips({"\1\2\3\4\5\6", "\7\10\11\12\13\14"});
  const std::string full = b.Build();
  ASSERT_EQ(ReadBytes(full).rows, Samples({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Every cut in the header and the first entries, then every ninth, and
  // every cut in the out-of-line values and strips at the end.
  for (size_t n = 0; n < full.size(); ++n) {
    if (n > 12 && n % 9 != 0 && n + 40 < full.size()) continue;
    SCOPED_TRACE(n);
    ExpectFailure(full.substr(0, n), "unexpected end of file.");
  }
  // A header query stops before the strips.
  const size_t strips_at = full.size() - 12;
  EXPECT_EQ(ReadBytes(full.substr(0, strips_at), false).description, "scan 12");
}

TEST(TiffFailDeathTest, StripBeyondEndOfFile) {
  TiffBuilder b;
  b.Basic(2, 1, 8);
  b.Longs(kStripOffsets, {1000});
  b.Longs(kStripByteCounts, {2});
  ExpectFailure(b.Build(), "unexpected end of file.");
  TiffBuilder c;
  c.Basic(2, 1, 8, 5);
  c.Longs(kStripOffsets, {0xfffffff0u});
  c.Longs(kStripByteCounts, {4});
  ExpectFailure(c.Build(), "unexpected end of file.");
}

// ---------------------------------------------------------------------------
// Tags and sample layout
// ---------------------------------------------------------------------------

TEST(TiffReader, OneBitSamplesDefaultDepthAndFillOrder) {
  for (int fill : {0, 1, 2}) {
    TiffBuilder b;
    b.Short(kWidth, 8);
    b.Short(kLength, 1);
    b.Short(kPhotometric, 0);
    if (fill) b.Short(kFillOrder, static_cast<uint16_t>(fill));
    b.Strips({"\xC1"});
    TiffImage img = ReadBytes(b.Build());
    EXPECT_EQ(img.bits_per_sample, 1);
    if (fill == 2) EXPECT_EQ(img.rows, Samples({1, 0, 0, 0, 0, 0, 1, 1}));
    else EXPECT_EQ(img.rows, Samples({1, 1, 0, 0, 0, 0, 0, 1}));
  }
}

TEST(TiffReader, TwelveBitRowsStartOnAFreshByte) {
  TiffBuilder b;
  b.Basic(3, 2, 12);
  // Row 0: 0xABC 0x123 0x456 + 4 skipped bits; row 1: 0xFFF 0x000 0x801.
  b.Strips({"\xAB\xC1\x23\x45\x6F\xFF\xF0\x00\x80\x1A"s});
  TiffImage img = ReadBytes(b.Build());
  EXPECT_EQ(img.rows, Samples({0xABC, 0x123, 0x456, 0xFFF, 0x000, 0x801}));
}

TEST(TiffReader, OddDepthsWithPredictor) {
  // 4 bits, predictor 2: the sums wrap at 16.
  TiffBuilder b;
  b.Basic(4, 1, 4);
  b.Short(kPredictor, 2);
  b.Strips({"\x9F\x35"});  // 9, 15, 3, 5
  EXPECT_EQ(ReadBytes(b.Build()).rows, Samples({9, 8, 11, 0}));
}

TEST(TiffFailDeathTest, ZeroBitSamples) {
  auto zero_bits = [](uint16_t compression, const std::string& strip) {
    TiffBuilder b;
    b.Basic(5, 3, 0, compression);
    b.Short(kRowsPerStrip, 2);
    b.Strips({strip, strip});
    return b.Build();
  };
  const std::string lzw_empty = PackCodes({{256, 9}, {257, 9}});
  for (auto [compression, strip] : {std::pair<uint16_t, std::string>{1, ""}, {32773, ""}, {5, lzw_empty}}) {
    SCOPED_TRACE(compression);
    TiffImage img = ReadBytes(zero_bits(compression, strip));
    EXPECT_EQ(img.bits_per_sample, 0);
    EXPECT_EQ(img.rows, std::vector<uint16_t>(15, 0));
  }
  ExpectFailure(zero_bits(1, "x"), "too many codes.");
  ExpectFailure(zero_bits(32773, "x"), "MPB too many codes.");
  ExpectFailure(zero_bits(5, ""), "LZW too few codes.");
}

TEST(TiffReader, SixteenBitsInBothByteOrders) {
  for (bool mm : {false, true}) {
    TiffBuilder b(mm);
    b.Basic(2, 1, 16);
    b.Strips({mm ? std::string("\x12\x34\xAB\xCD") : std::string("\x34\x12\xCD\xAB")});
    TiffImage img = ReadBytes(b.Build());
    EXPECT_EQ(img.rows, Samples({0x1234, 0xABCD})) << mm;
  }
}

TEST(TiffReader, SixteenBitsFillOrder2AndPredictor) {
  for (bool mm : {false, true}) {
    const std::vector<uint16_t> diffs = Samples({0x1234, 0xF000, 0x2001});  // 0x1234, 0x0234, 0x2235
    TiffBuilder b(mm);
    b.Basic(3, 1, 16);
    b.Short(kFillOrder, 2);
    b.Short(kPredictor, 2);
    b.Strips({ReverseBits(PackRows(diffs, 3, 1, 16, !mm))});
    EXPECT_EQ(ReadBytes(b.Build()).rows, Samples({0x1234, 0x0234, 0x2235})) << mm;
  }
}

TEST(TiffReader, PredictorEightBits) {
  TiffBuilder b;
  b.Basic(3, 1, 8);
  b.Short(kPredictor, 2);
  b.Strips({"\x0A\xFA\x0A"});
  EXPECT_EQ(ReadBytes(b.Build()).rows, Samples({10, 4, 14}));
}

TEST(TiffReader, AttributesThatAreAcceptedOrNotLookedAt) {
  // Width as one LONG of 70000; SamplesPerPixel 3 as LONG is not looked at;
  // PlanarConfiguration as LONG neither; every accepted photometric value.
  for (uint16_t photometric : {0, 1, 3, 4}) {
    TiffBuilder b;
    b.Long(kWidth, 70000);
    b.Short(kLength, 1);
    b.Short(kBits, 8);
    b.Short(kPhotometric, photometric);
    b.Long(kSamplesPerPixel, 3);
    b.Long(kPlanar, 2);
    std::string row(70000, '\0');
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>(i * 7);
    b.Strips({row});
    TiffImage img = ReadBytes(b.Build());
    ASSERT_EQ(img.width, 70000);
    ASSERT_EQ(img.rows.size(), 70000u);
    EXPECT_EQ(img.rows[69999], static_cast<uint8_t>(69999 * 7));
  }
}

TEST(TiffReader, RowsPerStripAndStrips) {
  const std::vector<uint16_t> s = MakeSamples(3, 5, 8, 4);
  auto rows = [&](int first, int count) { return PackRows(
      std::vector<uint16_t>(s.begin() + first * 3, s.begin() + (first + count) * 3), 3, count, 8, true); };
  // Missing: one strip.
  {
    TiffBuilder b;
    b.Basic(3, 5, 8);
    b.Strips({rows(0, 5)});
    EXPECT_EQ(ReadBytes(b.Build()).rows, s);
  }
  // 2^32 - 1 and any value above the height: one strip.
  for (uint32_t rps : {0xffffffffu, 6u, 5u}) {
    TiffBuilder b;
    b.Basic(3, 5, 8);
    b.Long(kRowsPerStrip, rps);
    b.Strips({rows(0, 5)});
    EXPECT_EQ(ReadBytes(b.Build()).rows, s) << rps;
  }
  // 2 rows per strip: three strips, the last with one row; given as SHORTs.
  {
    TiffBuilder b;
    b.Basic(3, 5, 8);
    b.Short(kRowsPerStrip, 2);
    b.Strips({rows(0, 2), rows(2, 2), rows(4, 1)}, kShort);
    EXPECT_EQ(ReadBytes(b.Build()).rows, s);
  }
  // RowsPerStrip of another type or count is not used: one strip.
  {
    TiffBuilder b;
    b.Basic(3, 5, 8);
    b.Shorts(kRowsPerStrip, {1, 1});
    b.Strips({rows(0, 5)});
    EXPECT_EQ(ReadBytes(b.Build()).rows, s);
  }
}

TEST(TiffReader, StripArraysAsShortInBothByteOrders) {
  // Three SHORT offsets lie at the entry's 32-bit offset; two lie in the
  // value field itself.
  for (bool mm : {false, true}) {
    for (int strips : {2, 3}) {
      const int height = strips;
      const std::vector<uint16_t> s = MakeSamples(2, height, 8, 9);
      TiffBuilder b(mm);
      b.Basic(2, height, 8);
      b.Short(kRowsPerStrip, 1);
      std::vector<std::string> data;
      for (int y = 0; y < height; ++y) data.push_back(PackRows({s[2 * y], s[2 * y + 1]}, 2, 1, 8, !mm));
      b.Strips(data, kShort);
      EXPECT_EQ(ReadBytes(b.Build()).rows, s) << mm << strips;
    }
  }
}

TEST(TiffReader, Description) {
  auto with = [](std::function<void(TiffBuilder&)> tag) {
    TiffBuilder b(true);
    b.Basic(1, 1, 8);
    tag(b);
    b.Strips({"\x2A"});
    return b.Build();
  };
  // In the entry itself (count 4: three characters and their NUL).
  TiffImage inline_text = ReadBytes(with([](TiffBuilder& b) { b.Ascii(kDescription, "abc\0"s); }));
  EXPECT_TRUE(inline_text.has_description);
  EXPECT_EQ(inline_text.description, "abc");
  EXPECT_EQ(inline_text.rows, Samples({42}));
  // At its offset.
  TiffImage at_offset = ReadBytes(with([](TiffBuilder& b) { b.Ascii(kDescription, "exposure 0.5 s\0"s); }));
  EXPECT_EQ(at_offset.description, "exposure 0.5 s");
  // Count 0: an empty text.
  TiffImage empty = ReadBytes(with([](TiffBuilder& b) { b.Entry(kDescription, kAscii, 0, ""); }));
  EXPECT_TRUE(empty.has_description);
  EXPECT_EQ(empty.description, "");
  // Not ASCII: none.
  TiffImage bytes = ReadBytes(with([](TiffBuilder& b) { b.Entry(kDescription, kByte, 3, "ab\0"s); }));
  EXPECT_FALSE(bytes.has_description);
  // Not asked for: not looked up.
  TiffImage skipped = ReadBytes(with([](TiffBuilder& b) { b.Ascii(kDescription, "abcdef\0"s); }), true, false);
  EXPECT_FALSE(skipped.has_description);
  EXPECT_EQ(skipped.rows, Samples({42}));
}

TEST(TiffReader, HeaderQueryDoesNotLookAtStrips) {
  TiffBuilder b;
  b.Basic(7, 9, 12);
  b.Ascii(kDescription, "dark\0"s);
  TiffImage img = ReadBytes(b.Build(), false);
  EXPECT_EQ(img.width, 7);
  EXPECT_EQ(img.height, 9);
  EXPECT_EQ(img.bits_per_sample, 12);
  EXPECT_EQ(img.description, "dark");
  EXPECT_TRUE(img.rows.empty());
}

TEST(TiffReader, SecondIfdIsIgnored) {
  TiffBuilder b;
  b.Basic(2, 1, 8);
  b.Strips({"\5\6"});
  TiffBuilder second;
  second.Basic(3, 3, 16);
  const std::string page2 = second.Build().substr(8);  // an IFD (offsets meaningless)
  const std::string file = b.Build(b.TrailingOffset(), page2);
  TiffImage img = ReadBytes(file);
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.rows, Samples({5, 6}));
}

TEST(TiffReader, FirstMatchingEntryIsUsed) {
  TiffBuilder b;
  b.Basic(2, 1, 8);
  b.Short(kWidth, 1);  // a second ImageWidth entry
  b.Strips({"\5\6"});
  EXPECT_EQ(ReadBytes(b.Build()).rows, Samples({5, 6}));
}

// ---------------------------------------------------------------------------
// Uncompressed and PackBits strips
// ---------------------------------------------------------------------------

TEST(TiffFailDeathTest, UncompressedStripLength) {
  auto strip = [](const std::string& data) {
    TiffBuilder b;
    b.Basic(3, 2, 8);
    b.Strips({data});
    return b.Build();
  };
  EXPECT_EQ(ReadBytes(strip("\1\2\3\4\5\6")).rows, Samples({1, 2, 3, 4, 5, 6}));
  ExpectFailure(strip("\1\2\3\4\5\6\7"), "too many codes.");
  ExpectFailure(strip("\1\2\3\4\5"), "too few codes.");
}

std::string Mpb(int width, int height, const std::vector<std::string>& strips, int rows_per_strip = 0,
                bool fill2 = false) {
  TiffBuilder b;
  b.Basic(width, height, 8, 32773);
  if (rows_per_strip) b.Short(kRowsPerStrip, static_cast<uint16_t>(rows_per_strip));
  if (fill2) b.Short(kFillOrder, 2);
  b.Strips(strips);
  return b.Build();
}

TEST(TiffFailDeathTest, PackBits) {
  // 128 is skipped; 255 then 7 gives 7, 7; 0 gives one literal.
  EXPECT_EQ(ReadBytes(Mpb(5, 1, {"\x80\xFF\x07\x80\x80\x00\x09\x01\x03\x04"s})).rows,
            Samples({7, 7, 9, 3, 4}));
  // 129 gives 128 copies.
  EXPECT_EQ(ReadBytes(Mpb(128, 1, {"\x81\x05"})).rows, std::vector<uint16_t>(128, 5));
  // Runs continue into the next row of the strip.
  EXPECT_EQ(ReadBytes(Mpb(3, 2, {"\xFD\x01\x01\x02\x03"})).rows, Samples({1, 1, 1, 1, 2, 3}));
  EXPECT_EQ(ReadBytes(Mpb(2, 2, {"\x03\x01\x02\x03\x04"})).rows, Samples({1, 2, 3, 4}));
  // FillOrder 2 reverses every stored byte, headers included, before decoding.
  EXPECT_EQ(ReadBytes(Mpb(3, 2, {ReverseBits("\xFD\x01\x01\x02\x03")}, 0, true)).rows,
            Samples({1, 1, 1, 1, 2, 3}));

  ExpectFailure(Mpb(2, 1, {"\x01\x05\x06\x80"}), "MPB too many codes.");  // a byte left
  ExpectFailure(Mpb(2, 1, {"\x02\x05\x06\x07"}), "MPB too many codes."); // literal run unfinished
  ExpectFailure(Mpb(2, 1, {"\x01\x05"}), "MPB too few codes.");          // literal byte missing
  ExpectFailure(Mpb(3, 1, {"\x01\x05\x06\x80"}), "MPB too few codes.");  // ends after a 128
  ExpectFailure(Mpb(3, 1, {"\x01\x05\x06\xFF"}), "MPB too few codes.");  // run byte missing
  // A repeat run going past the last row of a strip.
  ExpectFailure(Mpb(2, 2, {"\xFD\x01", "\xFF\x02"}, 1), "MPB too many codes.");
}

// ---------------------------------------------------------------------------
// LZW strips
// ---------------------------------------------------------------------------

std::string Lzw(int width, int height, const std::vector<std::string>& strips, int rows_per_strip = 0,
                bool fill2 = false, uint16_t bits = 8) {
  TiffBuilder b;
  b.Basic(width, height, bits, 5);
  if (rows_per_strip) b.Short(kRowsPerStrip, static_cast<uint16_t>(rows_per_strip));
  if (fill2) b.Short(kFillOrder, 2);
  b.Strips(strips);
  return b.Build();
}

std::vector<uint16_t> AsSamples(const std::string& bytes) {
  std::vector<uint16_t> v;
  for (char c : bytes) v.push_back(static_cast<uint8_t>(c));
  return v;
}

TEST(TiffReader, LzwKwKwKAndTableGrowth) {
  // "aaaa...": codes a, 258 (= next code when read), 259, ...
  const std::string runs = std::string(50, 'a') + "abababab" + std::string(3000, 'z');
  EXPECT_EQ(ReadBytes(Lzw(static_cast<int>(runs.size()), 1, {LzwEncode(runs)})).rows, AsSamples(runs));
  // A code equal to next_code, by hand: clear, 'x', 258 -> "x", "xx".
  EXPECT_EQ(ReadBytes(Lzw(3, 1, {PackCodes({{256, 9}, {'x', 9}, {258, 9}, {257, 9}})})).rows,
            Samples({'x', 'x', 'x'}));
  // Long noisy data: the table fills and is cleared many times.
  const std::vector<uint16_t> noise = MakeSamples(997, 23, 8, 77);
  std::string bytes;
  for (uint16_t v : noise) bytes += static_cast<char>(v);
  EXPECT_EQ(ReadBytes(Lzw(997, 23, {LzwEncode(bytes)})).rows, noise);
}

TEST(TiffReader, LzwEndCodeAtEitherWidth) {
  // n one-byte codes leave the table at 258 + n - 1 entries: 511, 1023 and
  // 2047 raise the width just before the end code (254, 766, 1790); at
  // 3836 libtiff writes a clear code before it.
  for (size_t n : {253u, 254u, 255u, 765u, 766u, 767u, 1789u, 1790u, 1791u, 3835u, 3836u, 3837u}) {
    const std::string data = NoRepeatedPairs(n, static_cast<uint32_t>(n));
    for (bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << (wide ? " wide" : " narrow"));
      const std::string strip = LzwEncode(data, wide);
      EXPECT_EQ(ReadBytes(Lzw(static_cast<int>(n), 2, {strip, strip}, 1)).rows, AsSamples(data + data));
    }
  }
  // By hand: the entry made by the 254th data code makes next_code 511, so
  // a following data code would be 10 bits wide; the end code that follows
  // at once is read as 9 bits or as 10. One more data code (10 bits) makes
  // next_code 512, and the end code must be 10 bits wide.
  const std::string data = NoRepeatedPairs(255, 5);
  for (int end_width : {9, 10}) {
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    for (size_t i = 0; i < 254; ++i) codes.push_back({static_cast<uint8_t>(data[i]), 9});
    codes.push_back({257, end_width});
    EXPECT_EQ(ReadBytes(Lzw(254, 1, {PackCodes(codes)})).rows, AsSamples(data.substr(0, 254))) << end_width;
  }
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  for (size_t i = 0; i < 254; ++i) codes.push_back({static_cast<uint8_t>(data[i]), 9});
  codes.push_back({static_cast<uint8_t>(data[254]), 10});
  codes.push_back({257, 10});
  EXPECT_EQ(ReadBytes(Lzw(255, 1, {PackCodes(codes)})).rows, AsSamples(data));
  codes.back().second = 9;
  codes.push_back({0, 1});  // a 9-bit end code here is read as 10 bits: 514
  ExpectFailure(Lzw(255, 1, {PackCodes(codes)}), "LZW missing end of codes.");
}

TEST(TiffReader, LzwFillOrder2ReversesStoredBytes) {
  const std::vector<uint16_t> s = MakeSamples(33, 7, 8, 3);
  std::string bytes;
  for (uint16_t v : s) bytes += static_cast<char>(v);
  EXPECT_EQ(ReadBytes(Lzw(33, 7, {ReverseBits(LzwEncode(bytes))}, 0, true)).rows, s);
}

TEST(TiffReader, LzwClearAndEndCodeAtStripEnd) {
  EXPECT_EQ(ReadBytes(Lzw(2, 1, {PackCodes({{256, 9}, {1, 9}, {2, 9}, {256, 9}, {257, 9}})})).rows,
            Samples({1, 2}));
  // A clear code in the middle of the data.
  EXPECT_EQ(ReadBytes(Lzw(4, 1, {PackCodes({{256, 9}, {1, 9}, {256, 9}, {2, 9}, {258, 9}, {257, 9}})})).rows,
            Samples({1, 2, 2, 2}));
}

TEST(TiffFailDeathTest, LzwFailures) {
  using Codes = std::vector<std::pair<int, int>>;
  const std::vector<std::pair<Codes, const char*>> cases = {
      {{{7, 9}, {257, 9}}, "LZW missing first clear code."},
      {{{256, 9}, {1, 9}, {257, 9}}, "LZW unexpected end of code."},
      {{{256, 9}, {1, 9}, {256, 9}, {257, 9}}, "LZW unexpected end of code."},
      {{{256, 9}, {256, 9}, {1, 9}}, "LZW unknown code after clear code."},
      {{{256, 9}, {1, 9}, {256, 9}, {300, 9}}, "LZW unknown code after clear code."},
      {{{256, 9}, {1, 9}, {259, 9}, {257, 9}}, "LZW too large code."},
      {{{256, 9}, {1, 9}, {2, 9}, {3, 9}}, "LZW missing end of codes."},
      {{{256, 9}, {1, 9}, {2, 9}, {256, 9}, {5, 9}}, "LZW missing end of codes."},
      {{{256, 9}, {1, 9}, {258, 9}, {257, 9}}, "LZW too many codes."},          // string left over
      {{{256, 9}, {1, 9}}, "LZW too few codes."},
  };
  for (const auto& [codes, text] : cases) {
    SCOPED_TRACE(text);
    ExpectFailure(Lzw(2, 1, {PackCodes(codes)}), text);
  }
  ExpectFailure(Lzw(2, 1, {"\x80"}), "LZW too few codes.");  // one byte
  ExpectFailure(Lzw(2, 1, {""}), "LZW too few codes.");
  // Bytes left after the end code.
  ExpectFailure(Lzw(2, 1, {PackCodes({{256, 9}, {1, 9}, {2, 9}, {257, 9}}) + "\0"s}), "LZW too many codes.");
  // A table that is never cleared overflows.
  const std::vector<uint16_t> noise = MakeSamples(20000, 1, 8, 11);
  std::string bytes;
  for (uint16_t v : noise) bytes += static_cast<char>(v);
  ExpectFailure(Lzw(20000, 1, {LzwEncode(bytes, true, false)}), "LZW code table overflow.");
  // The end code at the wider width, but the strip ends before its last bit.
  const std::string data = NoRepeatedPairs(254, 5);
  Codes codes = {{256, 9}};
  for (size_t i = 0; i < 254; ++i) codes.push_back({static_cast<uint8_t>(data[i]), 9});
  codes.push_back({1, 9});  // no end code at 9 bits, and no bits left for a 10-bit code
  ExpectFailure(Lzw(254, 1, {PackCodes(codes)}), "LZW missing end of codes.");
}

// ---------------------------------------------------------------------------
// Samples into the caller's memory
// ---------------------------------------------------------------------------

// ReadTiffInto on `bytes`: the memory it was given (asked for once, for
// width*height samples) and the image record.
struct IntoResult {
  TiffImage image;
  std::vector<uint16_t> memory;
  int calls = 0;
  size_t asked = 0;
};

IntoResult ReadInto(const std::string& bytes) {
  TempDir dir;
  const std::string path = dir / "in.tif";
  WriteFile(path, bytes);
  IntoResult r;
  ReadTiffInto(path.c_str(), r.image, [&r](size_t samples) {
    ++r.calls;
    r.asked = samples;
    r.memory.assign(samples + 1, 0xDEAD);  // one sample more, which must stay untouched
    return r.memory.data();
  });
  return r;
}

TEST(TiffReader, ReadTiffIntoGivesTheSamplesOfReadTiff) {
  std::vector<std::string> files;
  {
    TiffBuilder b(true);  // 16 bits, "MM", three strips
    b.Basic(5, 3, 16);
    b.Short(kRowsPerStrip, 1);
    const std::vector<uint16_t> s = MakeSamples(5, 3, 16, 3);
    b.Strips({PackRows({s.begin(), s.begin() + 5}, 5, 1, 16, false), PackRows({s.begin() + 5, s.begin() + 10}, 5, 1, 16, false),
              PackRows({s.begin() + 10, s.end()}, 5, 1, 16, false)});
    files.push_back(b.Build());
  }
  {
    TiffBuilder b;  // 12 bits with the predictor
    b.Basic(3, 2, 12);
    b.Short(kPredictor, 2);
    b.Strips({"\xAB\xC1\x23\x45\x6F\xFF\xF0\x00\x80\x1A"s});
    files.push_back(b.Build());
  }
  const std::vector<uint16_t> noise = MakeSamples(97, 23, 8, 77);
  std::string bytes;
  for (uint16_t v : noise) bytes += static_cast<char>(v);
  files.push_back(Lzw(97, 23, {LzwEncode(bytes)}));
  files.push_back(Mpb(3, 2, {"\xFD\x01\x01\x02\x03"}));
  {
    TiffBuilder b;  // 0 bits: every sample 0, written over what the memory held
    b.Basic(5, 3, 0);
    b.Strips({""});
    files.push_back(b.Build());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const TiffImage whole = ReadBytes(files[i]);
    const IntoResult into = ReadInto(files[i]);
    EXPECT_EQ(into.calls, 1);
    ASSERT_EQ(into.asked, whole.rows.size());
    EXPECT_EQ(std::vector<uint16_t>(into.memory.begin(), into.memory.end() - 1), whole.rows);
    EXPECT_EQ(into.memory.back(), 0xDEAD);
    EXPECT_TRUE(into.image.rows.empty());
    EXPECT_EQ(into.image.width, whole.width);
    EXPECT_EQ(into.image.height, whole.height);
    EXPECT_EQ(into.image.bits_per_sample, whole.bits_per_sample);
  }
}

TEST(TiffFailDeathTest, ReadTiffIntoFailures) {
  TempDir dir;
  const std::string path = dir / "in.tif";
  WriteFile(path, Image8(3, 2, Samples({1, 2, 3, 4, 5, 6})));
  TiffImage image;
  // Memory that cannot be had is a failed allocation of the rows.
  EXPECT_EXIT(ReadTiffInto(path.c_str(), image, [](size_t) { return static_cast<uint16_t*>(nullptr); }),
              testing::ExitedWithCode(1), testing::Eq(path + " : cell memory allocation error.\n"));
  // A strip that is too short fails the same way as with ReadTiff.
  TiffBuilder b;
  b.Basic(3, 2, 8);
  b.Strips({"\1\2\3\4\5"s});
  WriteFile(path, b.Build());
  std::vector<uint16_t> memory;
  EXPECT_EXIT(ReadTiffInto(path.c_str(), image,
                           [&memory](size_t n) {
                             memory.resize(n);
                             return memory.data();
                           }),
              testing::ExitedWithCode(1), testing::Eq(path + " : too few codes.\n"));
}

}  // namespace
