// Test program: reads "output.log" with the settings of the program named
// by the first argument, then prints what the reader kept and the times of
// the image numbers given after it.
//
//   scanlog_probe settings [image_no ...]

#include <cstdio>
#include <cstring>

#include "args.h"
#include "scanlog.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage : scanlog_probe settings [image_no ...]\n");
    return 2;
  }
  struct Named { const char* name; const ScanLogSettings* settings; };
  const Named table[] = {
      {"scanplan", &kScanplanLogSettings},         {"scanplan_tif", &kScanplanTifLogSettings},
      {"rawweave", &kRawweaveLogSettings},         {"layerweave", &kLayerweaveLogSettings},
      {"layerweave_line", &kLayerweaveLineLogSettings},
      {"layerweave_integ", &kLayerweaveIntegLogSettings},
      {"deltawave", &kDeltawaveLogSettings},
  };
  const ScanLogSettings* settings = nullptr;
  for (const Named& n : table) {
    if (std::strcmp(n.name, argv[1]) == 0) settings = n.settings;
  }
  if (settings == nullptr) {
    std::fprintf(stderr, "unknown settings %s\n", argv[1]);
    return 2;
  }

  ReadScanLog(*settings);

  std::printf("NI0=%d nshot=%d total=%d ndigits=%d\n", scan_log.NI0, scan_log.nshot,
              static_cast<int>(scan_log.total), scan_log.ndigits);
  std::printf("refs:");
  for (int r : scan_log.refs) std::printf(" %d", r);
  std::printf("\nname7=%s\n", FormatImageName("q", 7, ".img").c_str());
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const int image_no = ArgInt(argv[i]);
    double t = 0.0;
    if (LookUpScanTime(image_no, &t) == 0) {
      std::printf("time %d = %.9g aux = %.9g\n", image_no, t,
                  static_cast<double>(scan_log.aux[static_cast<size_t>(image_no)]));
    } else {
      std::printf("lookup %d refused\n", image_no);
      status = 3;
    }
  }
  return status;
}
