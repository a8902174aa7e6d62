// Every system call the report handles a failure of, failed once in turn under strace's fault
// injection, in a sealed sandbox with a found peer, a skipped entry and a bridge with routes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "ExpectedOutput.h"
#include "Sandbox.h"
#include "Trace.h"
#include "Texts.h"
#include "Topologies.h"
#include "report/Text.h"

namespace {

// veth0 is a port of br0, as a container engine's veths are.
const std::string topology = topologies::bridgeHost + "ip route add 10.50.0.0/16 via 192.0.2.7 dev br0\n"
                             + topologies::vethToNs1
                             + "ip link set veth0 master br0\n: > /run/netns/aaa\nip netns add empty\n";

// The calls whose fds and switches the invariants follow, whatever is injected.
const std::string watched = "openat,socket,close,setns,ioctl,write,bind";

struct TracedRun {
  std::string out, err;
  trace::Log log{""};  // strace's
  std::string trace;   // its text
  bool exitedZero = false;
};

// Runs the report under strace in a fresh sandbox; `inject` is empty for a clean run.
TracedRun traced(const std::string& syscall, const std::string& inject) {
  std::string command = "strace -f -q -o /run/trace -e trace=" + watched + "," + syscall + " " + inject
                        + " \"$CROSSNS\" >/run/out 2>/run/err";
  auto outcome = sandbox::run(topology, command, {.files = {"out", "err", "trace"}});
  TracedRun run;
  run.out = outcome.files["out"];
  run.err = outcome.files["err"];
  run.trace = outcome.files["trace"];
  run.log = trace::Log(run.trace);
  run.exitedZero = run.log.exitedWith(0);
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines the rows below expect, made by the report's own formatters: a change of format fails
// the formatters' tests and the clean run's expected file, not every row here.
const style::Styles plain = style::makeStyles(style::ColorCapability::plain);

kernel::LinkRecord linkNamed(std::string name, bool up) {
  kernel::LinkRecord link;
  link.name = std::move(name);
  link.up = up;
  return link;
}

std::string addressLine(kernel::IPv4 address, uint8_t prefix, size_t indent) {
  kernel::AddressRecord record;
  record.address = address;
  record.prefixLength = prefix;
  return report::addressLines({record}, indent, plain.ipStyle);
}

std::string withoutNewline(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

const std::string vethInterfaceLine = report::infoLine(plain, texts::vethInterface);
const std::string notFoundLine = report::infoLine(plain, texts::peerNotFound);
const std::string couldNotScanLines = report::infoLine(plain, texts::couldNotScan) + notFoundLine;
const std::string peerLine = report::infoLine(plain, texts::peerInNamespace, " ns1 as veth1");
const std::string peerAddress = addressLine({10, 200, 0, 2}, 24, 6);
const std::string veth1State = report::interfaceStateLine(linkNamed("veth1", true), plain);
const std::string veth1Address = addressLine({10, 200, 0, 2}, 24, 8);
const std::string peerRoutesHeading = report::infoLine(plain, texts::routesInNamespace, " ns1");
const std::string veth1Route = report::peerRouteLine({"10.200.0.0/24", "", "dev veth1", "src 10.200.0.2"});
const std::string veth1RouteWithoutDevice = report::peerRouteLine({"10.200.0.0/24", "", "", "src 10.200.0.2"});
// The peer report of veth1 in ns1.
const std::string peerLines = peerLine + peerAddress + report::infoLine(plain, texts::interfacesInNamespace, " ns1")
                              + report::interfaceStateLine(linkNamed("lo", false), plain) + veth1State + veth1Address
                              + peerRoutesHeading + veth1Route;

bool isFaultLine(const std::string& line) {
  return line.starts_with(texts::errorListingLinks + " ") || line.starts_with(texts::errorCurrentNamespace + " ")
         || line.starts_with(texts::errorReturning + " ") || line == withoutNewline(notFoundLine)
         || line == withoutNewline(report::infoLine(plain, texts::couldNotScan));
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

  // A wait for standard output to take more has no timeout: one would spin until the reader came.
  for (const std::string& line : lines(run.trace)) {
    if (line.find("poll([{fd=1, events=POLLOUT}]") != std::string::npos) {
      EXPECT_THAT(line, testing::HasSubstr(line.find("ppoll(") != std::string::npos ? "}], 1, NULL, " : "}], 1, -1)"));
    }
  }

  // No descriptor left open.
  const trace::State& end = run.log.end();
  EXPECT_THAT(end.open, testing::IsEmpty()) << "descriptors left open";
  // Back in the starting namespace, unless the switch back was what failed: then its line ends the run.
  if (end.switchBackFailed) {
    EXPECT_TRUE(end.inside);
    EXPECT_THAT(lines(run.out).back(), testing::StartsWith(texts::errorReturning + " ")) << run.out;
  } else {
    EXPECT_FALSE(end.inside) << "in the namespace opened as " << end.enteredFd << " at the end";
  }

  // The starting namespace is opened before the first query's socket, and closed (its number's first
  // close) only after the last line has gone out. Every socket is bound with port id 0, for the kernel
  // to choose one.
  const std::vector<trace::Call>& calls = run.log.calls();
  std::optional<size_t> origOpened, firstSocket, origClosed, lastWrite;
  for (size_t i = 0; i < calls.size(); ++i) {
    const trace::Call& call = calls[i];
    if (call.call == "openat" && call.argument.find("/ns/net") != std::string::npos && !origOpened) origOpened = i;
    if (call.call == "socket" && !firstSocket) firstSocket = i;
    if (call.call == "close" && origOpened && !origClosed
        && call.argument == std::to_string(calls[*origOpened].result)) {
      origClosed = i;
    }
    if (call.call == "write" && call.argument == "1") lastWrite = i;
    if (call.call == "bind") {
      EXPECT_THAT(call.line, testing::HasSubstr("nl_pid=0,"));
    }
  }
  if (firstSocket) {
    EXPECT_TRUE(origOpened && *origOpened < *firstSocket) << "a socket before the starting namespace\n" << run.trace;
  }
  if (origClosed && lastWrite) {
    EXPECT_LT(*lastWrite, *origClosed) << "a line after closing the starting namespace\n" << run.trace;
  }
}

// Faults are injected by strace into the program's own system calls: a sandbox, a native build without
// a sanitizer runtime making calls of its own, and strace.
needs::Need faultInjection() {
  return needs::all({needs::unsanitized("the sanitizer runtime makes system calls of its own under ptrace"),
                     needs::sandbox(), needs::native(), needs::strace()});
}

// The clean run of the set-up every row below starts from, checked once here: a change of the report
// fails this test with its diff, and the rows, which expect what the clean run printed, do not.
TEST_WITH(FaultInjectionTopology, CleanRunIsTheExpectedReport, faultInjection()) {
  TracedRun clean = traced("write", "");
  ASSERT_TRUE(clean.exitedZero) << clean.err;
  EXPECT_OUTPUT("fault-injection/clean", clean.out);
  EXPECT_THAT(clean.out, testing::HasSubstr(peerLines));
  expectSound(clean, clean.out);
}

struct InjectCase {
  const char* name;
  const char* syscall;
  const char* error;
};

void PrintTo(const InjectCase& c, std::ostream* os) { *os << c.name; }

class FaultInjection : public testing::TestWithParam<InjectCase> {};


// Each call of the program's own (the dynamic loader's come before the colour check's TCGETS) is
// failed once in turn; with many calls, the first two, two in the middle and the last three.
TEST_P_WITH(FaultInjection, EveryFailureKeepsTheInvariants, faultInjection()) {
  const InjectCase& c = param;
  TracedRun clean = traced(c.syscall, "");
  ASSERT_TRUE(clean.exitedZero) << clean.err;
  expectSound(clean, clean.out);

  int loaderCalls = 0;
  int programCalls = 0;
  bool started = false;
  for (const trace::Call& call : clean.log.calls()) {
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
    for (const trace::Call& call : faulty.log.calls()) injected |= call.injected;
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
                    InjectCase{"write", "write", "EIO"}, InjectCase{"write_would_block", "write", "EAGAIN"},
                    InjectCase{"write_interrupted", "write", "EINTR"}),
    [](const testing::TestParamInfo<InjectCase>& info) { return std::string(info.param.name); });

// The 1-based number, among the log's calls of `call`, of the first one whose line holds `text`; 0
// when none does.
int callNumber(const trace::Log& log, const std::string& call, const std::string& text) {
  int number = 0;
  for (const trace::Call& c : log.calls()) {
    if (c.call != call) continue;
    ++number;
    if (c.line.find(text) != std::string::npos) return number;
  }
  return 0;
}

// The line that ends a run early reaches standard output while the starting namespace's handle is
// still open: it is closed after the last line, not before it.
TEST_WITH(FaultOutcome, EarlyEndLineIsWrittenBeforeTheStartingNamespaceIsClosed, faultInjection()) {
  struct Case {
    std::string inject;
    std::string lastLine;
  };
  // socket 1 is the link dump's; setns 1 tries aaa and fails by itself, 2 enters empty, 3 comes back,
  // 4 enters ns1, 5 comes back.
  const Case cases[] = {{"socket:error=EMFILE:when=1", texts::errorListingLinks + " too many open files\n"},
                        {"setns:error=EPERM:when=5", texts::errorReturning + " operation not permitted\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inject);
    TracedRun run = traced("write", "-e inject=" + c.inject);
    EXPECT_TRUE(run.exitedZero) << run.err;
    EXPECT_THAT(run.out, testing::EndsWith(c.lastLine));
    const std::vector<trace::Call>& calls = run.log.calls();
    const long origFd = run.log.end().startingFd;
    ptrdiff_t lastWrite = -1;
    ptrdiff_t origClosed = -1;
    for (ptrdiff_t i = 0; i < std::ssize(calls); ++i) {
      const trace::Call& call = calls[static_cast<size_t>(i)];
      if (call.call == "write" && call.argument == "1") lastWrite = i;
      if (call.call == "close" && origFd >= 0 && std::atol(call.argument.c_str()) == origFd) origClosed = i;
    }
    ASSERT_GE(origFd, 0) << run.trace;
    ASSERT_GE(origClosed, 0) << run.trace;
    EXPECT_LT(lastWrite, origClosed) << run.trace;
    EXPECT_GE(lastWrite, 0) << run.trace;
  }
}

// An entry deleted between the listing and its lstat (ENOENT) is left out, and the scan goes on to
// the entries after it: the peer in ns1 is still found.
TEST_WITH(FaultOutcome, EntryGoneBeforeItsStatusIsReadIsSkipped, faultInjection()) {
  TracedRun clean = traced("newfstatat", "");
  int aaa = callNumber(clean.log, "newfstatat", "\"aaa\"");
  ASSERT_GT(aaa, 0) << clean.trace;
  ASSERT_THAT(clean.out, testing::HasSubstr(peerLine));

  TracedRun gone = traced("newfstatat", "-e inject=newfstatat:error=ENOENT:when=" + std::to_string(aaa));
  EXPECT_TRUE(gone.exitedZero) << gone.err;
  size_t line = gone.trace.find("\"aaa\"");
  ASSERT_NE(line, std::string::npos) << gone.trace;
  EXPECT_THAT(gone.trace.substr(line, gone.trace.find('\n', line) - line), testing::HasSubstr("ENOENT")) << gone.trace;
  EXPECT_THAT(gone.trace, testing::HasSubstr("(INJECTED)"));
  EXPECT_EQ(gone.out, clean.out);
}

// Finds, in a clean run's calls, the one call to fail; nothing when the run made no such call.
using Locate = std::function<std::optional<size_t>(const trace::Log&)>;

std::optional<size_t> findStep(const std::vector<trace::Call>& steps, size_t from,
                               const std::function<bool(const trace::Call&)>& pick) {
  for (size_t i = from; i < steps.size(); ++i) {
    if (pick(steps[i])) return i;
  }
  return std::nullopt;
}

Locate firstCall(std::string name, std::string text) {
  return [=](const trace::Log& log) {
    const std::vector<trace::Call>& steps = log.calls();
    return findStep(steps, 0,
                    [&](const trace::Call& s) { return s.call == name && s.line.find(text) != std::string::npos; });
  };
}

Locate lastCall(std::string name, std::string text) {
  return [=](const trace::Log& log) -> std::optional<size_t> {
    const std::vector<trace::Call>& steps = log.calls();
    for (size_t i = steps.size(); i-- > 0;) {
      if (steps[i].call == name && steps[i].line.find(text) != std::string::npos) return i;
    }
    return std::nullopt;
  };
}

std::string descriptorOf(const std::vector<trace::Call>& steps, size_t open) {
  return std::to_string(steps[open].result);
}

// The switch into the named namespace `entry`, and the descriptor it was opened as.
std::optional<std::pair<size_t, std::string>> switchInto(const std::vector<trace::Call>& steps,
                                                         const std::string& entry) {
  auto open = findStep(steps, 0, [&](const trace::Call& s) {
    return s.call == "openat" && s.argument == "/var/run/netns/" + entry && s.result >= 0;
  });
  if (!open) return std::nullopt;
  std::string fd = descriptorOf(steps, *open);
  auto into = findStep(steps, *open, [&](const trace::Call& s) { return s.call == "setns" && s.argument == fd; });
  if (!into) return std::nullopt;
  return std::make_pair(*into, fd);
}

Locate entering(std::string entry) {
  return [=](const trace::Log& log) -> std::optional<size_t> {
    const std::vector<trace::Call>& steps = log.calls();
    auto into = switchInto(steps, entry);
    return into ? std::optional(into->first) : std::nullopt;
  };
}

// The `n`th call of `name` made after switching into `entry`.
Locate afterEntering(std::string entry, std::string name, int n) {
  return [=](const trace::Log& log) -> std::optional<size_t> {
    const std::vector<trace::Call>& steps = log.calls();
    auto into = switchInto(steps, entry);
    if (!into) return std::nullopt;
    std::optional<size_t> at = into->first;
    for (int k = 0; k < n && at; ++k)
      at = findStep(steps, *at + 1, [&](const trace::Call& s) { return s.call == name; });
    return at;
  };
}

Locate closingEntry(std::string entry) {
  return [=](const trace::Log& log) -> std::optional<size_t> {
    const std::vector<trace::Call>& steps = log.calls();
    auto into = switchInto(steps, entry);
    if (!into) return std::nullopt;
    std::string fd = into->second;
    return findStep(steps, into->first, [&](const trace::Call& s) { return s.call == "close" && s.argument == fd; });
  };
}

// The first poll for a reply or for room (ppoll where the architecture has only that).
Locate firstPoll() {
  return [](const trace::Log& log) {
    return findStep(log.calls(), 0, [](const trace::Call& s) { return s.call == "poll" || s.call == "ppoll"; });
  };
}

// The last call of `name` before the first call of `before` whose line holds `text`.
Locate lastCallBefore(std::string name, std::string before, std::string text) {
  return [=](const trace::Log& log) -> std::optional<size_t> {
    auto limit = firstCall(before, text)(log);
    std::optional<size_t> last;
    for (size_t i = 0; limit && i < *limit; ++i) {
      if (log.calls()[i].call == name) last = i;
    }
    return last;
  };
}

// The starting namespace's own link, which names the thread's task directory.
Locate readingTheThreadsLink() {
  return [](const trace::Log& log) {
    return findStep(log.calls(), 0,
                    [](const trace::Call& s) { return s.call == "readlink" || s.call == "readlinkat"; });
  };
}

// The link dump's first receive finds nothing yet, so that the program polls.
const char* const recvmsgWouldBlock = "-e inject=recvmsg:error=EAGAIN:when=1";

// The starting namespace's descriptor, as the log's model has it.
std::optional<std::string> startingDescriptor(const trace::Log& log) {
  long fd = log.end().startingFd;
  return fd >= 0 ? std::optional(std::to_string(fd)) : std::nullopt;
}

Locate switchingBackFrom(std::string entry) {
  return [=](const trace::Log& log) -> std::optional<size_t> {
    const std::vector<trace::Call>& steps = log.calls();
    auto into = switchInto(steps, entry);
    auto orig = startingDescriptor(log);
    if (!into || !orig) return std::nullopt;
    return findStep(steps, into->first, [&](const trace::Call& s) { return s.call == "setns" && s.argument == *orig; });
  };
}

Locate closingStartingNamespace() {
  return [](const trace::Log& log) -> std::optional<size_t> {
    auto orig = startingDescriptor(log);
    if (!orig) return std::nullopt;
    return lastCall("close", "close(" + *orig + ")")(log);
  };
}

// The 1-based number of steps[at] among the calls of its name, as strace's when= counts them.
int ordinal(const std::vector<trace::Call>& steps, size_t at) {
  int number = 0;
  for (size_t i = 0; i <= at; ++i) number += steps[i].call == steps[at].call;
  return number;
}

// The report a fault must give, made from the clean run's.
using Expect = std::function<std::string(const std::string&)>;

const std::string missing = "(the clean report lacks a text this case changes)";

Expect unchanged() {
  return [](const std::string& r) { return r; };
}
Expect only(std::string line) {
  return [=](const std::string&) { return line; };
}
Expect replaced(std::string from, std::string to) {
  return [=](const std::string& r) {
    size_t at = r.find(from);
    return at == std::string::npos ? missing : r.substr(0, at) + to + r.substr(at + from.size());
  };
}
// The clean report without the part from `from` up to `upTo`.
Expect removed(std::string from, std::string upTo) {
  return [=](const std::string& r) {
    size_t at = r.find(from);
    size_t end = at == std::string::npos ? at : r.find(upTo, at);
    return end == std::string::npos ? missing : r.substr(0, at) + r.substr(end);
  };
}
// The clean report up to and with `text`, then `tail`: the fault ended the run or the section there.
Expect cutAfter(std::string text, std::string tail) {
  return [=](const std::string& r) {
    size_t at = r.find(text);
    return at == std::string::npos ? missing : r.substr(0, at + text.size()) + tail;
  };
}

const std::string returnFailed = texts::errorReturning + " operation not permitted\n";

struct FixedCase {
  const char* name;
  const char* syscall;  // traced beside the watched calls
  Locate locate;        // the call to fail, in the clean run
  const char* error;    // an errno name, or "retval=N": the call is not made and returns N
  Expect expected;
  const char* prelude = "";  // injected before, in the clean run too: a call it makes happen
  // The bytes strace claims were written never arrive, so a line may lack its head: the report's
  // lines are then those of the expected report, not of the clean one.
  bool headLost = false;
};

void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class FixedOutcome : public testing::TestWithParam<FixedCase> {};

// Where the rules fix the outcome of a failed call, the exact report. The clean run goes through aaa
// (a regular file: its switch fails by itself), then empty (entered, no peer), then ns1 (the peer).
TEST_P_WITH(FixedOutcome, ExactReport, faultInjection()) {
  const FixedCase& c = param;
  TracedRun clean = traced(c.syscall, c.prelude);
  ASSERT_TRUE(clean.exitedZero) << clean.err;
  const std::vector<trace::Call>& steps = clean.log.calls();
  std::optional<size_t> at = c.locate(clean.log);
  ASSERT_TRUE(at.has_value()) << "no such call in the clean run:\n" << clean.trace;
  SCOPED_TRACE("failing " + steps[*at].line);

  std::string fault = std::string_view(c.error).starts_with("retval=") ? c.error : std::string("error=") + c.error;
  TracedRun faulty = traced(c.syscall, std::string(c.prelude) + " -e inject=" + steps[*at].call + ":" + fault
                                           + ":when=" + std::to_string(ordinal(steps, *at)));
  EXPECT_THAT(faulty.trace, testing::HasSubstr("(INJECTED)"));
  EXPECT_EQ(faulty.out, c.expected(clean.out));
  expectSound(faulty, c.headLost ? c.expected(clean.out) : clean.out);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FixedOutcome,
    testing::Values(
        // The two failures that end the run, with each call of the link dump.
        FixedCase{"current_namespace_open", "openat", firstCall("openat", "/ns/net"), "EACCES",
                  only(texts::errorCurrentNamespace + " permission denied\n")},
        // An empty link names no task directory: the thread's own file serves as well.
        FixedCase{"current_namespace_link_empty", "/^readlinka?t?$", readingTheThreadsLink(), "retval=0", unchanged()},
        FixedCase{"link_dump_socket", "socket", firstCall("socket", "NETLINK_ROUTE"), "EMFILE",
                  only(texts::errorListingLinks + " too many open files\n")},
        FixedCase{"link_dump_bind", "bind", firstCall("bind", ""), "EADDRINUSE",
                  only(texts::errorListingLinks + " address already in use\n")},
        FixedCase{"link_dump_sendto", "sendto", firstCall("sendto", ""), "ENOBUFS",
                  only(texts::errorListingLinks + " no buffer space available\n")},
        // A full send buffer, or a signal: sent again.
        FixedCase{"link_dump_sendto_would_block", "sendto", firstCall("sendto", ""), "EAGAIN", unchanged()},
        FixedCase{"link_dump_sendto_interrupted", "sendto", firstCall("sendto", ""), "EINTR", unchanged()},
        // A send that took nothing counts as sent: no reply comes, and the wait for it times out.
        FixedCase{"link_dump_sendto_took_nothing", "sendto,recvmsg,/^p?poll$", firstCall("sendto", ""), "retval=0",
                  only(texts::errorListingLinks + " " + texts::timedOut + "\n"), "-e inject=/^p?poll$:retval=0:when=1"},
        FixedCase{"link_dump_getsockname", "getsockname", firstCall("getsockname", ""), "EBADF",
                  only(texts::errorListingLinks + " bad file descriptor\n")},
        // Replies were lost: not read again.
        FixedCase{"link_dump_recvmsg_lost", "recvmsg", firstCall("recvmsg", ""), "ENOBUFS",
                  only(texts::errorListingLinks + " no buffer space available\n")},
        // Nothing to read yet, or a signal: waited on and read again.
        FixedCase{"link_dump_recvmsg_would_block", "recvmsg", firstCall("recvmsg", ""), "EAGAIN", unchanged()},
        FixedCase{"link_dump_recvmsg_interrupted", "recvmsg", firstCall("recvmsg", ""), "EINTR", unchanged()},
        // An empty datagram is no reply.
        FixedCase{"link_dump_recvmsg_empty", "recvmsg", firstCall("recvmsg", ""), "retval=0",
                  only(texts::errorListingLinks + " " + texts::shortResponse + "\n")},
        // Waiting for that reply: a poll interrupted waits again, one that times out ends the run.
        FixedCase{"link_dump_poll_interrupted", "recvmsg,/^p?poll$", firstPoll(), "EINTR", unchanged(),
                  recvmsgWouldBlock},
        FixedCase{"link_dump_poll_timed_out", "recvmsg,/^p?poll$", firstPoll(), "retval=0",
                  only(texts::errorListingLinks + " " + texts::timedOut + "\n"), recvmsgWouldBlock},
        // The local veth's own addresses (its query is the last before the scan): the entry goes on
        // without them.
        FixedCase{"veth_addresses", "sendto", lastCallBefore("sendto", "openat", "\"/var/run/netns/\""), "ENOBUFS",
                  replaced("7a:1b:2c:3d:4e:5f 1500 UP\n   10.200.0.1/24\n", "7a:1b:2c:3d:4e:5f 1500 UP\n")},
        FixedCase{"main_routes_query", "sendto", lastCall("sendto", "RTM_GETROUTE"), "ENOBUFS",
                  cutAfter(texts::mainRoutes + "\n", "\n")},
        FixedCase{"starting_namespace_close", "close", closingStartingNamespace(), "EIO", unchanged()},
        // The scan's listing.
        FixedCase{"directory_open", "openat", firstCall("openat", "\"/var/run/netns/\""), "EACCES",
                  replaced(peerLines, couldNotScanLines)},
        FixedCase{"directory_read", "getdents64", firstCall("getdents64", ""), "EIO",
                  replaced(peerLines, couldNotScanLines)},
        FixedCase{"entry_status", "newfstatat", firstCall("newfstatat", "\"aaa\""), "EACCES",
                  replaced(peerLines, couldNotScanLines)},
        // The entries: what fails skips that entry, and the scan goes on with the next.
        FixedCase{"entry_open", "openat", firstCall("openat", "\"/var/run/netns/aaa\""), "EACCES", unchanged()},
        FixedCase{"peer_entry_open", "openat", firstCall("openat", "\"/var/run/netns/ns1\""), "EACCES",
                  replaced(peerLines, notFoundLine)},
        FixedCase{"entry_switch", "setns", entering("empty"), "EPERM", unchanged()},
        FixedCase{"peer_entry_switch", "setns", entering("ns1"), "EPERM", replaced(peerLines, notFoundLine)},
        FixedCase{"entry_link_dump", "setns", afterEntering("empty", "socket", 1), "EMFILE", unchanged()},
        FixedCase{"peer_entry_link_dump", "setns", afterEntering("ns1", "socket", 1), "EMFILE",
                  replaced(peerLines, notFoundLine)},
        FixedCase{"peer_entry_close", "setns", closingEntry("ns1"), "EIO", unchanged()},
        // Stuck in another namespace: the line says so and ends the run.
        FixedCase{"switch_back", "setns", switchingBackFrom("empty"), "EPERM",
                  cutAfter(vethInterfaceLine, returnFailed)},
        FixedCase{"switch_back_after_the_peer", "setns", switchingBackFrom("ns1"), "EPERM",
                  cutAfter(peerLines, returnFailed)},
        // The peer report's queries, in ns1: dump, namespace id, the peer's addresses, lo's, veth1's,
        // the routes, the route's device.
        FixedCase{"peer_addresses", "sendto", afterEntering("ns1", "sendto", 3), "ENOBUFS",
                  replaced(peerLine + peerAddress, peerLine)},
        FixedCase{"listed_link_addresses", "sendto", afterEntering("ns1", "sendto", 4), "ENOBUFS", unchanged()},
        FixedCase{"listed_peer_addresses", "sendto", afterEntering("ns1", "sendto", 5), "ENOBUFS",
                  replaced(veth1State + veth1Address, veth1State)},
        FixedCase{"peer_routes", "sendto", afterEntering("ns1", "sendto", 6), "ENOBUFS",
                  replaced(peerRoutesHeading + veth1Route, "")},
        FixedCase{"peer_route_device", "sendto", afterEntering("ns1", "sendto", 7), "ENOBUFS",
                  replaced(veth1Route, veth1RouteWithoutDevice)},
        // Standard output full (a non-blocking pipe), or a signal: waited on and written again.
        FixedCase{"write_would_block", "write", firstCall("write", "\"veth0 "), "EAGAIN", unchanged()},
        FixedCase{"write_interrupted", "write", firstCall("write", "\"veth0 "), "EINTR", unchanged()},
        // Waiting for the descriptor to take more: a poll interrupted waits again; one that fails
        // loses what that write held (lo's entry), as a failed write does.
        FixedCase{"write_poll_interrupted", "write,/^p?poll$", firstPoll(), "EINTR", unchanged(),
                  "-e inject=write:error=EAGAIN:when=1"},
        FixedCase{"write_poll_failed", "write,/^p?poll$", firstPoll(), "ENOMEM", removed("lo ", "br0 "),
                  "-e inject=write:error=EAGAIN:when=1"},
        FixedCase{"write_poll_returned_zero", "write,/^p?poll$", firstPoll(), "retval=0", unchanged(),
                  "-e inject=write:error=EAGAIN:when=1"},
        // A short write goes on with the rest, even after one byte. strace does not make the call, so
        // the byte it claims, lo's first, never arrives, and the rest of lo's entry follows.
        FixedCase{"write_partial", "write", firstCall("write", "\"lo "), "retval=1",
                  replaced("lo   65536 UP\n", "o   65536 UP\n"), "", /*headLost=*/true},
        // Any other error loses what that write held, and only that: the next entry is written.
        FixedCase{"write_failed", "write", firstCall("write", "\"veth0 "), "EIO",
                  removed("veth0  ", texts::mainRoutes)},
        // A write that takes nothing of a non-empty text is not tried again: that entry is lost,
        // whatever an earlier failure left in errno.
        FixedCase{"write_took_nothing", "write,recvmsg", firstCall("write", "\"lo "), "retval=0",
                  removed("lo ", "br0 "), "-e inject=recvmsg:error=EINTR:when=1"},
        FixedCase{"write_took_nothing_after_would_block", "write,recvmsg", firstCall("write", "\"lo "), "retval=0",
                  removed("lo ", "br0 "), recvmsgWouldBlock}),
    [](const testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

}  // namespace
