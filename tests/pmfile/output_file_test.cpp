// OutputFile, the one way every program writes a file: a new file beside
// the output, renamed into place only when whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

// A new output gets the mode a plain create gives, 0666 less the umask; a
// replaced one keeps the permission bits of the file it replaces (not the
// set-id and sticky bits), whatever the umask. So does a reserved one,
// which the library opens by name.
TEST(OutputFile, NewOutputsHaveTheModeOfAPlainCreateReplacedOnesKeepTheirs) {
  TempDir dir;
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
    for (const mode_t older : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0666}, mode_t{04751}}) {
      SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << ", older " << older);
      WriteFile(dir / "old.pm", "older");
      WriteFile(dir / "old.tif", "older");
      ASSERT_EQ(chmod((dir / "old.pm").c_str(), older), 0);
      ASSERT_EQ(chmod((dir / "old.tif").c_str(), older), 0);
      const mode_t before = umask(mask);
      EXPECT_EQ(WriteWhole(dir / "old.pm", "a"), 0);
      EXPECT_EQ(WriteWhole(dir / "new.pm", "b"), 0);
      OutputFile reserved;
      ASSERT_EQ(reserved.Reserve(dir / "old.tif"), 0);
      EXPECT_EQ(ModeOf(reserved.name()), older & 0777);  // before the library opens it
      FILE* f = std::fopen(reserved.name().c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("c", f);
      std::fclose(f);
      EXPECT_EQ(reserved.Commit(), 0);
      umask(before);
      EXPECT_EQ(ModeOf(dir / "old.pm"), older & 0777);
      EXPECT_EQ(ModeOf(dir / "old.tif"), older & 0777);
      EXPECT_EQ(ReadFile(dir / "old.tif"), "c");
      EXPECT_EQ(ModeOf(dir / "new.pm"), 0666 & ~mask);
      unlink((dir / "new.pm").c_str());
    }
  }
}

// A group other than the process's own that the owner may give (any group
// for root, a supplementary group otherwise).
bool OtherGroup(gid_t* group) {
  if (geteuid() == 0) {
    *group = getegid() + 4242;
    return true;
  }
  std::vector<gid_t> groups(static_cast<size_t>(NGROUPS_MAX) + 1);
  const int n = getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] != getegid()) {
      *group = groups[static_cast<size_t>(i)];
      return true;
    }
  }
  return false;
}

gid_t GroupOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// A replaced output keeps its group too, with the permissions that go with
// it; a new output has the group a plain create gives.
TEST(OutputFile, ReplacedOutputsKeepTheirGroup) {
  gid_t group = 0;
  if (!OtherGroup(&group)) GTEST_SKIP() << "the process has no second group to give";
  TempDir dir;
  for (const bool reserve : {false, true}) {
    SCOPED_TRACE(reserve ? "Reserve" : "Open");
    WriteFile(dir / "shared.pm", "older");
    ASSERT_EQ(chown((dir / "shared.pm").c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod((dir / "shared.pm").c_str(), 0640), 0);
    OutputFile out;
    if (reserve) {
      ASSERT_EQ(out.Reserve(dir / "shared.pm"), 0);
    } else {
      ASSERT_EQ(out.Open(dir / "shared.pm"), 0);
      EXPECT_EQ(out.Write("new", 3), 3u);
    }
    EXPECT_EQ(out.Commit(), 0);
    EXPECT_EQ(GroupOf(dir / "shared.pm"), group);
    EXPECT_EQ(ModeOf(dir / "shared.pm"), 0640u);
  }
  EXPECT_EQ(WriteWhole(dir / "new.pm", "b"), 0);
  EXPECT_NE(GroupOf(dir / "new.pm"), group);
}

// What is written in place (a pipe here) keeps its mode.
TEST(OutputFile, WhatIsWrittenInPlaceKeepsItsMode) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.pm").c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir / "pipe.pm").c_str(), 0620), 0);
  const int reader = open((dir / "pipe.pm").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WriteWhole(dir / "pipe.pm", "through"), 0);
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  close(reader);
  EXPECT_EQ(ModeOf(dir / "pipe.pm"), 0620u);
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

const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ};

// Each signal that ends a run removes every new file not yet renamed (more
// of them than fit one chunk of the list, reserved ones too), then ends the
// process by that same signal; what was renamed stays.
TEST(OutputFileDeathTest, EndingSignalsRemoveEveryNewFileAndEndTheRunByTheSignal) {
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(sig);
    TempDir dir;
    WriteFile(dir / "older.pm", "older");
    EXPECT_EXIT(
        {
          // The default action, as a caller normally leaves it.
          struct sigaction now {};
          sigaction(sig, nullptr, &now);
          if (now.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
          std::vector<OutputFile> outs(40);
          for (size_t i = 0; i < outs.size(); ++i) {
            const int made = i % 4 == 0 ? outs[i].Reserve(dir / "older.pm")
                                        : outs[i].Open(dir / ("out" + std::to_string(i % 5) + ".pm"));
            if (made != 0) _exit(3);
          }
          outs[1].Write("whole", 5);
          if (outs[1].Commit() != 0) _exit(4);
          raise(sig);
          _exit(5);
        },
        testing::KilledBySignal(sig), "");
    EXPECT_EQ(ReadFile(dir / "older.pm"), "older");
    EXPECT_EQ(ReadFile(dir / "out1.pm"), "whole");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"older.pm", "out1.pm"}));
  }
}

// Signals ignored before the first new file is made stay ignored.
TEST(OutputFileDeathTest, IgnoredSignalsStayIgnored) {
  TempDir dir;
  EXPECT_EXIT(
      {
        for (const int sig : kEndingSignals) signal(sig, SIG_IGN);
        OutputFile out;
        if (out.Open(dir / "out.pm") != 0) _exit(3);
        for (const int sig : kEndingSignals) raise(sig);
        out.Write("whole", 5);
        _exit(out.Commit() == 0 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadFile(dir / "out.pm"), "whole");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.pm"});
}
