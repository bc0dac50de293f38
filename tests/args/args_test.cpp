/*
 * Table-driven checks that ArgInt and ArgDouble read only a leading decimal number, with each
 * failing case printing its input text.
 */
#include <gtest/gtest.h>

#include <climits>

#include "args.h"

TEST(ArgInt, ReadsTheLeadingDecimalInteger) {
  struct Case { const char* text; int value; };
  // Parsing stops at the first non-digit; hex text and a sign apart from its digits give 0, and
  // out-of-range values clamp to INT_MAX or INT_MIN.
  const Case cases[] = {
      {"7", 7},          {"  12", 12},      {"-3", -3},      {"+5", 5},
      {"12abc", 12},     {"abc", 0},        {"", 0},         {"3.9", 3},
      {" \t-0", 0},      {"0x10", 0},       {"- 4", 0},      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgInt(c.text), c.value) << c.text;
}

TEST(ArgDouble, ReadsTheLeadingDecimalNumber) {
  struct Case { const char* text; double value; };
  // Only decimal forms count: inf, nan and hex floats give 0.0, and a dangling exponent such as
  // "1e" keeps its mantissa.
  const Case cases[] = {
      {"12.500000", 12.5}, {" -1.5e2x", -150.0}, {"1e", 1.0},   {"1e+", 1.0},
      {".5", 0.5},         {"5.", 5.0},          {"abc", 0.0},  {"", 0.0},
      {"inf", 0.0},        {"nan", 0.0},         {"0x1p3", 0.0}, {"-.25E-1", -0.025},
      {"+3", 3.0},         {".", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgDouble(c.text), c.value) << c.text;
}
