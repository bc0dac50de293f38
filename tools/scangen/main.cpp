// scangen: writes a complete synthetic scan directory (dark image, raw
// exposures, the two exposures after the last logged one, "output.log",
// "pr.par") for tests, benchmarks and the demo.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "args.h"
#include "output_file.h"
#include "fringe_set.h"
#include "image_writers.h"
#include "scan_model.h"

namespace {

// ---------------------------------------------------------------------------
// Command line

constexpr long long kMaxExposures = 20008;  // the largest log any reader of the toolkit takes
// Largest width or height accepted. It also fits the 16-bit width and height fields written by the
// HiPic and phase-map writers.
constexpr int kMaxSide = 32767;
constexpr double kMaxNoise = 10000.0;
constexpr double kMaxBath = 3.0;  // beyond it the darkest pixels sink into the dark level

// Printed together with kFringeUsage to standard error by Usage, which returns 2.
const char kUsage[] =
    "usage : scangen --out DIR [options]\n"
    "  --out DIR             scan folder to write (created if missing)\n"
    "  --width N             pixels per row, 1 to 32767 (default 64)\n"
    "  --height N            rows, 1 to 32767 (default 48)\n"
    "  --segments N          reference-to-reference segments, at least 1 (default 3)\n"
    "  --per-segment N       sample exposures per segment, at least 1 (default 8)\n"
    "  --format img|tif      HiPic raw images or 16-bit TIFF (default img)\n"
    "  --compression none|lzw|lzw2|packbits\n"
    "                        TIFF compression, lzw2 = LZW with horizontal predictor (default none)\n"
    "  --seed N              seed of the beam drift, dark pattern and noise (default 1)\n"
    "  --noise AMPLITUDE     standard deviation of added noise in counts, 0 = none (default 0)\n"
    "  --head TEXT           name head of the exposures (default q)\n"
    "  --bath ABSORPTION     the phantom in a uniform bath across the whole beam, 0 to 3,\n"
    "                        absorption in the phantom's units (default 0 = no bath)\n";

// Printed after kUsage.
const char kFringeUsage[] =
    "  --fringe N            write a fringe set instead of a scan: the dark image, N images\n"
    "                        at N phase steps (head + 001 ...) and the known phase in\n"
    "                        fringe_phase.pm; N 1 to 999 (--width, --height, --format,\n"
    "                        --compression, --seed, --noise and --head apply)\n";

// Width, height, seed and noise live in scan even for a fringe set. WriteFringe copies them into
// FringeSettings.
struct Options {
  std::string out;
  ScanSettings scan;
  ImageFormat format = ImageFormat::kHiPic;
  TiffCompression compression = TiffCompression::kNone;
  std::string head = "q";
  int fringe = 0;  // phase steps of a fringe set; 0: a scan
};

// A value passes if any character is a digit, e.g. "x7". The conversion itself is left to ArgInt
// or ArgDouble.
bool HasDigit(const char* text) {
  for (; *text != '\0'; ++text)
    if (std::isdigit(static_cast<unsigned char>(*text))) return true;
  return false;
}

// The head starts every exposure file name, so it is limited to 1 to 64 letters, digits, '.', '_'
// or '-'.
bool GoodHead(const std::string& head) {
  if (head.empty() || head.size() > 64) return false;
  for (char c : head)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs(kFringeUsage, stderr);
  return 2;
}

int Refuse(const char* text) {
  std::fprintf(stderr, "scangen: %s\n", text);
  return 1;
}

// Returns 0 with `o` filled, 2 after the usage text, 1 after a refusal.
int ParseOptions(int argc, char** argv, Options& o) {
  bool have_out = false, compression_given = false;
  // Arguments come as name/value pairs, so i steps by 2. A trailing name with no value gives the
  // usage text.
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--fringe") {
      if (i + 1 >= argc) return Usage();
      // A value with no digit sets fringe to 0, which the range check below refuses.
      o.fringe = HasDigit(argv[i + 1]) ? ArgInt(argv[i + 1]) : 0;
      if (o.fringe < 1 || o.fringe > 999) return Refuse("--fringe must be 1 to 999");
      continue;
    }
    static const char* const kNames[] = {"--out",    "--width", "--height", "--segments", "--per-segment",
                                         "--format", "--compression", "--seed", "--noise", "--head",
                                         "--bath"};
    bool known = false;
    // known becomes true if the name matches any entry. Unknown names print the usage text and
    // return 2.
    for (const char* n : kNames) known = known || name == n;
    if (!known || i + 1 >= argc) return Usage();
    const char* value = argv[i + 1];
    const bool numeric = name == "--width" || name == "--height" || name == "--segments" ||
                         name == "--per-segment" || name == "--seed" || name == "--noise" ||
                         name == "--bath";
    if (numeric && !HasDigit(value)) {
      std::fprintf(stderr, "scangen: %s needs a number, not '%s'\n", name.c_str(), value);
      return 1;
    }
    if (name == "--out") {
      o.out = value;
      have_out = true;
    } else if (name == "--width") {
      o.scan.width = ArgInt(value);
    } else if (name == "--height") {
      o.scan.height = ArgInt(value);
    } else if (name == "--segments") {
      o.scan.segments = ArgInt(value);
    } else if (name == "--per-segment") {
      o.scan.per_segment = ArgInt(value);
    } else if (name == "--seed") {
      o.scan.seed = ArgInt(value);
    } else if (name == "--noise") {
      o.scan.noise = ArgDouble(value);
    } else if (name == "--bath") {
      o.scan.bath = ArgDouble(value);
    } else if (name == "--head") {
      o.head = value;
    } else if (name == "--format") {
      if (std::strcmp(value, "img") == 0) o.format = ImageFormat::kHiPic;
      else if (std::strcmp(value, "tif") == 0) o.format = ImageFormat::kTiff;
      else return Refuse("--format must be img or tif");
    } else if (name == "--compression") {
      // Only a real compression counts as given, so "--compression none" is accepted with the img
      // format.
      compression_given = std::strcmp(value, "none") != 0;
      if (std::strcmp(value, "none") == 0) o.compression = TiffCompression::kNone;
      else if (std::strcmp(value, "lzw") == 0) o.compression = TiffCompression::kLzw;
      else if (std::strcmp(value, "lzw2") == 0) o.compression = TiffCompression::kLzwPredictor;
      else if (std::strcmp(value, "packbits") == 0) o.compression = TiffCompression::kPackBits;
      else return Refuse("--compression must be none, lzw, lzw2 or packbits");
    }
  }
  // Checks run after the loop, so options may come in any order, and a repeated option keeps its
  // last value.
  if (!have_out) return Usage();
  if (o.out.empty()) return Refuse("--out must name a folder");
  if (o.scan.width < 1 || o.scan.width > kMaxSide) return Refuse("--width must be 1 to 32767");
  if (o.scan.height < 1 || o.scan.height > kMaxSide) return Refuse("--height must be 1 to 32767");
  if (o.scan.segments < 1) return Refuse("--segments must be at least 1");
  if (o.scan.per_segment < 1) return Refuse("--per-segment must be at least 1");
  // Refusing here stops an oversized scan before the folder is created or any file is written.
  const long long count = ExposureCount(o.scan.segments, o.scan.per_segment);
  if (count > kMaxExposures) {
    std::fprintf(stderr, "scangen: %lld exposures are too many; at most %lld\n", count, kMaxExposures);
    return 1;
  }
  // Written as a negated range so that NaN fails as well.
  if (!(o.scan.noise >= 0.0 && o.scan.noise <= kMaxNoise)) return Refuse("--noise must be 0 to 10000");
  if (!(o.scan.bath >= 0.0 && o.scan.bath <= kMaxBath)) return Refuse("--bath must be 0 to 3");
  if (!GoodHead(o.head)) return Refuse("--head must be 1 to 64 letters, digits, '.', '_' or '-'");
  // Only an actual compression with the img format is refused; none with tif or img is fine.
  if (compression_given && o.format != ImageFormat::kTiff) return Refuse("--compression applies to --format tif only");
  return 0;
}

// ---------------------------------------------------------------------------
// Text files

// Writes `text` to `path` as a text file, under its name only once it is
// whole.
int WriteTextFile(const std::string& path, const std::string& text) {
  OutputFile out;
  // Writes only if Open succeeded, and commits only if both steps did. A failure leaves nothing
  // under the name.
  const bool ok = out.Open(path) == 0 && out.Write(text.data(), text.size()) == text.size();
  return ok && out.Commit() == 0 ? 0 : 1;
}

// The first snprintf only measures; the second writes n characters plus the terminator into
// s.size() + 1 bytes, the null slot std::string keeps. A negative n yields an empty string.
// Example: "%03d" with 7 gives n = 3 and "007".
std::string Format(const char* pattern, auto... values) {
  const int n = std::snprintf(nullptr, 0, pattern, values...);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(s.data(), s.size() + 1, pattern, values...);
  return s;
}

std::string ScanLogText(const ScanModel& m) {
  std::string text;
  for (const Exposure& e : m.exposures)
    text += Format("%d %f %f %d\n", e.image_no, e.time, e.aux, e.reference ? 0 : 1);
  return text;
}

// Fixed parameter text, one value per line: the number in %g form, a tab, then its description.
std::string PrParText() {
  return Format("%g\tmu: linear attenuation coefficient of the sample (1/m)\n", kPrMu) +
         Format("%g\tcoef_a: propagation distance, sample to detector (m)\n", kPrCoefA) +
         Format("%g\tspare\n", kPrSpare) +
         Format("%g\tcoef_b: refractive index decrement delta\n", kPrCoefB) +
         Format("%g\tpixel_pitch: detector pixel pitch (m)\n", kPrPixelPitch);
}

// ---------------------------------------------------------------------------
// The scan

int WriteScan(const Options& o) {
  ScanModel model;
  // Any nonzero result from BuildScanModel is reported as running out of memory.
  if (BuildScanModel(o.scan, model) != 0) return Refuse("not enough memory");

  const std::string dir = o.out + "/";
  const char* ext = o.format == ImageFormat::kHiPic ? ".img" : ".tif";
  const int count = static_cast<int>(model.exposures.size());
  const int total = count + 2;
  // The width follows the highest number, which counts the closing images. A total of 999 gives
  // "%03d"; a total of 1000 needs "%04d" so that image 1000 shares the width of every other name.
  const char* number = total < 1000 ? "%03d" : "%04d";

  // The dark image, the logged exposures, then the two closing ones (images
  // total - 1 and total, named with the log's digit count).
  const int closing = static_cast<int>(model.closing.size());
  // i = -1 is the dark image, 0..count-1 index the logged exposures, and count..count+closing-1
  // index model.closing.
  for (int i = -1; i < count + closing; ++i) {
    std::string name, comment;
    if (i < 0) {
      name = std::string("dark") + ext;
      comment = Format("scangen synthetic scan; dark image; %d x %d; seed %d", o.scan.width, o.scan.height, o.scan.seed);
    } else {
      const bool logged = i < count;
      const Exposure& e = logged ? model.exposures[static_cast<size_t>(i)] : model.closing[static_cast<size_t>(i - count)];
      name = o.head + Format(number, e.image_no) + ext;
      comment = Format("scangen synthetic scan; image %d of %d%s; %s; time %f s; angle %f deg; %d x %d; seed %d",
                       e.image_no, count, logged ? "" : " (after the log)", e.reference ? "reference" : "sample",
                       e.time, e.aux, o.scan.width,
                       o.scan.height, o.scan.seed);
    }
    // The renderer captures i by reference, which holds because WriteImage calls it before the
    // loop moves on.
    const int rc = WriteImage(dir + name, o.format, o.compression, o.scan.width, o.scan.height, comment,
                              [&](const RowSink& sink) { return RenderImage(model, i, sink); });
    // WriteImage returns 2 only after a bad_alloc.
    if (rc == 2) return Refuse("not enough memory");
    if (rc != 0) {
      std::fprintf(stderr, "scangen: cannot write %s%s\n", dir.c_str(), name.c_str());
      return 1;
    }
  }
  if (WriteTextFile(dir + "output.log", ScanLogText(model)) != 0) {
    std::fprintf(stderr, "scangen: cannot write %soutput.log\n", dir.c_str());
    return 1;
  }
  if (WriteTextFile(dir + "pr.par", PrParText()) != 0) {
    std::fprintf(stderr, "scangen: cannot write %spr.par\n", dir.c_str());
    return 1;
  }
  std::printf("scangen: %d exposures of %d x %d pixels (%s) and %d after the log, dark image, output.log and pr.par in %s\n",
              count, o.scan.width, o.scan.height, ext + 1, closing, o.out.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// A fringe set

int WriteFringe(const Options& o) {
  // Aggregate order: width, height, steps, seed, noise.
  const FringeSettings settings{o.scan.width, o.scan.height, o.fringe, o.scan.seed, o.scan.noise};
  const int rc = WriteFringeSet(settings, o.out + "/", o.format, o.compression, o.head);
  if (rc == 2) return Refuse("not enough memory");
  // WriteFringeSet has already printed its own error line for code 1.
  if (rc != 0) return 1;
  std::printf("scangen: fringe set of %d images of %d x %d pixels (%s), dark image and %s in %s\n", o.fringe,
              o.scan.width, o.scan.height, o.format == ImageFormat::kHiPic ? "img" : "tif", kFringePhaseName,
              o.out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int rc = ParseOptions(argc, argv, o);
  if (rc != 0) return rc;
  std::error_code ec;
  // The error_code overloads do not throw. Whatever create_directories reports, is_directory
  // decides, so an existing folder is accepted.
  std::filesystem::create_directories(o.out, ec);
  if (!std::filesystem::is_directory(o.out, ec)) {
    std::fprintf(stderr, "scangen: cannot create folder %s\n", o.out.c_str());
    return 1;
  }
  // A bad_alloc not caught further down, e.g. while building the model or file names, ends here
  // with exit code 1.
  try {
    if (o.fringe > 0) return WriteFringe(o);
    return WriteScan(o);
  } catch (const std::bad_alloc&) {
    return Refuse("not enough memory");
  }
}
