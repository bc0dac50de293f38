// The per-layer batch as README.md runs it: "sh -e layers.bat" stops at a
// layer that fails (one beyond the maps' height) instead of running the rest
// of its block on the layer before; the layer blocks through pct-run-layer
// and pct-run-lines side by side, with xargs and in groups with GNU parallel
// on this machine, every block's output whole, the failed block named and
// its working folder with it; and the tasks of the Slurm array
// (parallel/layers.sbatch). Commands come from README.md itself, the
// helpers are the built ones (build/bin, first on PATH).
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "readme.h"

using pct_test::Describe;
using pct_test::FileExists;
using pct_test::ReadFile;
using pct_test::ReadmeLine;
using pct_test::RunResult;
using pct_test::RunShell;
using pct_test::TextLines;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The slice files (s*.om, s*.tif, ...) in `dir`.
std::set<std::string> SliceFiles(const std::string& dir) {
  std::set<std::string> names;
  for (const std::string& name : pct_test::FolderEntries(dir))
    if (name.rfind("s0", 0) == 0) names.insert(name);
  return names;
}

// A scan of 64 x 32 pixels in a bath, its maps written: layers 0 to 31.
void MakeMaps(const std::string& dir) {
  const RunResult r = RunShell(dir,
                               "scangen --out . --width 64 --height 32 --segments 2 --per-segment 8 --seed 2 "
                               "--bath 2 > scangen.txt && scanplan > scanplan.txt 2>&1 && sh -e pmgen.bat > pmgen.txt "
                               "2>&1");
  ASSERT_EQ(r.status, 0) << Describe(r) << ReadFile(dir + "/pmgen.txt");
}

// What layerweave prints on standard output for a layer beyond the maps.
const char kLayerFails[] = "something wrong -- return value is 33(II01)";

bool HaveLayerweave() { return FileExists(pct_test::BinDir() + "/layerweave"); }

TEST(LayerBatch, ShEStopsAtAFailingLayerWithoutRedoingTheLayerBefore) {
  if (!HaveLayerweave()) GTEST_SKIP() << "layerweave is not built";
  const std::string readme = pct_test::ReadmeText();
  ASSERT_NE(readme.find("**`sh -e layers.bat`**"), std::string::npos) << "README step 4 runs the batch with sh -e";
  TempDir dir;
  MakeMaps(dir.path());
  // Layers 30 and 31 exist, 32 and 33 lie beyond the maps' height.
  RunResult r = RunShell(dir.path(), "layerplan 30 31.5 33 31.5 > layers.bat");
  ASSERT_EQ(r.status, 0) << Describe(r);

  r = RunShell(dir.path(), "sh -e layers.bat");
  EXPECT_EQ(r.status, 255) << Describe(r);
  // Layer 31's block ran once; layerweave 32 failed and nothing ran after it.
  EXPECT_EQ(Count(r.out, "Stored to:\t"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "Stored to:\ts0030.tif\n"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "write s0031.flt"), 1u) << r.out;
  EXPECT_TRUE(EndsWith(r.out, std::string("Stored to:\ts0031.tif\n") + kLayerFails)) << r.out;
  EXPECT_EQ(Count(r.err, " nshot = "), 3u) << r.err;
  EXPECT_TRUE(EndsWith(r.err, "File name = q0001.img.pm\n")) << r.err;
  const std::set<std::string> slices = {"s0030.flt", "s0030.om", "s0030.sin", "s0030.tif",
                                        "s0031.flt", "s0031.om", "s0031.sin", "s0031.tif"};
  EXPECT_EQ(SliceFiles(dir.path()), slices);

  // What README says plain sh would do: the rest of each failed block runs
  // on layer 31's sino.tmp, its slice is made again, and all ends well.
  TempDir plain;
  MakeMaps(plain.path());
  ASSERT_EQ(RunShell(plain.path(), "layerplan 30 31.5 33 31.5 > layers.bat").status, 0);
  r = RunShell(plain.path(), "sh layers.bat");
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(Count(r.out, "Stored to:\ts0031.tif\n"), 3u) << r.out;
  EXPECT_EQ(SliceFiles(plain.path()), slices);
}

// The records of a layer run's output: the lines up to and with one that
// starts with "Stored to:" or "something wrong". `problem` gets anything
// left over.
std::multiset<std::string> LayerRecords(const std::string& text, std::string* problem) {
  std::multiset<std::string> records;
  if (!text.empty() && text.back() != '\n') *problem += "the output does not end with a line end\n";
  std::string record;
  for (const std::string& line : TextLines(text)) {
    record += line + "\n";
    if (line.rfind("Stored to:", 0) == 0 || line.rfind("something wrong", 0) == 0) {
      records.insert(record);
      record.clear();
    }
  }
  if (!record.empty()) *problem += "left over: " + record;
  return records;
}

bool HaveGnuParallel() { return RunShell("/", "parallel --version | grep -q 'GNU parallel'").status == 0; }

// This machine's name, as uname -n prints it.
std::string HostName() {
  struct utsname u;
  return uname(&u) == 0 ? u.nodename : "";
}

// Layers 29 to 31, and 32 beyond the maps' height: four blocks in blocks/,
// split as README.md splits the batch, and a scratch folder for the blocks'
// working folders.
void MakeBlocks(const TempDir& dir) {
  const std::string split = ReadmeLine("awk 'NR % 4 == 1");
  ASSERT_NE(split, "");
  const RunResult r =
      RunShell(dir.path(), "layerplan 29 31.5 32 31.5 > layers.bat && mkdir -p blocks && " + split + " && mkdir scratch");
  ASSERT_EQ(r.status, 0) << Describe(r);
  ASSERT_EQ(pct_test::FolderEntries(dir / "blocks"),
            (std::vector<std::string>{"000001.bat", "000002.bat", "000003.bat", "000004.bat"}));
}

// The line pct-run-layer ends a failed block with on standard error, naming
// this machine and the block's working folder, the one folder in the
// scratch folder of `dir` (found there).
std::string WorkingFolderLine(const TempDir& dir, const std::string& block) {
  const std::vector<std::string> left = pct_test::FolderEntries(dir / "scratch");
  EXPECT_EQ(left.size(), 1u);
  if (left.size() != 1) return "(no single working folder left)";
  EXPECT_EQ(left[0].rfind("layer.", 0), 0u) << left[0];
  // The block's links to the scan are still there for a look.
  EXPECT_TRUE(FileExists(dir / ("scratch/" + left[0] + "/output.log")));
  EXPECT_TRUE(FileExists(dir / ("scratch/" + left[0] + "/q0001.img.pm")));
  return "pct-run-layer: " + block + " failed, its working folder stays on " + HostName() + ": " +
         std::filesystem::canonical(dir.path()).string() + "/scratch/" + left[0] + "\n";
}

// Runs README's layer recipe `recipe` (after `prefix`) on four layer blocks,
// the last beyond the maps' height, and checks what it leaves: the three
// good slices in the scan directory, every block's output whole in
// layers.txt, the failed block named in layers-errors.txt, and `status`.
void RunBlocks(const std::string& prefix, const std::string& recipe, int status) {
  TempDir dir;
  MakeMaps(dir.path());
  MakeBlocks(dir);
  const std::string list = ReadmeLine("ls blocks/*.bat | sed");
  ASSERT_NE(list, "");
  ASSERT_NE(recipe, "");
  RunResult r = RunShell(dir.path(), list);
  ASSERT_EQ(r.status, 0) << Describe(r);
  ASSERT_EQ(ReadFile(dir / "blocks.bat"),
            "pct-run-layer blocks/000001.bat\npct-run-layer blocks/000002.bat\n"
            "pct-run-layer blocks/000003.bat\npct-run-layer blocks/000004.bat\n");

  // The blocks' working directories in a scratch folder of the test.
  r = RunShell(dir.path(), "export TMPDIR=\"$PWD/scratch\"; " + prefix + recipe);
  EXPECT_EQ(r.status, status) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  // The three slices came back to the scan directory; the failed block
  // left its working directory, and nothing else.
  for (int layer = 29; layer <= 31; ++layer) {
    EXPECT_TRUE(FileExists(dir / pct_test::NumberedName("s", layer, 4, ".tif"))) << layer;
    EXPECT_TRUE(FileExists(dir / pct_test::NumberedName("s", layer, 4, ".om"))) << layer;
  }
  EXPECT_FALSE(FileExists(dir / "s0032.om"));

  // Every block's output whole: the records of the good blocks are what each
  // prints run alone, the failed block's is layerweave's message ended. Its
  // messages end with the line that names its working folder, then the line
  // of pct-run-lines that names the failed block.
  const std::string errors = ReadFile(dir / "layers-errors.txt");
  EXPECT_EQ(Count(errors, "failed "), 1u) << errors;
  EXPECT_NE(errors.find("\n" + WorkingFolderLine(dir, "blocks/000004.bat") +
                        "failed 255: pct-run-layer blocks/000004.bat\n"),
            std::string::npos)
      << errors;
  std::multiset<std::string> expected = {std::string(kLayerFails) + "\n"};
  for (int block = 1; block <= 3; ++block) {
    r = RunShell(dir.path(), "TMPDIR=\"$PWD/scratch\" SCAN=\"$PWD\" pct-run-layer blocks/00000" +
                                 std::to_string(block) + ".bat");
    ASSERT_EQ(r.status, 0) << Describe(r);
    expected.insert(r.out);
  }
  std::string problem;
  EXPECT_EQ(LayerRecords(ReadFile(dir / "layers.txt"), &problem), expected);
  EXPECT_EQ(problem, "");
}

TEST(LayersInParallel, XargsRunsTheBlocksSideBySideAndGoesOnPastAFailedOne) {
  if (!HaveLayerweave()) GTEST_SKIP() << "layerweave is not built";
  // xargs: some block failed.
  RunBlocks("", ReadmeLine("SCAN=\"$PWD\" xargs ", {"pct-run-lines < blocks.bat"}), 123);
}

TEST(LayersInParallel, GnuParallelRunsGroupsOfBlocksOnThisMachine) {
  if (!HaveLayerweave()) GTEST_SKIP() << "layerweave is not built";
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  // README's "nodes" as it says to run on this machine, four jobs at a time;
  // parallel: one group, in which a block failed.
  RunBlocks("nodes=4/:; ", ReadmeLine("parallel ", {"< blocks.bat"}), 1);
}

// `text` with the time of layerweave's line " Store Sinogram \tT / sec"
// left out, as it differs from run to run.
std::string WithoutTimes(const std::string& text) {
  const std::string head = " Store Sinogram \t";
  std::string out;
  for (const std::string& line : TextLines(text))
    out += (line.rfind(head, 0) == 0 ? head + "(time)" : line) + "\n";
  return out;
}

// The value of `option` (as in "#SBATCH --output=layers-%a.out") in a
// batch script, "" if it has none.
std::string SbatchOption(const std::string& script, const std::string& option) {
  for (const std::string& line : TextLines(script)) {
    const std::string head = "#SBATCH " + option + "=";
    if (line.rfind(head, 0) == 0) return line.substr(head.size());
  }
  return "";
}

// The layer array of the Slurm recipe without Slurm: every task of
// parallel/layers.sbatch runs at the same time as Slurm would start it (its
// task number and submit directory in the environment, started elsewhere,
// its output and error in the files its #SBATCH lines name). The three good
// blocks put their slices into the scan directory; the failed one fails its
// task with its status, its messages in its error file, the last naming
// the working folder it left; README's grep finds that line.
TEST(LayersOnSlurm, ATaskPerBlockAndAFailedBlockNamesItsWorkingFolder) {
  if (!HaveLayerweave()) GTEST_SKIP() << "layerweave is not built";
  TempDir dir;
  MakeMaps(dir.path());
  MakeBlocks(dir);
  const std::string script = ReadFile(pct_test::SourceDir() + "/parallel/layers.sbatch");
  ASSERT_NE(script, "");
  EXPECT_EQ(SbatchOption(script, "--output"), "layers-%a.out");
  EXPECT_EQ(SbatchOption(script, "--error"), "layers-%a.err");
  WriteFile(dir / "layers.sbatch", script);

  std::string all = "scan=$PWD; ";
  for (int task = 1; task <= 4; ++task) {
    const std::string n = std::to_string(task);
    all += "(cd / && SLURM_ARRAY_TASK_ID=" + n + " SLURM_SUBMIT_DIR=\"$scan\" TMPDIR=\"$scan/scratch\" sh " +
           "\"$scan/layers.sbatch\" > \"$scan/layers-" + n + ".out\" 2> \"$scan/layers-" + n + ".err\"; echo $? > " +
           "\"$scan/status-" + n + "\") & ";
  }
  RunResult r = RunShell(dir.path(), all + "wait");
  ASSERT_EQ(r.status, 0) << Describe(r);
  for (int task = 1; task <= 4; ++task)
    EXPECT_EQ(ReadFile(dir / ("status-" + std::to_string(task))), task == 4 ? "255\n" : "0\n") << task;
  for (int layer = 29; layer <= 31; ++layer) {
    EXPECT_TRUE(FileExists(dir / pct_test::NumberedName("s", layer, 4, ".tif"))) << layer;
    EXPECT_TRUE(FileExists(dir / pct_test::NumberedName("s", layer, 4, ".om"))) << layer;
  }
  EXPECT_FALSE(FileExists(dir / "s0032.om"));

  // The failed task: layerweave's message in its output, its messages and
  // then the working folder's line in its error file.
  const std::string working_folder = WorkingFolderLine(dir, "blocks/000004.bat");
  EXPECT_EQ(ReadFile(dir / "layers-4.out"), kLayerFails);
  const std::string errors = ReadFile(dir / "layers-4.err");
  EXPECT_TRUE(EndsWith(errors, "File name = q0001.img.pm\n" + working_folder)) << errors;
  const std::string grep = ReadmeLine("grep '^pct-run-layer' layers-*.err");
  ASSERT_NE(grep, "");
  r = RunShell(dir.path(), grep);
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "layers-4.err:" + working_folder);
  EXPECT_EQ(r.err, "");

  // A good task's files hold what its block prints run alone.
  for (int block = 1; block <= 3; ++block) {
    r = RunShell(dir.path(), "TMPDIR=\"$PWD/scratch\" SCAN=\"$PWD\" pct-run-layer blocks/00000" +
                                 std::to_string(block) + ".bat");
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ReadFile(dir / ("layers-" + std::to_string(block) + ".out")), r.out) << block;
    EXPECT_EQ(WithoutTimes(ReadFile(dir / ("layers-" + std::to_string(block) + ".err"))), WithoutTimes(r.err))
        << block;
  }
}

}  // namespace
