// The README's own lines, for the tests that run them as written: the lines of one section, found by
// its heading, and the one line of a section that holds given pieces. For the binaries that build
// sandboxes, which know the tree (CROSSNS_SOURCE_DIR).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Tree.h"

namespace readme {

// The whole README of the tree.
inline std::string text() { return tree::readFile(tree::sourceDir + "/README.md"); }

// The non-empty lines under the heading `heading` (the whole line, "### In a container"), up to the
// next heading: those of its ```sh blocks when `code`, else those of its text outside any block.
inline std::vector<std::string> lines(const std::string& heading, bool code = true) {
  std::istringstream in(text());
  std::vector<std::string> found;
  bool inSection = false;
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (!inBlock && line.starts_with("#")) {
      inSection = line == heading;
    } else if (inSection && line.starts_with("```")) {
      inBlock = !inBlock && line == "```sh";
    } else if (inSection && inBlock == code && !line.empty()) {
      found.push_back(line);
    }
  }
  return found;
}

// The code lines of `heading` that hold every one of `pieces` and none of `absent`.
inline std::vector<std::string> lines(const std::string& heading, const std::vector<std::string>& pieces,
                                      const std::vector<std::string>& absent = {}) {
  std::vector<std::string> found;
  for (const auto& line : lines(heading)) {
    bool fits = true;
    for (const auto& piece : pieces) fits = fits && line.find(piece) != std::string::npos;
    for (const auto& piece : absent) fits = fits && line.find(piece) == std::string::npos;
    if (fits) found.push_back(line);
  }
  return found;
}

// The one such line; the test fails when the README has none or several, and gets "false", a
// command that fails, in their place.
inline std::string line(const std::string& heading, const std::vector<std::string>& pieces,
                        const std::vector<std::string>& absent = {}) {
  auto found = lines(heading, pieces, absent);
  EXPECT_EQ(found.size(), 1U) << "lines under \"" << heading << "\" with " << ::testing::PrintToString(pieces);
  return found.empty() ? "false" : found.front();
}

}  // namespace readme
