// The whole report of the built program, byte for byte, in sealed sandboxes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ExpectedOutput.h"
#include "Sandbox.h"

namespace {

// Runs the built program on small network setups and checks what it prints and how it ends. A test
// passes a shell script to the sandbox, which prepares the links, addresses and routes before the
// program starts; an optional second argument replaces the plain launch with a command line that
// reaches the binary through $CROSSNS. Setups share fragments, with loUp as the common prefix, so
// a change to a fragment shifts several expected outputs at once. The last two tests look at the
// exit rather than the report.
const std::string loUp = "ip link set lo up\n";

TEST_WITH(Report, LoopbackOnlyIsOneEntryThenTheRouteSection, needs::sandbox()) {
  // An empty setup leaves lo as a new network namespace has it: down and without addresses.
  auto down = sandbox::run("");
  EXPECT_CLEAN(down);
  EXPECT_OUTPUT("report/loopback-down", down.out);
  EXPECT_EQ(down.err, "");

  auto up = sandbox::run(loUp);
  EXPECT_CLEAN(up);
  EXPECT_OUTPUT("report/loopback-up", up.out);
}

// The Ethernet part of a typical host: a link with an address and a default route through a gateway.
const std::string ethernetHost = loUp +
                                 "ip link add eth0 type bridge\n"
                                 "ip link set eth0 address 02:42:AC:11:00:02 mtu 1400\n"
                                 "ip addr add 10.0.0.5/24 dev eth0\n"
                                 "ip link set eth0 up\n"
                                 "ip route add default via 10.0.0.1 dev eth0 onlink\n";

TEST_WITH(Report, EthernetHostWithDefaultRoute, needs::sandbox()) {
  // The setup adds its route last because the kernel refuses a route through a link that is still
  // down.
  auto outcome = sandbox::run(ethernetHost);
  EXPECT_CLEAN(outcome);
  EXPECT_OUTPUT("report/ethernet-host", outcome.out);
  EXPECT_EQ(outcome.err, "");
}

TEST_WITH(Report, ArgumentsChangeNothing, needs::sandbox()) {
  auto plain = sandbox::run(ethernetHost);
  auto withArguments = sandbox::run(ethernetHost, "exec \"$CROSSNS\" --help -x extra");
  EXPECT_CLEAN(withArguments);
  // Compared with a second live run instead of a stored text, so this holds whatever the report's
  // layout is.
  EXPECT_EQ(withArguments.out, plain.out);
}

TEST_WITH(Report, AddressesStatesAndRouteSelection, needs::sandbox(),
          needs::realRoot("a tap device (ip tuntap add opens /dev/net/tun)")) {
  std::string setup = loUp +
                      // a DOWN link with host bits kept, a point-to-point address and a secondary (the kernel lists
                      // secondaries after the primaries)
                      "ip link add br1 type bridge\n"
                      "ip link set br1 address 02:00:00:00:01:01\n"
                      "ip addr add 10.1.2.3/24 dev br1\n"
                      "ip addr add 10.1.2.77/24 dev br1\n"
                      "ip addr add 10.9.0.1/24 peer 10.9.0.2 dev br1\n"
                      // only IPv6
                      "ip link add br2 type bridge\n"
                      "ip link set br2 address 02:00:00:00:02:02\n"
                      "ip addr add 2001:db8::1/64 dev br2 nodad\n"
                      "ip link set br2 up\n"
                      // up without carrier; an uppercase MAC printed lower case
                      "ip tuntap add dev ifb7 mode tap\n"
                      "ip link set ifb7 address 0A:BC:DE:F0:12:34 up\n"
                      "ip addr add 192.168.7.1/24 dev ifb7\n"
                      "ip route add blackhole 10.50.0.0/16\n"
                      "ip route add 10.60.0.0/16 dev ifb7 table 100\n"
                      "ip route add 10.70.0.7/32 dev ifb7 src 192.168.7.1\n";
  auto outcome = sandbox::run(setup);
  EXPECT_CLEAN(outcome);
  EXPECT_OUTPUT("report/addresses-states-and-route-selection", outcome.out);
}

TEST_WITH(Report, ColouredOnATerminal, needs::sandbox()) {
  std::string setup = loUp + "ip link add eth0 type bridge\nip link set eth0 address 02:00:00:00:00:01\n";

  auto basic = sandbox::run(setup, "exec \"$CROSSNS\"", {.terminal = true, .env = {"TERM=xterm"}});
  EXPECT_CLEAN(basic);
  EXPECT_OUTPUT("report/coloured-basic16", basic.out);

  // Only TERM differs from the run before, so the palette is chosen from it.
  auto indexed = sandbox::run(setup, "exec \"$CROSSNS\"", {.terminal = true, .env = {"TERM=xterm-256color"}});
  EXPECT_CLEAN(indexed);
  EXPECT_OUTPUT("report/coloured-indexed256", indexed.out);

  // A pipe gets no escape sequence whatever TERM says, unless colour is forced.
  auto piped = sandbox::run(setup, "exec \"$CROSSNS\"", {.env = {"TERM=xterm-256color"}});
  EXPECT_THAT(piped.out, testing::Not(testing::Contains('\x1b')));
  // Forced colour on a pipe uses the 16-colour code 92 for UP even though TERM names 256 colours.
  auto forced = sandbox::run(setup, "exec \"$CROSSNS\"", {.env = {"TERM=xterm-256color", "CLICOLOR_FORCE=1"}});
  EXPECT_THAT(forced.out, testing::HasSubstr("\x1b[92mUP\x1b[0m"));
}

TEST_WITH(Report, NoProcGivesOneErrorLine, needs::sandbox(),
          needs::unsanitized("the sanitizer runtime reads its options and threads from /proc")) {
  // The empty tmpfs hides /proc/self/ns/net, so the program fails before it lists a link; the
  // message goes to stdout.
  auto outcome = sandbox::run("", "mount -t tmpfs none /proc && exec \"$CROSSNS\"");
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out, "Error getting current namespace: no such file or directory\n");
  EXPECT_EQ(outcome.err, "");
}

TEST_WITH(Report, ClosedPipeEndsByBrokenPipeSignal, needs::sandbox()) {
  // The callback returns an empty string for success and otherwise the failure text. It forks
  // directly because a shell would turn death by signal 13 into exit status 141.
  auto outcome = sandbox::runInProcess(loUp, [] {
    int fds[2];
    if (::pipe(fds) != 0) return std::string("pipe failed");
    ::close(fds[0]);
    // The read end is closed before the fork, so neither process holds a reader and the child's
    // first write to the pipe raises SIGPIPE.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::execl(sandbox::binary().c_str(), "crossns", static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit keeps the forked copy from running the test process's
      // exit handlers.
      _exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) return std::string();
    return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) + ", not SIGPIPE"
                               : "exited with " + std::to_string(WEXITSTATUS(status)) + " instead of ending by SIGPIPE";
  });
  EXPECT_CLEAN(outcome);
}

TEST_WITH(Report, FullDiskAndClosedStdoutStillExitZero, needs::sandbox()) {
  // Writes to /dev/full fail with ENOSPC. There is no exec here: the shell must outlive the
  // program to echo its status, which goes to the sandbox's own stdout.
  auto full = sandbox::run(loUp, "\"$CROSSNS\" >/dev/full; echo \"status=$?\"");
  EXPECT_EQ(full.out, "status=0\n");
  // Here descriptor 1 does not exist at all when the program starts.
  auto closed = sandbox::run(loUp, "\"$CROSSNS\" >&-; echo \"status=$?\"");
  EXPECT_EQ(closed.out, "status=0\n");
}

}  // namespace
