// Whole reports as the tests expect them, each kept once in a file under tests/expected/ and built
// into the test binaries (the arm64 VM gets the binaries, not the tree). A report that differs fails
// with a unified diff of the file against what was printed. With CROSSNS_REGENERATE=1 a check writes
// what was printed into the file in the source tree instead, and passes: the commit's diff of
// tests/expected/ is then the review of a change of format.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace expected {

// The text of tests/expected/NAME as built; a name without a file fails the test and gives "".
std::string text(std::string_view name);

// Success when `actual` is the text of tests/expected/NAME; otherwise the diff, the file's lines
// marked "-" and the printed ones "+", control bytes shown as \xHH.
testing::AssertionResult matches(std::string_view name, const std::string& actual);

// The lines of `before` and `after` in unified form (three lines of context); "" when they are equal.
std::string unifiedDiff(const std::string& before, const std::string& after, std::string_view beforeName,
                        std::string_view afterName);

// True when CROSSNS_REGENERATE is 1.
bool regenerating();

}  // namespace expected

// The printed text is the expected file's.
#define EXPECT_OUTPUT(name, actual) EXPECT_TRUE(::expected::matches(name, actual))
