// A TIFF output written by libtiff into the new file of an OutputFile
// (output_file.h), which takes the output's name only at Commit.
#pragma once

#include <tiffio.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "output_file.h"

// Reserves the new file for `path` in `out` and opens it with libtiff in
// `mode`. nullptr when either fails, after libtiff's error handler has said
// why: when the new file cannot even be made, in the words TIFFOpen of
// `path` itself would use ("TIFFOpen: NAME: reason.").
inline TIFF* OpenTiffOutput(OutputFile& out, const std::string& path, const char* mode) {
  if (out.Reserve(path) != 0) {
    TIFFError("TIFFOpen", "%s: %s", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  return TIFFOpen(out.name().c_str(), mode);
}
