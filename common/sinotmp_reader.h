// What the programs after a sinogram build take from "sino.tmp": the width
// of the sinogram rows (line 1) and the layer (line 3), which names the
// layer's files "s%04d.sin", "s%04d.flt", "s%04d.om" and "s%04d.tif" (the
// sinogram builders name "s%04d.sin" the same way).
#pragma once

#include <string>

struct SinoTmp {
  int width = 0;  // values per sinogram row, 1 to 32767
  int layer = 0;  // 0 or more
};

// Reads "sino.tmp" of the working directory. Its first three lines must each
// hold one whole number (width, count of sample exposures, layer), with
// blanks around it at most, in at most 126 characters; the rest of the file
// is not read. Returns 0, or 1 after one line on standard error:
//   "cannot open sino.tmp\n"
//   "sino.tmp does not start with three whole numbers (width, count, layer)\n"
//   "sino.tmp: width %d is not 1 to 32767\n"
//   "sino.tmp: layer %d is negative\n"
int ReadSinoTmp(SinoTmp* info);

// "s%04d" + extension for the layer, held whole whatever its length.
std::string LayerFileName(int layer, const char* extension);
