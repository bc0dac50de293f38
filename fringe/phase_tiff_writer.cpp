// The 16-bit TIFF phase image, through libtiff.
#include <tiffio.h>

#include <bit>
#include <cstdint>

#include "phase_image.h"
#include "tiff_output.h"

static_assert(std::endian::native == std::endian::little,
              "the rows are handed to libtiff as raw little-endian strips");

int WritePhaseTiff(const char* name, int width, int height, const uint16_t* pixels,
                   bool has_description, const std::string& description) {
  // libtiff writes a new file that takes the output's name only once it is
  // whole; after a failure the name keeps the file it had.
  OutputFile out;
  TIFF* tif = OpenTiffOutput(out, name, "wl");
  if (tif == nullptr) return kPhaseTiffNotCreated;  // libtiff has said why

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (has_description) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  TIFFSetField(tif, TIFFTAG_ARTIST, "Tomvar");

  // One strip per row, the samples as they are in memory (little-endian).
  const tmsize_t row_bytes = static_cast<tmsize_t>(width) * 2;
  int result = kPhaseTiffWritten;
  for (int y = 0; y < height; ++y) {
    const uint16_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    // libtiff does not change the data of a raw strip.
    if (TIFFWriteRawStrip(tif, static_cast<uint32_t>(y), const_cast<uint16_t*>(row), row_bytes) != row_bytes) {
      result = kPhaseTiffWriteFailed;  // the rest would fail alike
      break;
    }
  }
  // The directory is written here; TIFFClose itself reports nothing back.
  if (TIFFFlush(tif) != 1) result = kPhaseTiffWriteFailed;
  TIFFClose(tif);
  if (result == kPhaseTiffWritten && out.Commit() != 0) result = kPhaseTiffWriteFailed;
  return result;
}
