// The tree the tests were built from (CROSSNS_SOURCE_DIR), for the binaries that read its files: the
// README, the manual, the manifests and the container image that scripts/image builds there.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tree {

inline const std::string sourceDir = CROSSNS_SOURCE_DIR;

// The whole file, or "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The image archive: CROSSNS_IMAGE_ARCHIVE, or the one scripts/image leaves in the tree.
inline std::string imageArchive() {
  const char* set = std::getenv("CROSSNS_IMAGE_ARCHIVE");
  return set != nullptr && *set != '\0' ? set : sourceDir + "/build-image/crossns-image.tar";
}

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace tree
