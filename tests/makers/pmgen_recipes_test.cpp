// The README's recipes for "pmgen.bat", taken from README.md itself and run
// on a generated scan with missing exposures (or without "pr.par"): one
// after the other through pct-run-lines, with xargs, with GNU parallel on
// this machine and as the tasks of the Slurm array (parallel/pmgen.sbatch).
// The helper runs as built (build/bin, first on PATH). Whatever a batch
// line prints on standard output must reach the results whole, on lines of
// its own, ended by a line end; a good line's record must be the very line
// a plain serial "sh" of it prints; the failed lines must be named on
// standard error, and be exactly the lines whose maps are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "readme.h"

using pct_test::Describe;
using pct_test::FileExists;
using pct_test::ReadFile;
using pct_test::ReadmeBlock;
using pct_test::ReadmeLine;
using pct_test::RunResult;
using pct_test::RunShell;
using pct_test::SourceDir;
using pct_test::TextLines;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// A generated scan of 41 exposure slots (five references, nine sample
// exposures between each pair): "pmgen.bat" of 41 lines.
class Scan {
 public:
  Scan() {
    const RunResult r = RunShell(dir.path(),
                                 "scangen --out . --width 40 --height 30 --segments 4 --per-segment 9 --seed 5 "
                                 "--noise 3 > scangen.txt && scanplan > scanplan.txt 2>&1");
    EXPECT_EQ(r.status, 0) << Describe(r);
    lines = TextLines(ReadFile(dir / "pmgen.bat"));
    EXPECT_EQ(lines.size(), 41u);
  }

  // Removes raw exposures: the lines that name them fail.
  void Remove(const std::vector<std::string>& images) {
    for (const std::string& image : images) {
      ASSERT_EQ(std::remove((dir / image).c_str()), 0) << image;
      missing.push_back(image);
    }
  }

  // The missing exposure a line names ("" when it names none).
  std::string MissingOf(const std::string& line) const {
    for (const std::string& image : missing)
      if ((" " + line + " ").find(" " + image + " ") != std::string::npos) return image;
    return "";
  }
  bool Fails(const std::string& line) const { return prpar_missing || !MissingOf(line).empty(); }

  // What a failed line prints on standard output, as a whole record.
  std::string FailureRecord(const std::string& line) const {
    if (prpar_missing) return "cannot open pr.par \nsomething wrong reading parameter\n";
    return "can not open " + MissingOf(line) + " for input\nsomething wrong -- return value is -10\n";
  }

  // Map of the line (its second word is the map number).
  std::string MapOf(const std::string& line) const {
    std::istringstream words(line);
    std::string program;
    int number = 0;
    words >> program >> number;
    return pct_test::NumberedName("q", number, 4, ".img.pm");
  }

  TempDir dir;
  std::vector<std::string> lines;
  std::vector<std::string> missing;
  bool prpar_missing = false;
};

// What a serial "sh" prints for the good lines, each line's result line by
// its map, and the lines it prints on standard error.
struct Serial {
  std::map<std::string, std::string> result;  // map name -> "name\tmax\tmin\n"
  std::vector<std::string> err_lines;
};

// Runs the good lines of `lines` one after the other with a plain sh, in
// the scan directory (they write the same maps again).
Serial SerialOfGoodLines(const Scan& scan, const std::vector<std::string>& lines) {
  std::vector<std::string> good;
  for (const std::string& l : lines)
    if (!scan.Fails(l)) good.push_back(l);
  WriteFile(scan.dir / "good.bat", Joined(good));
  const RunResult r = RunShell(scan.dir.path(), "sh good.bat");
  EXPECT_EQ(r.status, 0) << Describe(r);
  Serial s;
  const std::vector<std::string> out = TextLines(r.out);
  EXPECT_EQ(out.size(), good.size()) << r.out;
  for (size_t i = 0; i < out.size() && i < good.size(); ++i) s.result[scan.MapOf(good[i])] = out[i] + "\n";
  s.err_lines = TextLines(r.err);
  return s;
}

// A number as the makers print it ("%f"): an optional minus, digits, a
// point, digits.
bool IsDecimal(const std::string& text) {
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t point = text.find('.');
  if (point == std::string::npos || point == start || point + 1 == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

// A maker's result line, without its line end: "q%04d.img.pm\tMAX\tMIN".
bool IsResultLine(const std::string& line) {
  if (line.size() < 14 || line[0] != 'q' || line.compare(5, 8, ".img.pm\t") != 0) return false;
  for (size_t i = 1; i < 5; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  const size_t tab = line.find('\t', 13);
  return tab != std::string::npos && IsDecimal(line.substr(13, tab - 13)) && IsDecimal(line.substr(tab + 1));
}

// The number after " -n " in a command line (0 if there is none).
size_t GroupSize(const std::string& command) {
  const size_t at = command.find(" -n ");
  return at == std::string::npos ? 0 : std::strtoul(command.c_str() + at + 4, nullptr, 10);
}

// The records of a results text: a result line, or the messages of a
// failed line up to and with the line that starts with "something wrong".
// Any other shape (a line that does not end, a record cut short or run into
// another) is reported in `problem`.
std::vector<std::string> Records(const std::string& text, std::string* problem) {
  std::vector<std::string> records;
  if (!text.empty() && text.back() != '\n') *problem += "the results do not end with a line end\n";
  std::string failure;
  for (const std::string& line : TextLines(text)) {
    if (IsResultLine(line)) {
      if (!failure.empty()) *problem += "a failure record is cut short: " + failure + "\n";
      failure.clear();
      records.push_back(line + "\n");
    } else {
      failure += line + "\n";
      if (line.rfind("something wrong", 0) == 0) {
        records.push_back(failure);
        failure.clear();
      }
    }
  }
  if (!failure.empty()) *problem += "a failure record is cut short: " + failure + "\n";
  return records;
}

// Checks what a recipe left in the scan directory after running the lines
// `ran` (all of "pmgen.bat" unless a run stopped): the records in
// `results`, the failed lines named in `errors`, and the maps.
void CheckRun(const Scan& scan, const std::vector<std::string>& ran, const std::string& results,
              const std::string& errors) {
  // Maps: written exactly for the good lines that ran.
  std::set<std::string> ran_set(ran.begin(), ran.end());
  for (const std::string& line : scan.lines) {
    const bool expect_map = ran_set.count(line) != 0 && !scan.Fails(line);
    EXPECT_EQ(FileExists(scan.dir / scan.MapOf(line)), expect_map) << line;
  }
  // Named failed lines: exactly those that ran and failed, each once.
  std::vector<std::string> named, other_err;
  for (const std::string& line : TextLines(errors)) {
    if (line.rfind("failed ", 0) == 0) named.push_back(line);
    else other_err.push_back(line);
  }
  std::vector<std::string> expected_named;
  for (const std::string& line : ran)
    if (scan.Fails(line)) expected_named.push_back("failed 255: " + line);
  EXPECT_EQ(Sorted(named), Sorted(expected_named)) << errors;
  EXPECT_TRUE(errors.empty() || errors.back() == '\n');

  // Records: whole, one per line that ran, each good line's the serial one.
  const Serial serial = SerialOfGoodLines(scan, ran);
  std::vector<std::string> expected;
  for (const std::string& line : ran) {
    if (scan.Fails(line)) {
      expected.push_back(scan.FailureRecord(line));
    } else {
      auto it = serial.result.find(scan.MapOf(line));
      expected.push_back(it == serial.result.end() ? "(no serial result) " + line : it->second);
    }
  }
  std::string problem;
  const std::vector<std::string> records = Records(results, &problem);
  EXPECT_EQ(problem, "") << results;
  EXPECT_EQ(records.size(), ran.size());
  EXPECT_EQ(Sorted(records), Sorted(expected)) << results;
  // Standard error otherwise holds the good lines' own messages, line by line.
  EXPECT_EQ(Sorted(other_err), Sorted(serial.err_lines)) << errors;
}

std::vector<std::string> LinesFailing(const Scan& scan) {
  std::vector<std::string> failing;
  for (const std::string& l : scan.lines)
    if (scan.Fails(l)) failing.push_back(l);
  return failing;
}

// README's xargs lines pass -P "$(nproc)": here a function stands in for
// nproc, so that the groups run four at a time on any machine.
const char kFourProcessors[] = "nproc() { echo 4; }; ";

TEST(PmgenRecipes, SerialRunGoesOnPastFailedLinesAndKeepsEveryRecordWhole) {
  Scan scan;
  scan.Remove({"q007.img", "q023.img", "q034.img"});
  ASSERT_EQ(LinesFailing(scan).size(), 3u);
  const std::string recipe = ReadmeLine("pct-run-lines < pmgen.bat");
  ASSERT_NE(recipe, "");
  const RunResult r = RunShell(scan.dir.path(), recipe);
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string results = ReadFile(scan.dir / "results.txt");
  CheckRun(scan, scan.lines, results, ReadFile(scan.dir / "errors.txt"));

  // One after the other, the records come in the order of the batch.
  const Serial serial = SerialOfGoodLines(scan, scan.lines);
  std::string in_order;
  for (const std::string& line : scan.lines)
    in_order += scan.Fails(line) ? scan.FailureRecord(line) : serial.result.at(scan.MapOf(line));
  EXPECT_EQ(results, in_order);
}

TEST(PmgenRecipes, SerialRunWithEStopsAtTheFirstFailedLine) {
  Scan scan;
  scan.Remove({"q013.img", "q023.img"});
  const std::string recipe = ReadmeLine("pct-run-lines -e < pmgen.bat");
  ASSERT_NE(recipe, "");
  const RunResult r = RunShell(scan.dir.path(), recipe);
  EXPECT_EQ(r.status, 255) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Lines 1 to 13 ran, the 13th failed, nothing after it ran.
  const std::vector<std::string> ran(scan.lines.begin(), scan.lines.begin() + 13);
  ASSERT_TRUE(scan.Fails(ran.back()));
  const std::string results = ReadFile(scan.dir / "results.txt");
  CheckRun(scan, ran, results, ReadFile(scan.dir / "errors.txt"));
  const Serial serial = SerialOfGoodLines(scan, ran);
  std::string in_order;
  for (size_t i = 0; i + 1 < ran.size(); ++i) in_order += serial.result.at(scan.MapOf(ran[i]));
  EXPECT_EQ(results, in_order + scan.FailureRecord(ran.back()));
}

TEST(PmgenRecipes, XargsWithMissingExposuresKeepsEveryRecordWholeAndNamesTheFailedLines) {
  Scan scan;
  scan.Remove({"q007.img", "q023.img", "q034.img"});
  const std::string recipe = ReadmeLine("xargs ", {"pct-run-lines < pmgen.bat"});
  ASSERT_NE(recipe, "");
  EXPECT_NE(recipe.find(" -P "), std::string::npos) << recipe;
  const RunResult r = RunShell(scan.dir.path(), kFourProcessors + recipe);
  EXPECT_EQ(r.status, 123) << Describe(r);  // xargs: some group failed
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  CheckRun(scan, scan.lines, ReadFile(scan.dir / "results.txt"), ReadFile(scan.dir / "errors.txt"));

  // The failed lines alone.
  const std::string list = ReadmeLine("grep '^failed' errors.txt");
  ASSERT_NE(list, "");
  RunResult s = RunShell(scan.dir.path(), list);
  EXPECT_EQ(s.status, 0) << Describe(s);
  EXPECT_EQ(s.err, "");
  std::vector<std::string> named;
  for (const std::string& line : LinesFailing(scan)) named.push_back("failed 255: " + line);
  EXPECT_EQ(Sorted(TextLines(s.out)), Sorted(named)) << s.out;

  // The failed lines as a batch: once the exposures are back, it runs.
  const std::string rerun = ReadmeLine("sed -n 's/^failed");
  ASSERT_NE(rerun, "");
  s = RunShell(scan.dir.path(), rerun);
  ASSERT_EQ(s.status, 0) << Describe(s);
  EXPECT_EQ(Sorted(TextLines(ReadFile(scan.dir / "rerun.bat"))), Sorted(LinesFailing(scan)));
  for (const std::string& image : scan.missing) {
    s = RunShell(scan.dir.path(), "scangen --out back --width 40 --height 30 --segments 4 --per-segment 9 --seed 5 "
                                  "--noise 3 > /dev/null && cp back/" + image + " .");
    ASSERT_EQ(s.status, 0) << Describe(s);
  }
  s = RunShell(scan.dir.path(), "sh -e rerun.bat");
  EXPECT_EQ(s.status, 0) << Describe(s);
  for (const std::string& line : LinesFailing(scan)) EXPECT_TRUE(FileExists(scan.dir / scan.MapOf(line))) << line;
}

TEST(PmgenRecipes, XargsWithoutPrParKeepsEveryFailureRecordWhole) {
  Scan scan;
  ASSERT_EQ(std::remove((scan.dir / "pr.par").c_str()), 0);
  scan.prpar_missing = true;
  const std::string recipe = ReadmeLine("xargs ", {"pct-run-lines < pmgen.bat"});
  ASSERT_NE(recipe, "");
  const RunResult r = RunShell(scan.dir.path(), kFourProcessors + recipe);
  EXPECT_EQ(r.status, 123) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string results = ReadFile(scan.dir / "results.txt");
  CheckRun(scan, scan.lines, results, ReadFile(scan.dir / "errors.txt"));
  // Every line failed: 41 records, all alike.
  std::string all;
  for (size_t i = 0; i < scan.lines.size(); ++i) all += "cannot open pr.par \nsomething wrong reading parameter\n";
  EXPECT_EQ(results, all);

  const std::string rerun = ReadmeLine("sed -n 's/^failed");
  ASSERT_NE(rerun, "");
  ASSERT_EQ(RunShell(scan.dir.path(), rerun).status, 0);
  EXPECT_EQ(Sorted(TextLines(ReadFile(scan.dir / "rerun.bat"))), Sorted(scan.lines));
}

TEST(PmgenRecipes, XargsWithEStartsNoMoreGroupsAfterAFailedLine) {
  Scan scan;
  scan.Remove({"q013.img"});  // the third line of the second group of ten
  const std::string recipe = ReadmeLine("xargs ", {"pct-run-lines -e < pmgen.bat"});
  ASSERT_NE(recipe, "");
  ASSERT_NE(recipe.find(" -n 10 "), std::string::npos) << recipe;
  const RunResult r = RunShell(scan.dir.path(), kFourProcessors + recipe);
  EXPECT_EQ(r.status, 124) << Describe(r);  // xargs: a group ended with 255
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::string errors = ReadFile(scan.dir / "errors.txt");
  const std::string aborting = "xargs: pct-run-lines: exited with status 255; aborting\n";
  const size_t at = errors.find(aborting);
  ASSERT_NE(at, std::string::npos) << errors;
  errors.erase(at, aborting.size());

  // The first group ran whole, the second up to its failed line; lines 14
  // to 20 never ran. Groups started before the failure ran to their ends;
  // whether the last one started depends on timing.
  std::vector<std::string> ran(scan.lines.begin(), scan.lines.begin() + 13);
  for (size_t i = 20; i < scan.lines.size(); ++i)
    if (FileExists(scan.dir / scan.MapOf(scan.lines[i]))) ran.push_back(scan.lines[i]);
  CheckRun(scan, ran, ReadFile(scan.dir / "results.txt"), errors);
  for (size_t i = 13; i < 20; ++i) EXPECT_FALSE(FileExists(scan.dir / scan.MapOf(scan.lines[i]))) << scan.lines[i];
}

bool HaveGnuParallel() { return RunShell("/", "parallel --version | grep -q 'GNU parallel'").status == 0; }

TEST(PmgenRecipes, GnuParallelOnThisMachineKeepsEveryRecordWhole) {
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  Scan scan;
  scan.Remove({"q007.img", "q023.img", "q034.img"});
  const std::string recipe = ReadmeLine("parallel -n ", {"pct-run-lines < pmgen.bat"});
  ASSERT_NE(recipe, "");
  const size_t per_group = GroupSize(recipe);
  ASSERT_GT(per_group, 0u) << recipe;
  // README's "nodes" as it says to run on this machine, four jobs at a time.
  const RunResult r = RunShell(scan.dir.path(), "nodes=4/:; " + recipe);
  std::set<size_t> failed_groups;
  for (size_t i = 0; i < scan.lines.size(); ++i)
    if (scan.Fails(scan.lines[i])) failed_groups.insert(i / per_group);
  EXPECT_EQ(r.status, static_cast<int>(failed_groups.size())) << Describe(r);  // parallel: failed jobs
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  CheckRun(scan, scan.lines, ReadFile(scan.dir / "results.txt"), ReadFile(scan.dir / "errors.txt"));
}

TEST(PmgenRecipes, GnuParallelWithHaltStartsNoMoreGroupsAfterAFailedLine) {
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  Scan scan;
  scan.Remove({"q013.img"});
  const std::string recipe = ReadmeLine("parallel --halt soon,fail=1 ", {"pct-run-lines -e < pmgen.bat"});
  ASSERT_NE(recipe, "");
  const size_t per_group = GroupSize(recipe);
  ASSERT_GT(per_group, 0u) << recipe;
  ASSERT_GE(per_group, 14u);  // line 13 fails in the first group, before its end
  const RunResult r = RunShell(scan.dir.path(), "nodes=4/:; " + recipe);
  EXPECT_EQ(r.status, 255) << Describe(r);  // the status of the failed group
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // parallel's own lines about the failed group (the group's command line
  // after "This job failed:"), then the lines of the runs.
  std::string errors;
  bool command_line = false;
  for (const std::string& line : TextLines(ReadFile(scan.dir / "errors.txt"))) {
    if (command_line) {
      EXPECT_EQ(line.rfind("pct-run-lines -e 'flatwave 1' ", 0), 0u) << line;
      command_line = false;
    } else if (line.rfind("parallel: ", 0) == 0) {
      command_line = line == "parallel: This job failed:";
    } else {
      errors += line + "\n";
    }
  }
  // The first group ran up to its failed line; the rest of it never ran.
  // Groups started before the failure ran to their ends; which ones had
  // started depends on timing.
  std::vector<std::string> ran(scan.lines.begin(), scan.lines.begin() + 13);
  for (size_t i = per_group; i < scan.lines.size(); ++i)
    if (FileExists(scan.dir / scan.MapOf(scan.lines[i]))) ran.push_back(scan.lines[i]);
  CheckRun(scan, ran, ReadFile(scan.dir / "results.txt"), errors);
  for (size_t i = 13; i < per_group; ++i)
    EXPECT_FALSE(FileExists(scan.dir / scan.MapOf(scan.lines[i]))) << scan.lines[i];
}

// The value of `option` (as in "#SBATCH --output=pmgen-%a.out") in a batch
// script, "" if it has none.
std::string SbatchOption(const std::string& script, const std::string& option) {
  for (const std::string& line : TextLines(script)) {
    const std::string head = "#SBATCH " + option + "=";
    if (line.rfind(head, 0) == 0) return line.substr(head.size());
  }
  return "";
}

std::string ForTask(std::string pattern, int task) {
  const size_t at = pattern.find("%a");
  if (at != std::string::npos) pattern.replace(at, 2, std::to_string(task));
  return pattern;
}

// The Slurm recipe without Slurm: README's submission lines run with an
// "sbatch" that only notes its arguments, then every task of the map array
// (parallel/pmgen.sbatch) runs at the same time as Slurm would start it
// (its task number and submit directory in the environment, its output and
// error files as the script's #SBATCH lines name them).
TEST(PmgenRecipes, SlurmArrayTasksKeepEveryRecordWholeAndNameTheirFailedLines) {
  Scan scan;
  scan.Remove({"q007.img", "q023.img", "q034.img"});
  const std::string script = ReadFile(SourceDir() + "/parallel/pmgen.sbatch");
  ASSERT_NE(script, "");
  WriteFile(scan.dir / "pmgen.sbatch", script);
  const std::string output = SbatchOption(script, "--output"), error = SbatchOption(script, "--error");
  ASSERT_NE(output, "");
  ASSERT_NE(error, "");

  const std::string submit_maps = ReadmeLine("maps=$(sbatch --parsable --array=1-");
  const std::string submit_layers = ReadmeLine("sbatch --dependency=afterok:$maps");
  ASSERT_NE(submit_maps, "");
  ASSERT_NE(submit_layers, "");
  RunResult r = RunShell(scan.dir.path(), "mkdir blocks && : > blocks/000001.bat && : > blocks/000002.bat && "
                                          "sbatch() { printf '%s\\n' \"$*\" >> sbatch.txt; echo 4242; }; " +
                                              submit_maps + "\n" + submit_layers);
  ASSERT_EQ(r.status, 0) << Describe(r);
  const std::vector<std::string> submitted = TextLines(ReadFile(scan.dir / "sbatch.txt"));
  ASSERT_EQ(submitted.size(), 2u);
  EXPECT_EQ(submitted[0], "--parsable --array=1-5 pmgen.sbatch");  // 41 lines, ten per task
  EXPECT_EQ(submitted[1], "--dependency=afterok:4242 --kill-on-invalid-dep=yes --array=1-2 layers.sbatch");

  // Tasks 1 to 5 side by side; each task's status in status-N.
  auto task_command = [&](int task) {
    return "(SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " SLURM_SUBMIT_DIR=\"$PWD\" sh pmgen.sbatch > " +
           ForTask(output, task) + " 2> " + ForTask(error, task) + "; echo $? > status-" + std::to_string(task) +
           ")";
  };
  std::string all;
  for (int task = 1; task <= 5; ++task) all += task_command(task) + " & ";
  r = RunShell(scan.dir.path(), all + "wait");
  ASSERT_EQ(r.status, 0) << Describe(r);
  // Lines 7, 23 and 34 fail: tasks 1, 3 and 4 fail, tasks 2 and 5 succeed.
  for (int task = 1; task <= 5; ++task) {
    const bool fails = task == 1 || task == 3 || task == 4;
    EXPECT_EQ(ReadFile(scan.dir / ("status-" + std::to_string(task))), fails ? "1\n" : "0\n") << task;
  }

  const std::string gather = ReadmeBlock("cat pmgen-*.out > results.txt");
  ASSERT_NE(gather, "");
  r = RunShell(scan.dir.path(), gather);
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err, "");
  // grep names each failed line with the error file of its task.
  std::vector<std::string> expected_grep;
  for (size_t i = 0; i < scan.lines.size(); ++i)
    if (scan.Fails(scan.lines[i]))
      expected_grep.push_back(ForTask(error, static_cast<int>(i / 10 + 1)) + ":failed 255: " + scan.lines[i]);
  EXPECT_EQ(Sorted(TextLines(r.out)), Sorted(expected_grep)) << r.out;
  std::string errors;
  for (int task = 1; task <= 5; ++task) errors += ReadFile(scan.dir / ForTask(error, task));
  CheckRun(scan, scan.lines, ReadFile(scan.dir / "results.txt"), errors);

  // With its exposure back, task 3 runs again and writes its files anew:
  // every record of the array is then a good one.
  r = RunShell(scan.dir.path(), "scangen --out back --width 40 --height 30 --segments 4 --per-segment 9 --seed 5 "
                                "--noise 3 > /dev/null && cp back/q023.img . && " + task_command(3));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(ReadFile(scan.dir / "status-3"), "0\n");
  EXPECT_EQ(ReadFile(scan.dir / ForTask(error, 3)).find("failed"), std::string::npos);
  scan.missing = {"q007.img", "q034.img"};
  r = RunShell(scan.dir.path(), gather);
  EXPECT_EQ(Sorted(TextLines(r.out)), Sorted({ForTask(error, 1) + ":failed 255: " + scan.lines[6],
                                          ForTask(error, 4) + ":failed 255: " + scan.lines[33]}));
  std::string problem;
  const std::vector<std::string> records = Records(ReadFile(scan.dir / "results.txt"), &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(records.size(), scan.lines.size());
  EXPECT_TRUE(FileExists(scan.dir / "q0023.img.pm"));
}

// pct-run-lines itself, on lines that print in every shape: output kept
// byte for byte, a line end added only where it is missing, nothing for a
// line that prints nothing, lines with spaces and quotes intact, standard
// error whole with the failed line named after it. The same from standard
// input (its last line without a line end) and from arguments.
TEST(RunLines, EveryShapeOfOutputBecomesWholeLines) {
  TempDir dir;
  const std::vector<std::string> lines = {
      "printf 'a\\n\\nb\\n\\n'",
      "printf ''",
      "printf 'no end'",
      "echo \"two  spaces\" 'and  quotes'",
      "printf 'out'; printf 'err' >&2; exit 3",
      "printf 'e\\n' >&2",
      "touch ran-last",
  };
  WriteFile(dir / "lines.bat", Joined(lines).substr(0, Joined(lines).size() - 1));
  const std::string out = "a\n\nb\n\nno end\ntwo  spaces and  quotes\nout\n";
  const std::string err = "err\nfailed 3: " + lines[4] + "\ne\n";

  RunResult r = RunShell(dir.path(), "pct-run-lines < lines.bat");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_TRUE(FileExists(dir / "ran-last"));

  std::string args;
  for (const std::string& l : lines) {
    args += " '";
    for (char c : l) args += c == '\'' ? std::string("'\\''") : std::string(1, c);
    args += "'";
  }
  ASSERT_EQ(std::remove((dir / "ran-last").c_str()), 0);
  r = RunShell(dir.path(), "pct-run-lines" + args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_TRUE(FileExists(dir / "ran-last"));

  // -e: nothing after the failed line runs.
  ASSERT_EQ(std::remove((dir / "ran-last").c_str()), 0);
  r = RunShell(dir.path(), "pct-run-lines -e < lines.bat");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "err\nfailed 3: " + lines[4] + "\n");
  EXPECT_FALSE(FileExists(dir / "ran-last"));

  // Good lines only: status 0; no lines at all: nothing. The scratch file
  // of standard error goes away with the script.
  r = RunShell(dir.path(), "mkdir scratch && TMPDIR=\"$PWD/scratch\" pct-run-lines 'echo one' 'echo two'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "one\ntwo\n");
  EXPECT_EQ(r.err, "");
  r = RunShell(dir.path(), "TMPDIR=\"$PWD/scratch\" pct-run-lines < /dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pct_test::FolderEntries(dir / "scratch"), std::vector<std::string>{});
}

}  // namespace
