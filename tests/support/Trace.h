// The one reading of an strace log that the trace tests share: each call, and where the program
// stands before and after it (its open descriptors, its starting namespace's descriptor, whether the
// thread is in another namespace), so that no test walks the namespaces of a log on its own.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace trace {

// One system call: its name, its first argument (the path, for an openat relative to the working
// directory), its result, whether strace injected a fault into it, and its line.
struct Call {
  std::string call;
  std::string argument;
  long result = 0;
  bool injected = false;
  std::string line;
};

// Where the program stands between two calls.
struct State {
  std::set<long> open;            // descriptors opened (openat, socket) and not closed since
  long startingFd = -1;           // the first descriptor opened on a .../ns/net file
  bool inside = false;            // the thread is in another namespace than the starting one
  long enteredFd = -1;            // what it last switched into while inside, else -1
  bool switchBackFailed = false;  // the last switch back into the starting namespace failed
};

class Log {
 public:
  // Every call of a log written by strace -o, with or without -f's process ids; other lines (signals,
  // exits, unfinished calls) are no calls.
  explicit Log(const std::string& text);

  const std::vector<Call>& calls() const { return calls_; }
  // The state before calls()[i]; before(calls().size()) is the state at the end.
  const State& before(size_t i) const { return states_[i]; }
  const State& end() const { return states_.back(); }
  // strace's "+++ exited with STATUS +++" line is in the log.
  bool exitedWith(int status) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<Call> calls_;
  std::vector<State> states_;
};

}  // namespace trace
