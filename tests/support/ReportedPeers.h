// What a report says of each veth, read back from its text by the tests that run it against real
// engines and hand-made namespaces.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "Texts.h"

namespace reported {

// Each entry's peer line after "Peer in namespace: " ("NS as PEER"), or the not-found line, by the
// entry's link name.
inline std::map<std::string, std::string> peers(const std::string& report) {
  std::map<std::string, std::string> found;
  std::istringstream in(report);
  std::string entry;
  const std::string marker = "   " + texts::peerInNamespace + " ";
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') entry = line.substr(0, line.find(' '));
    if (line.starts_with(marker)) found[entry] = line.substr(marker.size());
    if (line == "   " + texts::peerNotFound) found[entry] = texts::peerNotFound;
  }
  return found;
}

}  // namespace reported
