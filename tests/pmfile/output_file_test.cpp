// OutputFile, the one way every program writes a file: a new file beside
// the output, renamed into place only when whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e.h"
#include "output_file.h"

using pct_test::FolderEntries;
using pct_test::ReadFile;
using pct_test::TempDir;
using pct_test::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string LinkOf(const std::string& path) {
  char target[256] = {};
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// Writes `text` to `path` through OutputFile: Open, Write, Commit.
int WriteWhole(const std::string& path, const std::string& text) {
  OutputFile out;
  if (out.Open(path) != 0) return -1;
  if (out.Write(text.data(), text.size()) != text.size()) return -2;
  return out.Commit();
}

}  // namespace

TEST(OutputFile, TheNameTakesTheNewFileOnlyAtCommit) {
  TempDir dir;
  const std::string path = dir / "out.pm";
  WriteFile(path, "older");
  OutputFile out;
  ASSERT_EQ(out.Open(path), 0);
  EXPECT_EQ(out.Write("new", 3), 3u);
  // While it is written the new file lies beside the output, hidden.
  const std::vector<std::string> during = FolderEntries(dir.path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].rfind(".out.pm.", 0), 0u) << during[0];
  EXPECT_EQ(during[0].size(), std::string(".out.pm.").size() + 6);
  EXPECT_EQ(ReadFile(path), "older");
  EXPECT_EQ(out.Commit(), 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.pm"});
  EXPECT_EQ(out.Commit(), -1);  // once only
}

TEST(OutputFile, DiscardAndDestructionLeaveTheOlderFileAndNothingElse) {
  TempDir dir;
  const std::string path = dir / "s0001.sin";
  WriteFile(path, "older");
  {
    OutputFile out;
    ASSERT_EQ(out.Open(path), 0);
    out.Write("partial", 7);
    out.Discard();
    EXPECT_EQ(out.Commit(), -1);
  }
  {
    OutputFile out;
    ASSERT_EQ(out.Open(path), 0);
    out.Write("partial", 7);
  }
  {
    OutputFile none;
    ASSERT_EQ(none.Open(dir / "new.sin"), 0);
  }
  EXPECT_EQ(ReadFile(path), "older");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"s0001.sin"});
}

// The mode a plain create gives: 0666 less the umask, whatever the older
// file's mode was.
TEST(OutputFile, ModeIsThatOfAPlainCreate) {
  TempDir dir;
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t before = umask(mask);
    WriteFile(dir / "old.tif", "older");
    chmod((dir / "old.tif").c_str(), 0600);
    EXPECT_EQ(WriteWhole(dir / "old.tif", "a"), 0);
    EXPECT_EQ(WriteWhole(dir / "new.tif", "b"), 0);
    umask(before);
    EXPECT_EQ(ModeOf(dir / "old.tif"), 0666 & ~mask);
    EXPECT_EQ(ModeOf(dir / "new.tif"), 0666 & ~mask);
    unlink((dir / "new.tif").c_str());
  }
}

// A link keeps pointing where it did; the file it names is replaced (or
// created, for a link that leads nowhere yet), in the folder of that file.
TEST(OutputFile, LinksAreFollowed) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
  WriteFile(dir / "data/map.pm", "older");
  ASSERT_EQ(symlink("data/map.pm", (dir / "relative.pm").c_str()), 0);
  ASSERT_EQ(symlink((dir / "relative.pm").c_str(), (dir / "chain.pm").c_str()), 0);
  ASSERT_EQ(symlink("data/later.pm", (dir / "dangling.pm").c_str()), 0);

  EXPECT_EQ(WriteWhole(dir / "chain.pm", "through two links"), 0);
  EXPECT_EQ(LinkOf(dir / "chain.pm"), dir / "relative.pm");
  EXPECT_EQ(LinkOf(dir / "relative.pm"), "data/map.pm");
  EXPECT_EQ(ReadFile(dir / "data/map.pm"), "through two links");

  EXPECT_EQ(WriteWhole(dir / "dangling.pm", "created"), 0);
  EXPECT_EQ(LinkOf(dir / "dangling.pm"), "data/later.pm");
  EXPECT_EQ(ReadFile(dir / "data/later.pm"), "created");
  EXPECT_EQ(FolderEntries(dir / "data"), (std::vector<std::string>{"later.pm", "map.pm"}));

  ASSERT_EQ(symlink("loop.pm", (dir / "loop.pm").c_str()), 0);
  OutputFile loop;
  EXPECT_EQ(loop.Open(dir / "loop.pm"), -1);
}

// Nothing to replace in a device or a pipe: they are written in place.
TEST(OutputFile, DevicesAreWrittenInPlace) {
  OutputFile null;
  ASSERT_EQ(null.Open("/dev/null"), 0);
  EXPECT_EQ(null.name(), "/dev/null");
  EXPECT_EQ(null.Write("x", 1), 1u);
  EXPECT_EQ(null.Commit(), 0);

  OutputFile full;
  ASSERT_EQ(full.Open("/dev/full"), 0);
  EXPECT_EQ(full.Write("x", 1), 0u);
  EXPECT_EQ(full.Commit(), 0);  // the short write is what tells

  OutputFile stream;
  ASSERT_EQ(stream.Open("/dev/full"), 0);
  std::fputs("text", stream.Stream());
  EXPECT_EQ(stream.Commit(), -1);  // the buffered text could not be handed over
  struct stat st;
  EXPECT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFile, NamesThatCannotBeCreated) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  OutputFile out;
  EXPECT_EQ(out.Open(dir / "no/such/folder.pm"), -1);
  EXPECT_EQ(out.Open(dir / "folder"), -1);  // a folder is opened in place, and cannot be
  EXPECT_EQ(out.Reserve(dir / "no/such/folder.pm"), -1);
  if (geteuid() != 0) {  // root may write anywhere
    WriteFile(dir / "readonly.pm", "kept");
    chmod((dir / "readonly.pm").c_str(), 0444);
    EXPECT_EQ(out.Open(dir / "readonly.pm"), -1);
    EXPECT_EQ(ReadFile(dir / "readonly.pm"), "kept");
  }
  EXPECT_EQ(FolderEntries(dir.path()).size(), geteuid() != 0 ? 2u : 1u);
}

// A library that opens files by name (libtiff) gets the new file's name.
TEST(OutputFile, ReservedNameIsOpenedByName) {
  TempDir dir;
  WriteFile(dir / "slice.tif", "older");
  OutputFile out;
  ASSERT_EQ(out.Reserve(dir / "slice.tif"), 0);
  EXPECT_NE(out.name(), dir / "slice.tif");
  EXPECT_EQ(out.Write("x", 1), 0u);  // not open here
  FILE* f = std::fopen(out.name().c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(ReadFile(dir / "slice.tif"), "older");
  EXPECT_EQ(out.Commit(), 0);
  EXPECT_EQ(ReadFile(dir / "slice.tif"), "new");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"slice.tif"});
}

TEST(OutputFile, LongNamesKeepAValidNameForTheNewFile) {
  TempDir dir;
  const std::string name(250, 'n');
  EXPECT_EQ(WriteWhole(dir / name, "long"), 0);
  EXPECT_EQ(ReadFile(dir / name), "long");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{name});
}

// Many new files of one name at once (the lines of a batch run side by
// side) never meet.
TEST(OutputFile, NewFilesOfOneNameDoNotMeet) {
  TempDir dir;
  std::vector<OutputFile> outs(50);
  for (OutputFile& out : outs) ASSERT_EQ(out.Open(dir / "sino.tmp"), 0);
  EXPECT_EQ(FolderEntries(dir.path()).size(), 50u);
  for (size_t i = 0; i < outs.size(); ++i) {
    const std::string text = std::to_string(i);
    EXPECT_EQ(outs[i].Write(text.data(), text.size()), text.size());
    EXPECT_EQ(outs[i].Commit(), 0);
  }
  EXPECT_EQ(ReadFile(dir / "sino.tmp"), "49");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"sino.tmp"});
}

// A write beyond a file-size limit (a full disk) comes short, and a run
// that ends through exit() with the new file open leaves none behind.
TEST(OutputFileDeathTest, ShortWritesAndExitLeaveNothingBehind) {
  TempDir dir;
  const std::string path = dir / "big.pm";
  WriteFile(path, "older");
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        // Never destroyed: only the exit handler can clean up.
        static OutputFile* out = new OutputFile;
        if (out->Open(path) != 0) _exit(3);
        const std::string bytes(300, 'x');
        std::exit(out->Write(bytes.data(), bytes.size()) == 100 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadFile(path), "older");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"big.pm"});
}
