// Fork, as a plain user a user namespace first, unshare(CLONE_NEWNET|CLONE_NEWNS), private mounts,
// tmpfs on /run, then the test's work.
#include "Sandbox.h"

#include "kernel/NamespaceHandle.h"
#include "kernel/Queries.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <linux/close_range.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace sandbox {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "sandbox: %s: %s\n", what, std::strerror(errno));
  _exit(125);
}

void writeFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die(path);
  ::close(fd);
}

// A plain user becomes root of a user namespace of its own, which then owns the network and mount
// namespaces made next: enough for links, addresses, routes, namespace entries and mounts, and
// nothing outside is reachable with it. setgroups must be refused before a gid map may be written.
void enterUserNamespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER) != 0) die("unshare(CLONE_NEWUSER)");
  writeFile("/proc/self/setgroups", "deny");
  writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// The sanitizer runtimes' options, so that a sanitized program under test honours what the test
// runner was given (halt_on_error and the like).
const char* const passedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

void sealChild() {
  if (!realRoot()) enterUserNamespace();
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) die("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // In a chroot "/" is no mount point. Bound onto /run (which the tmpfs covers next anyway) and
    // entered, it is one, in this mount namespace only: a path walk never crosses a mount stacked
    // on the root itself, so binding "/" onto "/" would not do.
    if (errno != EINVAL) die("mount --make-rprivate /");
    if (::mount("/", "/run", nullptr, MS_BIND | MS_REC, nullptr) != 0) die("mount --rbind / /run");
    if (::chroot("/run") != 0 || ::chdir("/") != 0) die("chroot into the bound /");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("mount --make-rprivate / (bound)");
  }
  if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) die("mount tmpfs /run");
  // The tmpfs covers /var/run too: Debian's /var/run is a symbolic link to /run.
  // A minimal environment, so that no colour variable of the test runner's reaches the program.
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : passedThrough) {
    if (const char* value = std::getenv(name)) kept.emplace_back(name, value);
  }
  ::clearenv();
  for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
  ::setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
  ::setenv("CROSSNS", binary().c_str(), 1);
}

void runSetup(const std::string& setup) {
  if (setup.empty()) return;
  std::string script = "set -e\n" + setup + "\n";
  pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    ::dup2(2, 1);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    die("exec sh");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sandbox: setup failed\n");
    _exit(124);
  }
}

// Reads both descriptors to their end (EOF, or EIO of a pseudo-terminal whose other side closed).
void drain(int outFd, int errFd, Outcome& outcome) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

Outcome finish(pid_t pid, int outFd, int errFd) {
  Outcome outcome;
  drain(outFd, errFd, outcome);
  ::close(outFd);
  ::close(errFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

Outcome spawn(const std::function<void(int outFd)>& child, bool terminal) {
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return {};
  int master = -1;
  std::string slaveName;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    slaveName = ::ptsname(master);
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    return {};
  }
  // What the runner's stdio holds would otherwise be written a second time by an in-process body.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    int outFd = outPipe[1];
    if (terminal) {
      ::setsid();
      outFd = ::open(slaveName.c_str(), O_RDWR);
      termios raw{};
      ::tcgetattr(outFd, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(outFd, TCSANOW, &raw);
    }
    ::dup2(errPipe[1], 2);
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    child(outFd);
    _exit(0);
  }
  ::close(errPipe[1]);
  if (!terminal) ::close(outPipe[1]);
  return finish(pid, terminal ? master : outPipe[0], errPipe[0]);
}

}  // namespace

bool realRoot() { return ::geteuid() == 0; }

std::string refusalReason(const std::string& failure, const std::string& sysctlRoot) {
  struct Setting {
    const char* path;
    const char* name;
    const char* refusing;
    const char* allowing;
  };
  static const Setting settings[] = {
      {"kernel/unprivileged_userns_clone", "kernel.unprivileged_userns_clone", "0", "1"},
      {"kernel/apparmor_restrict_unprivileged_userns", "kernel.apparmor_restrict_unprivileged_userns", "1", "0"},
      {"user/max_user_namespaces", "user.max_user_namespaces", "0", "a number above 0"},
  };
  for (const Setting& setting : settings) {
    std::string value;
    if (!(std::ifstream(sysctlRoot + "/" + setting.path) >> value) || value != setting.refusing) continue;
    return std::string("sandboxes as a plain user need unprivileged user namespaces, which this kernel refuses (") +
           setting.name + " = " + setting.refusing + "); run as root, or set " + setting.name + " to " +
           setting.allowing;
  }
  return "no sandbox could be built as a plain user: " + failure;
}

const std::string& sandboxUnavailable() {
  static const std::string reason = []() -> std::string {
    // Root builds its sandboxes without a user namespace; if that fails, the tests fail.
    if (realRoot()) return "";
    Outcome probe = run("", "exit 0");
    if (exitedCleanly(probe)) return "";
    std::string failure = probe.err.empty() ? "the sandbox's child ended without saying why" : probe.err;
    while (!failure.empty() && failure.back() == '\n') failure.pop_back();
    return refusalReason(failure);
  }();
  return reason;
}

bool have(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::vector<TracedCall> parseTrace(const std::string& trace) {
  static const std::regex line(R"X(^(?:\d+ +)?([a-z0-9_]+)\((?:AT_FDCWD, "([^"]*)"|([^,)]*)).*\) += (-?\d+))X");
  std::vector<TracedCall> calls;
  std::istringstream in(trace);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    calls.push_back({m[1], m[2].matched ? m[2].str() : m[3].str(), std::stol(m[4]),
                     text.find("(INJECTED)") != std::string::npos});
  }
  return calls;
}

std::string binary() { return CROSSNS_BINARY; }

std::string emulatorPrefix() {
#ifdef CROSSNS_EMULATOR
  // The same build on the target's own kernel (the arm64 VM) runs the program without the emulator.
  if (std::getenv("CROSSNS_ON_TARGET") != nullptr) return "";
  return CROSSNS_EMULATOR " ";
#else
  return "";
#endif
}

bool namespaceIdsAnswered() {
  static const bool answered = [] {
    auto self = kernel::NamespaceHandle::openCurrent();
    return self.has_value() && kernel::findNamespaceId(self->fd(), kernel::systemTransport()).has_value();
  }();
  return answered;
}

Outcome run(const std::string& setup, const std::string& command, const Options& options) {
  return spawn(
      [&](int outFd) {
        sealChild();
        for (const auto& assignment : options.env) ::putenv(const_cast<char*>(assignment.c_str()));
        runSetup(setup);
        ::dup2(outFd, 1);
        ::close_range(3, ~0U, 0);  // nothing of the test runner's own leaks into the program
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        die("exec sh");
      },
      options.terminal);
}

Outcome runInProcess(const std::string& setup, const std::function<std::string()>& body) {
  return spawn(
      [&](int outFd) {
        sealChild();
        runSetup(setup);
        ::dup2(outFd, 1);
        ::close_range(3, ~0U, 0);
        const std::string failure = body();
        std::fflush(stdout);
        if (!failure.empty()) {
          std::fprintf(stderr, "%s\n", failure.c_str());
          std::fflush(stderr);
        }
        _exit(failure.empty() ? 0 : 1);
      },
      false);
}

}  // namespace sandbox
