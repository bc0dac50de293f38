// ReadPrPar: each case runs in a child process inside a scratch folder
// holding the "pr.par" of the case, so the exit status, both output streams
// and the values read are all seen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "e2e.h"
#include "prpar.h"

namespace {

using pct_test::ReadFile;
using pct_test::TempDir;
using pct_test::WriteFile;
using namespace std::string_literals;

struct Outcome {
  int status = -1;     // exit status of the child
  bool returned = false;  // ReadPrPar came back (status holds 100 + its result)
  int result = 0;
  std::string out;
  std::string err;
  PrParams values;  // pr_params after the return
};

// Child exit statuses for a return from ReadPrPar: 100 + result + 1.
constexpr int kReturnBase = 100;

// Runs ReadPrPar in a child whose working folder is `dir`.
Outcome RunReader(const TempDir& dir) {
  const std::string out_path = dir / "stdout.txt";
  const std::string err_path = dir / "stderr.txt";
  const std::string values_path = dir / "values.bin";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(90);
    if (!std::freopen(out_path.c_str(), "w", stdout)) _exit(91);
    if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(92);
    const int result = ReadPrPar();
    std::fflush(stdout);
    std::fflush(stderr);
    if (std::FILE* f = std::fopen(values_path.c_str(), "wb")) {
      std::fwrite(&pr_params, sizeof pr_params, 1, f);
      std::fclose(f);
    }
    _exit(kReturnBase + result + 1);
  }
  Outcome o;
  int raw = 0;
  if (pid < 0 || waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return o;
  o.status = WEXITSTATUS(raw);
  o.out = ReadFile(out_path);
  o.err = ReadFile(err_path);
  if (o.status >= kReturnBase && o.status <= kReturnBase + 2) {
    o.returned = true;
    o.result = o.status - kReturnBase - 1;
    const std::string bytes = ReadFile(values_path);
    if (bytes.size() == sizeof o.values) std::memcpy(&o.values, bytes.data(), sizeof o.values);
  }
  return o;
}

Outcome ReadContent(const std::string& content) {
  TempDir dir;
  WriteFile(dir / "pr.par", content);
  return RunReader(dir);
}

// Compares bit patterns, so NaN matches NaN and -0.0 differs from 0.0.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectValues(const Outcome& o, const double (&want)[5], const std::string& what) {
  ASSERT_TRUE(o.returned) << what << " status " << o.status << " err " << o.err;
  EXPECT_EQ(o.result, 0) << what;
  EXPECT_EQ(o.out, "") << what;
  EXPECT_EQ(o.err, "") << what;
  const double got[5] = {o.values.mu, o.values.coef_a, o.values.spare, o.values.coef_b,
                         o.values.pixel_pitch};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(SameBits(got[i], want[i]) || (std::isnan(got[i]) && std::isnan(want[i])))
        << what << " value " << i << ": " << got[i] << " want " << want[i];
  }
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ReadPrPar, ReadsTheFirstNumberOfEachOfFiveLines) {
  struct Case {
    std::string content;
    double want[5];
  };
  const std::string line99(99, '9');
  const Case cases[] = {
      {"1\n2\n3\n4\n5\n", {1, 2, 3, 4, 5}},
      {"0.5\n-2\n3e2\n4.25\n1e-6\n", {0.5, -2, 300, 4.25, 1e-6}},
      // Two numbers on a line: the first; exponent notation; letters give
      // 0.0 and reading goes on.
      {"2.5 3.5\n1e-3\nabc\n4\n5\n", {2.5, 0.001, 0.0, 4, 5}},
      {"   \t 7.5 rest\n  -1\n x2\n 4abc\n5xyz\n", {7.5, -1, 0.0, 4, 5}},
      // A blank alone on a line is two characters with its line end: value 0.
      {"1\n \n3\n4\n5\n", {1, 0.0, 3, 4, 5}},
      // The fifth line: 7 with its line end, or 70 without one.
      {"1\n2\n3\n4\n7\n", {1, 2, 3, 4, 7}},
      {"1\n2\n3\n4\n70", {1, 2, 3, 4, 70}},
      // Lines after the fifth are never read.
      {"1\n2\n3\n4\n5\n\n\nnot read\n", {1, 2, 3, 4, 5}},
      // Values pass as "%lf" gives them: infinities, NaN, hexadecimal,
      // overflow to infinity, negative zero.
      {"inf\nnan\n-infinity\n0x1p3\n1e999\n", {kInf, kNaN, -kInf, 8, kInf}},
      {"-0\n0\n0\n0\n0\n", {-0.0, 0, 0, 0, 0}},
      // A line of 120 characters gives two values: its first 99 characters,
      // then the remaining 21.
      {"1.5" + std::string(96, ' ') + "2.25" + std::string(17, ' ') + "\n3\n4\n5\n",
       {1.5, 2.25, 3, 4, 5}},
      // 99 characters without their line end at the end of the file.
      {"1\n2\n3\n4\n" + line99, {1, 2, 3, 4, std::strtod(line99.c_str(), nullptr)}},
      // A NUL byte is a character of its line: with its line end it is a
      // line of two characters without a number; the number ends at it.
      {"1\n2\n3\n4\n\0\n"s, {1, 2, 3, 4, 0.0}},
      {"1\n2\n3\n4\n6\0" "9\n"s, {1, 2, 3, 4, 6}},
  };
  for (const Case& c : cases) ExpectValues(ReadContent(c.content), c.want, c.content);
}

TEST(ReadPrPar, IncompleteFileEndsTheRunWithStatusOne) {
  const std::string line99 = "1" + std::string(98, ' ');
  const std::string cases[] = {
      "",                             // empty file
      "1\n2\n3\n4\n",                 // four lines
      "1\n\n3\n4\n5\n6\n",            // empty second line, more lines after it
      "\n2\n3\n4\n5\n",               // empty first line
      "1\n2\n3\n4\n7",                // a single character without a line end
      line99 + "\n2\n3\n4\n5\n",      // 99 characters: the line end is read alone
      "1\n2\n3\n4\n\0"s,              // a single NUL byte without a line end
  };
  for (const std::string& content : cases) {
    const Outcome o = ReadContent(content);
    EXPECT_FALSE(o.returned) << content;
    EXPECT_EQ(o.status, 1) << content;
    EXPECT_EQ(o.out, "") << content;
    EXPECT_EQ(o.err, "not complete parameter.\n") << content;
  }
}

TEST(ReadPrPar, MissingFileReturnsMinusOneWithItsMessage) {
  TempDir dir;
  const Outcome o = RunReader(dir);
  ASSERT_TRUE(o.returned) << o.status;
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.out, "cannot open pr.par \n");
  EXPECT_EQ(o.err, "");
  const double zeros[5] = {0, 0, 0, 0, 0};
  const double got[5] = {o.values.mu, o.values.coef_a, o.values.spare, o.values.coef_b,
                         o.values.pixel_pitch};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(SameBits(got[i], zeros[i])) << i;
}

TEST(ReadPrPar, UnreadableFileReturnsMinusOneWithItsMessage) {
  // A folder named pr.par opens but cannot be read.
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "pr.par").c_str(), 0755), 0);
  const Outcome o = RunReader(dir);
  ASSERT_TRUE(o.returned) << o.status;
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.out, "cannot open pr.par \n");
  EXPECT_EQ(o.err, "");
}

}  // namespace
