// The comparison with expected files: what its diff shows, and that an unknown file fails.
#include "ExpectedOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace {

using testing::HasSubstr;

TEST(ExpectedOutput, DiffShowsTheChangedLineInItsContext) {
  const std::string before = "a\nb\nc\nd\n     lo DOWN\ne\nf\ng\nh\n";
  const std::string after = "a\nb\nc\nd\n      lo DOWN\ne\nf\ng\nh\n";
  EXPECT_EQ(
      expected::unifiedDiff(before, after, "tests/expected/x", "printed"),
      "--- tests/expected/x\n+++ printed\n@@ -2,7 +2,7 @@\n b\n c\n d\n-     lo DOWN\n+      lo DOWN\n e\n f\n g\n");
  EXPECT_EQ(expected::unifiedDiff(before, before, "x", "y"), "");
}

TEST(ExpectedOutput, DiffShowsControlBytesLinesAddedAndRemovedAndTheMissingNewline) {
  EXPECT_EQ(expected::unifiedDiff("\x1b[1mx\n", "\x1b[2mx\n", "a", "b"),
            "--- a\n+++ b\n@@ -1,1 +1,1 @@\n-\\x1b[1mx\n+\\x1b[2mx\n");
  EXPECT_EQ(expected::unifiedDiff("a\n", "a\nb\n", "a", "b"), "--- a\n+++ b\n@@ -1,1 +1,2 @@\n a\n+b\n");
  EXPECT_EQ(expected::unifiedDiff("a\nb\n", "b\n", "a", "b"), "--- a\n+++ b\n@@ -1,2 +1,1 @@\n-a\n b\n");
  EXPECT_EQ(expected::unifiedDiff("a\nb\n", "a\n", "a", "b"), "--- a\n+++ b\n@@ -1,2 +1,1 @@\n a\n-b\n");
  // A line moved from the start to the end, and one swapped with its neighbour: the fewest lines change.
  EXPECT_EQ(expected::unifiedDiff("x\na\nb\n", "a\nb\nx\n", "a", "b"),
            "--- a\n+++ b\n@@ -1,3 +1,3 @@\n-x\n a\n b\n+x\n");
  EXPECT_EQ(expected::unifiedDiff("a\nb\nc\nd\n", "a\nc\nb\nd\n", "a", "b"),
            "--- a\n+++ b\n@@ -1,4 +1,4 @@\n a\n-b\n c\n+b\n d\n");
  // A line that occurs twice in one text and once in the other is kept once, not counted twice;
  // one added before a repeated line keeps both.
  EXPECT_EQ(expected::unifiedDiff("a\na\nb\na\n", "b\na\n", "a", "b"),
            "--- a\n+++ b\n@@ -1,4 +1,2 @@\n-a\n-a\n b\n a\n");
  EXPECT_EQ(expected::unifiedDiff("a\na\n", "b\na\na\n", "a", "b"), "--- a\n+++ b\n@@ -1,2 +1,3 @@\n+b\n a\n a\n");
  EXPECT_EQ(expected::unifiedDiff("c\nb\na\nc\nc\na\n", "c\nc\nb\nc\n", "a", "b"),
            "--- a\n+++ b\n@@ -1,6 +1,4 @@\n c\n-b\n-a\n c\n+b\n c\n-a\n");
  // A line added before all the others: the lines kept are not shown as removed and added again.
  EXPECT_EQ(expected::unifiedDiff("a\nb\n", "x\na\nb\n", "a", "b"), "--- a\n+++ b\n@@ -1,2 +1,3 @@\n+x\n a\n b\n");
  EXPECT_THAT(expected::unifiedDiff("a\n", "a", "a", "b"), HasSubstr("+a\\ (no newline at the end)\n"));
  // DEL and 0x1f, the last control bytes, are shown escaped; the ~ before DEL and the space after
  // 0x1f are not.
  EXPECT_THAT(expected::unifiedDiff("~\x7f\n", "x\n", "a", "b"), HasSubstr("\n-~\\x7f\n"));
  EXPECT_THAT(expected::unifiedDiff("\x1f \n", "x\n", "a", "b"), HasSubstr("\n-\\x1f \n"));
}

TEST(ExpectedOutput, ChangesFarApartAreTwoHunks) {
  std::string before, after;
  for (int i = 0; i < 20; ++i) {
    before += std::to_string(i) + "\n";
    after += (i == 1 || i == 18 ? "x" : std::to_string(i)) + "\n";
  }
  const std::string diff = expected::unifiedDiff(before, after, "a", "b");
  EXPECT_THAT(diff,
              HasSubstr("@@ -1,5 +1,5 @@\n 0\n-1\n+x\n 2\n 3\n 4\n@@ -16,5 +16,5 @@\n 15\n 16\n 17\n-18\n+x\n 19\n"));
}

// As diff -u joins them: changes 6 unchanged lines apart share one hunk, 7 apart make two.
TEST(ExpectedOutput, ChangesJustWithinTwiceTheContextShareAHunk) {
  for (auto [second, hunks] : {std::pair{9, "@@ -1,13 +1,13 @@\n"}, {10, "@@ -1,6 +1,6 @@\n@@ -8,7 +8,7 @@\n"}}) {
    std::string before, after;
    for (int i = 0; i < 20; ++i) {
      before += std::to_string(i) + "\n";
      after += (i == 2 || i == second ? "x" : std::to_string(i)) + "\n";
    }
    std::string headers;
    std::istringstream diff(expected::unifiedDiff(before, after, "a", "b"));
    for (std::string line; std::getline(diff, line);) {
      if (line.starts_with("@@")) headers += line + "\n";
    }
    EXPECT_EQ(headers, hunks) << "changes at lines 2 and " << second;
  }
}

TEST(ExpectedOutput, AFileThatDiffersOrIsMissingFails) {
  if (expected::regenerating()) GTEST_SKIP() << "CROSSNS_REGENERATE=1 rewrites instead of comparing";
  const std::string known = expected::text("report/loopback-down");
  ASSERT_NE(known, "");
  EXPECT_TRUE(expected::matches("report/loopback-down", known));
  auto differs = expected::matches("report/loopback-down", known + "x\n");
  EXPECT_FALSE(differs);
  EXPECT_THAT(differs.message(), testing::StartsWith("the output differs from tests/expected/report/loopback-down "
                                                     "(CROSSNS_REGENERATE=1 rewrites the file from it):\n"));
  EXPECT_THAT(differs.message(), HasSubstr("+x\n"));
  EXPECT_THAT(differs.message(), HasSubstr("--- tests/expected/report/loopback-down\n+++ printed\n"));
  auto missing = expected::matches("no/such-file", "");
  EXPECT_FALSE(missing);
  EXPECT_STREQ(missing.message(),
               "no expected file tests/expected/no/such-file (CROSSNS_REGENERATE=1 writes it from this output)");
  // The text of a file that is not there fails the test, in these words exactly.
  testing::TestPartResultArray failures;
  std::string none = "unset";
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    none = expected::text("no/such-file");
  }
  EXPECT_EQ(none, "");
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  // (Newer GoogleTest releases end the message with a newline of their own.)
  EXPECT_THAT(
      std::string(failures.GetTestPartResult(0).message()),
      testing::StartsWith("Failed\nno expected file tests/expected/no/such-file (CROSSNS_REGENERATE=1 writes it)"));
}

// An environment variable set for one scope, and put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// CROSSNS_REGENERATE=1 reaching CI would pass every comparison: there it fails instead, and writes nothing.
TEST(ExpectedOutput, RegeneratingIsRefusedInCi) {
  ScopedVariable ci("CI", "true");
  ScopedVariable regenerate("CROSSNS_REGENERATE", "1");
  auto refused = expected::matches("report/loopback-down", "not the report\n");
  EXPECT_FALSE(refused);
  EXPECT_STREQ(refused.message(),
               "CROSSNS_REGENERATE=1 is refused in CI (CI=true): it would rewrite tests/expected/report/loopback-down "
               "instead of comparing with it");
  EXPECT_EQ(expected::text("report/loopback-down").find("not the report"), std::string::npos);
}

}  // namespace
