// rawweave: the sinogram of one detector row straight from the raw HiPic
// exposures of a scan, without phase maps.
//
//   rawweave layer (head) (dark)
//
// For every projection (an image number strictly between two consecutive
// reference exposures of "output.log") row `layer` of the exposure, of the
// two references and of the dark image give, per pixel, the dark-corrected
// reference interpolated in time divided by the dark-corrected exposure: the
// reciprocal of the transmission. The whole sinogram is kept in memory (in
// pages that take memory only as rows are stored) and written to
// "s%04d.sin" in one block; "sino.tmp" follows, with the rotation centre
// found by matching the logarithmic ratio row at the start of the scan
// against the mirrored one of the two exposures after the last logged one.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "hipic.h"
#include "output_file.h"
#include "scanlog.h"
#include "sinogram_files.h"
#include "sinotmp_reader.h"
#include "zero_pages.h"

// The sinogram is written as the raw bytes of the doubles in memory.
static_assert(std::endian::native == std::endian::little,
              "the sinogram is written as raw little-endian doubles");

namespace {

// ---------------------------------------------------------------------------
// Settings and state of one run
// ---------------------------------------------------------------------------

constexpr int kRowCapacity = 9901;  // pixels per row the sinogram can take
constexpr int kDarkThreshold = 10;  // a projection pixel less than this above the dark gives 1.0
// Row buffers take any HiPic width, so that an image of another width than
// the dark's is read whole and refused by name.
constexpr size_t kReadRoom = 32767;

// Results of StoreProjection.
constexpr int kRowUnreadable = -1;
constexpr int kSinogramNotCreated = -10;
constexpr int kShortWrite = 2;
constexpr int kNoSinogramMemory = 3;
constexpr int kWidthDiffers = 4;

int layer = 0;
int width = 0;  // of the dark row; every row of the scan must have it
std::vector<uint16_t> dark_row, row_a, row_b, row_s, row_t;
std::vector<double> ref_a, ref_b, ref_slope, ref_intercept;  // dark-corrected references, their line
TAStatistics stats;
int nproj = 0;
HiPic_Header header;

// Time of a logged image: only for image numbers CheckReferencePairs has
// seen to have a line in the log.
double TimeOf(int image_no) { return static_cast<double>(scan_log.time[static_cast<size_t>(image_no)]); }

// After a successful ReadHiPicRow of `image_no`: true when the row has the
// dark's width, else false after one line on standard error.
bool SameWidthAsDark(int image_no) {
  if (hipic_row_width == width) return true;
  std::fprintf(stderr, "width of %s (%d) differs from the dark image (%d)\n",
               FormatImageName(hipic_row_head, image_no, ".img").c_str(),
               static_cast<int>(hipic_row_width), width);
  return false;
}

// ---------------------------------------------------------------------------
// The sinogram
// ---------------------------------------------------------------------------

// One projection row: the reference at tx over the dark-corrected exposure,
// or 1.0 where the exposure is less than kDarkThreshold above the dark.
void StoreRow(double tx, double* out) {
  for (int m = 0; m < width; ++m) {
    const double ref = InterpolateReference(ref_slope.data(), ref_intercept.data(), static_cast<size_t>(m), tx);
    const int d = static_cast<int>(row_s[static_cast<size_t>(m)]) - static_cast<int>(dark_row[static_cast<size_t>(m)]);
    out[m] = d < kDarkThreshold ? 1.0 : ref / static_cast<double>(d);
  }
}

// Pair step of the reference line through the dark-corrected references.
void StartPair(int i01, int i02) {
  for (size_t m = 0; m < static_cast<size_t>(width); ++m) {
    ref_a[m] = static_cast<double>(row_a[m]) - static_cast<double>(dark_row[m]);
    ref_b[m] = static_cast<double>(row_b[m]) - static_cast<double>(dark_row[m]);
  }
  InterpolateReferencePair(ref_a.data(), ref_b.data(), static_cast<size_t>(width), TimeOf(i01), TimeOf(i02),
                           ref_slope.data(), ref_intercept.data());
}

int StoreProjection() {
  const int nshot = scan_log.nshot;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(nshot);  // both below 2^15
  // Pages that come zero from the system and take memory only as rows are
  // stored: the rows no projection fills stay 0.0 without a clearing pass,
  // and a run that fails at its first image has spent nothing on the block.
  ZeroPages sino_block;
  bool allocated = sino_block.Allocate(count * sizeof(double)) == 0;
  try {
    for (std::vector<double>* row : {&ref_a, &ref_b, &ref_slope, &ref_intercept})
      row->assign(static_cast<size_t>(width), 0.0);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) {
    std::fprintf(stderr, "cannot allocate the sinogram (%d x %d values)\n", width, nshot);
    return kNoSinogramMemory;
  }
  double* const block = static_cast<double*>(sino_block.data());
  stats = TAStatistics();
  nproj = 0;

  const std::vector<int>& refs = scan_log.refs;
  for (size_t i = 0; i + 1 < refs.size(); ++i) {
    const int i01 = refs[i];
    const int i02 = refs[i + 1];
    int code = ReadHiPicRow(i01, row_a.data(), row_a.size(), header, layer);
    if (code != 0) {
      std::printf("something wrong -- return value is %d(II01)", code);
      return kRowUnreadable;
    }
    if (!SameWidthAsDark(i01)) return kWidthDiffers;
    code = ReadHiPicRow(i02, row_b.data(), row_b.size(), header, layer);
    if (code != 0) {
      std::printf("something wrong -- return value is %d(II02)", code);
      return kRowUnreadable;
    }
    if (!SameWidthAsDark(i02)) return kWidthDiffers;
    if (static_cast<long long>(i02) - i01 < 2) continue;  // no projection between them

    StartPair(i01, i02);
    for (int j = i01 + 1; j < i02; ++j) {
      code = ReadHiPicRow(j, row_s.data(), row_s.size(), header, layer);
      if (code != 0) {
        std::printf("something wrong -- return value is %d(II01)", code);
        return kRowUnreadable;
      }
      if (!SameWidthAsDark(j)) return kWidthDiffers;
      // CheckProjectionCount keeps nproj below nshot here.
      double* row = block + static_cast<size_t>(nproj) * static_cast<size_t>(width);
      StoreRow(TimeOf(j), row);
      AccumulateTA(stats, SumRow(row, static_cast<size_t>(width)));
      ++nproj;
      if (nproj % 100 == 0) std::printf("%d\r", nproj);
    }
  }

  // Created only now, under a name of its own until it is whole: a run that
  // failed above, or cannot write it all, leaves an older file as it was.
  const std::string name = LayerFileName(layer, ".sin");
  OutputFile file;
  if (file.Open(name) != 0) {
    std::printf("failed to open %s for output\n", name.c_str());
    return kSinogramNotCreated;
  }
  const size_t bytes = count * sizeof(double);
  if (file.Write(block, bytes) < bytes || file.Commit() != 0) {
    std::fprintf(stderr, " Error writing data to %s at %d\n", name.c_str(), 1);
    return kShortWrite;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Rotation centre
// ---------------------------------------------------------------------------

// Root mean square of first[] against last[] read backwards, shifted by
// `shift` pixels, over the pixels where both exist.
double MirrorDifference(const double* first, const double* last, int w, int shift) {
  const int l = shift < 0 ? -shift : shift;
  const int n = w - l;
  double sum = 0.0;
  for (int m = 0; m < n; ++m) {
    const double d = shift >= 0 ? first[l + m] - last[w - 1 - m] : first[m] - last[w - 1 - l - m];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

// The centre from the first two exposures (flat, sample at 0 degrees) and
// the two after the last logged one (flat, sample at 180 degrees): the shift
// that best matches the first logarithmic ratio row with the mirrored last
// one. -1.0 when one of the four rows cannot be read.
float FindMirrorCentre() {
  const int images[4] = {1, 2, scan_log.total - 1, scan_log.total};
  uint16_t* rows[4] = {row_a.data(), row_b.data(), row_s.data(), row_t.data()};
  for (int i = 0; i < 4; ++i) {
    const int code = ReadHiPicRow(images[i], rows[i], kReadRoom, header, layer);
    if (code != 0) {
      std::printf("something wrong -- return value is %d", code);
      return -1.0f;
    }
    if (!SameWidthAsDark(images[i])) return -1.0f;
  }
  const int w = hipic_row_width;
  std::vector<double> first_log, last_log;
  try {
    first_log.resize(static_cast<size_t>(w));
    last_log.resize(static_cast<size_t>(w));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "cannot allocate the rows of the centre search\n");
    return -1.0f;
  }
  auto corrected = [](const uint16_t* row, int k) {
    return static_cast<double>(static_cast<int>(row[k]) - static_cast<int>(dark_row[static_cast<size_t>(k)]));
  };
  for (int k = 0; k < w; ++k) {
    first_log[static_cast<size_t>(k)] = std::log(corrected(rows[1], k) / corrected(rows[0], k));
    last_log[static_cast<size_t>(k)] = std::log(corrected(rows[3], k) / corrected(rows[2], k));
  }

  // Shifts in the order 0, +1, -1, +2, -2, ...: only a strictly smaller
  // difference wins, so a tie keeps the earlier shift and NaN never wins.
  double best = MirrorDifference(first_log.data(), last_log.data(), w, 0);
  int best_shift = 0;
  for (int l = 1; l <= w / 2; ++l) {
    for (int shift : {l, -l}) {
      const double d = MirrorDifference(first_log.data(), last_log.data(), w, shift);
      if (d < best) {
        best = d;
        best_shift = shift;
      }
    }
  }
  return static_cast<float>(best_shift + w - 1) * 0.5f;
}

int AllocateRows() {
  try {
    for (std::vector<uint16_t>* row : {&dark_row, &row_a, &row_b, &row_s, &row_t}) row->assign(kReadRoom, 0);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "cannot allocate the row buffers\n");
    return 1;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Main routine
// ---------------------------------------------------------------------------

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "parameter was wrong!!!\n");
    std::fprintf(stderr, "usage : %s layer (head) (dark)\n", argc > 0 ? argv[0] : "rawweave");
    std::fprintf(stderr, "default head=q, dark=dark.img\n");
    return 1;
  }
  layer = ArgInt(argv[1]);
  if (argc > 2) hipic_row_head = argv[2];
  if (argc > 3) hipic_row_dark = argv[3];

  ReadScanLog(kRawweaveLogSettings);
  if (CheckReferencePairs() != 0 || CheckProjectionCount() != 0) return 1;
  if (AllocateRows() != 0) return 1;

  const int dark = ReadHiPicRow(0, dark_row.data(), dark_row.size(), header, layer);
  if (dark != 0) {
    std::fprintf(stderr, "something wrong in dark file (%d)\n", dark);
    return 1;
  }
  width = hipic_row_width;
  if (width < 1 || width > kRowCapacity) {
    std::fprintf(stderr, "width of %s (%d) is outside 1 to %d pixels\n", hipic_row_dark.c_str(), width, kRowCapacity);
    return 1;
  }

  const double start = ReadClock();
  const int stored = StoreProjection();
  if (stored != 0) {
    std::printf("something wrong in StoreProjection (%d)\n", stored);
    return 1;
  }
  ReportTAStatistics(stats, scan_log.nshot, start);
  if (WriteSinogramInfo(width, scan_log.nshot, layer, FindMirrorCentre, stats, "can not open %s for output\n") != 0)
    return 1;
  return 0;
}
