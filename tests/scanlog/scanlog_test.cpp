// The scan-log reader with each program's settings: end rules, line pieces,
// fields that are not read, capacities and limits, counts lines, refusals
// and the checked time look-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

using pct_test::RunResult;
using pct_test::RunShell;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

// Reads `log` (written as "output.log", or no log when `log` is null) with
// the settings `settings`, then looks up `lookups`.
RunResult Probe(const char* log, const std::string& settings, const std::string& lookups = "") {
  TempDir dir;
  if (log != nullptr) WriteFile(dir / "output.log", log);
  return RunShell(dir.path(), std::string("'") + SCANLOG_PROBE + "' " + settings + " " + lookups);
}

// A log numbered 1..n, times 0.5 * line, a reference every `every` lines
// starting with line 1.
std::string NumberedLog(int n, int every = 4) {
  std::string log;
  char line[64];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%d %.1f 0.0 %d\n", i, 0.5 * i, (i - 1) % every == 0 ? 0 : 1);
    log += line;
  }
  return log;
}

// The same line `n` times.
std::string Repeated(const std::string& line, int n) {
  std::string log;
  for (int i = 0; i < n; ++i) log += line;
  return log;
}

const char kSmallLog[] = "1 0.0 0.0 0\n2 1.0 0.5 1\n3 2.0 0.0 0\n";

}  // namespace

TEST(ScanLogReader, CountsLineAndEchoFollowTheSettings) {
  struct Case { const char* settings; const char* counts; bool echo; };
  const Case cases[] = {
      {"scanplan", " nshot = 1, NI0 = 2, total = 5 \n", true},
      {"scanplan_tif", " nshot = 1, NI0 = 2, total = 5 \n", true},
      {"rawweave", " nshot = 1, NI0 = 2, total = 5 \n", false},
      {"layerweave", " nshot = 1, NI0 = 2, total = 5 \n", false},
      {"layerweave_line", " nshot = 1, NI0 = 2, total = 5 \n", false},
      {"layerweave_integ", " nshot = 1, NI0 = 2, total = 5 \n", false},
      {"deltawave", "nshot=1, NI0=2, total=5 \n", false},
  };
  const std::string summary = "NI0=2 nshot=1 total=5 ndigits=3\nrefs: 1 3\nname7=q007.img\n";
  const std::string echo = "1 0.000000 0.000000 0\n2 1.000000 0.500000 1\n3 2.000000 0.000000 0\n";
  for (const Case& c : cases) {
    RunResult r = Probe(kSmallLog, c.settings);
    EXPECT_EQ(r.status, 0) << c.settings;
    EXPECT_EQ(r.err, c.counts) << c.settings;
    EXPECT_EQ(r.out, (c.echo ? echo : "") + summary) << c.settings;
  }
}

TEST(ScanLogReader, EndOfLogRules) {
  struct Case { const char* name; const char* log; const char* settings; const char* out; };
  const Case cases[] = {
      {"first line empty", "\n1 0 0 0\n2 1 0 1\n", "layerweave",
       "NI0=0 nshot=0 total=2 ndigits=3\nrefs:\n"},
      {"empty file", "", "layerweave", "NI0=0 nshot=0 total=2 ndigits=3\nrefs:\n"},
      {"lines after the empty line are not read", "1 0 0 0\n2 1 0 1\n\n3 2 0 0\n", "layerweave",
       "NI0=1 nshot=1 total=4 ndigits=3\nrefs: 1\n"},
      {"no line end on the last line counts once", "1 0 0 0\n2 1 0 1\n3 2 0 0", "layerweave",
       "NI0=2 nshot=1 total=5 ndigits=3\nrefs: 1 3\n"},
      // rawweave also ends at one character and its line end; the others
      // read a lone digit as the image number and keep the flag.
      {"lone digit, rawweave", "1 0 0 0\n2 1 0 1\n3\n4 3 0 0\n", "rawweave",
       "NI0=1 nshot=1 total=4 ndigits=3\nrefs: 1\n"},
      {"lone digit, layerweave", "1 0 0 0\n2 1 0 1\n3\n4 3 0 0\n", "layerweave",
       "NI0=2 nshot=2 total=6 ndigits=3\nrefs: 1 4\n"},
      {"two characters end no log", "1 0 0 0\n2 1 0 1\n13\n", "rawweave",
       "NI0=1 nshot=2 total=15 ndigits=3\nrefs: 1\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Probe(c.log, c.settings);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, std::string(c.out) + "name7=q007.img\n") << c.name;
  }
}

TEST(ScanLogReader, FieldsNotReadKeepEarlierValues) {
  // Line 3 holds only blanks: it repeats image 2 and its flag, time 0.
  // Line 4 has no aux and no flag: aux stays 0 and the flag of line 3 stays.
  // Line 5 has a flag field that is no number.
  const char* log = "1 1.5 2.5 0\n2 3.25 1 1\n    \n7 4.75\n8 5 6 x\n";
  RunResult r = Probe(log, "layerweave", "1 2 3 4 5");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, " nshot = 4, NI0 = 1, total = 10 \n");
  EXPECT_EQ(r.out,
            "NI0=1 nshot=4 total=10 ndigits=3\nrefs: 1\nname7=q007.img\n"
            "time 1 = 1.5 aux = 2.5\ntime 2 = 3.25 aux = 1\ntime 3 = 0 aux = 0\n"
            "time 4 = 4.75 aux = 0\ntime 5 = 5 aux = 6\n");

  // A blank line after a reference lists that reference twice.
  r = Probe("1 0 0 0\n2 1 0 1\n3 2 0 0\n \n", "layerweave");
  EXPECT_EQ(r.out, "NI0=3 nshot=1 total=5 ndigits=3\nrefs: 1 3 3\nname7=q007.img\n");

  // A first line without a flag field counts as a reference exposure; a
  // first line of blanks as image 0.
  r = Probe("1 0.5 0.5\n2 1 0 1\n", "layerweave");
  EXPECT_EQ(r.out, "NI0=1 nshot=1 total=4 ndigits=3\nrefs: 1\nname7=q007.img\n");
  r = Probe("  \n2 1 0 1\n", "layerweave");
  EXPECT_EQ(r.out, "NI0=1 nshot=1 total=4 ndigits=3\nrefs: 0\nname7=q007.img\n");
}

TEST(ScanLogReader, LongLinesAreReadInPiecesOf99Characters) {
  const std::string head = "2 1.0 0.0 1";
  const std::string pad98 = head + std::string(98 - head.size(), ' ');  // 98 + line end = 99
  const std::string pad99 = head + std::string(99 - head.size(), ' ');  // 99 + line end = 100
  // 99 characters with the line end: one line.
  RunResult r = Probe(("1 0 0 0\n" + pad98 + "\n3 2 0 0\n").c_str(), "scanplan");
  EXPECT_EQ(r.err, " nshot = 1, NI0 = 2, total = 5 \n");
  // 100: the second piece is the bare line end and ends the log.
  r = Probe(("1 0 0 0\n" + pad99 + "\n3 2 0 0\n").c_str(), "scanplan");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, " nshot = 1, NI0 = 1, total = 4 \n");
  EXPECT_EQ(r.out,
            "1 0.000000 0.000000 0\n2 1.000000 0.000000 1\n"
            "NI0=1 nshot=1 total=4 ndigits=3\nrefs: 1\nname7=q007.img\n");
  // A second piece with numbers is a line of its own with its own number.
  r = Probe(("1 0 0 0\n" + pad99 + "3 2.5 7 0\n4 3 0 1\n").c_str(), "scanplan", "3 4");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "1 0.000000 0.000000 0\n2 1.000000 0.000000 1\n3 2.500000 7.000000 0\n"
            "4 3.000000 0.000000 1\n"
            "NI0=2 nshot=2 total=6 ndigits=3\nrefs: 1 3\nname7=q007.img\n"
            "time 3 = 2.5 aux = 7\ntime 4 = 3 aux = 0\n");
  // In rawweave a last piece of one character and the line end ends the log.
  r = Probe(("1 0 0 0\n" + pad99 + "5\n6 3 0 1\n").c_str(), "rawweave");
  EXPECT_EQ(r.out, "NI0=1 nshot=1 total=4 ndigits=3\nrefs: 1\nname7=q007.img\n");
  r = Probe(("1 0 0 0\n" + pad99 + "5\n6 3 0 1\n").c_str(), "layerweave");
  EXPECT_EQ(r.out, "NI0=1 nshot=3 total=8 ndigits=3\nrefs: 1\nname7=q007.img\n");
}

TEST(ScanLogReader, TotalLimitsAndLineCapacity) {
  const std::string refusal = "Too many projections!canot read 'output.log' ! (1)\n";
  struct Case { const char* settings; std::string log; int status; std::string err; };
  const Case cases[] = {
      // Numbered logs: total = lines + 2 against the limit.
      {"scanplan", NumberedLog(8998), 0, " nshot = 6748, NI0 = 2250, total = 9000 \n"},
      {"scanplan", NumberedLog(8999), 1, " nshot = 6749, NI0 = 2250, total = 9001 \n" + refusal},
      {"layerweave_integ", NumberedLog(8999), 1,
       " nshot = 6749, NI0 = 2250, total = 9001 \n" + refusal},
      {"layerweave", NumberedLog(9997), 0, " nshot = 7497, NI0 = 2500, total = 9999 \n"},
      {"deltawave", NumberedLog(9998), 1, "nshot=7498, NI0=2500, total=10000 \n" + refusal},
      {"rawweave", NumberedLog(20008), 0, " nshot = 15006, NI0 = 5002, total = 20010 \n"},
      {"rawweave", NumberedLog(20009), 1, " nshot = 15006, NI0 = 5003, total = 20011 \n" + refusal},
      // Line capacity: the image number stays small, the lines run out.
      {"scanplan", Repeated("1 0 0 1\n", 8999), 0, " nshot = 8999, NI0 = 0, total = 3 \n"},
      {"scanplan", Repeated("1 0 0 1\n", 9000), 1, " nshot = 8999, NI0 = 0, total = 3 \n" + refusal},
      {"layerweave", Repeated("1 0 0 1\n", 10000), 1,
       " nshot = 9999, NI0 = 0, total = 3 \n" + refusal},
      {"rawweave", Repeated("1 0 0 1\n", 20015), 0, " nshot = 20015, NI0 = 0, total = 3 \n"},
      {"rawweave", Repeated("1 0 0 1\n", 20016), 1,
       " nshot = 20015, NI0 = 0, total = 3 \n" + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " " + c.err);
    RunResult r = Probe(c.log.c_str(), c.settings);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ScanLogReader, TotalIsSixteenBitAndSetsTheDigits) {
  struct Case { const char* log; const char* summary; const char* name7; };
  const Case cases[] = {
      {"997 1 0 0\n", "NI0=1 nshot=0 total=999 ndigits=3", "q007.img"},
      {"998 1 0 0\n", "NI0=1 nshot=0 total=1000 ndigits=4", "q0007.img"},
      {"32766 1 0 1\n", "NI0=0 nshot=1 total=-32768 ndigits=3", "q007.img"},
      {"65534 1 0 1\n", "NI0=0 nshot=1 total=0 ndigits=3", "q007.img"},
      // Beyond int: the number is taken as the largest int.
      {"99999999999 1 0 1\n", "NI0=0 nshot=1 total=1 ndigits=3", "q007.img"},
  };
  for (const Case& c : cases) {
    RunResult r = Probe(c.log, "layerweave");
    EXPECT_EQ(r.status, 0) << c.log;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.summary) << c.log;
    EXPECT_NE(r.out.find(std::string("name7=") + c.name7 + "\n"), std::string::npos) << c.log;
  }
}

TEST(ScanLogReader, MissingLogIsRefused) {
  RunResult r = Probe(nullptr, "scanplan");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cannot open output.log \n");
  EXPECT_EQ(r.err, "canot read 'output.log' ! (-10)\n");
}

TEST(ScanLogReader, TimeLookUpRefusesImagesWithoutALine) {
  const char* log = "1 0.25 0 0\n2 1.0 0 1\n3 2.0 0 0\n";
  for (const char* image : {"0", "-1", "4", "10000", "-2147483648"}) {
    RunResult r = Probe(log, "layerweave", image);
    EXPECT_EQ(r.status, 3) << image;
    EXPECT_EQ(r.err, " nshot = 1, NI0 = 2, total = 5 \nimage " + std::string(image) +
                         " has no line in output.log\n")
        << image;
  }
  RunResult r = Probe(log, "layerweave", "1 3");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("time 1 = 0.25 aux = 0\ntime 3 = 2 aux = 0\n"), std::string::npos);
  // An empty log stores no line at all.
  r = Probe("", "rawweave", "1");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, " nshot = 0, NI0 = 0, total = 2 \nimage 1 has no line in output.log\n");
}

// A time that is not a finite number ("nan", "inf", or beyond the float
// range) is refused after the counts line, naming the image number of the
// first such line, with every program's settings; nothing is kept for the
// program to use. A time field that cannot be read stays 0 and is
// accepted, and so is an aux that is not finite.
TEST(ScanLogReader, TimesThatAreNotFiniteNumbersAreRefused) {
  const std::string refusal = "time of image %d in output.log is not a finite number\n";
  auto named = [&](int image_no) {
    char text[96];
    std::snprintf(text, sizeof text, refusal.c_str(), image_no);
    return std::string(text);
  };
  struct Case { const char* what; const char* log; std::string err; };
  const Case cases[] = {
      {"nan", "1 0 0 0\n2 1 0 1\n3 2 0 1\n4 3 0 1\n5 4 0 1\n6 nan 90.0 0\n",
       " nshot = 4, NI0 = 2, total = 8 \n" + named(6)},
      {"inf", "1 0 0 0\n2 1 0 1\n3 2 0 1\n4 3 0 1\n5 4 0 1\n6 inf 90.0 0\n",
       " nshot = 4, NI0 = 2, total = 8 \n" + named(6)},
      {"beyond the float range", "1 0 0 0\n2 1e39 0 1\n3 2 0 0\n", " nshot = 1, NI0 = 2, total = 5 \n" + named(2)},
      {"negative, other spellings", "1 0 0 0\n2 -INFINITY 0 1\n3 NaN 0 0\n",
       " nshot = 1, NI0 = 2, total = 5 \n" + named(2)},
      {"hexadecimal beyond the range", "1 0 0 0\n2 1 0 1\n3 0x1p200 0 0\n",
       " nshot = 1, NI0 = 2, total = 5 \n" + named(3)},
      {"the first of several is named", "1 0 0 0\n2 1 0 1\n3 -nan 0 1\n4 inf 0 1\n5 4 0 0\n",
       " nshot = 3, NI0 = 2, total = 7 \n" + named(3)},
      {"its own image number, not the line number", "1 0 0 0\n2 1 0 1\n12 nan 0 0\n",
       " nshot = 1, NI0 = 2, total = 14 \n" + named(12)},
      {"an exposure outside every pair", "1 nan 0 1\n2 1 0 0\n3 2 0 1\n4 3 0 0\n",
       " nshot = 2, NI0 = 2, total = 6 \n" + named(1)},
  };
  for (const char* settings : {"scanplan", "rawweave", "layerweave", "layerweave_integ", "deltawave"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(settings) + ": " + c.what);
      RunResult r = Probe(c.log, settings, "1");
      EXPECT_EQ(r.status, 1);
      std::string err = c.err;
      if (std::string(settings) == "deltawave") {
        // The same counts in deltawave's own counts line.
        int nshot = 0, ni0 = 0, total = 0;
        ASSERT_EQ(std::sscanf(err.c_str(), " nshot = %d, NI0 = %d, total = %d", &nshot, &ni0, &total), 3);
        err = "nshot=" + std::to_string(nshot) + ", NI0=" + std::to_string(ni0) + ", total=" +
              std::to_string(total) + " \n" + err.substr(err.find('\n') + 1);
      }
      EXPECT_EQ(r.err, err);
      // Only scanplan's echo of the lines comes before the refusal.
      if (std::string(settings) == "scanplan") {
        EXPECT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.find("NI0="), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.out, "");
      }
    }
  }

  // Accepted: a time field that is no number (it stays 0), an aux that is
  // not finite, the largest finite float.
  RunResult r = Probe("1 0 0 0\n2 x 0 1\n3 2 nan 1\n4 3.4028234e38 inf 0\n", "layerweave", "2 3 4");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, " nshot = 1, NI0 = 3, total = 6 \n");
  EXPECT_EQ(r.out,
            "NI0=3 nshot=1 total=6 ndigits=3\nrefs: 1 2 4\nname7=q007.img\n"
            "time 2 = 0 aux = 0\ntime 3 = 2 aux = nan\ntime 4 = 3.40282347e+38 aux = inf\n");

  // A log too long is refused as such, whatever its times.
  r = Probe((Repeated("1 nan 0 1\n", 9000)).c_str(), "scanplan");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " nshot = 8999, NI0 = 0, total = 3 \nToo many projections!canot read 'output.log' ! (1)\n");
}
