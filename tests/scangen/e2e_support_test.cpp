// The runner that every end-to-end test relies on: separate streams, empty
// standard input, the scratch folder as working folder, the program folder
// first on PATH, exit statuses and signals told apart, and a scratch folder
// that goes away with its contents.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

using pct_test::FileExists;
using pct_test::ReadFile;
using pct_test::RunResult;
using pct_test::RunShell;
using pct_test::TempDir;

namespace {

TEST(E2eSupport, StreamsAndStatusAreKeptApart) {
  TempDir dir;
  const RunResult r = RunShell(dir.path(), "printf 'to out'; printf 'to err\\n' >&2; exit 3");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "to out");
  EXPECT_EQ(r.err, "to err\n");
}

TEST(E2eSupport, StatusesAreDecoded) {
  struct Case {
    const char* command;
    int status;
  };
  const Case cases[] = {{"exit 0", 0}, {"exit 1", 1}, {"exit 255", 255}, {"kill -9 $$", 1009}, {"kill -TERM $$", 1015}};
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(RunShell(dir.path(), c.command).status, c.status) << c.command;
  }
}

TEST(E2eSupport, RunsInTheFolderWithEmptyInputAndTheProgramsOnPath) {
  TempDir dir;
  const RunResult r = RunShell(dir.path(), "pwd -P; wc -c; echo \"${PATH%%:*}\"; command -v scangen; echo x > made");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bin = pct_test::BinDir();
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string expected = std::string(real) + "\n0\n" + bin + "\n" + bin + "/scangen\n";
  free(real);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(ReadFile(dir / "made"), "x\n");
}

TEST(E2eSupport, NoStrayDescriptorsReachTheProgram) {
  TempDir dir;
  // Only standard input, output and error are open in the program (the
  // listing itself opens one more descriptor, which it then shows).
  const RunResult r = RunShell(dir.path(), "ls /proc/self/fd | wc -l");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4\n");
}

TEST(E2eSupport, AProgramThatCannotRunIsReported) {
  TempDir dir;
  const RunResult r = pct_test::Run(dir.path(), "no-such-program", {});
  EXPECT_EQ(r.status, 121);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no-such-program"), std::string::npos) << r.err;
}

TEST(E2eSupport, AMissingFolderIsReported) {
  std::string gone;
  {
    TempDir dir;
    gone = dir / "missing";
  }
  const RunResult r = RunShell(gone, "exit 0");
  EXPECT_EQ(r.status, 120);
  EXPECT_NE(r.err.find(gone), std::string::npos) << r.err;
}

TEST(E2eSupport, ScratchFolderGoesAwayWithItsContents) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(FileExists(path));
    ASSERT_EQ(RunShell(path, "mkdir -p a/b && echo x > a/b/c && chmod 0 a/b && chmod 0 a").status, 0);
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(E2eSupport, ByteBuildersAreLittleEndian) {
  std::string s;
  pct_test::PutU16(s, 0x1234);
  pct_test::PutU32(s, 0x89ABCDEFu);
  pct_test::PutF64(s, 1.0);
  EXPECT_EQ(s, std::string("\x34\x12\xEF\xCD\xAB\x89\0\0\0\0\0\0\xF0\x3F", 14));
}

}  // namespace
