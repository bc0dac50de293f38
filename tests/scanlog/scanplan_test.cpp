// scanplan and scanplan_tif end to end: "output.log" in a scratch folder,
// then the echo on standard output, the counts line on standard error, the
// exit status and "pmgen.bat" byte for byte, each checked on its own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e.h"

using pct_test::FileExists;
using pct_test::ReadFile;
using pct_test::Run;
using pct_test::RunResult;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

// Lines 1..n in `format` (image number, time 0.5 * line, flag), references
// at the line numbers in `refs`.
std::string NumberedLines(int n, const std::vector<int>& refs, const char* format) {
  // Builds the text one line at a time; the two callers differ only in `format`, so a log and its
  // echo stay in step line for line.
  std::string text;
  char line[64];
  for (int i = 1; i <= n; ++i) {
    bool ref = false;
    // A line is a reference (flag 0) when its number appears in `refs`; a number listed twice in
    // `refs` still gives a single flag 0.
    for (int r : refs) ref = ref || r == i;
    // Each line fits the 64-byte buffer for the counts used here; for example, i = 3 with the log
    // format and no reference gives "3 1.5 0.0 1\n".
    std::snprintf(line, sizeof line, format, i, 0.5 * i, ref ? 0 : 1);
    text += line;
  }
  return text;
}

// A log numbered 1..n with time 0.5 * line and aux 0.
std::string NumberedLog(int n, const std::vector<int>& refs) {
  // Time 0.5 * line keeps every time distinct and rising, so no two references ever share a time.
  return NumberedLines(n, refs, "%d %.1f 0.0 %d\n");
}

// The echo that scanplan prints for NumberedLog(n, refs).
std::string NumberedEcho(int n, const std::vector<int>& refs) {
  // The echo prints time and aux with six decimals, so the third line of NumberedLog echoes as "3
  // 1.500000 0.000000 1".
  return NumberedLines(n, refs, "%d %f 0.000000 %d\n");
}

// Holds one run's scratch folder and what the run left there; tests that expect no batch check
// `has_bat`, not `bat`.
struct Scan {
  TempDir dir;
  RunResult result;
  std::string bat;
  bool has_bat = false;
};

// Runs `program` with `args` in a folder holding `log` as "output.log"
// (no log when `log` is null).
void RunIn(Scan& s, const std::string& program, const char* log,
           const std::vector<std::string>& args = {}) {
  // With no log written, the run meets a folder without "output.log", which MissingLog needs.
  if (log != nullptr) WriteFile(s.dir / "output.log", log);
  s.result = Run(s.dir.path(), program, args);
  // Both are taken after the run, so a batch planted before it and left alone reads back
  // unchanged.
  s.has_bat = FileExists(s.dir / "pmgen.bat");
  s.bat = ReadFile(s.dir / "pmgen.bat");
}

// The references (flag 0) are images 1, 5 and 9. Image 8's time 123456.789 comes back in the echo
// and in the batch as 123456.789062, the value a float holds.
const char kExampleLog[] =
    "1 0.0 0.0 0\n"
    "2 12.5 1.25 1\n"
    "3 25.0 2.5 1\n"
    "4 37.5 3.75 1\n"
    "5 50.0 0.0 0\n"
    "6 62.5 1.0 1\n"
    "7 75.0 2.0 1\n"
    "8 123456.789 3.0 1\n"
    "9 100.0 0.0 0\n";

const char kExampleEcho[] =
    "1 0.000000 0.000000 0\n"
    "2 12.500000 1.250000 1\n"
    "3 25.000000 2.500000 1\n"
    "4 37.500000 3.750000 1\n"
    "5 50.000000 0.000000 0\n"
    "6 62.500000 1.000000 1\n"
    "7 75.000000 2.000000 1\n"
    "8 123456.789062 3.000000 1\n"
    "9 100.000000 0.000000 0\n";

// The three lines both builds are expected to print on standard error when the argument count is
// wrong.
const char kUsage[] =
    "parameter was wrong!!!\n"
    "usage : scanplan (head) (dark)\n"
    "default head=q, dark=dark.img\n";

}  // namespace

// nshot counts the six flag-1 lines, NI0 counts the three references, and total is the last image
// number plus 2 (9 + 2 = 11).
TEST(Scanplan, ReferencesOneFiveNine) {
  Scan s;
  RunIn(s, "scanplan", kExampleLog);
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.result.out, std::string(kExampleEcho) + "pmgen.bat was created\n");
  EXPECT_EQ(s.result.err, " nshot = 6, NI0 = 3, total = 11 \n");
  // Each reference gives a "flatwave" line. Each exposure between two references gives a "wavemap"
  // line naming both references, its own image and the three times. For example, image 2 lies
  // between 1 (time 0) and 5 (time 50) at 12.5.
  EXPECT_EQ(s.bat,
            "flatwave 1\n"
            "wavemap 2 q001.img q005.img q002.img 0.000000 50.000000 12.500000\n"
            "wavemap 3 q001.img q005.img q003.img 0.000000 50.000000 25.000000\n"
            "wavemap 4 q001.img q005.img q004.img 0.000000 50.000000 37.500000\n"
            "flatwave 5\n"
            "wavemap 6 q005.img q009.img q006.img 50.000000 100.000000 62.500000\n"
            "wavemap 7 q005.img q009.img q007.img 50.000000 100.000000 75.000000\n"
            "wavemap 8 q005.img q009.img q008.img 50.000000 100.000000 123456.789062\n"
            "flatwave 9\n");
}

// The head argument "scan_" takes the place of "q", the names end in ".tif" and the commands carry
// "_tif"; the echo and the counts match scanplan's.
TEST(Scanplan, TifBuildNamesTheTiffMakersAndImages) {
  Scan s;
  RunIn(s, "scanplan_tif", kExampleLog, {"scan_"});
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.result.out, std::string(kExampleEcho) + "pmgen.bat was created\n");
  EXPECT_EQ(s.result.err, " nshot = 6, NI0 = 3, total = 11 \n");
  EXPECT_EQ(s.bat,
            "flatwave_tif 1\n"
            "wavemap_tif 2 scan_001.tif scan_005.tif scan_002.tif 0.000000 50.000000 12.500000\n"
            "wavemap_tif 3 scan_001.tif scan_005.tif scan_003.tif 0.000000 50.000000 25.000000\n"
            "wavemap_tif 4 scan_001.tif scan_005.tif scan_004.tif 0.000000 50.000000 37.500000\n"
            "flatwave_tif 5\n"
            "wavemap_tif 6 scan_005.tif scan_009.tif scan_006.tif 50.000000 100.000000 62.500000\n"
            "wavemap_tif 7 scan_005.tif scan_009.tif scan_007.tif 50.000000 100.000000 75.000000\n"
            "wavemap_tif 8 scan_005.tif scan_009.tif scan_008.tif 50.000000 100.000000 "
            "123456.789062\n"
            "flatwave_tif 9\n");
}

TEST(Scanplan, HeadAndDarkArguments) {
  // The dark name changes nothing; an ordinary path-like head is kept whole.
  Scan plain;
  RunIn(plain, "scanplan", kExampleLog);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"q"}, std::vector<std::string>{"q", "other_dark.img"}}) {
    Scan s;
    RunIn(s, "scanplan", kExampleLog, args);
    EXPECT_EQ(s.result.status, 0);
    // Equal to the run without arguments: "q" is the default head, and the dark name never reaches
    // the batch.
    EXPECT_EQ(s.bat, plain.bat);
  }
  Scan s;
  // Three lines make total 5, so image numbers take three digits after the head, which is kept
  // with its dots, dash and slashes.
  RunIn(s, "scanplan", "1 0 0 0\n2 1 0 1\n3 2 0 0\n", {"./Run-07/img_A.", "d.img"});
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.bat,
            "flatwave 1\n"
            "wavemap 2 ./Run-07/img_A.001.img ./Run-07/img_A.003.img ./Run-07/img_A.002.img "
            "0.000000 2.000000 1.000000\n"
            "flatwave 3\n");
}

// The first number on a batch line counts batch lines, not images: in "samples before the first
// reference", image 4 gets "wavemap 2". A log with no reference, or with no line at all, still
// gives "flatwave 1".
TEST(Scanplan, BatchShapes) {
  struct Case { const char* name; const char* log; const char* bat; const char* counts; };
  // Total follows the image number of the last line, not the largest. "falling references" ends at
  // image 1 and gets total 3, and the empty log gets 2.
  const Case cases[] = {
      {"one reference", "1 0 0 1\n2 1 0 0\n3 2 0 1\n", "flatwave 1\n",
       " nshot = 2, NI0 = 1, total = 5 \n"},
      {"no reference", "1 0 0 1\n2 1 0 1\n", "flatwave 1\n", " nshot = 2, NI0 = 0, total = 4 \n"},
      {"empty log", "", "flatwave 1\n", " nshot = 0, NI0 = 0, total = 2 \n"},
      {"adjacent references", "1 0 0 0\n2 1 0 0\n3 2 0 1\n4 3 0 0\n",
       "flatwave 1\nflatwave 2\n"
       "wavemap 3 q002.img q004.img q003.img 1.000000 3.000000 2.000000\nflatwave 4\n",
       " nshot = 1, NI0 = 3, total = 6 \n"},
      {"samples before the first reference", "1 0 0 1\n2 1 0 1\n3 2 0 0\n4 3 0 1\n5 4 0 0\n6 5 0 1\n",
       "flatwave 1\nwavemap 2 q003.img q005.img q004.img 2.000000 4.000000 3.000000\nflatwave 3\n",
       " nshot = 4, NI0 = 2, total = 8 \n"},
      // Line 4 holds only blanks: it lists reference 3 again with time 0.
      {"reference listed twice", "1 0 0 0\n2 1 0 1\n3 2 0 0\n   \n5 4 0 1\n6 5 0 0\n",
       "flatwave 1\nwavemap 2 q001.img q003.img q002.img 0.000000 2.000000 1.000000\n"
       "flatwave 3\nflatwave 4\n"
       "wavemap 5 q003.img q006.img q004.img 2.000000 5.000000 0.000000\n"
       "wavemap 6 q003.img q006.img q005.img 2.000000 5.000000 4.000000\n"
       "flatwave 7\n",
       " nshot = 2, NI0 = 4, total = 8 \n"},
      // Exposures between two references get a line whatever their flag.
      {"flags between references", "1 0 0 0\n2 1 0 7\n3 2 0 -1\n4 3 0 0\n",
       "flatwave 1\nwavemap 2 q001.img q004.img q002.img 0.000000 3.000000 1.000000\n"
       "wavemap 3 q001.img q004.img q003.img 0.000000 3.000000 2.000000\nflatwave 4\n",
       " nshot = 2, NI0 = 2, total = 6 \n"},
      // References out of order give no line between them.
      {"falling references", "1 0 0 1\n2 1 0 1\n3 2 0 0\n1 3 0 0\n", "flatwave 1\nflatwave 2\n",
       " nshot = 2, NI0 = 2, total = 3 \n"},
      // References whose times no wavemap line needs may lie beyond the log.
      {"single reference beyond the log", "5 0 0 0\n", "flatwave 1\n",
       " nshot = 0, NI0 = 1, total = 7 \n"},
      {"falling pair beyond the log", "1 0 0 1\n50 1 0 0\n3 2 0 0\n", "flatwave 1\nflatwave 2\n",
       " nshot = 1, NI0 = 2, total = 5 \n"},
      {"adjacent references beyond the log", "1 0 0 1\n7 1 0 0\n8 2 0 0\n",
       "flatwave 1\nflatwave 2\n", " nshot = 1, NI0 = 2, total = 10 \n"},
  };
  for (const Case& c : cases) {
    Scan s;
    RunIn(s, "scanplan", c.log);
    EXPECT_EQ(s.result.status, 0) << c.name;
    EXPECT_EQ(s.bat, c.bat) << c.name;
    EXPECT_EQ(s.result.err, c.counts) << c.name;
    // Only the end of standard output is checked here; other tests compare the echo whole.
    EXPECT_TRUE(s.result.out.ends_with("pmgen.bat was created\n")) << c.name;
  }
}

TEST(Scanplan, EchoShowsFloatTimesAndFieldsNotRead) {
  Scan s;
  RunIn(s, "scanplan", "1 0.1 -2.5e1 0\n2 7\n3 1e3 0.333 0\n");
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.result.out,
            "1 0.100000 -25.000000 0\n"
            "2 7.000000 0.000000 0\n"
            "3 1000.000000 0.333000 0\n"
            "pmgen.bat was created\n");
  // All three lines read with flag 0, so each gives a flatwave line and none a wavemap.
  EXPECT_EQ(s.bat, "flatwave 1\nflatwave 2\nflatwave 3\n");
}

TEST(Scanplan, ExponentMarkerWithoutDigitsEndsTheNumber) {
  // "1e" and "2E+" read as 1 and 2, and the next field follows them. A
  // second marker after a complete exponent is no part of the number: the
  // next field starts at it, cannot be read, and the line ends there (aux
  // stays 0, the flag of the line before stays).
  Scan s;
  // "1e-3e4" reads as 0.001 and "1.5E+2E" as 150. On those lines aux is 0, and the flag is the 0
  // carried from the line before, not the 1 written.
  RunIn(s, "scanplan", "1 1e 5 0\n2 2E+ 6 1\n3 3 7 0\n4 1e-3e4 5 1\n5 1.5E+2E 3 1\n");
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.result.out,
            "1 1.000000 5.000000 0\n"
            "2 2.000000 6.000000 1\n"
            "3 3.000000 7.000000 0\n"
            "4 0.001000 0.000000 0\n"
            "5 150.000000 0.000000 0\n"
            "pmgen.bat was created\n");
}

TEST(Scanplan, LongLineGivesOneLinePerPiece) {
  // The second 99-character piece of line 2 holds "3 ..." and takes line
  // number 3; the numbered line after it is line 4.
  std::string log = "1 0 0 0\n2 1.0 0.0 1";
  // "2 1.0 0.0 1" is 11 characters, so 88 blanks fill the first piece to 99 and "3 2.0 0.0 1"
  // opens the second.
  log += std::string(99 - 11, ' ');
  log += "3 2.0 0.0 1\n4 3.0 0.0 0\n";
  Scan s;
  RunIn(s, "scanplan", log.c_str());
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.result.out,
            "1 0.000000 0.000000 0\n2 1.000000 0.000000 1\n3 2.000000 0.000000 1\n"
            "4 3.000000 0.000000 0\npmgen.bat was created\n");
  EXPECT_EQ(s.bat,
            "flatwave 1\nwavemap 2 q001.img q004.img q002.img 0.000000 3.000000 1.000000\n"
            "wavemap 3 q001.img q004.img q003.img 0.000000 3.000000 2.000000\nflatwave 4\n");
}

// The digit count follows total: 997 lines give 999 and three digits, while 998 lines give 1000
// and four. With times of 0.5 * line, image 997 sits at 498.5.
TEST(Scanplan, DigitsFollowTheTotal) {
  struct Case { int lines; const char* first; const char* last; };
  const Case cases[] = {
      {997, "wavemap 2 q001.img q997.img q002.img 0.500000 498.500000 1.000000\n",
       "wavemap 996 q001.img q997.img q996.img 0.500000 498.500000 498.000000\nflatwave 997\n"},
      {998, "wavemap 2 q0001.img q0998.img q0002.img 0.500000 499.000000 1.000000\n",
       "wavemap 997 q0001.img q0998.img q0997.img 0.500000 499.000000 498.500000\nflatwave 998\n"},
  };
  for (const Case& c : cases) {
    Scan s;
    // References at the first and last line put every other line into one pair.
    RunIn(s, "scanplan", NumberedLog(c.lines, {1, c.lines}).c_str());
    EXPECT_EQ(s.result.status, 0) << c.lines;
    // The first 11 bytes are "flatwave 1\n", and the wavemap for image 2 follows at once.
    EXPECT_EQ(s.bat.substr(0, 11), "flatwave 1\n") << c.lines;
    EXPECT_EQ(s.bat.substr(11, std::string(c.first).size()), c.first) << c.lines;
    EXPECT_TRUE(s.bat.ends_with(c.last)) << c.lines;
  }
}

TEST(Scanplan, LimitOf8998Lines) {
  // 8998 numbered lines: total 9000, accepted, four digits.
  Scan ok;
  // Three references leave 8995 sample exposures, and reference 4500 splits them into two pairs.
  const std::vector<int> refs{1, 4500, 8998};
  RunIn(ok, "scanplan", NumberedLog(8998, refs).c_str());
  EXPECT_EQ(ok.result.status, 0);
  EXPECT_EQ(ok.result.err, " nshot = 8995, NI0 = 3, total = 9000 \n");
  EXPECT_EQ(ok.result.out, NumberedEcho(8998, refs) + "pmgen.bat was created\n");
  // Image 8997 lies between references 4500 (time 2250) and 8998 (time 4499) at time 4498.5.
  EXPECT_TRUE(ok.bat.ends_with(
      "wavemap 8997 q4500.img q8998.img q8997.img 2250.000000 4499.000000 4498.500000\n"
      "flatwave 8998\n"));

  // 8999: total 9001, refused before pmgen.bat is touched.
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    Scan refused;
    // A planted batch shows that the refusal leaves it alone.
    WriteFile(refused.dir / "pmgen.bat", "old\n");
    RunIn(refused, program, NumberedLog(8999, refs).c_str());
    EXPECT_EQ(refused.result.status, 1) << program;
    // The counts line comes first, and the refusal text runs straight into the read error without
    // a line break; standard output still holds the whole echo.
    EXPECT_EQ(refused.result.err,
              " nshot = 8996, NI0 = 3, total = 9001 \n"
              "Too many projections!canot read 'output.log' ! (1)\n")
        << program;
    EXPECT_EQ(refused.result.out, NumberedEcho(8999, refs)) << program;
    EXPECT_EQ(refused.bat, "old\n") << program;
  }
}

// Without a log, each build prints a message on standard output and code -10 on standard error,
// exits with status 1 and leaves no batch.
TEST(Scanplan, MissingLog) {
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    Scan s;
    RunIn(s, program, nullptr);
    EXPECT_EQ(s.result.status, 1) << program;
    EXPECT_EQ(s.result.out, "cannot open output.log \n") << program;
    EXPECT_EQ(s.result.err, "canot read 'output.log' ! (-10)\n") << program;
    EXPECT_FALSE(s.has_bat) << program;
  }
}

TEST(Scanplan, WrongArgumentCount) {
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    Scan s;
    // Three arguments are one too many: the log is never echoed and no batch appears.
    RunIn(s, program, kExampleLog, {"q", "dark.img", "extra"});
    EXPECT_EQ(s.result.status, 1) << program;
    EXPECT_EQ(s.result.err, kUsage) << program;
    EXPECT_EQ(s.result.out, "") << program;
    EXPECT_FALSE(s.has_bat) << program;
  }
}

TEST(Scanplan, BatchFileCannotBeCreated) {
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    Scan s;
    // A folder under the batch name makes its opening fail after the echo and the counts line; the
    // message names "move.bat" and code -10.
    ASSERT_EQ(mkdir((s.dir / "pmgen.bat").c_str(), 0755), 0);
    RunIn(s, program, kExampleLog);
    EXPECT_EQ(s.result.status, 1) << program;
    EXPECT_EQ(s.result.out,
              std::string(kExampleEcho) +
                  "cannot open move.bat \nsomething wrong in StoreProjection (-10)\n")
        << program;
    EXPECT_EQ(s.result.err, " nshot = 6, NI0 = 3, total = 11 \n") << program;
  }
}

// A batch that cannot be written whole (a file-size limit stands in for a
// full disk) is a failure, and the older batch keeps its name.
TEST(Scanplan, WriteFailureIsNotReportedAsSuccessAndTheOlderBatchStays) {
  std::string log;
  // Images 1, 11, ..., 51 are references (n % 10 == 1): six references, 54 exposures and total 62,
  // as the counts line expects.
  for (int n = 1; n <= 60; ++n) log += std::to_string(n) + " " + std::to_string(n) + ".0 0.0 " + (n % 10 == 1 ? "0" : "1") + "\n";
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteFile(dir / "output.log", log);
    WriteFile(dir / "pmgen.bat", "older batch\n");
    // 2 KiB (sh counts 512-byte blocks): the echo fits (the test keeps it in
    // a file), the batch does not.
    const RunResult r = pct_test::RunShell(dir.path(), std::string("trap '' XFSZ; ulimit -f 4; exec ") + program);
    EXPECT_EQ(r.status, 1) << pct_test::Describe(r);
    EXPECT_EQ(r.err, " nshot = 54, NI0 = 6, total = 62 \ncannot write pmgen.bat\n");
    ASSERT_GE(r.out.size(), 24u);
    EXPECT_EQ(r.out.substr(r.out.size() - 24), "60 60.000000 0.000000 1\n");  // the echo, and nothing after it
    EXPECT_EQ(ReadFile(dir / "pmgen.bat"), "older batch\n");
    // Only the two planted files remain, so no partial batch is left under any other name.
    EXPECT_EQ(pct_test::FolderEntries(dir.path()), (std::vector<std::string>{"output.log", "pmgen.bat"}));
  }
}

// A batch name that leads to a device is written in place: every write to
// a full one fails, and the link stays.
TEST(Scanplan, FullDeviceIsAFailure) {
  TempDir dir;
  WriteFile(dir / "output.log", kExampleLog);
  // pmgen.bat is a link to /dev/full, where every write fails.
  ASSERT_EQ(symlink("/dev/full", (dir / "pmgen.bat").c_str()), 0);
  const RunResult r = pct_test::Run(dir.path(), "scanplan", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kExampleEcho);
  EXPECT_EQ(r.err, " nshot = 6, NI0 = 3, total = 11 \ncannot write pmgen.bat\n");
  char link[64] = {};
  // readlink returns 9, the length of "/dev/full", so the name is still that link.
  EXPECT_EQ(readlink((dir / "pmgen.bat").c_str(), link, sizeof link - 1), 9);
}

TEST(Scanplan, UnsafeHeadIsRefusedBeforeTheBatchIsTouched) {
  // Each head holds at least one character outside letters, digits, '.', '_', '-' and '/'. Among
  // them are shell signs, a blank, a line break, quotes, a backslash and a printf conversion.
  const char* heads[] = {"q;rm -rf x", "q x",  "$(id)", "q`id`", "a|b", "a&b", "a>b",
                         "a\nflatwave 1", "q*",   "~q",    "\xc3\xa9", "a\\b", "a'b", "q\"", "%d"};
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    for (const char* head : heads) {
      Scan s;
      WriteFile(s.dir / "pmgen.bat", "previous batch\n");
      RunIn(s, program, kExampleLog, {head});
      EXPECT_EQ(s.result.status, 1) << program << " " << head;
      EXPECT_EQ(s.result.err, "head may hold only letters, digits, '.', '_', '-' and '/'\n")
          << program << " " << head;
      EXPECT_EQ(s.result.out, "") << program << " " << head;
      // The refusal comes before the echo: nothing reaches standard output, and the older batch is
      // unchanged.
      EXPECT_EQ(s.bat, "previous batch\n") << program << " " << head;
    }
  }
}

TEST(Scanplan, ImageWithoutALineIsRefusedBeforeTheBatchIsTouched) {
  struct Case { const char* name; const char* log; const char* err; };
  // A pair whose exposures need a reference time that no log line holds is refused. A blank first
  // line reads as image 0, and 99999999999 reads as 2147483647, the largest int.
  const Case cases[] = {
      {"reference beyond the log", "1 0 0 0\n2 1 0 1\n12 2 0 0\n",
       " nshot = 1, NI0 = 2, total = 14 \nimage 12 has no line in output.log\n"},
      {"reference 0 from a blank first line", "   \n2 1 0 1\n3 2 0 0\n",
       " nshot = 1, NI0 = 2, total = 5 \nimage 0 has no line in output.log\n"},
      {"negative reference", "1 0 0 0\n-3 1 0 0\n3 2 0 0\n",
       " nshot = 0, NI0 = 3, total = 5 \nimage -3 has no line in output.log\n"},
      {"huge reference", "1 0 0 0\n2 1 0 1\n99999999999 2 0 0\n4 3 0 1\n",
       " nshot = 2, NI0 = 2, total = 6 \nimage 2147483647 has no line in output.log\n"},
  };
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    for (const Case& c : cases) {
      Scan s;
      WriteFile(s.dir / "pmgen.bat", "previous batch\n");
      RunIn(s, program, c.log);
      EXPECT_EQ(s.result.status, 1) << program << " " << c.name;
      EXPECT_EQ(s.result.err, c.err) << program << " " << c.name;
      // The run is refused before the batch is written, so the success line never appears.
      EXPECT_FALSE(s.result.out.ends_with("pmgen.bat was created\n")) << program << " " << c.name;
      EXPECT_EQ(s.bat, "previous batch\n") << program << " " << c.name;
    }
  }
}

// A log with a time that is not a finite number is refused after the echo
// and the counts line, before "pmgen.bat" is touched: one line naming the
// image, status 1, the older batch as it was and no other file.
TEST(Scanplan, TimeThatIsNotAFiniteNumberIsRefusedBeforeTheBatchIsTouched) {
  struct Case { const char* name; const char* log; const char* echo; const char* err; };
  const Case cases[] = {
      {"nan", "1 0.0 0.0 0\n2 12.5 0.0 1\n3 25.0 0.0 1\n4 37.5 0.0 1\n5 50.0 0.0 1\n6 nan 90.0 0\n",
       "1 0.000000 0.000000 0\n2 12.500000 0.000000 1\n3 25.000000 0.000000 1\n4 37.500000 0.000000 1\n"
       "5 50.000000 0.000000 1\n6 nan 90.000000 0\n",
       " nshot = 4, NI0 = 2, total = 8 \ntime of image 6 in output.log is not a finite number\n"},
      {"inf", "1 0.0 0.0 0\n2 12.5 0.0 1\n3 25.0 0.0 1\n4 37.5 0.0 1\n5 50.0 0.0 1\n6 inf 90.0 0\n",
       "1 0.000000 0.000000 0\n2 12.500000 0.000000 1\n3 25.000000 0.000000 1\n4 37.500000 0.000000 1\n"
       "5 50.000000 0.000000 1\n6 inf 90.000000 0\n",
       " nshot = 4, NI0 = 2, total = 8 \ntime of image 6 in output.log is not a finite number\n"},
      {"beyond the float range", "1 0.0 0.0 0\n2 1e39 0.5 1\n3 -1e39 0.0 1\n4 3.0 0.0 0\n",
       "1 0.000000 0.000000 0\n2 inf 0.500000 1\n3 -inf 0.000000 1\n4 3.000000 0.000000 0\n",
       " nshot = 2, NI0 = 2, total = 6 \ntime of image 2 in output.log is not a finite number\n"},
      {"a sample between references", "1 0.0 0.0 0\n2 nan 0.0 1\n3 2.0 0.0 0\n",
       "1 0.000000 0.000000 0\n2 nan 0.000000 1\n3 2.000000 0.000000 0\n",
       " nshot = 1, NI0 = 2, total = 5 \ntime of image 2 in output.log is not a finite number\n"},
  };
  for (const char* program : {"scanplan", "scanplan_tif"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      Scan s;
      WriteFile(s.dir / "pmgen.bat", "previous batch\n");
      WriteFile(s.dir / "output.log", c.log);
      // The listing before the run holds the log and the older batch; an equal listing after it
      // shows that no file was added.
      const std::vector<std::string> before = pct_test::FolderEntries(s.dir.path());
      RunIn(s, program, c.log);
      EXPECT_EQ(s.result.status, 1);
      EXPECT_EQ(s.result.out, c.echo);
      EXPECT_EQ(s.result.err, c.err);
      EXPECT_EQ(s.bat, "previous batch\n");
      EXPECT_EQ(pct_test::FolderEntries(s.dir.path()), before);
    }
  }
  // Without an older batch, none is made.
  Scan s;
  // The first case again, in a folder with no older batch: the run leaves only the log.
  RunIn(s, "scanplan", cases[0].log);
  EXPECT_EQ(s.result.status, 1);
  EXPECT_FALSE(s.has_bat);
  EXPECT_EQ(pct_test::FolderEntries(s.dir.path()), std::vector<std::string>{"output.log"});
}
