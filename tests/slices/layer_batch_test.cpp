// The per-layer batch as README.md runs it: "sh -e layers.bat" stops at a
// layer that fails (one beyond the maps' height) instead of running the rest
// of its block on the layer before; and the layer blocks through
// run-lines.sh side by side, with xargs and in groups with GNU parallel on
// this machine, every block's output whole and the failed block named.
// Commands and scripts come from README.md itself.
#include <gtest/gtest.h>

#include <set>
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

// Runs README's layer recipe `recipe` (after `prefix`) on four layer blocks,
// the last beyond the maps' height, and checks what it leaves: the three
// good slices in the scan directory, every block's output whole in
// layers.txt, the failed block named in layers-errors.txt, and `status`.
void RunBlocks(const std::string& prefix, const std::string& recipe, int status) {
  TempDir dir;
  MakeMaps(dir.path());
  const std::string split = ReadmeLine("awk 'NR % 4 == 1");
  const std::string run_layer = ReadmeBlock("# run-layer.sh");
  const std::string run_lines = ReadmeBlock("# run-lines.sh");
  const std::string list = ReadmeLine("ls blocks/*.bat | sed");
  ASSERT_NE(split, "");
  ASSERT_NE(run_layer, "");
  ASSERT_NE(run_lines, "");
  ASSERT_NE(list, "");
  ASSERT_NE(recipe, "");
  WriteFile(dir / "run-layer.sh", run_layer);
  WriteFile(dir / "run-lines.sh", run_lines);
  // Layers 29 to 31, and 32 beyond the maps' height: four blocks.
  RunResult r = RunShell(dir.path(), "layerplan 29 31.5 32 31.5 > layers.bat && mkdir -p blocks && " + split +
                                         " && " + list + " && mkdir scratch");
  ASSERT_EQ(r.status, 0) << Describe(r);
  ASSERT_EQ(ReadFile(dir / "blocks.bat"),
            "sh run-layer.sh blocks/000001.bat\nsh run-layer.sh blocks/000002.bat\n"
            "sh run-layer.sh blocks/000003.bat\nsh run-layer.sh blocks/000004.bat\n");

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
  EXPECT_EQ(pct_test::FolderEntries(dir / "scratch").size(), 1u);

  // Every block's output whole: the records of the good blocks are what each
  // prints run alone, the failed block's is layerweave's message ended.
  const std::string errors = ReadFile(dir / "layers-errors.txt");
  EXPECT_EQ(Count(errors, "failed "), 1u) << errors;
  EXPECT_NE(errors.find("\nfailed 255: sh run-layer.sh blocks/000004.bat\n"), std::string::npos) << errors;
  std::multiset<std::string> expected = {std::string(kLayerFails) + "\n"};
  for (int block = 1; block <= 3; ++block) {
    r = RunShell(dir.path(), "TMPDIR=\"$PWD/scratch\" SCAN=\"$PWD\" sh run-layer.sh blocks/00000" +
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
  RunBlocks("", ReadmeLine("SCAN=\"$PWD\" xargs ", {"run-lines.sh < blocks.bat"}), 123);
}

TEST(LayersInParallel, GnuParallelRunsGroupsOfBlocksOnThisMachine) {
  if (!HaveLayerweave()) GTEST_SKIP() << "layerweave is not built";
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  // README's "nodes" as it says to run on this machine, four jobs at a time;
  // parallel: one group, in which a block failed.
  RunBlocks("nodes=4/:; ", ReadmeLine("parallel ", {"< blocks.bat"}), 1);
}

}  // namespace
