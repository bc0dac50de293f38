// Installation: `cmake --install` into a temporary prefix puts every program
// of the build (build/bin, with the helpers pct-run-lines and pct-run-layer)
// into PREFIX/bin and the Slurm job scripts into
// PREFIX/share/doc/pctoolkit/examples, and nothing else; a scan runs from
// there with nothing but the installed programs on PATH, also through the
// installed pct-run-lines; `cpack -G DEB` packs the same files under /usr
// with libtiff among its dependencies.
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

// Where the Slurm job scripts of parallel/ are installed, below the prefix.
const char kExamples[] = "share/doc/pctoolkit/examples/";
const char* const kJobScripts[] = {"pmgen.sbatch", "layers.sbatch"};
// The helpers of parallel/ by their installed names, and their sources.
struct Helper {
  const char* name;
  const char* source;
};
const Helper kHelpers[] = {{"pct-run-lines", "run-lines.sh"}, {"pct-run-layer", "run-layer.sh"}};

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
  std::set<std::string> programs = expected;
  for (const char* script : kJobScripts) expected.insert(kExamples + std::string(script));
  EXPECT_EQ(FilesBelow(prefix), expected);
  // The toolkit's programs and helpers are all there; the test, fuzz and
  // benchmark programs are not.
  for (const char* program : {"wavemap", "wavemap_roll", "wavemap_tif", "wavemap_tif_roll", "flatwave",
                              "flatwave_roll", "flatwave_tif", "flatwave_tif_roll", "scanplan",
                              "scanplan_tif", "slopesum", "mapminus", "scangen", "pct-run-lines", "pct-run-layer"}) {
    EXPECT_TRUE(programs.count(std::string("bin/") + program)) << program;
  }
  for (const std::string& file : expected) {
    EXPECT_EQ(file.find("test"), std::string::npos) << file;
    EXPECT_EQ(file.find("fuzz"), std::string::npos) << file;
    EXPECT_EQ(file.find("bench"), std::string::npos) << file;
  }
  for (const std::string& file : programs)
    EXPECT_EQ(fs::status(prefix + "/" + file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << file;
  // The helpers and the job scripts are those of the source tree, the
  // helpers starting with #!/bin/sh.
  const std::string source = pct_test::SourceDir() + "/parallel/";
  for (const Helper& h : kHelpers) {
    const std::string text = pct_test::ReadFile(prefix + "/bin/" + h.name);
    EXPECT_EQ(text, pct_test::ReadFile(source + h.source)) << h.name;
    EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u) << h.name;
  }
  for (const char* script : kJobScripts) {
    EXPECT_EQ(pct_test::ReadFile(prefix + "/" + kExamples + script), pct_test::ReadFile(source + script)) << script;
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

// The installed pct-run-lines runs batch lines from any folder: a scan's
// pmgen.bat in a scan directory far from the prefix, with only the
// installed programs on PATH, gives what sh gives, and a failed line is
// named.
TEST(Install, TheInstalledRunLinesRunsLinesFromAnyFolder) {
  TempDir dir;
  const std::string prefix = dir / "prefix";
  ASSERT_TRUE(Install(dir, prefix));
  TempDir scan;
  const std::string path = "PATH=" + Quoted(prefix + "/bin") + ":/usr/bin:/bin; export PATH; ";
  RunResult r = pct_test::RunShell(
      scan.path(), path + "[ \"$(command -v pct-run-lines)\" = " + Quoted(prefix + "/bin/pct-run-lines") + " ] && " +
                       "scangen --out . --width 24 --height 16 --segments 2 --per-segment 2 --seed 5 >/dev/null && "
                       "scanplan > /dev/null 2>&1 && sh pmgen.bat > sh.txt 2> /dev/null && rm q*.img.pm && "
                       "pct-run-lines < pmgen.bat 2> /dev/null");
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, pct_test::ReadFile(scan / "sh.txt"));
  EXPECT_TRUE(pct_test::FileExists(scan / "q0001.img.pm"));

  r = pct_test::RunShell(scan.path(), path + "pct-run-lines 'echo one' 'printf two; exit 3'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "one\ntwo\n");
  EXPECT_EQ(r.err, "failed 3: printf two; exit 3\n");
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

  // The helpers in /usr/bin, executable and as in the source tree; the job
  // scripts among the examples.
  const RunResult modes = pct_test::RunShell(dir / "package", "dpkg-deb -c *.deb | awk '{ print $1, $6 }'");
  ASSERT_EQ(modes.status, 0) << Describe(modes);
  const std::string source = pct_test::SourceDir() + "/parallel/";
  for (const Helper& h : kHelpers) {
    EXPECT_NE(modes.out.find(std::string("-rwxr-xr-x ./usr/bin/") + h.name + "\n"), std::string::npos) << modes.out;
    const RunResult text = pct_test::RunShell(
        dir / "package", std::string("dpkg-deb --fsys-tarfile *.deb | tar -xO ./usr/bin/") + h.name);
    EXPECT_EQ(text.status, 0) << Describe(text);
    EXPECT_EQ(text.out, pct_test::ReadFile(source + h.source)) << h.name;
  }
  for (const char* script : kJobScripts) {
    EXPECT_NE(modes.out.find(std::string("-rw-r--r-- ./usr/") + kExamples + script + "\n"), std::string::npos)
        << modes.out;
  }
}

}  // namespace
