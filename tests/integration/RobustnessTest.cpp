// What real hosts do to the report: churn, a tight descriptor budget, hostile names, many entries.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "ExpectedOutput.h"
#include "Sandbox.h"
#include "Texts.h"
#include "Topologies.h"
#include "Trace.h"

namespace {

int envNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The starting namespace's own part of a report: link lines with their address lines, and the main
// routes; what a veth scan printed is left out.
std::string startingNamespacePart(const std::string& report) {
  std::istringstream in(report);
  std::string line, out;
  bool inScan = false;
  while (std::getline(in, line)) {
    if (line == "   " + texts::vethInterface) inScan = true;
    if (line.empty()) inScan = false;
    if (!inScan) out += line + "\n";
  }
  return out;
}

// Three veths whose peers live in ns1..ns3, addresses on every end, a route in each namespace.
const std::string threeContainers = topologies::bridgeHost + R"X(
for n in 1 2 3; do
  ip netns add ns$n
  ip link add v$n type veth peer name p$n netns ns$n
  ip link set v$n address 02:00:00:00:01:0$n up
  ip addr add 10.$n.0.1/24 dev v$n
  ip -n ns$n link set p$n up
  ip -n ns$n addr add 10.$n.0.2/24 dev p$n
  ip -n ns$n route add default via 10.$n.0.1
done
)X";

// Adds and deletes namespaces, moves veth ends between them, adds and removes addresses and routes,
// until /run/stop appears or the bound is reached.
const std::string churnLoop = R"X(
churn() {
  i=0
  while [ ! -e /run/stop ] && [ $i -lt 100000 ]; do
    i=$((i + 1)); n=$((i % 3 + 1)); o=$((i % 200 + 1))
    ip netns add t$i
    ip -n ns$n link set p$n netns t$i
    ip -n t$i link set p$n up
    ip -n t$i addr add 10.$n.0.2/24 dev p$n
    ip -n t$i addr add 172.16.$o.1/24 dev p$n
    ip -n t$i route add 172.17.$o.0/24 via 172.16.$o.9
    ip -n t$i link set p$n netns ns$n
    ip -n ns$n link set p$n up
    ip -n ns$n addr add 10.$n.0.2/24 dev p$n 2>/dev/null || true
    ip -n ns$n route add default via 10.$n.0.1 2>/dev/null || true
    ip netns del t$i
    ip -n ns$n addr add 10.$n.9.$o/24 dev p$n
    ip -n ns$n addr del 10.$n.9.$o/24 dev p$n
  done
} 2>/dev/null
)X";

TEST_WITH(Robustness, ChurnInNamedNamespacesNeverChangesTheStartingNamespacesReport, needs::peers()) {
  int runs = envNumber("CROSSNS_CHURN_RUNS", 200);
  auto quiet = sandbox::run(threeContainers);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  ASSERT_THAT(quiet.out, testing::HasSubstr("Peer in namespace: ns3 as p3"));
  const std::string expected = startingNamespacePart(quiet.out);

  // Each run leaves its report, its standard error and its status in files of its own.
  std::string command = churnLoop + "churn &\n" + "i=0\nwhile [ $i -lt " + std::to_string(runs) +
                        " ]; do\n"
                        "  i=$((i + 1))\n"
                        "  \"$CROSSNS\" >/run/out.$i 2>/run/err.$i; echo $? >/run/status.$i\n"
                        "done\n"
                        "touch /run/stop; wait\n";
  sandbox::Options options;
  for (int i = 1; i <= runs; ++i) {
    for (const char* kind : {"out.", "err.", "status."}) options.files.push_back(kind + std::to_string(i));
  }
  auto outcome = sandbox::run(threeContainers, command, options);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  ASSERT_EQ(outcome.files.size(), 3 * static_cast<size_t>(runs));

  int peersFound = 0;
  int peersMissed = 0;
  for (int i = 1; i <= runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::string n = std::to_string(i);
    const std::string& report = outcome.files["out." + n];
    EXPECT_EQ(outcome.files["status." + n], "0\n");  // exit status 0, no signal
    EXPECT_EQ(outcome.files["err." + n], "");
    EXPECT_THAT(report, testing::Not(testing::HasSubstr("\n\n\n")));
    EXPECT_THAT(report, testing::EndsWith("\n\n"));
    EXPECT_EQ(startingNamespacePart(report), expected) << report;
    size_t at = 0;
    while ((at = report.find(texts::peerInNamespace, at)) != std::string::npos) ++peersFound, ++at;
    for (at = 0; (at = report.find(texts::peerNotFound, at)) != std::string::npos; ++at) ++peersMissed;
    if (::testing::Test::HasFailure()) break;
  }
  // the churn moves peers out for a moment; most scans still find them
  EXPECT_GT(peersFound, runs);
  std::printf("%d reports: %d peers found, %d caught away by the churn\n", runs, peersFound, peersMissed);
}

// Namespaces n000..n099 with the true peer in the last one.
const std::string hundredNamespaces = R"X(
i=0
while [ $i -lt 100 ]; do ip netns add "n$(printf %03d $i)"; i=$((i + 1)); done
ip link add veth0 type veth peer name peer netns n099
)X";

TEST_WITH(Robustness, SevenDescriptorsAreEnoughForAHundredNamespaces, needs::peers()) {
  auto outcome = sandbox::run(hundredNamespaces, "ulimit -n 7; exec \"$CROSSNS\"");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_THAT(outcome.out, testing::HasSubstr("   Peer in namespace: n099 as peer\n"));
}

TEST_WITH(Robustness, OnlyTheStandardStreamsAreOpenAtExit, needs::sandbox(), needs::native(), needs::valgrind()) {
  auto outcome = sandbox::run(hundredNamespaces + "touch /run/netns/file\nmkfifo /run/netns/fifo\n",
                              "exec valgrind --track-fds=yes --log-fd=2 \"$CROSSNS\" >/dev/null");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_THAT(outcome.err, testing::HasSubstr("FILE DESCRIPTORS: 3 open (3 std) at exit."));
}

// From the outside, in the order of the system calls: every successful switch into an entry is
// followed by closing that entry and switching back into the starting namespace's descriptor before
// anything else is opened; every entry opened is closed; sockets are closed before the next opens.
void expectOrderlyVisits(const trace::Log& log, int expectedEntries, int expectedEntered) {
  long entryFd = -1;
  int entriesOpened = 0;
  int entered = 0;
  long socketFd = -1;
  const std::vector<trace::Call>& events = log.calls();
  for (size_t i = 0; i < events.size(); ++i) {
    const trace::Call& e = events[i];
    const trace::State& before = log.before(i);
    SCOPED_TRACE(e.line);
    if (e.call == "openat" && e.argument.starts_with("/var/run/netns/") && e.argument != "/var/run/netns/") {
      ASSERT_FALSE(before.inside) << "opened " << e.argument << " while inside another entry";
      ASSERT_EQ(entryFd, -1) << "opened " << e.argument << " with an entry still open";
      if (e.result >= 0) entryFd = e.result, ++entriesOpened;
    }
    if (e.call == "socket") {
      ASSERT_EQ(socketFd, -1) << "two sockets open at once";
      socketFd = e.result;
    }
    if (e.call == "close") {
      EXPECT_EQ(e.result, 0) << "close(" << e.argument << ") failed";
      long fd = std::stol(e.argument);
      if (fd == socketFd) socketFd = -1;
      if (fd == entryFd) entryFd = -1;
    }
    if (e.call == "setns") {
      if (std::stol(e.argument) == before.startingFd) {
        ASSERT_TRUE(before.inside) << "switched back without having left";
        ASSERT_EQ(entryFd, -1) << "switched back before closing the entry";
      } else if (e.result == 0) {
        ASSERT_FALSE(before.inside) << "switched into another namespace from inside one";
        ++entered;
      }
    }
  }
  EXPECT_FALSE(log.end().inside);
  EXPECT_EQ(entryFd, -1);
  EXPECT_EQ(socketFd, -1);
  EXPECT_EQ(entriesOpened, expectedEntries);
  EXPECT_EQ(entered, expectedEntered);
}

// The flags of every open, socket, send, receive and switch, as strace shows them: the starting
// namespace through the calling thread's own file, the entries so that neither a FIFO nor a terminal
// can hold the run, every descriptor close-on-exec, no send or receive that blocks (the wait is
// poll's, which gives up after its timeout), and every switch for network namespaces only.
void expectOpenAndSwitchFlags(const std::string& trace) {
  static const std::regex origin(
      R"X(^openat\(AT_FDCWD, "/proc/([0-9]+)/task/\1/ns/net", O_RDONLY\|O_CLOEXEC\) = [0-9]+$)X");
  std::istringstream in(trace);
  int origins = 0;
  int entries = 0;
  int switches = 0;
  int sockets = 0;
  int sends = 0;
  int receives = 0;
  for (std::string line; std::getline(in, line);) {
    SCOPED_TRACE(line);
    if (line.find("/ns/net\"") != std::string::npos) {
      EXPECT_TRUE(std::regex_search(line, origin));
      ++origins;
    } else if (line.starts_with("openat(AT_FDCWD, \"/var/run/netns/")
               && !line.starts_with("openat(AT_FDCWD, \"/var/run/netns/\"")) {
      EXPECT_THAT(line, testing::HasSubstr("\", O_RDONLY|O_NOCTTY|O_NONBLOCK|O_CLOEXEC) = "));
      ++entries;
    } else if (line.starts_with("setns(")) {
      EXPECT_THAT(line, testing::HasSubstr(", CLONE_NEWNET) "));
      ++switches;
    } else if (line.starts_with("socket(")) {
      EXPECT_THAT(line, testing::StartsWith("socket(AF_NETLINK, SOCK_RAW|SOCK_CLOEXEC, NETLINK_ROUTE) = "));
      ++sockets;
    } else if (line.starts_with("sendto(")) {
      EXPECT_THAT(line, testing::HasSubstr(", MSG_DONTWAIT, {sa_family=AF_NETLINK, "));
      ++sends;
    } else if (line.starts_with("recvmsg(")) {
      EXPECT_THAT(line, testing::HasSubstr("}, MSG_TRUNC|MSG_DONTWAIT) = "));
      EXPECT_THAT(line, testing::HasSubstr(", msg_iovlen=1, "));
      ++receives;
    }
  }
  EXPECT_EQ(origins, 1);
  EXPECT_GT(entries, 0);
  EXPECT_GT(switches, 0);
  EXPECT_GT(sockets, 0);
  EXPECT_GT(sends, 0);
  EXPECT_GE(receives, sends);
}

TEST_WITH(Robustness, TraceShowsEverySwitchFollowedBySwitchBack, needs::sandbox(), needs::native(), needs::strace(),
          needs::unsanitized("the leak checker of a sanitized build cannot run under ptrace")) {
  const std::string command =
      "strace -qq -e trace=openat,close,setns,socket,sendto,recvmsg -o /run/trace \"$CROSSNS\" >/dev/null && cat "
      "/run/trace";
  // Namespace files of other kinds open like any file, but are no network namespace to switch into;
  // zzz, after the peer's n099, is never opened.
  const std::string others =
      "touch /run/netns/file /run/netns/auts /run/netns/aipc /run/netns/zzz\nmkfifo /run/netns/fifo\n"
      "mount --bind /proc/self/ns/uts /run/netns/auts\nmount --bind /proc/self/ns/ipc /run/netns/aipc\n";
  auto outcome = sandbox::run(hundredNamespaces + others, command);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const trace::Log events(outcome.out);
  // the peer sits in n099: aipc, auts, the fifo and the file sort before n000 and are opened too, and
  // only the hundred network namespaces are entered.
  expectOrderlyVisits(events, 104, 100);
  expectOpenAndSwitchFlags(outcome.out);

  auto unprivileged =
      sandbox::run(hundredNamespaces,
                   "strace -qq -e trace=openat,close,setns,socket -o /run/trace setpriv --inh-caps=-all "
                   "--bounding-set=-all \"$CROSSNS\" >/dev/null && cat /run/trace");
  ASSERT_EQ(unprivileged.exitCode, 0) << unprivileged.err;
  expectOrderlyVisits(trace::Log(unprivileged.out), 100, 0);
}

// Each entry, even one of 40 KB (most of the report's 64 KiB buffer), goes out as one write(2), and
// the colour check's TCGETS is the only terminal request, into a pipe, /dev/null or a file alike.
// Standard input, with data waiting on it, is never read.
TEST_WITH(Robustness, OneWritePerEntryAndOneTerminalRequest, needs::sandbox(), needs::native(), needs::strace(),
          needs::unsanitized("the sanitizer runtime writes and asks the terminal itself")) {
  const std::string setup =
      "ip netns add ns1\nip link add veth0 type veth peer name veth1 netns ns1\n"
      "i=0; while [ $i -lt 1000 ]; do echo \"addr add 10.200.$((i / 100)).$((i % 100 + 1))/16 dev veth1\"; "
      "i=$((i + 1)); done >/run/addresses\nip -n ns1 -batch /run/addresses\n";
  for (const char* sink : {"| cat >/dev/null", ">/dev/null", ">/run/file"}) {
    SCOPED_TRACE(sink);
    auto outcome =
        sandbox::run(setup, std::string("strace -qq -e trace=write,ioctl,read -o /run/trace \"$CROSSNS\" </dev/zero ")
                                + sink + " && \"$CROSSNS\" && cat /run/trace >&2");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    size_t sections = 0;
    for (size_t at = outcome.out.find("\n\n"); at != std::string::npos; at = outcome.out.find("\n\n", at + 2))
      ++sections;
    EXPECT_EQ(sections, 3u) << outcome.out;  // lo, veth0, the main routes
    EXPECT_GT(outcome.out.size(), 40000u);
    std::istringstream trace(outcome.err);
    int writes = 0;
    int terminalRequests = 0;
    int inputReads = 0;
    for (std::string line; std::getline(trace, line);) {
      writes += line.starts_with("write(1,");
      terminalRequests += line.find("TCGETS") != std::string::npos;
      inputReads += line.starts_with("read(0,");
    }
    EXPECT_EQ(writes, 3) << outcome.err;
    EXPECT_EQ(terminalRequests, 1) << outcome.err;
    EXPECT_EQ(inputReads, 0) << outcome.err;
  }
}

// In the sandbox: the program with standard output a non-blocking pipe of one page, read only once
// the program has ended or the pipe has stopped filling, then a little at a time with pauses. What
// arrives is copied to standard output; what went wrong is said on standard error.
std::string readPipeLate() {
  int pipe[2];
  if (::pipe2(pipe, O_NONBLOCK | O_CLOEXEC) != 0 || ::fcntl(pipe[1], F_SETPIPE_SZ, 4096) < 0) {
    return std::string("a non-blocking pipe of 4096 bytes: ") + std::strerror(errno);
  }
  const std::string program = sandbox::binary();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe[1], 1);  // O_NONBLOCK belongs to the pipe's open file, so the program has it too
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipe[1]);

  // Late: until the program has ended, or what the pipe holds has stayed the same for 50 ms.
  int status = 0;
  bool ended = false;
  int queued = 0;
  for (int last = -1, still = 0, i = 0; i < 400 && still < 10; ++i, last = queued) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    ::ioctl(pipe[0], FIONREAD, &queued);
    still = queued > 0 && queued == last ? still + 1 : 0;
    ::usleep(5000);
  }
  if (ended) std::fprintf(stderr, "the program had ended before its reader started\n");

  // Slowly.
  ::fcntl(pipe[0], F_SETFL, 0);
  std::string received;
  char piece[256];
  for (;;) {
    ssize_t n = ::read(pipe[0], piece, sizeof piece);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("read");
      break;
    }
    received.append(piece, static_cast<size_t>(n));
    ::usleep(500);
  }
  if (!ended) ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "the program ended with status %#x\n", status);
  std::fwrite(received.data(), 1, received.size(), stdout);
  return std::string();
}

// A parent that hands down its pipe non-blocking: the pipe is full long before the report ends, and
// nobody reads until the program has filled it. The program waits for its reader, the whole report
// arrives, byte for byte as it is written into a file, and the program ends by itself.
TEST_WITH(Robustness, NonBlockingPipeReadLateGetsTheWholeReport, needs::sandbox()) {
  const std::string setup =
      "ip link add d0 type bridge\nip link set d0 address 02:00:00:00:00:09 up\n"
      "i=0; while [ $i -lt 300 ]; do echo \"address add 10.9.$((i / 250)).$((i % 250 + 1))/16 dev d0\"; "
      "i=$((i + 1)); done | ip -batch -\n";
  auto inFile = sandbox::run(setup, "\"$CROSSNS\" >/run/report && cat /run/report");
  EXPECT_CLEAN(inFile);
  ASSERT_GT(inFile.out.size(), 4096u) << inFile.out;

  auto late = sandbox::runInProcess(setup, readPipeLate);
  EXPECT_CLEAN(late);
  EXPECT_EQ(late.out.size(), inFile.out.size());
  EXPECT_EQ(late.out, inFile.out);
}

TEST_WITH(Robustness, HostileNamesAreEscapedEverywhere, needs::sandbox()) {
  struct Case {
    std::string raw;      // printf format of the name
    std::string printed;  // how the report shows it
  };
  const Case interfaceNames[] = {
      {R"X(e\033[31m)X", R"X(e\x1b[31m)X"},
      {R"X(b\007l)X", R"X(b\x07l)X"},
      {R"X(d\177)X", R"X(d\x7f)X"},
      {R"X(c\233x)X", R"X(c\x9bx)X"},
      {R"X(u\302\233)X", R"X(u\xc2\x9b)X"},
      {R"X(i\377\376)X", R"X(i\xff\xfe)X"},
      {"r\\342\\200\\256o", "r\xe2\x80\xaeo"},
      {R"X(k\\x1b\\)X", R"X(k\x5cx1b\x5c)X"},
  };
  const Case namespaceNames[] = {
      {R"X(l\nf)X", R"X(l\x0af)X"},
      {R"X(t\tx)X", R"X(t\x09x)X"},
      {R"X(e\033]0;x\007)X", R"X(e\x1b]0;x\x07)X"},
      {"s p", "s p"},
      {R"X(\\x1b\\)X", R"X(\x5cx1b\x5c)X"},
  };
  int index = 10;
  for (const Case& name : interfaceNames) {
    for (const Case& ns : namespaceNames) {
      SCOPED_TRACE(name.printed + " in " + ns.printed);
      std::string setup = "ns=\"$(printf '" + ns.raw + "')\"\nif=\"$(printf '" + name.raw + "')\"\n" +
                          "ip netns add \"$ns\"\n"
                          "ip link add \"$if\" index " + std::to_string(index) +
                          " type veth peer name \"$if\" netns \"$ns\"\n"
                          "ip -n \"$ns\" link set \"$if\" up\n"
                          "ip -n \"$ns\" route add 10.0.0.0/8 dev \"$if\"\n"
                          "ip link set \"$if\" up\nip route add 10.0.0.0/8 dev \"$if\"\n";
      auto outcome = sandbox::run(setup);
      ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      const std::string& n = name.printed;
      const std::string& s = ns.printed;
      // Where no peer can be confirmed (under qemu-user), the link and route lines still show the names.
      std::string peer = sandbox::namespaceIdsAnswered()
                             ? "   Peer in namespace: " + s + " as " + n + "\n" + "   Interfaces in namespace: " + s
                                   + "\n     lo DOWN\n     " + n + " UP\n   Routes in namespace: " + s
                                   + "\n     10.0.0.0/8  dev " + n + " \n"
                             : "   " + texts::peerNotFound + "\n";
      std::string expected = peer + "\nRoutes in main namespace:\n  10.0.0.0/8  dev " + n + "\n\n";
      EXPECT_THAT(outcome.out, testing::EndsWith(expected));
      EXPECT_THAT(outcome.out, testing::StartsWith("lo   65536 DOWN\n\n" + n + "  "));
      EXPECT_THAT(outcome.out, testing::Not(testing::Contains('\x1b')));
      EXPECT_THAT(outcome.out, testing::Not(testing::Contains('\x07')));
    }
  }
}

TEST_WITH(Robustness, ManyNamespacesAndThousandsOfOtherEntries, needs::peers()) {
  std::string setup = R"X(
i=0
while [ $i -lt 250 ]; do ip netns add "m$(printf %03d $i)"; i=$((i + 1)); done
ip link add veth0 address 02:00:00:00:02:49 type veth peer name peer netns m249
i=0
while [ $i -lt 10000 ]; do : > "/run/netns/a$i"; i=$((i + 1)); done
: > /run/netns/placeholder; chmod 0 /run/netns/placeholder
)X";
  auto outcome = sandbox::run(setup);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_OUTPUT("robustness/many-namespaces", outcome.out);
}

TEST_WITH(Robustness, EntriesDeletedWhileTheScanRuns, needs::peers()) {
  std::string setup = hundredNamespaces;
  std::string command = R"X(
flap() {
  while [ ! -e /run/stop ]; do
    ip netns add n050x; : > /run/netns/n060x; ip netns del n050x; rm -f /run/netns/n060x
  done
} 2>/dev/null
flap &
i=0
while [ $i -lt 30 ]; do
  i=$((i + 1))
  "$CROSSNS" >/run/out 2>/run/err; rc=$?
  grep -q "Peer in namespace: n099 as peer" /run/out && [ $rc -eq 0 ] && [ ! -s /run/err ] || { echo "bad run $i"; cat /run/out; }
done
touch /run/stop; wait
echo done
)X";
  auto outcome = sandbox::run(setup, command);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "done\n");
}

// The netlink requests of a run as strace shows them: one line per sendto.
std::vector<std::string> sentRequests(const std::string& setup) {
  auto outcome =
      sandbox::run(setup, "strace -qq -e trace=sendto -o /run/trace \"$CROSSNS\" >/dev/null && cat /run/trace");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<std::string> requests;
  std::istringstream trace(outcome.out);
  for (std::string line; std::getline(trace, line);) {
    if (line.starts_with("sendto(")) requests.push_back(line);
  }
  return requests;
}

// The type of a request as strace shows it: by name in strace's own network namespace, by number
// in another.
bool hasType(const std::string& request, const char* name, int number) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x ", number);
  return request.find(std::string("nlmsg_type=") + name + ",") != std::string::npos
         || request.find(std::string("nlmsg_type=") + hex) != std::string::npos;
}

struct Expected {
  const char* name;
  int number;
  const char* detail;  // more of the request's line, or ""
};

// The requests of a run in the order they go out, and their numbers 1, 2, 3, ...: every route line
// costs one link lookup, a route without an output link (index 0) too; in an entered namespace the
// link dump is made once, for the match and the listing alike, then the namespace's id, then every
// address list is a query of its own.
TEST_WITH(Robustness, EveryRequestInOrderAndNumberedFromOne, needs::sandbox(), needs::native(), needs::strace(),
          needs::unsanitized("the leak checker of a sanitized build cannot run under ptrace")) {
  const Expected dump{"RTM_GETLINK", RTM_GETLINK, "nlmsg_flags=NLM_F_REQUEST|NLM_F_DUMP,"};
  const Expected addresses{"RTM_GETADDR", RTM_GETADDR, ""};
  const Expected routes{"RTM_GETROUTE", RTM_GETROUTE, ""};
  const Expected lookup{"RTM_GETLINK", RTM_GETLINK, "nlmsg_flags=NLM_F_REQUEST|NLM_F_ACK,"};
  const Expected namespaceId{"RTM_GETNSID", RTM_GETNSID, ""};
  // outside its own namespace strace shows the dump flag by number
  const Expected dumpInside{"RTM_GETLINK", RTM_GETLINK, "nlmsg_flags=NLM_F_REQUEST|0x300,"};
  struct Case {
    const char* name;
    std::string setup;
    std::vector<Expected> requests;
  };
  const Case cases[] = {
      {"device-less route",
       "ip link set lo up\nip route add blackhole 10.5.0.0/16\nip route add 10.6.0.0/16 dev lo\n",
       {dump,
        addresses /* lo */,
        routes,
        {"RTM_GETLINK", RTM_GETLINK, "ifi_index=0,"} /* the blackhole's device */,
        {"RTM_GETLINK", RTM_GETLINK, "ifi_index=if_nametoindex(\"lo\"),"} /* 10.6.0.0/16 dev lo */}},
      {"peer in ns1",
       topologies::vethToNs1,
       {dump, addresses /* lo */, addresses /* veth0 */, dumpInside, namespaceId, addresses /* the peer veth1 */,
        addresses /* lo */, addresses /* veth1 */, routes, lookup /* veth1 */, routes /* the main routes */,
        lookup /* veth0 */}},
      // Counts that only show with more than one: two veths into ns1, each scanned on its own, an
      // entry before ns1 that holds no peer (so its namespace id is never asked), and two routes in
      // each route section.
      {"two veths into ns1 after an entry without a peer",
       topologies::vethToNs1
           + "ip netns add aaa\nip link add veth2 type veth peer name veth3 netns ns1\n"
             "ip link set veth2 address 02:00:00:00:00:02 up\nip -n ns1 link set veth3 up\n"
             "ip -n ns1 route add 10.9.0.0/16 dev veth3\nip route add 10.8.0.0/16 dev veth2\n",
       {dump,
        addresses /* lo */,
        addresses /* veth0 */,
        dumpInside /* aaa */,
        dumpInside,
        namespaceId,
        addresses /* the peer veth1 */,
        addresses /* lo */,
        addresses /* veth1 */,
        addresses /* veth3 */,
        routes,
        lookup /* veth3 */,
        lookup /* veth1 */,
        addresses /* veth2 */,
        dumpInside /* aaa */,
        dumpInside,
        namespaceId,
        addresses /* the peer veth3 */,
        addresses /* lo */,
        addresses /* veth1 */,
        addresses /* veth3 */,
        routes,
        lookup /* veth3 */,
        lookup /* veth1 */,
        routes /* the main routes */,
        lookup /* veth2 */,
        lookup /* veth0 */}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto requests = sentRequests(c.setup);
    ASSERT_EQ(requests.size(), c.requests.size()) << testing::PrintToString(requests);
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(requests[i]);
      EXPECT_TRUE(hasType(requests[i], c.requests[i].name, c.requests[i].number));
      EXPECT_THAT(requests[i], testing::HasSubstr(c.requests[i].detail));
      EXPECT_THAT(requests[i], testing::HasSubstr("nlmsg_seq=" + std::to_string(i + 1) + ","));
    }
  }
}

}  // namespace
