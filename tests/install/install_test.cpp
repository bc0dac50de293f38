// Installation: `cmake --install` into a temporary prefix puts every program
// of the build (build/bin) into PREFIX/bin and nothing else; a scan runs
// from there with nothing but the installed programs on PATH; `cpack -G DEB`
// packs the same programs under /usr with libtiff among its dependencies.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "e2e.h"

using pct_test::Describe;
using pct_test::RunResult;
using pct_test::TempDir;

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Every file below `dir`, by its path relative to `dir`.
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) files.insert(fs::relative(e.path(), dir).string());
  }
  return files;
}

// Installs the build into `prefix`; true when cmake says it did.
bool Install(const TempDir& dir, const std::string& prefix) {
  const RunResult r = pct_test::RunShell(
      dir.path(), Quoted(PCT_CMAKE) + " --install " + Quoted(PCT_BUILD_DIR) + " --prefix " + Quoted(prefix));
  EXPECT_EQ(r.status, 0) << Describe(r);
  return r.status == 0;
}

TEST(Install, EveryProgramAndNothingElse) {
  TempDir dir;
  const std::string prefix = dir / "prefix";
  ASSERT_TRUE(Install(dir, prefix));
  std::set<std::string> expected;
  for (const std::string& program : FilesBelow(std::string(PCT_BUILD_DIR) + "/bin")) expected.insert("bin/" + program);
  EXPECT_EQ(FilesBelow(prefix), expected);
  // The toolkit's programs are all there; the test, fuzz and benchmark
  // programs are not.
  for (const char* program : {"wavemap", "wavemap_roll", "wavemap_tif", "wavemap_tif_roll", "flatwave",
                              "flatwave_roll", "flatwave_tif", "flatwave_tif_roll", "scanplan",
                              "scanplan_tif", "slopesum", "mapminus", "scangen"}) {
    EXPECT_TRUE(expected.count(std::string("bin/") + program)) << program;
  }
  for (const std::string& file : expected) {
    EXPECT_EQ(file.find("test"), std::string::npos) << file;
    EXPECT_EQ(file.find("fuzz"), std::string::npos) << file;
    EXPECT_EQ(file.find("bench"), std::string::npos) << file;
    EXPECT_EQ(fs::status(prefix + "/" + file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << file;
  }
}

// The road of a scan with only the installed programs (and the system's
// tools) on PATH gives the same maps as the programs of the build.
TEST(Install, AScanRunsFromTheInstalledPrograms) {
  TempDir dir;
  const std::string prefix = dir / "prefix";
  ASSERT_TRUE(Install(dir, prefix));
  const std::string scan =
      "scangen --out . --width 24 --height 16 --segments 2 --per-segment 2 --seed 5 >/dev/null && "
      "scanplan > /dev/null 2>&1 && sh pmgen.bat";
  fs::create_directory(dir / "installed");
  fs::create_directory(dir / "built");
  const RunResult installed = pct_test::RunShell(
      dir / "installed", "PATH=" + Quoted(prefix + "/bin") + ":/usr/bin:/bin; export PATH; " +
                             "[ \"$(command -v wavemap)\" = " + Quoted(prefix + "/bin/wavemap") + " ] && " + scan);
  ASSERT_EQ(installed.status, 0) << Describe(installed);
  const RunResult built = pct_test::RunShell(dir / "built", scan);
  ASSERT_EQ(built.status, 0) << Describe(built);
  EXPECT_EQ(installed.out, built.out);
  const std::set<std::string> maps = FilesBelow(dir / "built");
  EXPECT_EQ(FilesBelow(dir / "installed"), maps);
  int compared = 0;
  for (const std::string& file : maps) {
    if (file.size() < 3 || file.substr(file.size() - 3) != ".pm") continue;
    EXPECT_EQ(pct_test::ReadFile(dir / ("installed/" + file)), pct_test::ReadFile(dir / ("built/" + file))) << file;
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

TEST(Install, DebianPackage) {
  TempDir dir;
  const RunResult r = pct_test::RunShell(
      PCT_BUILD_DIR, Quoted(PCT_CPACK) + " -G DEB -B " + Quoted(dir / "package") + " >/dev/null && " +
                         "cd " + Quoted(dir / "package") + " && ls *.deb && dpkg-deb -f *.deb Package Depends && " +
                         "dpkg-deb -c *.deb | awk '{ print $6 }'");
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("pctoolkit_0.1.0_"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Package: pctoolkit\n"), std::string::npos) << r.out;
  const size_t depends = r.out.find("Depends: ");
  ASSERT_NE(depends, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libtiff", depends), std::string::npos) << r.out;
  for (const std::string& program : FilesBelow(std::string(PCT_BUILD_DIR) + "/bin")) {
    EXPECT_NE(r.out.find("./usr/bin/" + program + "\n"), std::string::npos) << program;
  }
  EXPECT_EQ(r.out.find("test"), std::string::npos) << r.out;
}

}  // namespace
