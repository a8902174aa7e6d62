// The registry of declared needs and the listing of labels.
#include "Needs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace needs {

namespace {

struct Entry {
  std::vector<std::string> labels;
  // Set by listLabels() when a test of the binary has this key; an entry still false after that
  // walk belongs to a declaration without a test.
  bool matched = false;
};

// Filled before main, by the declarations' constructors.
std::map<std::string, Entry>& registry() {
  // A local static is built on first use, so a declaration in another source file can register
  // itself whatever the order of static initialisation.
  static std::map<std::string, Entry> entries;
  return entries;
}

// A test's name without a parameterised test's prefix ("Calls/") and parameter ("/socket").
std::string keyOf(std::string suite, std::string name) {
  // Suite "Calls/FixedOutcome" with name "ExactReport/socket" gives "FixedOutcome.ExactReport",
  // the key under which the macro's bare names were registered.
  if (size_t slash = suite.rfind('/'); slash != std::string::npos) suite.erase(0, slash + 1);
  if (size_t slash = name.find('/'); slash != std::string::npos) name.erase(slash);
  return suite + "." + name;
}

}  // namespace

bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

Need all(std::initializer_list<Need> parts, std::vector<std::string> ownLabels) {
  Need need{std::move(ownLabels), nullptr};
  std::vector<std::function<Verdict()>> checks;
  for (const Need& part : parts) {
    need.labels.insert(need.labels.end(), part.labels.begin(), part.labels.end());
    if (part.check) checks.push_back(part.check);
  }
  // The checks are captured by copy because the parts are gone when the test runs. With no checks
  // the loop falls through to the default verdict, run.
  need.check = [checks] {
    for (const auto& check : checks) {
      if (Verdict verdict = check(); verdict.kind != Verdict::run) return verdict;
    }
    return Verdict{};
  };
  return need;
}

Need provided(std::function<bool()> present, std::string missing, std::vector<std::string> labels) {
  // `present` is called at each check, not at declaration, so nothing is probed during static
  // initialisation or a mere listing of labels.
  return {std::move(labels), [present, missing] {
            if (present()) return Verdict{};
            if (inCi()) return Verdict{Verdict::fail, missing + ", which CI provides"};
            return Verdict{Verdict::skip, missing};
          }};
}

Declared::Declared(const char* suite, const char* name, std::initializer_list<Need> needs) : needs_(needs) {
  std::set<std::string> labels;
  // The set sorts the labels and drops duplicates that several needs share.
  for (const Need& need : needs_) labels.insert(need.labels.begin(), need.labels.end());
  if (labels.empty()) labels.insert("unit");
  // A second declaration with the same suite and name would replace these labels, not add to them.
  registry()[std::string(suite) + "." + name].labels.assign(labels.begin(), labels.end());
}

Verdict Declared::check() const {
  for (const Need& need : needs_) {
    if (!need.check) continue;
    if (Verdict verdict = need.check(); verdict.kind != Verdict::run) return verdict;
  }
  return {};
}

std::vector<std::string> labelsOf(const std::string& suite, const std::string& name) {
  auto it = registry().find(keyOf(suite, name));
  return it == registry().end() ? std::vector<std::string>{"unit"} : it->second.labels;
}

std::vector<std::string> labelsOfCurrentTest() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return {};
  return labelsOf(test->test_suite_name(), test->name());
}

int listLabels() {
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  for (int i = 0; i < tests.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *tests.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      // All instances of a parameterised test share one entry. They exist only once InitGoogleTest
      // has run, so a listing before that would miss them and report their declarations below.
      auto it = registry().find(keyOf(test.test_suite_name(), test.name()));
      std::vector<std::string> labels{"unit"};
      if (it != registry().end()) {
        it->second.matched = true;
        labels = it->second.labels;
      }
      std::string joined;
      for (const std::string& label : labels) joined += (joined.empty() ? "" : ",") + label;
      std::printf("%s.%s %s\n", test.test_suite_name(), test.name(), joined.c_str());
    }
  }
  int status = 0;
  for (const auto& [key, entry] : registry()) {
    // The loop goes on after a stale declaration, so one run names them all.
    if (entry.matched) continue;
    std::fprintf(stderr, "needs declared for %s, which is no test of this binary\n", key.c_str());
    status = 1;
  }
  return status;
}

}  // namespace needs
