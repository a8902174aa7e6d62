// Following veth links into named namespaces, byte for byte, in sealed sandboxes.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ExpectedOutput.h"
#include "Sandbox.h"
#include "Texts.h"
#include "Topologies.h"
#include "kernel/NamespaceHandle.h"
#include "kernel/Queries.h"
#include "report/NamespaceScan.h"
#include "report/Output.h"
#include "report/RouteLines.h"
#include "style/TextStyle.h"

namespace {

using topologies::vethToNs1;

const std::string notFound = "   " + texts::peerNotFound + "\n";

TEST_WITH(Peer, WorkedExampleOfAHostWithOneContainer, needs::peers()) {
  std::string setup = vethToNs1 +
                      "ip link add eth0 type bridge\n"
                      "ip link set eth0 address 02:42:ac:11:00:02 up\n"
                      "ip addr add 10.0.0.5/24 dev eth0\n"
                      "ip route add default via 10.0.0.1 dev eth0 onlink\n";
  auto outcome = sandbox::run(setup);
  EXPECT_CLEAN(outcome);
  EXPECT_OUTPUT("peer/worked-example", outcome.out);
}

// A veth whose peer lives in a namespace that is not named: only the directory listing differs.
const std::string unnamedPeer =
    "ip link add veth0 type veth peer name veth1\n"
    "ip link set veth0 address 02:00:00:00:00:0a\n"
    "ip link set veth1 address 02:00:00:00:00:0b\n";

TEST_WITH(Peer, DirectoryMissingEmptyOrHoldingNonNamespaces, needs::sandbox()) {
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
      {"not a directory", ": > /run/netns", "   Could not scan netns dir\n" + notFound},
      {"empty directory", "mkdir /run/netns", notFound},
      // An entry's own status is read, not its target's: a loop is one more entry that does not open.
      {"symbolic-link loop", "mkdir /run/netns\nln -s loop2 /run/netns/loop1\nln -s loop1 /run/netns/loop2\n",
       notFound},
      {"namespace files of other kinds",
       "mkdir /run/netns\ntouch /run/netns/uts /run/netns/ipc\n"
       "mount --bind /proc/self/ns/uts /run/netns/uts\nmount --bind /proc/self/ns/ipc /run/netns/ipc\n",
       notFound},
      {"regular file, FIFO, dangling link and a link to a FIFO",
       "mkdir /run/netns\ntouch /run/netns/file\nmkfifo /run/netns/fifo\nln -s /nowhere /run/netns/gone\n"
       "ln -s /run/netns/fifo /run/netns/tofifo\nchmod 0 /run/netns/file\n",
       notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // veth1 is listed first: the kernel creates the peer before the link it was asked for.
    auto outcome = sandbox::run(unnamedPeer + c.setup);
    EXPECT_CLEAN(outcome);
    std::string expected = head + c.scanLines + "\n" + "veth0  02:00:00:00:00:0a 1500 DOWN\n   Veth interface\n"
                           + c.scanLines + "\nRoutes in main namespace:\n\n";
    EXPECT_EQ(outcome.out, expected);
  }
}

// The peer is in ns10, and "ns2" is a symbolic link to the same namespace file, so the name that
// is printed tells which of the two was entered first: byte order visits ns1, ns10, ns2.
TEST_WITH(Peer, EntriesAreVisitedInByteOrderAndSymbolicLinksFollowed, needs::peers()) {
  std::string setup =
      "ip netns add ns1\nip netns add ns10\n"
      "ln -s /run/netns/ns10 /run/netns/ns2\n"
      "ip link add veth0 type veth peer name veth1 netns ns10\n";
  auto outcome = sandbox::run(setup);
  EXPECT_CLEAN(outcome);
  EXPECT_THAT(outcome.out, testing::HasSubstr("   Peer in namespace: ns10 as veth1\n"));
  // The first match ends the scan: ns2 is never reported beside it.
  EXPECT_THAT(outcome.out, testing::Not(testing::HasSubstr("Peer in namespace: ns2")));

  // Of a name and its own prefix, the shorter comes first: "ns1" before "ns10", a link to it.
  auto prefixFirst = sandbox::run(
      "ip netns add ns1\nln -s /run/netns/ns1 /run/netns/ns10\n"
      "ip link add veth0 type veth peer name veth1 netns ns1\n");
  EXPECT_CLEAN(prefixFirst);
  EXPECT_THAT(prefixFirst.out, testing::HasSubstr("   Peer in namespace: ns1 as veth1\n"));

  // Bytes from 0x80 up sort after every ASCII letter: "nsz" is entered before "ns\xc3\xa9".
  auto unsignedOrder = sandbox::run(
      "ip netns add nsz\nln -s /run/netns/nsz \"/run/netns/$(printf 'ns\\303\\251')\"\n"
      "ip link add veth0 type veth peer name veth1 netns nsz\n");
  EXPECT_CLEAN(unsignedOrder);
  EXPECT_THAT(unsignedOrder.out, testing::HasSubstr("   Peer in namespace: nsz as veth1\n"));

  // Reached only through a symbolic link, the namespace is reported under the link's name.
  std::string viaLink =
      "ip netns add real\n"
      "mkdir /run/hidden\ntouch /run/hidden/real\n"
      "mount --bind /run/netns/real /run/hidden/real\numount /run/netns/real\nrm /run/netns/real\n"
      "ln -s /run/hidden/real /run/netns/alias\n"
      "ip link add veth0 type veth peer name veth1 netns /run/hidden/real\n";
  auto linked = sandbox::run(viaLink);
  EXPECT_CLEAN(linked);
  EXPECT_THAT(linked.out, testing::HasSubstr("   Peer in namespace: alias as veth1\n"));
}

// veth0 has index 5 here, its true peer peer0 is index 9 of "m". Every other veth below also
// carries parent index 5 but has its other end elsewhere: x0 in "a" (other end in "a"), y0 in "b"
// (other end in "c"), and q0 in "m" itself, ahead of peer0 in dump order.
TEST_WITH(Peer, LookAlikesAreSkippedForTheTruePeer, needs::peers()) {
  std::string setup =
      "ip netns add a\nip netns add b\nip netns add c\nip netns add m\n"
      "ip link add veth0 index 5 type veth peer name peer0 index 9 netns m\n"
      "ip link set veth0 address 02:00:00:00:00:0a\n"
      "ip -n a link add x0 index 7 type veth peer name x1 index 5\n"
      "ip -n b link add y0 index 8 type veth peer name y1 index 5 netns c\n"
      "ip -n m link add q0 index 3 type veth peer name q1 index 5\n";
  auto outcome = sandbox::run(setup);
  EXPECT_CLEAN(outcome);
  EXPECT_OUTPUT("peer/look-alikes", outcome.out);

  // A look-alike in a namespace that does have an id for the starting namespace: the ids differ, so
  // it is still skipped. The short-lived pair gives "b" that id.
  auto withId = sandbox::run(setup + "ip link add tmp0 type veth peer name tmp1 netns b\n"
                             + "ip -n b link show >/dev/null\nip link del tmp0\n"
                             + "[ \"$(ip -n b netns list-id | grep -c nsid)\" -eq 2 ]\n");
  EXPECT_CLEAN(withId);
  EXPECT_THAT(withId.out, testing::HasSubstr("   Peer in namespace: m as peer0\n"));

  // With the true peer gone, no look-alike is taken for it.
  auto orphan = sandbox::run(setup + "ip -n m link del peer0\n"
                             + "ip link add veth0 index 5 type veth peer name peer0 index 9\n");
  EXPECT_CLEAN(orphan);
  EXPECT_THAT(orphan.out, testing::Not(testing::HasSubstr(texts::peerInNamespace)));
  EXPECT_THAT(orphan.out, testing::HasSubstr(notFound));
}

// Both ends of a pair live in the starting namespace, which is also listed as "self"; a second
// veth has its peer in ns1. Each veth gets its own scan and exactly one closing empty line.
TEST_WITH(Peer, StartingNamespaceListedAndSeveralVethsEachScanned, needs::peers()) {
  std::string setup = vethToNs1 +
                      "ip link add pa index 20 type veth peer name pb index 21\n"
                      "ip link set pa address 02:00:00:00:00:20\nip link set pb address 02:00:00:00:00:21\n"
                      "touch /run/netns/self\nmount --bind /proc/self/ns/net /run/netns/self\n";
  auto outcome = sandbox::run(setup);
  EXPECT_CLEAN(outcome);

  EXPECT_OUTPUT("peer/starting-namespace-listed", outcome.out);
}

// In ns1, index 2 is "inner" while index 2 of the starting namespace is veth0. The route through
// the gateway has no preferred source, so its line ends in a space. ns2 has no route at all.
TEST_WITH(Peer, PeerNamespaceRoutesUseItsOwnDeviceNames, needs::peers()) {
  std::string setup =
      "ip netns add ns1\nip netns add ns2\n"
      "ip link add veth0 index 2 type veth peer name outer index 3 netns ns1\n"
      "ip link set veth0 address 02:00:00:00:00:0a\n"
      "ip -n ns1 link add inner index 2 type bridge\n"
      "ip -n ns1 link set inner up\nip -n ns1 link set outer up\n"
      "ip -n ns1 addr add 172.16.0.2/24 dev inner\n"
      "ip -n ns1 route add 10.99.0.0/16 via 172.16.0.1 dev inner\n"
      "ip link add veth9 index 9 type veth peer name lonely index 4 netns ns2\n"
      "ip link set veth9 address 02:00:00:00:00:09\n"
      "ip -n ns2 addr add fd00::2/64 dev lonely nodad\n";
  auto outcome = sandbox::run(setup);
  EXPECT_CLEAN(outcome);
  EXPECT_OUTPUT("peer/own-device-names", outcome.out);
}

// Docker's own namespace folder, looked at through the recipe the manual gives: a private mount
// namespace with that folder bound recursively onto /var/run/netns. Peers show under sandbox ids.
TEST_WITH(Peer, DockerNamespaceFolderThroughARecursiveBind, needs::peers()) {
  std::string setup = vethToNs1 +
                      "mkdir -p /run/docker/netns\ntouch /run/docker/netns/3f2a9c0d\n"
                      "mount --bind /run/netns/ns1 /run/docker/netns/3f2a9c0d\nip netns del ns1\n";
  auto named = sandbox::run(vethToNs1);
  auto docker = sandbox::run(setup,
                             "exec unshare --mount sh -c "
                             "'mount --rbind /var/run/docker/netns /var/run/netns && exec \"$CROSSNS\"'");
  EXPECT_CLEAN(docker);
  EXPECT_OUTPUT("peer/veth-to-ns1", named.out);
  std::string expected = named.out;
  for (size_t at; (at = expected.find("namespace: ns1")) != std::string::npos;)
    expected.replace(at, 14, "namespace: 3f2a9c0d");
  EXPECT_EQ(docker.out, expected);
}

TEST_WITH(Peer, WithoutCapSysAdminEveryPeerIsNotFoundAndTheRestIsUnchanged, needs::peers()) {
  std::string setup = vethToNs1 + "ip link add eth0 type bridge\nip link set eth0 address 02:00:00:00:00:01\n";
  auto privileged = sandbox::run(setup);
  auto unprivileged =
      sandbox::run(setup, "exec setpriv --inh-caps=-all --bounding-set=-all --no-new-privs \"$CROSSNS\"");
  EXPECT_CLEAN(unprivileged);
  EXPECT_OUTPUT("peer/veth-to-ns1-with-eth0", privileged.out);
  // veth0's step, from its marker line to the entry's closing empty line, is the not-found line alone.
  std::string expected = privileged.out;
  const std::string marker = "   " + texts::vethInterface + "\n";
  size_t from = expected.find(marker);
  ASSERT_NE(from, std::string::npos) << "no veth step in\n" << expected;
  from += marker.size();
  expected.replace(from, expected.find("\n\n", from) + 1 - from, notFound);
  EXPECT_EQ(unprivileged.out, expected);
}

// A namespace entry with a space, a tab and ESC in its name; a peer named with ESC and DEL.
TEST_WITH(Peer, NamesAreEscapedAndSpacesKept, needs::peers()) {
  std::string setup =
      "ip netns add \"$(printf 'my ns\\t\\033x')\"\n"
      "ip link add veth0 type veth peer name \"$(printf 'p\\033[31m\\177')\" netns \"$(printf 'my ns\\t\\033x')\"\n"
      "ip link set veth0 address 02:00:00:00:00:0a\n";
  auto outcome = sandbox::run(setup);
  EXPECT_CLEAN(outcome);
  EXPECT_THAT(outcome.out, testing::HasSubstr("   Peer in namespace: my ns\\x09\\x1bx as p\\x1b[31m\\x7f\n"
                                              "   Interfaces in namespace: my ns\\x09\\x1bx\n"
                                              "     lo DOWN\n"
                                              "     p\\x1b[31m\\x7f DOWN\n"));
  EXPECT_THAT(outcome.out, testing::Not(testing::Contains('\x1b')));
}

// The scan, run in-process, with a starting-namespace handle that cannot be switched back into: it
// stops at the first entry it entered, prints nothing more, and says why.
TEST_WITH(Peer, FailedReturnToTheStartingNamespaceEndsTheScan, needs::sandbox()) {
  auto outcome = sandbox::runInProcess(vethToNs1 + "ip netns add ns2\n", [] {
    auto links = kernel::listLinks(kernel::systemTransport());
    if (!links) return "listing the links failed: " + links.error().text;
    const kernel::LinkRecord* veth0 = nullptr;
    for (const auto& link : *links) {
      if (link.name == "veth0") veth0 = &link;
    }
    if (veth0 == nullptr) return std::string("no link veth0 in the listing");
    auto notANamespace = kernel::NamespaceHandle::adopt(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const style::Styles styles = style::makeStyles(style::ColorCapability::plain);
    auto scanned = report::scanForPeer(*veth0, {styles, notANamespace, kernel::systemTransport()});
    report::print(scanned ? std::string("returned\n") : "failed: " + scanned.error().text + "\n");
    report::flushOutput();
    return std::string();
  });
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out, "   Veth interface\nfailed: invalid argument\n");
}

int openDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count - 1;  // the listing's own descriptor
}

// Every handle and socket the scans and the route section open is closed again, and the thread is
// back in the starting namespace afterwards.
TEST_WITH(Peer, ScansLeaveNoDescriptorOpenAndComeBack, needs::sandbox()) {
  std::string setup = vethToNs1 + "touch /run/netns/file\nmkfifo /run/netns/fifo\nip netns add zz\n"
                      + "touch /run/netns/self\nmount --bind /proc/self/ns/net /run/netns/self\n"
                      + "ip link add va type veth peer name vb\n";
  auto outcome = sandbox::runInProcess(setup, [] {
    auto origNS = kernel::NamespaceHandle::openCurrent();
    if (!origNS) return "opening the starting namespace failed: " + origNS.error().text;
    int before = openDescriptors();
    auto links = kernel::listLinks(kernel::systemTransport());
    if (!links) return "listing the links failed: " + links.error().text;
    const style::Styles styles = style::makeStyles(style::ColorCapability::plain);
    for (const auto& link : *links) {
      if (link.kind != "veth") continue;
      // The folder named without its closing slash: the entries' paths get one.
      auto scanned = report::scanForPeer(link, {styles, *origNS, kernel::systemTransport()}, "/var/run/netns");
      if (!scanned) return "the scan for " + link.name + "'s peer failed: " + scanned.error().text;
      auto here = kernel::NamespaceHandle::openCurrent();
      if (!here) return "opening the namespace after " + link.name + "'s scan failed: " + here.error().text;
      auto same = here->sameNamespaceAs(*origNS);
      if (!same) return "comparing namespaces after " + link.name + "'s scan failed: " + same.error().text;
      if (!*same) return "the thread is not back in the starting namespace after " + link.name + "'s scan";
      (void)here->close();
    }
    report::printMainRoutes(styles, kernel::systemTransport());
    int after = openDescriptors();
    if (before == after) return std::string();
    return std::to_string(after - before) + " more descriptors open after the scans and the routes ("
           + std::to_string(before) + " before, " + std::to_string(after) + " after)";
  });
  EXPECT_CLEAN(outcome);
  // The starting namespace's own entry needs no namespace id, so it is found even under qemu-user.
  if (sandbox::namespaceIdsAnswered()) {
    EXPECT_THAT(outcome.out, testing::HasSubstr("Peer in namespace: ns1 as veth1"));
  }
  EXPECT_THAT(outcome.out, testing::HasSubstr("Peer in namespace: self as vb"));
}

// On a 256-colour terminal only the veth step's labels are in the info colour; what follows a
// label (the namespace and the peer's name) stands after the reset, plain.
TEST_WITH(Peer, InfoLinesColourTheLabelOnly, needs::peers()) {
  auto outcome = sandbox::run(vethToNs1, "exec \"$CROSSNS\"", {.terminal = true, .env = {"TERM=xterm-256color"}});
  EXPECT_CLEAN(outcome);
  EXPECT_OUTPUT("peer/veth-to-ns1-indexed256", outcome.out);
  auto info = [](const std::string& label) { return "   \x1b[38;5;33m" + label + "\x1b[0m"; };
  const std::string vethStep = info(texts::vethInterface) + "\n" +
                               info(texts::peerInNamespace) + " ns1 as veth1\n" +
                               "      \x1b[38;5;203m10.200.0.2/24\x1b[0m\n" +
                               info(texts::interfacesInNamespace) + " ns1\n" +
                               "     \x1b[1;38;5;63mlo\x1b[0m \x1b[38;5;196mDOWN\x1b[0m\n"
                               "     \x1b[1;38;5;63mveth1\x1b[0m \x1b[38;5;42mUP\x1b[0m\n"
                               "        \x1b[38;5;203m10.200.0.2/24\x1b[0m\n" +
                               info(texts::routesInNamespace) + " ns1\n" +
                               "     10.200.0.0/24  dev veth1 src 10.200.0.2\n\n";
  EXPECT_THAT(outcome.out,
              testing::HasSubstr("\x1b[38;5;42mUP\x1b[0m\n   \x1b[38;5;203m10.200.0.1/24\x1b[0m\n" + vethStep))
      << outcome.out;
}

// Routes with lightweight-tunnel encapsulation (a 16-bit RTA_ENCAP_TYPE) are read like any other,
// in the main routes and in the peer's: neither section loses its routes.
TEST_WITH(Peer, EncapsulatedRoutesAreShownInBothRouteSections, needs::peers()) {
  auto outcome = sandbox::run(vethToNs1 +
                              "ip route add 10.9.0.0/16 encap ip id 100 dst 10.200.0.2 dev veth0\n"
                              "ip -n ns1 route add 10.8.0.0/16 encap ip id 7 dst 10.200.0.1 dev veth1\n");
  EXPECT_CLEAN(outcome);
  EXPECT_THAT(outcome.out, testing::HasSubstr("   " + texts::routesInNamespace
                                              + " ns1\n"
                                                "     10.8.0.0/16  dev veth1 \n"
                                                "     10.200.0.0/24  dev veth1 src 10.200.0.2\n"));
  EXPECT_THAT(outcome.out, testing::EndsWith(texts::mainRoutes
                                             + "\n"
                                               "  10.9.0.0/16  dev veth0\n"
                                               "  10.200.0.0/24  dev veth0\n\n"));
}

}  // namespace
