// scanplan / scanplan_tif: turns the scan log "output.log" of the working
// directory into "pmgen.bat", the batch that makes one phase map per
// exposure: a background map for every reference exposure and a sample map
// for every exposure between two consecutive reference exposures.
//
// One source, two programs: with SCANPLAN_TIF defined the batch starts the
// TIFF makers and names the raw images ".tif".

#include <cstdio>
#include <memory>
#include <string>

#include "output_file.h"
#include "scanlog.h"

// ---------------------------------------------------------------------------
// Build variant
// ---------------------------------------------------------------------------

namespace {

#ifdef SCANPLAN_TIF
const ScanLogSettings& kLogSettings = kScanplanTifLogSettings;
constexpr const char kFlatLine[] = "flatwave_tif %d\n";
constexpr const char kWaveLine[] = "wavemap_tif %d %s %s %s %f %f %f\n";
constexpr const char kExtension[] = ".tif";
constexpr const char kDefaultDark[] = "dark.tif";
#else
const ScanLogSettings& kLogSettings = kScanplanLogSettings;
constexpr const char kFlatLine[] = "flatwave %d\n";
constexpr const char kWaveLine[] = "wavemap %d %s %s %s %f %f %f\n";
constexpr const char kExtension[] = ".img";
constexpr const char kDefaultDark[] = "dark.img";
#endif

constexpr const char kBatchName[] = "pmgen.bat";

// ---------------------------------------------------------------------------
// Checks before the batch is written
// ---------------------------------------------------------------------------

// The head is written into every line the command interpreter runs, so it
// may hold only letters, digits, '.', '_', '-' and '/'.
bool IsSafeHead(const std::string& head) {
  for (char c : head) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// True when images lie strictly between the references I01 and I02 (taken
// wide: the log may hold any int).
bool HasProjections(int I01, int I02) { return static_cast<long long>(I02) - I01 >= 2; }

// A pair of references with exposures between them makes wavemap lines that
// need the times of both references and of every exposure between; when both
// references have a line in the log, so has every exposure between. Checked
// for every pair before "pmgen.bat" is touched: 0, or 1 after the look-up
// has said which image has no line.
int CheckReferences() {
  for (int i = 0; i + 1 < scan_log.NI0; ++i) {
    const int I01 = scan_log.refs[static_cast<size_t>(i)];
    const int I02 = scan_log.refs[static_cast<size_t>(i) + 1];
    if (!HasProjections(I01, I02)) continue;  // no wavemap line for this pair
    double t = 0.0;
    if (LookUpScanTime(I01, &t) != 0 || LookUpScanTime(I02, &t) != 0) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Batch
// ---------------------------------------------------------------------------

// Time of image n as a wavemap line passes it; n lies in a pair that
// CheckReferences has accepted.
double TimeOf(int n) { return static_cast<double>(scan_log.time[static_cast<size_t>(n)]); }

// Writes "pmgen.bat" from scan_log, whose reference pairs CheckReferences
// has accepted. The batch takes its name only once it is whole, so a
// failure leaves the older batch as it was. 0, -10 (cannot create the
// file) or 2 (writing or closing the file failed).
int WritePhaseMapBatch(const std::string& head) {
  OutputFile out;
  std::FILE* bat = out.Open(kBatchName) == 0 ? out.Stream() : nullptr;
  if (bat == nullptr) {
    std::printf("cannot open move.bat \n");
    return -10;
  }
  int map_no = 1;
  for (int i = 0; i + 1 < scan_log.NI0; ++i) {
    const int I01 = scan_log.refs[static_cast<size_t>(i)];
    const int I02 = scan_log.refs[static_cast<size_t>(i) + 1];
    std::fprintf(bat, kFlatLine, map_no);
    ++map_no;
    if (!HasProjections(I01, I02)) continue;
    const std::string name1 = FormatImageName(head, I01, kExtension);
    const std::string name2 = FormatImageName(head, I02, kExtension);
    for (int j = I01 + 1; j < I02; ++j) {
      const std::string name = FormatImageName(head, j, kExtension);
      std::fprintf(bat, kWaveLine, map_no, name1.c_str(), name2.c_str(), name.c_str(), TimeOf(I01),
                   TimeOf(I02), TimeOf(j));
      ++map_no;
    }
  }
  std::fprintf(bat, kFlatLine, map_no);
  return out.Commit() == 0 ? 0 : 2;
}

void PrintUsage() {
  std::fprintf(stderr, "parameter was wrong!!!\n");
  std::fprintf(stderr, "usage : scanplan (head) (dark)\n");
  std::fprintf(stderr, "default head=q, dark=dark.img\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// Main routine
// ---------------------------------------------------------------------------

int main(int argc, char** argv) {
  if (argc < 1 || argc > 3) {
    PrintUsage();
    return 1;
  }
  const std::string head = argc > 1 ? argv[1] : "q";
  [[maybe_unused]] const std::string dark = argc > 2 ? argv[2] : kDefaultDark;

  if (!IsSafeHead(head)) {
    std::fprintf(stderr, "head may hold only letters, digits, '.', '_', '-' and '/'\n");
    return 1;
  }

  ReadScanLog(kLogSettings);
  if (CheckReferences() != 0) return 1;

  const int result = WritePhaseMapBatch(head);
  if (result == -10) {
    std::printf("something wrong in StoreProjection (%d)\n", result);
    return 1;
  }
  if (result != 0) {
    std::fprintf(stderr, "cannot write pmgen.bat\n");
    return 1;
  }
  std::printf("pmgen.bat was created\n");
  return 0;
}
