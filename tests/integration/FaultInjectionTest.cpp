// Every system call the report handles a failure of, failed once in turn under strace's fault
// injection, in a sealed sandbox with a found peer, a skipped entry and a bridge with routes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "Sandbox.h"
#include "Texts.h"
#include "Topologies.h"

namespace {

const std::string topology = topologies::bridgeHost + "ip route add 10.50.0.0/16 via 192.0.2.7 dev br0\n" +
                              topologies::vethToNs1 + ": > /run/netns/aaa\n";

// The calls whose fds and switches the invariants follow, whatever is injected.
const std::string watched = "openat,socket,close,setns,ioctl";

struct TracedRun {
  std::string out, err;
  std::string trace;  // strace's log, one call a line
  std::vector<sandbox::TracedCall> calls;
  bool exitedZero = false;
};

// Runs the report under strace in a fresh sandbox; `inject` is empty for a clean run.
TracedRun traced(const std::string& syscall, const std::string& inject) {
  std::string command = "strace -f -q -o /run/trace -e trace=" + watched + "," + syscall + " " + inject +
                        " \"$CROSSNS\" >/run/out 2>/run/err; cat /run/out; echo @@@; cat /run/err; echo @@@; "
                        "cat /run/trace";
  auto outcome = sandbox::run(topology, command);
  TracedRun run;
  size_t a = outcome.out.find("@@@\n");
  size_t b = outcome.out.find("@@@\n", a + 4);
  if (a == std::string::npos || b == std::string::npos) return run;
  run.out = outcome.out.substr(0, a);
  run.err = outcome.out.substr(a + 4, b - a - 4);
  run.trace = outcome.out.substr(b + 4);
  run.calls = sandbox::parseTrace(run.trace);
  run.exitedZero = run.trace.find("+++ exited with 0 +++") != std::string::npos;
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

const std::string notFound = "   " + texts::peerNotFound;

bool isFaultLine(const std::string& line) {
  return line.starts_with(texts::errorListingLinks + " ") || line.starts_with(texts::errorCurrentNamespace + " ") ||
         line.starts_with(texts::errorReturning + " ") || line == notFound || line == "   " + texts::couldNotScan;
}

// A line of the reference as it stands, or a route line of it whose device lookup failed.
bool sameLine(std::string reference, const std::string& line) {
  if (reference == line) return true;
  size_t dev = reference.find(" dev ");
  if (dev == std::string::npos) return false;
  size_t end = reference.find(' ', dev + 5);
  reference.erase(dev + 1, (end == std::string::npos ? reference.size() : end) - dev - 1);
  return reference == line;
}

// The invariants of every run, with or without a fault.
void expectSound(const TracedRun& run, const std::string& reference) {
  EXPECT_TRUE(run.exitedZero) << run.out;
  EXPECT_EQ(run.err, "");

  // Only report lines, in the reference's order: a fault leaves lines out or says what happened.
  std::vector<std::string> expected = lines(reference);
  size_t at = 0;
  for (const std::string& line : lines(run.out)) {
    if (isFaultLine(line)) continue;
    while (at < expected.size() && !sameLine(expected[at], line)) ++at;
    ASSERT_LT(at, expected.size()) << "line not in the reference, or out of order: [" << line << "]\n" << run.out;
    ++at;
  }

  // No descriptor left open: Linux frees a number even when its close fails.
  std::set<long> open;
  long origFd = -1;
  bool inside = false;
  bool lastSwitchBackFailed = false;
  for (const sandbox::TracedCall& call : run.calls) {
    if ((call.call == "openat" || call.call == "socket") && call.result >= 0) {
      open.insert(call.result);
      if (call.argument.find("/ns/net") != std::string::npos && origFd < 0) origFd = call.result;
    }
    if (call.call == "close") open.erase(std::atol(call.argument.c_str()));
    if (call.call == "setns") {
      bool back = std::atol(call.argument.c_str()) == origFd;
      if (back) {
        inside = call.result != 0;
        lastSwitchBackFailed = call.result != 0;
      } else if (call.result == 0) {
        inside = true;
      }
    }
  }
  EXPECT_TRUE(open.empty()) << open.size() << " descriptors left open, the first " << *open.begin();
  // Back in the starting namespace, unless the switch back was what failed: then its line ends the run.
  if (lastSwitchBackFailed) {
    EXPECT_TRUE(inside);
    EXPECT_TRUE(lines(run.out).back().starts_with(texts::errorReturning + " ")) << run.out;
  } else {
    EXPECT_FALSE(inside);
  }
}

struct InjectCase {
  const char* name;
  const char* syscall;
  const char* error;
};

void PrintTo(const InjectCase& c, std::ostream* os) { *os << c.name; }

class FaultInjection : public testing::TestWithParam<InjectCase> {};

// Faults are injected by strace into the program's own system calls: a sandbox, a native build without
// a sanitizer runtime making calls of its own, and strace.
#ifdef CROSSNS_SANITIZED
#define REQUIRE_FAULT_INJECTION() GTEST_SKIP() << "the sanitizer runtime makes system calls of its own under ptrace"
#else
#define REQUIRE_FAULT_INJECTION() \
  REQUIRE_SANDBOX();              \
  REQUIRE_NATIVE();               \
  REQUIRE_STRACE()
#endif

// Each call of the program's own (the dynamic loader's come before the colour check's TCGETS) is
// failed once in turn; with many calls, the first two, two in the middle and the last three.
TEST_P(FaultInjection, EveryFailureKeepsTheInvariants) {
  REQUIRE_FAULT_INJECTION();
  const InjectCase& c = GetParam();
  TracedRun clean = traced(c.syscall, "");
  ASSERT_TRUE(clean.exitedZero) << clean.err;
  ASSERT_NE(clean.out.find("Peer in namespace: ns1 as veth1"), std::string::npos) << clean.out;
  expectSound(clean, clean.out);

  int loaderCalls = 0;
  int programCalls = 0;
  bool started = false;
  for (const sandbox::TracedCall& call : clean.calls) {
    if (call.call == "ioctl" && call.argument == "1") started = true;
    if (call.call == c.syscall) ++(started ? programCalls : loaderCalls);
  }
  ASSERT_GT(programCalls, 0) << c.syscall << " is never called";
  std::set<int> picks;
  for (int k : {1, 2, programCalls / 2, programCalls / 2 + 1, programCalls - 2, programCalls - 1, programCalls}) {
    if (k >= 1 && k <= programCalls) picks.insert(k);
  }
  for (int k : picks) {
    std::string when = std::to_string(loaderCalls + k);
    SCOPED_TRACE(std::string(c.syscall) + " call " + std::to_string(k) + " of " + std::to_string(programCalls));
    TracedRun faulty = traced(c.syscall, std::string("-e inject=") + c.syscall + ":error=" + c.error + ":when=" + when);
    bool injected = false;
    for (const sandbox::TracedCall& call : faulty.calls) injected |= call.injected;
    EXPECT_TRUE(injected) << "nothing was injected";
    expectSound(faulty, clean.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FaultInjection,
    testing::Values(InjectCase{"socket", "socket", "EMFILE"}, InjectCase{"bind", "bind", "EADDRINUSE"},
                    InjectCase{"sendto", "sendto", "ENOBUFS"}, InjectCase{"getsockname", "getsockname", "EBADF"},
                    InjectCase{"recvmsg", "recvmsg", "ENOBUFS"}, InjectCase{"recvmsg_would_block", "recvmsg", "EAGAIN"},
                    InjectCase{"openat", "openat", "EACCES"}, InjectCase{"setns", "setns", "EPERM"},
                    InjectCase{"close", "close", "EIO"}, InjectCase{"getdents64", "getdents64", "EIO"},
                    InjectCase{"newfstatat", "newfstatat", "EACCES"}, InjectCase{"ioctl", "ioctl", "EIO"},
                    InjectCase{"write", "write", "EIO"}),
    [](const testing::TestParamInfo<InjectCase>& info) { return std::string(info.param.name); });

// Where the rules fix the outcome, the exact output.
TEST(FaultOutcome, FailuresWithAFixedOutcome) {
  REQUIRE_FAULT_INJECTION();
  TracedRun clean = traced("setns", "");
  ASSERT_TRUE(clean.exitedZero);
  const std::string& r = clean.out;
  size_t peerFrom = r.find("   " + texts::peerInNamespace);
  size_t peerTo = r.find("\n\n", peerFrom) + 1;
  ASSERT_NE(peerFrom, std::string::npos) << r;

  // The first socket is the link dump's.
  TracedRun noSocket = traced("socket", "-e inject=socket:error=EMFILE:when=1");
  EXPECT_EQ(noSocket.out, "Error listing links: too many open files\n");
  expectSound(noSocket, r);

  // setns 1 is the regular file "aaa", which fails by itself; 2 enters ns1, 3 comes back.
  TracedRun notEntered = traced("setns", "-e inject=setns:error=EPERM:when=2");
  EXPECT_EQ(notEntered.out, r.substr(0, peerFrom) + notFound + "\n" + r.substr(peerTo));
  expectSound(notEntered, r);

  TracedRun stuck = traced("setns", "-e inject=setns:error=EPERM:when=3");
  size_t entryStart = r.rfind("\n\n", peerFrom) + 2;
  EXPECT_EQ(stuck.out, r.substr(0, peerTo) + "Error returning to starting namespace: operation not permitted\n")
      << "entry began at " << entryStart;
  expectSound(stuck, r);
}

// The 1-based number, among the log's calls of `call`, of the first one whose line holds `text`; 0
// when none does. A line may begin with strace -f's process id.
int callNumber(const std::string& trace, const std::string& call, const std::string& text) {
  std::istringstream in(trace);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(call + "(") == std::string::npos) continue;
    ++number;
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

std::string mainRoutes(const std::string& report) {
  size_t at = report.find(texts::mainRoutes + "\n");
  return at == std::string::npos ? "" : report.substr(at);
}

// The line that ends a run early reaches standard output while the starting namespace's handle is
// still open: it is closed after the last line, not before it.
TEST(FaultOutcome, EarlyEndLineIsWrittenBeforeTheStartingNamespaceIsClosed) {
  REQUIRE_FAULT_INJECTION();
  struct Case {
    std::string inject;
    std::string lastLine;
  };
  // socket 1 is the link dump's; setns 1 enters aaa and fails by itself, 2 enters ns1, 3 comes back.
  const Case cases[] = {{"socket:error=EMFILE:when=1", texts::errorListingLinks + " too many open files\n"},
                        {"setns:error=EPERM:when=3", texts::errorReturning + " operation not permitted\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inject);
    TracedRun run = traced("write", "-e inject=" + c.inject);
    EXPECT_TRUE(run.exitedZero) << run.err;
    EXPECT_TRUE(run.out.ends_with(c.lastLine)) << run.out;
    const std::vector<sandbox::TracedCall>& calls = run.calls;
    long origFd = -1;
    ptrdiff_t lastWrite = -1;
    ptrdiff_t origClosed = -1;
    for (ptrdiff_t i = 0; i < std::ssize(calls); ++i) {
      const sandbox::TracedCall& call = calls[static_cast<size_t>(i)];
      if (call.call == "openat" && call.result >= 0 && origFd < 0 && call.argument.find("/ns/net") != std::string::npos) {
        origFd = call.result;
      }
      if (call.call == "write" && call.argument == "1") lastWrite = i;
      if (call.call == "close" && origFd >= 0 && std::atol(call.argument.c_str()) == origFd) origClosed = i;
    }
    ASSERT_GE(origFd, 0) << run.trace;
    ASSERT_GE(origClosed, 0) << run.trace;
    EXPECT_LT(lastWrite, origClosed) << run.trace;
    EXPECT_GE(lastWrite, 0) << run.trace;
  }
}

// A query that fails right after an entry is entered (its link dump's socket) still brings the
// thread back: the main routes printed afterwards are the starting namespace's.
TEST(FaultOutcome, FailedQueryInsideAnEntryStillSwitchesBack) {
  REQUIRE_FAULT_INJECTION();
  TracedRun clean = traced("setns", "");
  ASSERT_NE(clean.out.find("Peer in namespace: ns1 as veth1"), std::string::npos) << clean.out;
  ASSERT_NE(mainRoutes(clean.out).find("10.50.0.0/16 via 192.0.2.7 dev br0"), std::string::npos) << clean.out;
  // The sockets made before the successful setns into ns1; the next one is the first inside it.
  int before = 0;
  bool entered = false;
  for (const sandbox::TracedCall& call : clean.calls) {
    if (call.call == "socket") ++before;
    entered = call.call == "setns" && call.result == 0;
    if (entered) break;
  }
  ASSERT_TRUE(entered) << clean.trace;

  TracedRun faulty = traced("setns", "-e inject=socket:error=EMFILE:when=" + std::to_string(before + 1));
  EXPECT_TRUE(faulty.exitedZero) << faulty.err;
  EXPECT_NE(faulty.trace.find("(INJECTED)"), std::string::npos) << faulty.trace;
  EXPECT_NE(faulty.out.find("   " + texts::peerNotFound + "\n"), std::string::npos) << faulty.out;
  EXPECT_EQ(mainRoutes(faulty.out), mainRoutes(clean.out));
}

// An entry deleted between the listing and its lstat (ENOENT) is left out, and the scan goes on to
// the entries after it: the peer in ns1 is still found.
TEST(FaultOutcome, EntryGoneBeforeItsStatusIsReadIsSkipped) {
  REQUIRE_FAULT_INJECTION();
  TracedRun clean = traced("newfstatat", "");
  int aaa = callNumber(clean.trace, "newfstatat", "\"aaa\"");
  ASSERT_GT(aaa, 0) << clean.trace;
  ASSERT_NE(clean.out.find("Peer in namespace: ns1 as veth1"), std::string::npos) << clean.out;

  TracedRun gone = traced("newfstatat", "-e inject=newfstatat:error=ENOENT:when=" + std::to_string(aaa));
  EXPECT_TRUE(gone.exitedZero) << gone.err;
  size_t line = gone.trace.find("\"aaa\"");
  ASSERT_NE(line, std::string::npos) << gone.trace;
  EXPECT_NE(gone.trace.substr(line, gone.trace.find('\n', line) - line).find("ENOENT"), std::string::npos) << gone.trace;
  EXPECT_NE(gone.trace.find("(INJECTED)"), std::string::npos) << gone.trace;
  EXPECT_EQ(gone.out, clean.out);
}

}  // namespace
