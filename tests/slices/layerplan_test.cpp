// layerplan end to end: the four lines per layer, the float roundings of the
// axis line and the offset angle, one layer, the refusals and their streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

using pct_test::RunResult;
using pct_test::TempDir;

namespace {

std::string Block(int layer, const std::string& axis, const std::string& offset) {
  return "layerweave " + std::to_string(layer) + " q\nrampfold " + axis + "\nbacksmear " + offset +
         "\nsliceout 16 10000.\n";
}

RunResult Layerplan(const std::vector<std::string>& args) {
  TempDir dir;
  return pct_test::Run(dir.path(), "layerplan", args);
}

// Lines of `text` that start with `head`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& head) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (line.rfind(head, 0) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

TEST(Layerplan, ThreeLayersOfTheWorkedExample) {
  const RunResult r = Layerplan({"100", "512.5", "102", "514.5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Block(100, "512.500000", "0.000000") + Block(101, "513.500000", "0.000000") +
                       Block(102, "514.500000", "0.000000"));
  EXPECT_EQ(r.err, "");
}

// Slope and intercept are rounded to float: the end layers miss axis1 and
// axis2 by that rounding.
TEST(Layerplan, AxisLineRoundedToFloat) {
  const RunResult r = Layerplan({"0", "500.123", "2000", "510.456"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> axes = LinesStarting(r.out, "rampfold ");
  ASSERT_EQ(axes.size(), 2001u);
  EXPECT_EQ(axes.front(), "rampfold 500.122986");
  EXPECT_EQ(axes.back(), "rampfold 510.455979");
  EXPECT_EQ(LinesStarting(r.out, "layerweave ").back(), "layerweave 2000 q");
  EXPECT_EQ(LinesStarting(r.out, "sliceout 16 10000.").size(), 2001u);
}

// axis2 is a float before it is used; axis1 takes part at full precision;
// the intercept uses the slope before its rounding to float.
TEST(Layerplan, Axis2IsAFloatAxis1ADouble) {
  // 16777217 is no float: as axis2 it becomes 16777216, as axis1 it stays,
  // so the slope is -1 here and 0 there.
  RunResult r = Layerplan({"0", "16777217", "1", "16777217"});
  EXPECT_EQ(r.out, Block(0, "16777216.000000", "0.000000") + Block(1, "16777215.000000", "0.000000"));
  r = Layerplan({"0", "16777216", "1", "16777217"});
  EXPECT_EQ(r.out, Block(0, "16777216.000000", "0.000000") + Block(1, "16777216.000000", "0.000000"));
  // Far from layer 0 the rounded slope would move the intercept by about 1e-3.
  r = Layerplan({"100000", "500.123", "100100", "510.456"});
  const std::vector<std::string> axes = LinesStarting(r.out, "rampfold ");
  ASSERT_EQ(axes.size(), 101u);
  EXPECT_EQ(axes.front(), "rampfold 500.122324");
  EXPECT_EQ(axes.back(), "rampfold 510.455318");
}

// Only exactly five arguments give an offset angle, rounded through a float.
TEST(Layerplan, OffsetAngleWithExactlyFiveArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* offset;
  } const cases[] = {
      {{"7", "300", "7", "300", "123456.789"}, "123456.789062"},
      {{"7", "300", "7", "300", "-2.5"}, "-2.500000"},
      {{"7", "300", "7", "300"}, "0.000000"},
      {{"7", "300", "7", "300", "12.5", "extra"}, "0.000000"},
      {{"7", "300", "7", "300", "abc"}, "0.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    const RunResult r = Layerplan(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Block(7, "300.000000", c.offset));
    EXPECT_EQ(r.err, "");
  }
}

// One layer: its axis is axis1 as given (the line through two points has no
// slope here), also when axis2 differs.
TEST(Layerplan, OneLayerTakesAxis1) {
  RunResult r = Layerplan({"12", "500.123", "12", "510"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Block(12, "500.123000", "0.000000"));
  r = Layerplan({"12", "500.123", "12", "500.123", "1.5"});
  EXPECT_EQ(r.out, Block(12, "500.123000", "1.500000"));
}

TEST(Layerplan, NumbersAreTheirLeadingDigits) {
  const RunResult r = Layerplan({" 3xyz", "40.5abc", "4.9", "41.5e0q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Block(3, "40.500000", "0.000000") + Block(4, "41.500000", "0.000000"));
}

TEST(Layerplan, FromAboveToIsRefusedOnStandardOutput) {
  const RunResult r = Layerplan({"5", "1.0", "3", "2.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "parameter is wrong. from 5 to 3");
  EXPECT_EQ(r.err, "");
}

// An axis or offset angle that would not be a finite number on some line
// is refused before any line is printed. The values that reach a line are
// axis1 (one layer), the float slope and intercept (every layer's axis is
// layer * slope + intercept) and the float offset angle.
TEST(Layerplan, AxisOrOffsetThatIsNotFiniteIsRefusedBeforeAnyLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      {"axis2 beyond float", {"5", "1e308", "6", "-1e308"},
       "the axis line from 1e308 at layer 5 to -1e308 at layer 6 is not finite\n"},
      {"slope beyond float", {"0", "1e39", "1", "0"},
       "the axis line from 1e39 at layer 0 to 0 at layer 1 is not finite\n"},
      {"intercept beyond float", {"0", "1e39", "2000000000", "0"},
       "the axis line from 1e39 at layer 0 to 0 at layer 2000000000 is not finite\n"},
      {"axis1 beyond double", {"0", "1e999", "2", "5"},
       "the axis line from 1e999 at layer 0 to 5 at layer 2 is not finite\n"},
      {"one layer, axis1 beyond double", {"7", "-1e400", "7", "300"},
       "axis1 -1e400 is not a finite number of pixels\n"},
      {"offset beyond float", {"5", "15.5", "6", "15.5", "3.5e38"},
       "offset angle 3.5e38 is not a finite number of degrees\n"},
      {"one layer, offset beyond double", {"7", "300", "7", "300", "-1e999"},
       "offset angle -1e999 is not a finite number of degrees\n"},
      {"axis checked before the offset", {"5", "1e308", "6", "-1e308", "3.5e38"},
       "the axis line from 1e308 at layer 5 to -1e308 at layer 6 is not finite\n"},
      {"offset past half a float step beyond the largest float", {"5", "15.5", "6", "15.5", "3.4028236e38"},
       "offset angle 3.4028236e38 is not a finite number of degrees\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Layerplan(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Rounding to float at the end of its range is the processor's: a value
// less than half a step beyond the largest float rounds to it.
TEST(Layerplan, ValuesJustBeyondTheLargestFloatRoundToIt) {
  const RunResult r = Layerplan({"7", "300", "7", "300", "-3.4028235e38"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Block(7, "300.000000", "-340282346638528859811704183484516925440.000000"));
  EXPECT_EQ(r.err, "");
}

// What is never used is never checked: axis2 of one layer, an offset angle
// among six arguments; and from above to is refused first, as ever.
TEST(Layerplan, ValuesThatReachNoLineAreNotChecked) {
  RunResult r = Layerplan({"7", "300", "7", "1e999"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Block(7, "300.000000", "0.000000"));
  EXPECT_EQ(r.err, "");
  r = Layerplan({"7", "300", "7", "300", "1e999", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Block(7, "300.000000", "0.000000"));
  EXPECT_EQ(r.err, "");
  r = Layerplan({"6", "1e308", "5", "-1e308", "3.5e38"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "parameter is wrong. from 6 to 5");
  EXPECT_EQ(r.err, "");
}

TEST(Layerplan, FewerThanFourArgumentsPrintTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"1"}, {"1", "2"}, {"1", "2", "3"}}) {
    SCOPED_TRACE(args.size());
    const RunResult r = Layerplan(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage : layerplan from axis1 to axis2 (offset angle)> output_file\n");
  }
}

// Layers up to the largest int end; the last block is complete.
TEST(Layerplan, LastIntLayerEndsTheLoop) {
  const RunResult r = Layerplan({"2147483646", "10", "2147483647", "11"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LinesStarting(r.out, "layerweave ").size(), 2u);
  EXPECT_EQ(LinesStarting(r.out, "layerweave ").back(), "layerweave 2147483647 q");
}

// A batch that cannot be written whole is not reported as success.
TEST(Layerplan, WriteFailureIsReported) {
  TempDir dir;
  const RunResult r = pct_test::RunShell(dir.path(), "exec layerplan 0 10 2000 11 > /dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write the batch to standard output\n");
}
