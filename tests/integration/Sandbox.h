// Sealed sandboxes for tests: a child with its own network and mount namespaces and a tmpfs on /run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sandbox {

struct Outcome {
  std::string out;    // everything the command wrote to standard output
  std::string err;    // standard error of the setup and of the command
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
};

struct Options {
  bool terminal = false;             // standard output is a pseudo-terminal in raw mode
  std::vector<std::string> env;      // NAME=value added to a minimal environment
};

// True when the test runs as root; sandboxes need it, and tests that use them skip without it.
bool privileged();

// The path of the built program.
std::string binary();

// Runs `setup` (shell, its output to stderr) and then `command` (shell, $CROSSNS names the program)
// in a fresh child that unshared its network and mount namespaces, made mounts private and put a
// tmpfs on /run. Nothing outside the child is touched.
Outcome run(const std::string& setup, const std::string& command = "exec \"$CROSSNS\"",
            const Options& options = {});

// The same sandbox, but after `setup` the child calls `body` in-process with its standard output
// captured; the child's exit code is what body returns.
Outcome runInProcess(const std::string& setup, const std::function<int()>& body);

// True when `tool` is on the PATH.
bool have(const char* tool);

// The command that runs this build's binaries ("qemu-aarch64 -L ..." for a cross build), with a
// trailing space; empty for a native build.
std::string emulatorPrefix();

// True when the kernel, as this process reaches it, answers RTM_GETNSID. qemu-user does not
// translate it (EOPNOTSUPP), and without it no peer can be confirmed.
bool namespaceIdsAnswered();

// One system call of an strace log: its name, its first argument (the path, for an openat relative
// to the working directory), its result and whether strace injected a fault into it.
struct TracedCall {
  std::string call;
  std::string argument;
  long result = 0;
  bool injected = false;
};

// Every call of a log written by strace -o, with or without -f's process ids.
std::vector<TracedCall> parseTrace(const std::string& trace);

// Ended normally with status 0.
inline bool exitedCleanly(const Outcome& outcome) { return outcome.exitCode == 0 && outcome.signal == 0; }

}  // namespace sandbox

// Sandboxes need root; a test that uses one says so and is skipped without it.
#define REQUIRE_ROOT() \
  if (!sandbox::privileged()) GTEST_SKIP() << "needs root to build a sandbox"

// For tests that find peers: a root sandbox and a kernel interface that gives namespace ids. Only
// an emulated build may lack them; natively that is a failure, so that the peer tests can never
// turn into skips unnoticed.
#define REQUIRE_PEERS()                                                                             \
  REQUIRE_ROOT();                                                                                   \
  if (!sandbox::namespaceIdsAnswered()) {                                                           \
    if (sandbox::emulatorPrefix().empty()) FAIL() << "RTM_GETNSID is answered with an error";       \
    GTEST_SKIP() << "RTM_GETNSID is answered with an error here (qemu-user: EOPNOTSUPP), so no peer " \
                    "can be confirmed; these run on the target's own kernel";                       \
  }

// For tests that trace or count the program's system calls, or its descriptors, from outside:
// under an emulator those are the emulator's.
#define REQUIRE_NATIVE()                                                                            \
  if (!sandbox::emulatorPrefix().empty())                                                           \
  GTEST_SKIP() << "looks at the program's system calls from outside, which under " << sandbox::emulatorPrefix() \
               << "are the emulator's"

// Status 0, no signal, nothing on standard error.
#define EXPECT_CLEAN(outcome)                                       \
  do {                                                              \
    EXPECT_TRUE(sandbox::exitedCleanly(outcome)) << (outcome).err;  \
    EXPECT_EQ((outcome).err, "");                                   \
  } while (0)
