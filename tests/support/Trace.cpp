// Reading an strace log once: the calls, then the state the program is in between them.
#include "Trace.h"

#include <cstdlib>
#include <regex>
#include <sstream>

namespace trace {

Log::Log(const std::string& text) : text_(text) {
  static const std::regex line(R"X(^(?:\d+ +)?([a-z0-9_]+)\((?:AT_FDCWD, "([^"]*)"|([^,)]*)).*\) += (-?\d+))X");
  std::istringstream in(text);
  for (std::string t; std::getline(in, t);) {
    std::smatch m;
    if (!std::regex_search(t, m, line)) continue;
    calls_.push_back(
        {m[1], m[2].matched ? m[2].str() : m[3].str(), std::stol(m[4]), t.find("(INJECTED)") != std::string::npos, t});
  }
  State state;
  states_.push_back(state);
  for (const Call& c : calls_) {
    if ((c.call == "openat" || c.call == "socket") && c.result >= 0) {
      state.open.insert(c.result);
      if (c.argument.find("/ns/net") != std::string::npos && state.startingFd < 0) state.startingFd = c.result;
    }
    // Linux frees a number even when its close fails.
    if (c.call == "close") state.open.erase(std::atol(c.argument.c_str()));
    if (c.call == "setns") {
      long fd = std::atol(c.argument.c_str());
      if (fd == state.startingFd) {
        state.switchBackFailed = c.result != 0;
        state.inside = c.result != 0;
        if (!state.inside) state.enteredFd = -1;
      } else if (c.result == 0) {
        state.inside = true;
        state.enteredFd = fd;
      }
    }
    states_.push_back(state);
  }
}

bool Log::exitedWith(int status) const {
  return text_.find("+++ exited with " + std::to_string(status) + " +++") != std::string::npos;
}

}  // namespace trace
