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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace sandbox {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "sandbox: %s: %s\n", what, std::strerror(errno));
  _exit(125);
}

// mutants: off. The seal of a run as a plain user; the mutation run is root's, which never takes it
// (the fresh-machine phase runs every sandbox test through it, as its newcomer).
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
// mutants: on

// The sanitizer runtimes' options, so that a sanitized program under test honours what the test
// runner was given (halt_on_error and the like).
const char* const passedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

void sealChild() {
  // mutants: off. The seal itself: a broken one reaches the host's mounts, links and /run before any
  // test can fail, so the mutation run leaves it alone.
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
  // mutants: on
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

// waitpid through signals; 0, or the errno of its failure (status is then left alone).
int waitFor(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void writeAll(int fd, const void* data, size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the parent reads to the end; a short report reads as the child's own end
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// The report a sandbox's child sends its parent once the command ended: the command's wait status,
// then, for each file asked for that exists, its name and its content, each as a u32 size and bytes.
void sendReport(int reportFd, int waitStatus, const std::vector<std::string>& files) {
  writeAll(reportFd, &waitStatus, sizeof waitStatus);
  for (const std::string& name : files) {
    std::ifstream in("/run/" + name, std::ios::binary);
    if (!in) continue;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string* part : {&name, &content}) {
      auto size = static_cast<uint32_t>(part->size());
      writeAll(reportFd, &size, sizeof size);
      writeAll(reportFd, part->data(), part->size());
    }
  }
}

// Reads a report back into `outcome`; false when it holds no status (the child ended before the
// command did: a failed setup, a failed step of the sealing).
bool readReport(const std::string& report, Outcome& outcome) {
  if (report.size() < sizeof(int)) return false;
  int waitStatus = 0;
  std::memcpy(&waitStatus, report.data(), sizeof waitStatus);
  setEnd(outcome, waitStatus);
  size_t at = sizeof waitStatus;
  auto take = [&](std::string& to) {
    uint32_t size = 0;
    if (report.size() - at < sizeof size) return false;
    std::memcpy(&size, report.data() + at, sizeof size);
    at += sizeof size;
    if (report.size() - at < size) return false;
    to.assign(report, at, size);
    at += size;
    return true;
  };
  for (std::string name, content; take(name) && take(content);) outcome.files[name] = content;
  return true;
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
  if (waitFor(pid, status) != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sandbox: setup failed\n");
    _exit(124);
  }
}

// Reads the descriptors to their end (EOF, or EIO of a pseudo-terminal whose other side closed).
void drain(std::vector<std::pair<int, std::string*>> sources) {
  std::vector<pollfd> fds;
  for (const auto& source : sources) fds.push_back({source.first, POLLIN, 0});
  size_t open = fds.size();
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].second->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// The child ends by its command's report where it sent one, else by its own end.
Outcome finish(pid_t pid, int outFd, int errFd, int reportFd) {
  Outcome outcome;
  std::string report;
  drain({{outFd, &outcome.out}, {errFd, &outcome.err}, {reportFd, &report}});
  ::close(outFd);
  ::close(errFd);
  ::close(reportFd);
  int status = 0;
  if (int failure = waitFor(pid, status); failure != 0) {
    outcome.err += std::string("sandbox: waitpid: ") + std::strerror(failure) + "\n";
    return outcome;  // exitCode -1, signal 0: not a clean exit
  }
  if (!readReport(report, outcome)) setEnd(outcome, status);
  return outcome;
}

// Forks the sandbox's child, which calls `child` with the descriptors of its standard output and of
// its report, and ends with 0 when `child` returns.
Outcome spawn(const std::function<void(int outFd, int reportFd)>& child, bool terminal) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int reportPipe[2] = {-1, -1};
  int master = -1;
  // A step that fails is reported, and what was opened before it is closed: the test that made it
  // fail goes on in the same runner.
  auto failed = [&](const char* step) {
    Outcome outcome;
    outcome.err = std::string("sandbox: ") + step + ": " + std::strerror(errno) + "\n";
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], reportPipe[0], reportPipe[1], master}) ::close(fd);
    return outcome;
  };
  if (::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(reportPipe, O_CLOEXEC) != 0) return failed("pipe");
  std::string slaveName;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master == -1) return failed("terminal");
    ::grantpt(master);
    ::unlockpt(master);
    slaveName = ::ptsname(master);
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    return failed("pipe");
  }
  // What the runner's stdio holds would otherwise be written a second time by an in-process body.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return failed("fork");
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
    child(outFd, reportPipe[1]);
    _exit(0);
  }
  ::close(errPipe[1]);
  ::close(reportPipe[1]);
  if (!terminal) ::close(outPipe[1]);
  return finish(pid, terminal ? master : outPipe[0], errPipe[0], reportPipe[0]);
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
    return std::string("sandboxes as a plain user need unprivileged user namespaces, which this kernel refuses (")
           + setting.name + " = " + setting.refusing + "); run as root, or set " + setting.name + " to "
           + setting.allowing;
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

void setEnd(Outcome& outcome, int waitStatus) {
  outcome.exitCode = -1;
  outcome.signal = 0;
  if (WIFEXITED(waitStatus)) outcome.exitCode = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) outcome.signal = WTERMSIG(waitStatus);
}

namespace {

// A sandbox built by a test that did not declare it would run under the `unit` label, where phases
// that have no sandbox choose it.
void expectDeclared() {
  const std::vector<std::string> labels = needs::labelsOfCurrentTest();
  if (labels.empty() || std::find(labels.begin(), labels.end(), "sandbox") != labels.end()) return;
  ADD_FAILURE() << "this test builds a sandbox, but its declaration does not say so: declare it with "
                   "TEST_WITH(..., needs::sandbox()) or needs::peers()";
}

}  // namespace

// The command runs as the child's own child, so that the child can send its end and the files
// asked for once it is over.
Outcome run(const std::string& setup, const std::string& command, const Options& options) {
  expectDeclared();
  return spawn(
      [&](int outFd, int reportFd) {
        sealChild();
        for (const auto& assignment : options.env) ::putenv(const_cast<char*>(assignment.c_str()));
        runSetup(setup);
        pid_t pid = ::fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
          ::dup2(outFd, 1);
          ::close_range(3, ~0U, 0);  // nothing of the test runner's own leaks into the program
          ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
          die("exec sh");
        }
        ::close(outFd);
        int status = 0;
        if (int failure = waitFor(pid, status); failure != 0) {
          errno = failure;
          die("waitpid");
        }
        sendReport(reportFd, status, options.files);
      },
      options.terminal);
}

Outcome runInProcess(const std::string& setup, const std::function<std::string()>& body) {
  expectDeclared();
  return spawn(
      [&](int outFd, int /*reportFd*/) {
        sealChild();
        runSetup(setup);
        ::dup2(outFd, 1);
        ::close_range(3, ~0U, 0);  // the child's own end is the body's, so no report is sent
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

namespace needs {

Need sandbox() {
  return {{"sandbox"}, [] {
            const std::string& unavailable = sandbox::sandboxUnavailable();
            return unavailable.empty() ? Verdict{} : Verdict{Verdict::skip, unavailable};
          }};
}

Need peers() {
  Need ids{{"native-only"}, [] {
             switch (sandbox::peerVerdict(sandbox::namespaceIdsAnswered(), !sandbox::emulatorPrefix().empty())) {
               case sandbox::PeerVerdict::run: return Verdict{};
               case sandbox::PeerVerdict::fail: return Verdict{Verdict::fail, "RTM_GETNSID is answered with an error"};
               case sandbox::PeerVerdict::skip: break;
             }
             return Verdict{Verdict::skip,
                            "RTM_GETNSID is answered with an error here (qemu-user: EOPNOTSUPP), so no peer can be "
                            "confirmed; these run on the target's own kernel"};
           }};
  return all({sandbox(), ids});
}

Need realRoot(std::string what) {
  return {{"needs-root"}, [what] {
            if (sandbox::realRoot()) return Verdict{};
            return Verdict{Verdict::skip, what + " needs real root, which a user namespace does not give"};
          }};
}

Need native() {
  return {{"native-only"}, [] {
            if (sandbox::emulatorPrefix().empty()) return Verdict{};
            return Verdict{Verdict::skip, "looks at the program's system calls from outside, which under "
                                              + sandbox::emulatorPrefix() + "are the emulator's"};
          }};
}

Need strace() {
  return provided([] { return sandbox::have("strace"); }, "strace is not installed (scripts/install-deps --tests)",
                  {"strace"});
}

Need unsanitized(std::string why) {
  return {{"unsanitized"}, [why] { return sandbox::sanitizedBuild ? Verdict{Verdict::skip, why} : Verdict{}; }};
}

Need valgrind() {
  Need unsanitizedBuild = unsanitized("valgrind cannot run a sanitized build");
  unsanitizedBuild.labels.clear();  // the label is valgrind's alone, as the phases choose them
  return all({unsanitizedBuild, provided([] { return sandbox::have("valgrind"); },
                                         "valgrind is not installed (scripts/install-deps --tests)")},
             {"valgrind"});
}

}  // namespace needs
