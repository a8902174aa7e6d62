// Following veth links into named namespaces, byte for byte, in sealed sandboxes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Sandbox.h"
#include "kernel/NamespaceHandle.h"
#include "kernel/Queries.h"
#include "report/NamespaceScan.h"
#include "report/Output.h"
#include "report/RouteLines.h"
#include "style/TextStyle.h"

namespace {

#define REQUIRE_ROOT() \
  if (!sandbox::privileged()) GTEST_SKIP() << "needs root to build a sandbox"

void expectClean(const sandbox::Outcome& outcome) {
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, "");
}

// lo up; veth0 (index 2 here) with its peer veth1 in ns1.
const std::string vethToNs1 =
    "ip link set lo up\n"
    "ip netns add ns1\n"
    "ip link add veth0 type veth peer name veth1 netns ns1\n"
    "ip link set veth0 address 7a:1b:2c:3d:4e:5f up\n"
    "ip addr add 10.200.0.1/24 dev veth0\n"
    "ip -n ns1 addr add 10.200.0.2/24 dev veth1\n"
    "ip -n ns1 link set veth1 up\n";

const std::string ns1PeerReport =
    "   Veth interface\n"
    "   Peer in namespace: ns1 as veth1\n"
    "      10.200.0.2/24\n"
    "   Interfaces in namespace: ns1\n"
    "     lo DOWN\n"
    "     veth1 UP\n"
    "        10.200.0.2/24\n"
    "   Routes in namespace: ns1\n"
    "     10.200.0.0/24  dev veth1 src 10.200.0.2\n";

const std::string notFound = "   Peer not found \xe2\x80\x94 may be deleted or hidden\n";

TEST(Peer, WorkedExampleOfAHostWithOneContainer) {
  REQUIRE_ROOT();
  std::string setup = vethToNs1 +
                      "ip link add eth0 type bridge\n"
                      "ip link set eth0 address 02:42:ac:11:00:02 up\n"
                      "ip addr add 10.0.0.5/24 dev eth0\n"
                      "ip route add default via 10.0.0.1 dev eth0 onlink\n";
  auto outcome = sandbox::run(setup);
  expectClean(outcome);
  EXPECT_EQ(outcome.out,
            "lo   65536 UP\n   127.0.0.1/8\n\n"
            "veth0  7a:1b:2c:3d:4e:5f 1500 UP\n   10.200.0.1/24\n" + ns1PeerReport + "\n" +
            "eth0  02:42:ac:11:00:02 1500 UP\n   10.0.0.5/24\n\n"
            "Routes in main namespace:\n"
            "  0.0.0.0/0 via 10.0.0.1 dev eth0\n"
            "  10.0.0.0/24  dev eth0\n"
            "  10.200.0.0/24  dev veth0\n\n");
}

// A veth whose peer lives in a namespace that is not named: only the directory listing differs.
const std::string unnamedPeer =
    "ip link add veth0 type veth peer name veth1\n"
    "ip link set veth0 address 02:00:00:00:00:0a\n"
    "ip link set veth1 address 02:00:00:00:00:0b\n";

TEST(Peer, DirectoryMissingEmptyOrHoldingNonNamespaces) {
  REQUIRE_ROOT();
  const std::string head =
      "lo   65536 DOWN\n\n"
      "veth1  02:00:00:00:00:0b 1500 DOWN\n   Veth interface\n";
  struct Case {
    const char* name;
    std::string setup;
    std::string scanLines;
  };
  const Case cases[] = {
      {"no directory", "", "   Could not scan netns dir\n" + notFound},
      {"empty directory", "mkdir /run/netns", notFound},
      {"regular file, FIFO, dangling link and a link to a FIFO",
       "mkdir /run/netns\ntouch /run/netns/file\nmkfifo /run/netns/fifo\nln -s /nowhere /run/netns/gone\n"
       "ln -s /run/netns/fifo /run/netns/tofifo\nchmod 0 /run/netns/file\n",
       notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // veth1 is listed first: the kernel creates the peer before the link it was asked for.
    auto outcome = sandbox::run(unnamedPeer + c.setup);
    expectClean(outcome);
    std::string expected = head + c.scanLines + "\n" + "veth0  02:00:00:00:00:0a 1500 DOWN\n   Veth interface\n" +
                           c.scanLines + "\nRoutes in main namespace:\n\n";
    EXPECT_EQ(outcome.out, expected);
  }
}

TEST(Peer, EntriesAreVisitedInByteOrderAndSymbolicLinksFollowed) {
  REQUIRE_ROOT();
  // The peer is in ns10, and "ns2" is a symbolic link to the same namespace file, so the name that
  // is printed tells which of the two was entered first: byte order visits ns1, ns10, ns2.
  std::string setup =
      "ip netns add ns1\nip netns add ns10\n"
      "ln -s /run/netns/ns10 /run/netns/ns2\n"
      "ip link add veth0 type veth peer name veth1 netns ns10\n";
  auto outcome = sandbox::run(setup);
  expectClean(outcome);
  EXPECT_NE(outcome.out.find("   Peer in namespace: ns10 as veth1\n"), std::string::npos) << outcome.out;

  // Reached only through a symbolic link, the namespace is reported under the link's name.
  std::string viaLink =
      "ip netns add real\n"
      "mkdir /run/hidden\ntouch /run/hidden/real\n"
      "mount --bind /run/netns/real /run/hidden/real\numount /run/netns/real\nrm /run/netns/real\n"
      "ln -s /run/hidden/real /run/netns/alias\n"
      "ip link add veth0 type veth peer name veth1 netns /run/hidden/real\n";
  auto linked = sandbox::run(viaLink);
  expectClean(linked);
  EXPECT_NE(linked.out.find("   Peer in namespace: alias as veth1\n"), std::string::npos) << linked.out;
}

TEST(Peer, LookAlikesAreSkippedForTheTruePeer) {
  REQUIRE_ROOT();
  // veth0 has index 5 here, its true peer peer0 is index 9 of "m". Every other veth below also
  // carries parent index 5 but has its other end elsewhere: x0 in "a" (other end in "a"), y0 in "b"
  // (other end in "c"), and q0 in "m" itself, ahead of peer0 in dump order.
  std::string setup =
      "ip netns add a\nip netns add b\nip netns add c\nip netns add m\n"
      "ip link add veth0 index 5 type veth peer name peer0 index 9 netns m\n"
      "ip link set veth0 address 02:00:00:00:00:0a\n"
      "ip -n a link add x0 index 7 type veth peer name x1 index 5\n"
      "ip -n b link add y0 index 8 type veth peer name y1 index 5 netns c\n"
      "ip -n m link add q0 index 3 type veth peer name q1 index 5\n";
  auto outcome = sandbox::run(setup);
  expectClean(outcome);
  EXPECT_EQ(outcome.out,
            "lo   65536 DOWN\n\n"
            "veth0  02:00:00:00:00:0a 1500 DOWN\n"
            "   Veth interface\n"
            "   Peer in namespace: m as peer0\n"
            "   Interfaces in namespace: m\n"
            "     lo DOWN\n"
            "     q0 DOWN\n"
            "     q1 DOWN\n"
            "     peer0 DOWN\n"
            "\n"
            "Routes in main namespace:\n\n");

  // With the true peer gone, no look-alike is taken for it.
  auto orphan = sandbox::run(setup + "ip -n m link del peer0\n" +
                             "ip link add veth0 index 5 type veth peer name peer0 index 9\n");
  expectClean(orphan);
  EXPECT_EQ(orphan.out.find("Peer in namespace"), std::string::npos) << orphan.out;
  EXPECT_NE(orphan.out.find(notFound), std::string::npos);
}

}  // namespace
