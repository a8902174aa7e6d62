// What a test needs to run (a sandbox, real root, strace, ...), declared where the test is declared:
//   TEST_WITH(Peer, WorkedExample, needs::peers()) { ... }
//   TEST_P_WITH(FixedOutcome, ExactReport, needs::sandbox(), needs::strace()) { ... param ... }
// The declaration both checks the needs before the body runs (skipping, or failing where CI must have
// provided what is missing) and gives the test its CTest labels: the test binaries' own main lists
// every test with its labels (--crossns-labels), which the build reads after linking. A test declared
// with plain TEST or TEST_P needs nothing and is labelled `unit`. Nothing in a comment or a string
// can change a label: only the compiled declarations count.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace needs {

// Whether a test can run here: run, skip (where it cannot) or fail (where CI should have made it
// possible), with the reason.
struct Verdict {
  enum Kind { run, skip, fail } kind = run;
  std::string reason;
};

// A need: the labels it gives, and its check.
struct Need {
  std::vector<std::string> labels;
  std::function<Verdict()> check;
};

// Needs made of others: their labels together, their checks in order, the first that does not run
// deciding.
Need all(std::initializer_list<Need> parts, std::vector<std::string> ownLabels = {});

// What CI installs or builds itself (a tool, an engine, the image): present, it runs; missing, the
// test skips, but fails in CI (CI=true), where its absence means that CI failed to provide it.
Need provided(std::function<bool()> present, std::string missing, std::vector<std::string> labels = {});

// True in a CI run (CI=true, as .ci/run is run).
bool inCi();

// One test's declaration; made by TEST_WITH and TEST_P_WITH, at static initialisation.
class Declared {
 public:
  Declared(const char* suite, const char* name, std::initializer_list<Need> needs);
  // The verdict of the needs, in their order.
  Verdict check() const;

 private:
  std::vector<Need> needs_;
};

// The sorted labels of the test named SUITE.NAME (without a parameterised test's prefix and
// parameter), `unit` for a test declared without needs.
std::vector<std::string> labelsOf(const std::string& suite, const std::string& name);

// The labels of the test running now, or none outside a test.
std::vector<std::string> labelsOfCurrentTest();

// The listing the build reads: one line per test of this binary, its CTest name (as gtest_discover
// names it), a space and its labels joined by ",". Fails (returns 1, the reason on stderr) when a
// declaration names no test of the binary.
int listLabels();

}  // namespace needs

#define CROSSNS_MEET_NEEDS(declared)                                           \
  switch (const ::needs::Verdict verdict = (declared).check(); verdict.kind) { \
    case ::needs::Verdict::skip: GTEST_SKIP() << verdict.reason;               \
    case ::needs::Verdict::fail: FAIL() << verdict.reason;                     \
    case ::needs::Verdict::run: break;                                         \
  }

// A test with its needs. The body is a function of its own, so it calls ::testing::Test::HasFailure()
// and the like by their full names.
#define TEST_WITH(suite, name, ...)                                             \
  void suite##_##name##_Body();                                                 \
  const ::needs::Declared suite##_##name##_Needs(#suite, #name, {__VA_ARGS__}); \
  TEST(suite, name) {                                                           \
    CROSSNS_MEET_NEEDS(suite##_##name##_Needs)                                  \
    suite##_##name##_Body();                                                    \
  }                                                                             \
  void suite##_##name##_Body()

// A parameterised test with its needs; the body gets the parameter as `param`.
#define TEST_P_WITH(suite, name, ...)                                           \
  void suite##_##name##_Body(const suite::ParamType& param);                    \
  const ::needs::Declared suite##_##name##_Needs(#suite, #name, {__VA_ARGS__}); \
  TEST_P(suite, name) {                                                         \
    CROSSNS_MEET_NEEDS(suite##_##name##_Needs)                                  \
    suite##_##name##_Body(GetParam());                                          \
  }                                                                             \
  void suite##_##name##_Body(const suite::ParamType& param)
