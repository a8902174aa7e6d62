// Sealed sandboxes for tests: a child with its own network and mount namespaces and a tmpfs on /run;
// as a plain user, inside a user namespace of its own in which the caller is root.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Needs.h"

namespace sandbox {

struct Outcome {
  std::string out;    // everything the command wrote to standard output
  std::string err;    // standard error of the setup and of the command
  int exitCode = -1;  // -1 when ended by a signal, or when its end could not be learnt
  int signal = 0;     // the signal that ended it, or 0
  // The files of Options::files that the command left in the sandbox's /run, by the name asked for.
  std::map<std::string, std::string> files;
};

struct Options {
  bool terminal = false;              // standard output is a pseudo-terminal in raw mode
  std::vector<std::string> env = {};  // NAME=value added to a minimal environment
  // Files under /run (e.g. "trace", "out.1") handed back in Outcome::files once the command ended:
  // one command then gives several outputs without framing them in its standard output.
  std::vector<std::string> files = {};
};

// How a child ended, from its wait status: exit code or signal, never a clean exit by default.
void setEnd(Outcome& outcome, int waitStatus);

// True when the test runs as real root: what a user namespace cannot give (a container engine,
// /dev/net/tun, a chroot built from the host's own mounts) needs it.
bool realRoot();

// Empty when sandboxes can be built here; otherwise why not, naming the kernel setting that refuses
// them to a plain user where one does. Asked once, by building one.
const std::string& sandboxUnavailable();

// Why, in a sandbox run as a plain user, a failing step failed: the first of the settings that refuse
// unprivileged user namespaces that is set so (read from `sysctlRoot`, normally /proc/sys), or
// `failure` itself when none is.
std::string refusalReason(const std::string& failure, const std::string& sysctlRoot = "/proc/sys");

// The path of the built program.
std::string binary();

// Runs `setup` (shell, its output to stderr) and then `command` (shell, $CROSSNS names the program)
// in a fresh child that unshared its network and mount namespaces, made mounts private and put a
// tmpfs on /run. Nothing outside the child is touched.
Outcome run(const std::string& setup, const std::string& command = "exec \"$CROSSNS\"", const Options& options = {});

// The same sandbox, but after `setup` the child calls `body` in-process with its standard output
// captured. The body returns what went wrong, in words, or "" when nothing did: the child then
// writes that reason to standard error and exits with 1, so that a failure reads as its reason.
Outcome runInProcess(const std::string& setup, const std::function<std::string()>& body);

// True when `tool` is on the PATH.
bool have(const char* tool);

// The command that runs this build's binaries ("qemu-aarch64 -L ..." for a cross build), with a
// trailing space; empty for a native build.
std::string emulatorPrefix();

// True when the kernel, as this process reaches it, answers RTM_GETNSID. qemu-user does not
// translate it (EOPNOTSUPP), and without it no peer can be confirmed.
bool namespaceIdsAnswered();

// Ended normally with status 0.
inline bool exitedCleanly(const Outcome& outcome) { return outcome.exitCode == 0 && outcome.signal == 0; }

// What a test that confirms peers does, given whether RTM_GETNSID is answered and whether the build
// runs under an emulator. Only an emulated build may lack namespace ids; natively that is a failure,
// so that the peer tests can never turn into skips unnoticed.
enum class PeerVerdict { run, skip, fail };
inline PeerVerdict peerVerdict(bool namespaceIdsAnswered, bool emulated) {
  if (namespaceIdsAnswered) return PeerVerdict::run;
  return emulated ? PeerVerdict::skip : PeerVerdict::fail;
}

}  // namespace sandbox

// What the sandbox tests need, for their declarations (TEST_WITH, Needs.h), each with its label.
namespace needs {

// A sandbox can be built here: skipped where none can (`sandbox`).
Need sandbox();
// A sandbox, and a kernel interface that gives namespace ids, for tests that find peers (`sandbox`,
// `native-only`): only an emulated build may lack them; natively that is a failure, so that the peer
// tests can never turn into skips unnoticed.
Need peers();
// Real root, which a user namespace does not give; `what` says what the test does that needs it
// (`needs-root`).
Need realRoot(std::string what);
// No emulator between the test and the program: the test traces or counts the program's system
// calls, or its descriptors, from outside (`native-only`).
Need native();
// strace, which scripts/install-deps --tests installs, so that in CI its absence fails (`strace`).
Need strace();
// A build without a sanitizer runtime, which would spoil the test; `why` says how (`unsanitized`).
Need unsanitized(std::string why);
// valgrind, which cannot run a sanitized build and which CI installs (`valgrind`).
Need valgrind();

}  // namespace needs

// Status 0, no signal, nothing on standard error.
#define EXPECT_CLEAN(outcome)                                      \
  do {                                                             \
    EXPECT_TRUE(sandbox::exitedCleanly(outcome)) << (outcome).err; \
    EXPECT_EQ((outcome).err, "");                                  \
  } while (0)

namespace sandbox {
#ifdef CROSSNS_SANITIZED
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
}  // namespace sandbox
