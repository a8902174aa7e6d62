// Choosing the peer among an entered namespace's links, over a scripted namespace-id answer.
#include <gtest/gtest.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>

#include "Messages.h"
#include "ScriptedTransport.h"
#include "kernel/NamespaceHandle.h"
#include "report/NamespaceScan.h"

namespace {

using namespace fixtures;

kernel::LinkRecord remote(const char* name, const char* kind, uint32_t parent, std::optional<int32_t> netnsId,
                          int32_t index = 1) {
  kernel::LinkRecord link;
  link.index = index;
  link.name = name;
  link.kind = kind;
  link.parentIndex = parent;
  link.linkNetnsId = netnsId;
  return link;
}

struct PeerCase {
  const char* name;
  std::vector<kernel::LinkRecord> remoteLinks;
  std::string peer;  // the name of the link chosen, empty for none
  size_t idQueries;  // how often the starting namespace's id was asked
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class FindPeer : public testing::TestWithParam<PeerCase> {};

// The local veth has index 4 and parent index 7; the entered namespace calls the starting one 5.
// Only one answer is scripted: a second namespace-id query would fail.
TEST_P(FindPeer, OnlyAVethPointingBackIsThePeerAndTheIdIsAskedOnce) {
  const PeerCase& c = GetParam();
  scripted::ScriptedTransport transport({{1, 1, {{namespaceIdMessage(1, 1, attr(NETNSA_NSID, u32(5)))}}}});
  const style::Styles styles = style::makeStyles(style::ColorCapability::plain);
  const kernel::NamespaceHandle noNamespace;  // only ids are compared: no namespace is entered
  const report::ReportContext context{styles, noNamespace, transport};
  kernel::LinkRecord veth0;
  veth0.index = 4;
  veth0.parentIndex = 7;
  veth0.kind = "veth";

  const kernel::LinkRecord* peer = report::findPeer(veth0, c.remoteLinks, noNamespace, context);
  EXPECT_EQ(peer == nullptr ? "" : peer->name, c.peer);
  EXPECT_EQ(transport.answersUsed(), c.idQueries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindPeer,
    testing::Values(
        PeerCase{"a non-veth look-alike with the same parent and id comes first",
                 {remote("vlan1", "vlan", 4, 5), remote("veth1", "veth", 4, 5)},
                 "veth1",
                 1},
        PeerCase{"a look-alike alone is no peer",
                 {remote("macvlan1", "macvlan", 4, 5), remote("eth0", "device", 4, 5)},
                 "",
                 0},
        PeerCase{"the id is asked once for several candidates",
                 {remote("vethA", "veth", 4, 9), remote("vethB", "veth", 4, 7), remote("vethC", "veth", 4, 5)},
                 "vethC",
                 1},
        PeerCase{"no candidate, no question",
                 {remote("veth9", "veth", 3, 5), remote("lo", "device", 0, std::nullopt)},
                 "",
                 0},
        PeerCase{"of two that point back, the first in dump order",
                 {remote("vethA", "veth", 4, 5), remote("vethB", "veth", 4, 5)},
                 "vethA",
                 1},
        // Only the remote parent is compared with the local index, never the local parent with a remote index.
        PeerCase{"a veth numbered as the local link's parent, pointing elsewhere",
                 {remote("veth7", "veth", 3, 5, 7), remote("veth8", "veth", 7, 5, 8)},
                 "",
                 0}),
    fixtures::CaseName());

// The entered namespace has no id for the starting one (the kernel answers -1): no veth there points
// back to it, even one whose own link id reads -1.
TEST(FindPeer, NoIdForTheStartingNamespaceMatchesNoLink) {
  scripted::ScriptedTransport transport(
      {{1, 1, {{namespaceIdMessage(1, 1, attr(NETNSA_NSID, u32(static_cast<uint32_t>(NETNSA_NSID_NOT_ASSIGNED))))}}}});
  const style::Styles styles = style::makeStyles(style::ColorCapability::plain);
  const kernel::NamespaceHandle noNamespace;
  const report::ReportContext context{styles, noNamespace, transport};
  kernel::LinkRecord veth0;
  veth0.index = 4;
  veth0.kind = "veth";
  const std::vector<kernel::LinkRecord> links{remote("veth1", "veth", 4, NETNSA_NSID_NOT_ASSIGNED)};
  EXPECT_EQ(report::findPeer(veth0, links, noNamespace, context), nullptr);
  EXPECT_EQ(transport.answersUsed(), 1u);
}

}  // namespace
