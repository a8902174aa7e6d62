// The sandbox's own decisions: what counts as a clean exit, when a missing namespace id fails the peer
// tests, why a plain user gets no sandbox, and what of the test runner's environment gets in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "Sandbox.h"
#include "ReportedPeers.h"
#include "Tree.h"

namespace {

TEST(SandboxHelpers, ExitedCleanlyOnlyOnStatusZeroWithoutSignal) {
  struct Case {
    int exitCode;
    int signal;
    bool clean;
  };
  const Case cases[] = {{0, 0, true}, {1, 0, false}, {125, 0, false}, {-1, 9, false}, {0, 6, false}};
  for (const Case& c : cases) {
    sandbox::Outcome outcome;
    outcome.exitCode = c.exitCode;
    outcome.signal = c.signal;
    EXPECT_EQ(sandbox::exitedCleanly(outcome), c.clean) << "exit " << c.exitCode << ", signal " << c.signal;
  }
  // One whose end was never learnt (a wait that failed) is none either.
  EXPECT_FALSE(sandbox::exitedCleanly(sandbox::Outcome{}));
}

// CI is CI=true only, as .ci/run sets it; the variable is put back as it was.
TEST(SandboxHelpers, InCiOnlyWhenCiIsTrue) {
  const char* was = std::getenv("CI");
  std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  for (const char* value : {"true", "false", "1", ""}) {
    SCOPED_TRACE(value);
    ::setenv("CI", value, 1);
    EXPECT_EQ(needs::inCi(), std::string(value) == "true");
  }
  ::unsetenv("CI");
  EXPECT_FALSE(needs::inCi());
  if (saved) ::setenv("CI", saved->c_str(), 1);
}

TEST(SandboxHelpers, MissingNamespaceIdsFailNativelyAndSkipOnlyUnderAnEmulator) {
  using sandbox::PeerVerdict;
  EXPECT_EQ(sandbox::peerVerdict(false, false), PeerVerdict::fail);
  EXPECT_EQ(sandbox::peerVerdict(false, true), PeerVerdict::skip);
  EXPECT_EQ(sandbox::peerVerdict(true, false), PeerVerdict::run);
  EXPECT_EQ(sandbox::peerVerdict(true, true), PeerVerdict::run);
}

// A /proc/sys of its own: each setting that can refuse user namespaces to a plain user, set to refuse
// them in turn, is named with its value; with all of them allowing, the failure itself is given.
TEST(SandboxHelpers, RefusalNamesTheSettingThatRefuses) {
  struct Case {
    std::optional<std::string> clone, apparmor, maximum;
    std::string named;
  };
  const Case cases[] = {
      {"0", "0", "100",
       "sandboxes as a plain user need unprivileged user namespaces, which this kernel refuses "
       "(kernel.unprivileged_userns_clone = 0); run as root, or set kernel.unprivileged_userns_clone to 1"},
      {std::nullopt, "1", "100",
       "sandboxes as a plain user need unprivileged user namespaces, which this kernel refuses "
       "(kernel.apparmor_restrict_unprivileged_userns = 1); run as root, or set "
       "kernel.apparmor_restrict_unprivileged_userns to 0"},
      {"1", std::nullopt, "0",
       "sandboxes as a plain user need unprivileged user namespaces, which this kernel refuses "
       "(user.max_user_namespaces = 0); run as root, or set user.max_user_namespaces to a number above 0"},
      {"1", "0", "100", "no sandbox could be built as a plain user: sandbox: unshare: Operation not permitted"},
      {std::nullopt, std::nullopt, std::nullopt, "no sandbox could be built as a plain user: sandbox: unshare"},
  };
  char dir[] = "/tmp/crossns-sysctl.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::filesystem::path root = dir;
  for (const Case& c : cases) {
    std::filesystem::remove_all(root / "kernel");
    std::filesystem::remove_all(root / "user");
    std::filesystem::create_directories(root / "kernel");
    std::filesystem::create_directories(root / "user");
    auto put = [&](const char* path, const std::optional<std::string>& value) {
      if (value) std::ofstream(root / path) << *value << "\n";
    };
    put("kernel/unprivileged_userns_clone", c.clone);
    put("kernel/apparmor_restrict_unprivileged_userns", c.apparmor);
    put("user/max_user_namespaces", c.maximum);
    const std::string reason = sandbox::refusalReason("sandbox: unshare: Operation not permitted", dir);
    EXPECT_THAT(reason, testing::StartsWith(c.named));
  }
  std::filesystem::remove_all(root);
}

// Sets a variable of the test process for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A test's labels are those of the needs it is declared with, and nothing else: this test names
// REQUIRE_SANDBOX() and needs::sandbox() in a comment and in a string, and is `unit` all the same.
TEST(Labels, DeclaredNeedsGiveTheLabelsAndNothingElseDoes) {
  using testing::ElementsAre;
  const std::string mention = "REQUIRE_SANDBOX(); needs::sandbox()";
  EXPECT_THAT(needs::labelsOfCurrentTest(), ElementsAre("unit")) << mention;
  EXPECT_THAT(needs::labelsOf("Peer", "WorkedExampleOfAHostWithOneContainer"), ElementsAre("native-only", "sandbox"));
  // A parameterised test's instances, prefix and parameter and all, count as their test.
  EXPECT_THAT(needs::labelsOf("Calls/FixedOutcome", "ExactReport/switch_back"),
              ElementsAre("native-only", "sandbox", "strace", "unsanitized"));
  EXPECT_THAT(needs::labelsOf("Robustness", "OnlyTheStandardStreamsAreOpenAtExit"),
              ElementsAre("native-only", "sandbox", "valgrind"));
  EXPECT_THAT(needs::labelsOf("Report", "AddressesStatesAndRouteSelection"), ElementsAre("needs-root", "sandbox"));
  EXPECT_THAT(needs::labelsOf("SandboxHelpers", "RefusalNamesTheSettingThatRefuses"), ElementsAre("unit"));
}

// A report read back: each peer line belongs to the entry above it, whose name may be one letter.
TEST(ReportedPeers, EachPeerLineBelongsToTheEntryAboveIt) {
  const std::string report =
      "a  02:00:00:00:00:01 1500 UP\n"
      "   Peer in namespace: ns1 as b\n"
      "veth0  02:00:00:00:00:02 1500 UP\n"
      "   10.0.0.1/24\n"
      "   "
      + texts::peerNotFound + "\n";
  EXPECT_THAT(reported::peers(report),
              testing::ElementsAre(testing::Pair("a", "ns1 as b"), testing::Pair("veth0", texts::peerNotFound)));
}

// Every occurrence, the first byte's included, is replaced once: a replacement that holds what it
// replaces is not replaced again.
TEST(Tree, ReplaceAllReplacesEachOccurrenceOnce) {
  EXPECT_EQ(tree::replaceAll("xax", "x", "xx"), "xxaxx");
  EXPECT_EQ(tree::replaceAll("attach NAME PID", "NAME", "held"), "attach held PID");
}

// A declaration that names no test of the binary fails the listing the build reads, so that a
// misspelt name cannot leave a test without its labels.
TEST(Labels, ADeclarationOfNoTestFailsTheListing) {
  const needs::Declared stray("Labels", "NoTestIsCalledThis", {});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = needs::listLabels();
  const std::string listed = testing::internal::GetCapturedStdout();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // A test declared with plain TEST, as this one is, is listed as unit.
  EXPECT_THAT(listed, testing::HasSubstr("\nLabels.ADeclarationOfNoTestFailsTheListing unit\n"));
  // Several labels are joined by commas alone, as the build splits them.
  EXPECT_THAT(listed, testing::HasSubstr("\nPeer.WorkedExampleOfAHostWithOneContainer native-only,sandbox\n"));
  EXPECT_EQ(said, "needs declared for Labels.NoTestIsCalledThis, which is no test of this binary\n");
  // A declaration of no needs is labelled unit, as a plain TEST is.
  EXPECT_THAT(needs::labelsOf("Labels", "NoTestIsCalledThis"), testing::ElementsAre("unit"));
}

// A test that fails makes its binary fail, which is all ctest goes by: this test runs its own
// binary again for itself alone, asking it to fail.
TEST(TestMain, AFailingTestFailsItsBinary) {
  if (std::getenv("CROSSNS_FAIL_ON_PURPOSE") != nullptr) FAIL() << "failing on purpose, as asked";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "CROSSNS_FAIL_ON_PURPOSE=1 " + sandbox::emulatorPrefix() + "'" + self
                              + "' --gtest_filter=TestMain.AFailingTestFailsItsBinary >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 1) << command;
}

// What CI provides itself: present, the test runs; missing, it skips, but in CI it fails.
TEST(Labels, WhatCiProvidesSkipsHereAndFailsInCi) {
  ScopedVariable ci("CI", "true");
  EXPECT_EQ(needs::provided([] { return true; }, "x").check().kind, needs::Verdict::run);
  const needs::Verdict inCi = needs::provided([] { return false; }, "needs x").check();
  EXPECT_EQ(inCi.kind, needs::Verdict::fail);
  EXPECT_EQ(inCi.reason, "needs x, which CI provides");
  ScopedVariable notCi("CI", "");
  const needs::Verdict here = needs::provided([] { return false; }, "needs x").check();
  EXPECT_EQ(here.kind, needs::Verdict::skip);
  EXPECT_EQ(here.reason, "needs x");
  // Of needs made of others, the first that does not run decides, and the labels are all of theirs.
  const needs::Need both =
      needs::all({needs::provided([] { return true; }, "a", {"one"}),
                  needs::provided([] { return false; }, "b", {"two"}), needs::provided([] { return false; }, "c")},
                 {"own"});
  EXPECT_THAT(both.labels, testing::ElementsAre("own", "one", "two"));
  EXPECT_EQ(both.check().reason, "b");
  // So does a test's declaration: a need that runs never hides the one after it that skips.
  const needs::Declared declared(
      "Labels", "NoSuchTest", {needs::provided([] { return true; }, "a"), needs::provided([] { return false; }, "b")});
  EXPECT_EQ(declared.check().kind, needs::Verdict::skip);
  EXPECT_EQ(declared.check().reason, "b");
}

// Output as short as one byte is read as output, not as its end.
TEST_WITH(Sandbox, OneByteOfOutputArrives, needs::sandbox()) {
  auto outcome = sandbox::run("", "printf x");
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out, "x");
  // The command's shell is sh, as its own messages name it.
  EXPECT_EQ(sandbox::run("", "echo \"$0\"").out, "sh\n");
  // Output is read to its end, not to the command's: a process it left behind still writes after
  // standard error and the report have closed.
  EXPECT_EQ(sandbox::run("", "(sleep 0.3; echo late) 2>/dev/null & echo early").out, "early\nlate\n");
}

// The command reads /dev/null, not what the test runner's standard input holds.
TEST_WITH(Sandbox, StandardInputIsEmpty, needs::sandbox()) {
  int runnerInput = ::dup(0);
  int feed[2];
  ASSERT_EQ(::pipe(feed), 0);
  ASSERT_EQ(::write(feed[1], "runner's\n", 9), 9);
  ::close(feed[1]);
  ::dup2(feed[0], 0);
  ::close(feed[0]);
  // The null device by its numbers (1, 3): its path reads otherwise from inside a chroot.
  auto outcome = sandbox::run("", "cat; stat -L -c %t:%T /proc/self/fd/0");
  ::dup2(runnerInput, 0);
  ::close(runnerInput);
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out, "1:3\n");
}

// Where the runner ignores SIGCHLD the kernel reaps the children itself and no wait can learn their
// end: the sandbox says so, both its child's wait and its own, and reads as no clean exit. These
// four look at the sandbox's own signals, exec, limits and descriptors, which an emulator keeps
// for itself: they run natively.
TEST_WITH(Sandbox, AnEndThatCannotBeLearntIsNoCleanExit, needs::sandbox(), needs::native()) {
  auto* was = std::signal(SIGCHLD, SIG_IGN);
  auto outcome = sandbox::run("", "true");
  std::signal(SIGCHLD, was);
  EXPECT_EQ(outcome.exitCode, -1);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, "sandbox: waitpid: No child processes\nsandbox: waitpid: No child processes\n");
}

// A command, or a setup, too long for exec is reported with the reason, not run.
TEST_WITH(Sandbox, ACommandTooLongForExecIsReportedNotRun, needs::sandbox(), needs::native()) {
  const std::string tooLong(200000, ':');
  auto command = sandbox::run("", tooLong);
  EXPECT_EQ(command.exitCode, 125);
  EXPECT_EQ(command.err, "sandbox: exec sh: Argument list too long\n");
  auto setup = sandbox::run(tooLong, "echo the command ran");
  EXPECT_EQ(setup.exitCode, 124);
  EXPECT_EQ(setup.out, "");
  EXPECT_EQ(setup.err, "sandbox: exec sh: Argument list too long\nsandbox: setup failed\n");
}

// Out of descriptors before the sandbox is made: its pipes or its terminal fail with the reason, as
// no clean exit, whether the first pipe fails or the one for the output, and nothing is left open.
TEST_WITH(Sandbox, ADescriptorLimitFailsTheSandboxWithItsReason, needs::sandbox(), needs::native()) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  struct Case {
    int pipesThatFit;
    bool terminal;
    const char* err;
  };
  for (const Case& c :
       {Case{0, false, "sandbox: pipe: Too many open files\n"}, Case{1, false, "sandbox: pipe: Too many open files\n"},
        Case{2, false, "sandbox: pipe: Too many open files\n"},
        Case{2, true, "sandbox: terminal: Too many open files\n"}}) {
    SCOPED_TRACE(testing::Message() << c.pipesThatFit << " pipes fit, terminal " << c.terminal);
    rlimit low = was;
    low.rlim_cur = static_cast<rlim_t>(lowestFree + 2 * c.pipesThatFit);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    auto outcome = sandbox::run("", "echo ran", {.terminal = c.terminal});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    const int next = ::dup(0);
    EXPECT_EQ(next, lowestFree) << "a failed sandbox left descriptors open";
    ::close(next);
  }
}

// An in-process body holds the standard streams and nothing else of the runner's.
TEST_WITH(Sandbox, AnInProcessBodyHoldsOnlyTheStandardStreams, needs::sandbox(), needs::native()) {
  auto outcome = sandbox::runInProcess("", [] {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return std::string("no /proc/self/fd");
    std::string open;
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name[0] != '.' && name != std::to_string(::dirfd(dir))) open += name + " ";
    }
    ::closedir(dir);
    return open == "0 1 2 " ? std::string() : "open: " + open;
  });
  EXPECT_CLEAN(outcome);
}

// The sanitizers' options get through to the command; nothing else of the runner's does. PATH and
// $CROSSNS are the sandbox's own.
TEST_WITH(Sandbox, SanitizerOptionsReachTheCommandAndNothingElse, needs::sandbox()) {
  ScopedVariable asan("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
  ScopedVariable ubsan("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1");
  ScopedVariable lsan("LSAN_OPTIONS", "report_objects=0");
  ScopedVariable other("CROSSNS_RUNNER_ONLY", "1");
  auto outcome = sandbox::run("",
                              "printf '%s|%s|%s|%s|%s|%s' \"$ASAN_OPTIONS\" \"$UBSAN_OPTIONS\" \"$LSAN_OPTIONS\" "
                              "\"${CROSSNS_RUNNER_ONLY-unset}\" \"$PATH\" \"$CROSSNS\"");
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out,
            "detect_leaks=1:abort_on_error=0|halt_on_error=1:print_stacktrace=1|report_objects=0|unset|"
            "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin|"
                + sandbox::binary());
}

// A command that fills its standard error (past a pipe's 64 KiB) before it writes anything else is
// read on both streams as they come: waiting on the quiet one would leave it blocked for good. What
// the setup prints goes to standard error, so that the output is the command's alone.
TEST_WITH(Sandbox, BothStreamsAreReadAsTheyComeAndTheSetupSpeaksOnStandardError, needs::sandbox()) {
  auto outcome = sandbox::run("echo the setup speaks", "head -c 200000 /dev/zero | tr '\\0' e >&2; echo out");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "out\n");
  EXPECT_EQ(outcome.err.substr(0, 17), "the setup speaks\n");
  EXPECT_EQ(outcome.err.size(), 200017u);
}

// A setup step that fails, the first or the last, ends the sandbox before the command runs.
TEST_WITH(Sandbox, FailingSetupStepEndsItBeforeTheCommand, needs::sandbox()) {
  for (const std::string setup : {"ip link add planted0 type no-such-kind\nip link set lo up",
                                  "ip link set lo up\nip link set no-such-link up"}) {
    auto outcome = sandbox::run(setup, "echo the command ran");
    EXPECT_EQ(outcome.exitCode, 124) << setup;
    EXPECT_EQ(outcome.out, "") << setup;
    EXPECT_THAT(outcome.err, testing::EndsWith("\nsandbox: setup failed\n"));
  }
  // The setup's shell names itself sh in what it says, as the command's does.
  EXPECT_THAT(sandbox::run("no-such-command-here", "true").err, testing::StartsWith("sh: "));
}

// A command or a body that a signal ends is reported as that signal, never as a clean exit.
TEST_WITH(Sandbox, AChildEndedByASignalIsReportedAsTheSignal, needs::sandbox()) {
  struct Case {
    const char* command;
    int signal;
  };
  const Case cases[] = {
      {"kill -KILL $$", SIGKILL}, {"kill -TERM $$; sleep 5", SIGTERM}, {"exec sh -c 'kill -USR1 $$'", SIGUSR1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto outcome = sandbox::run("", c.command);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_FALSE(sandbox::exitedCleanly(outcome));
  }
  auto exited = sandbox::run("", "exit 3");
  EXPECT_EQ(exited.exitCode, 3);
  EXPECT_EQ(exited.signal, 0);

  auto body = sandbox::runInProcess("", [] {
    ::raise(SIGUSR2);
    return std::string("the body went on after SIGUSR2");
  });
  EXPECT_EQ(body.signal, SIGUSR2);
  EXPECT_FALSE(sandbox::exitedCleanly(body));
  auto failing = sandbox::runInProcess("", [] { return std::string("the reason, in words"); });
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(failing.err, "the reason, in words\n");
}

// An in-process body's output is its own, through a pipe: what the runner had written but not yet
// flushed is written once, by the runner, and not again from the body's copy of it.
TEST_WITH(Sandbox, AnInProcessBodyWritesItsOwnOutputIntoAPipe, needs::sandbox()) {
  testing::internal::CaptureStdout();
  std::printf("the runner's ");
  auto outcome = sandbox::runInProcess("", [] {
    std::printf("body");
    return std::string(::isatty(1) ? "the body's standard output is a terminal" : "");
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "the runner's ");
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out, "body");
}

// The files asked for come back by name, whatever bytes they hold; a file the command did not
// leave is absent, and standard output stays the command's own.
TEST_WITH(Sandbox, NamedFilesOfRunComeBackAfterTheCommand, needs::sandbox()) {
  auto outcome =
      sandbox::run("", "echo out; echo one >/run/one; printf 'a\\0b' >/run/two; : >/run/empty; printf x >/run/1",
                   {.files = {"one", "two", "empty", "missing", "1"}});
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out, "out\n");
  // A name and a content of one byte each, too.
  EXPECT_THAT(outcome.files,
              testing::ElementsAre(testing::Pair("1", "x"), testing::Pair("empty", ""), testing::Pair("one", "one\n"),
                                   testing::Pair("two", std::string("a\0b", 3))));
}

// Root inside; a user namespace of the sandbox's own only when the runner is not real root, and
// only then do the tests that need real root skip.
TEST_WITH(Sandbox, RootInsideAndAUserNamespaceOnlyForAPlainUser, needs::sandbox()) {
  auto outcome = sandbox::run("", "id -u; readlink /proc/self/ns/user");
  EXPECT_CLEAN(outcome);
  const std::string own = std::filesystem::read_symlink("/proc/self/ns/user").string();
  ASSERT_THAT(outcome.out, testing::StartsWith("0\n"));
  const needs::Verdict rootOnly = needs::realRoot("x").check();
  // Asked of the kernel here, not of the helper under test.
  EXPECT_EQ(sandbox::realRoot(), ::geteuid() == 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(outcome.out, "0\n" + own + "\n");
    EXPECT_EQ(rootOnly.kind, needs::Verdict::run) << rootOnly.reason;
  } else {
    EXPECT_NE(outcome.out, "0\n" + own + "\n");
    EXPECT_EQ(rootOnly.kind, needs::Verdict::skip);
  }
}

}  // namespace
