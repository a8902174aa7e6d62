// Expected files: lookup in the built-in copies, the unified diff, and their rewriting.
#include "ExpectedOutput.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "Needs.h"

namespace expected {

// Generated from tests/expected/ at configure time (ExpectedFiles.cpp in the build folder).
const std::map<std::string, std::string, std::less<>>& builtIn();

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A text without its last newline says so, as diff does.
  if (!text.empty() && text.back() != '\n') lines.back() += "\\ (no newline at the end)";
  return lines;
}

std::string visible(const std::string& line) {
  std::string out;
  for (char ch : line) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

bool regenerating() {
  const char* value = std::getenv("CROSSNS_REGENERATE");
  return value != nullptr && std::string_view(value) == "1";
}

std::string text(std::string_view name) {
  auto it = builtIn().find(name);
  if (it != builtIn().end()) return it->second;
  ADD_FAILURE() << "no expected file tests/expected/" << name << " (CROSSNS_REGENERATE=1 writes it)";
  return "";
}

std::string unifiedDiff(const std::string& before, const std::string& after, std::string_view beforeName,
                        std::string_view afterName) {
  if (before == after) return "";
  const std::vector<std::string> a = splitLines(before);
  const std::vector<std::string> b = splitLines(after);
  // Longest common subsequence of the lines, from the end, then the edit script from the start.
  std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  struct Edit {
    char mark;    // ' ', '-' or '+'
    size_t i, j;  // the positions in a and b before this edit
  };
  std::vector<Edit> edits;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      edits.push_back({' ', i++, j++});
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      edits.push_back({'-', i++, j});  // removals first, as diff -u shows them
    } else {
      edits.push_back({'+', i, j++});
    }
  }
  std::string out = "--- " + std::string(beforeName) + "\n+++ " + std::string(afterName) + "\n";
  constexpr size_t context = 3;
  for (size_t k = 0; k < edits.size();) {
    if (edits[k].mark == ' ') {
      ++k;
      continue;
    }
    // A hunk: from `context` lines before this change to `context` lines after the last change
    // that lies within 2 * context of the one before it.
    size_t start = k >= context ? k - context : 0;
    size_t end = k;
    for (size_t quiet = 0; end < edits.size() && quiet <= 2 * context; ++end) {
      quiet = edits[end].mark == ' ' ? quiet + 1 : 0;
    }
    while (end > k && edits[end - 1].mark == ' ') --end;
    end = std::min(edits.size(), end + context);
    size_t aCount = 0, bCount = 0;
    for (size_t e = start; e < end; ++e) {
      aCount += edits[e].mark != '+';
      bCount += edits[e].mark != '-';
    }
    out += "@@ -" + std::to_string(edits[start].i + (aCount > 0)) + "," + std::to_string(aCount) + " +"
           + std::to_string(edits[start].j + (bCount > 0)) + "," + std::to_string(bCount) + " @@\n";
    for (size_t e = start; e < end; ++e) {
      const std::string& line = edits[e].mark == '+' ? b[edits[e].j] : a[edits[e].i];
      out += edits[e].mark + visible(line) + "\n";
    }
    k = end;
  }
  return out;
}

testing::AssertionResult matches(std::string_view name, const std::string& actual) {
  auto it = builtIn().find(name);
  const std::string path = std::string(CROSSNS_EXPECTED_DIR) + "/" + std::string(name);
  if (regenerating()) {
    // Rewriting passes every comparison: in CI that would be a verdict lost, so it is refused there.
    if (needs::inCi()) {
      return testing::AssertionFailure() << "CROSSNS_REGENERATE=1 is refused in CI (CI=true): it would rewrite "
                                         << "tests/expected/" << name << " instead of comparing with it";
    }
    if (it == builtIn().end() || it->second != actual) {
      std::error_code ignored;  // a folder that cannot be made fails the write below
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << actual;
      if (!out.flush()) return testing::AssertionFailure() << "could not write " << path;
      std::printf("rewrote %s\n", path.c_str());
    }
    return testing::AssertionSuccess();
  }
  if (it == builtIn().end()) {
    return testing::AssertionFailure() << "no expected file tests/expected/" << name
                                       << " (CROSSNS_REGENERATE=1 writes it from this output)";
  }
  if (it->second == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the output differs from tests/expected/" << name
                                     << " (CROSSNS_REGENERATE=1 rewrites the file from it):\n"
                                     << unifiedDiff(it->second, actual, "tests/expected/" + std::string(name),
                                                    "printed");
}

}  // namespace expected
