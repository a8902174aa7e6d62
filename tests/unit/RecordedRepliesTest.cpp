// Real kernel replies, recorded by tests/fuzz/record-corpus, through the queries and the formatters.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../fuzz/Replay.h"
#include "kernel/Queries.h"
#include "report/InterfaceEntry.h"
#include "report/RouteLines.h"

namespace {

fuzzinput::Input recorded(const std::string& name) {
  std::ifstream in(std::string(CROSSNS_CORPUS_DIR) + "/replies/" + name, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return fuzzinput::decode(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

using Replay = fuzzinput::ReplayTransport;

TEST(RecordedReplies, LinkDumpOfAHostWithAVethIntoANamedNamespace) {
  Replay replay(recorded("links"));
  auto links = kernel::listLinks(replay);
  ASSERT_TRUE(links) << links.error().text;
  ASSERT_EQ(links->size(), 3u);
  const kernel::LinkRecord& lo = (*links)[0];
  const kernel::LinkRecord& veth = (*links)[1];
  const kernel::LinkRecord& bridge = (*links)[2];
  EXPECT_EQ(lo.name, "lo");
  EXPECT_EQ(lo.hardwareAddress, "");
  EXPECT_EQ(lo.mtu, 65536u);
  EXPECT_EQ(lo.kind, "device");
  EXPECT_EQ(veth.name, "veth0");
  EXPECT_EQ(veth.kind, "veth");
  EXPECT_EQ(veth.hardwareAddress.size(), 6u);
  EXPECT_NE(veth.parentIndex, 0u);
  EXPECT_TRUE(veth.linkNetnsId.has_value());  // its peer lives in another namespace
  EXPECT_EQ(bridge.name, "br0");
  EXPECT_EQ(bridge.kind, "bridge");
  EXPECT_TRUE(bridge.up);
}

TEST(RecordedReplies, AddressesOfTheVethIncludingSecondaryAndPointToPoint) {
  Replay replay(recorded("addresses"));
  kernel::LinkRecord veth;
  veth.index = 2;
  auto addresses = kernel::listIPv4Addresses(veth, replay);
  ASSERT_TRUE(addresses) << addresses.error().text;
  std::vector<std::string> texts;
  for (const auto& a : *addresses) texts.push_back(report::addressText(a));
  EXPECT_EQ(texts, (std::vector<std::string>{"10.200.0.1/24", "10.9.0.1/32", "10.200.0.9/24"}));
}

TEST(RecordedReplies, MainTableRoutesInBothLayouts) {
  Replay replay(recorded("routes"));
  auto routes = kernel::listIPv4Routes(replay);
  ASSERT_TRUE(routes) << routes.error().text;
  auto name = [](uint32_t index) -> std::optional<std::string> {
    if (index == 2) return std::string("veth0");
    if (index == 3) return std::string("br0");
    return std::nullopt;
  };
  std::string lines;
  for (const auto& route : *routes) lines += report::mainRouteLine(report::routeTexts(route, name));
  EXPECT_EQ(lines,
            "  0.0.0.0/0 via 192.0.2.1 dev br0\n"
            "  10.9.0.2/32  dev veth0\n"
            "  10.50.0.0/16  \n"
            "  10.70.0.0/16  \n"
            "  10.90.0.0/16 via 192.0.2.1 dev br0\n"
            "  10.200.0.0/24  dev veth0\n"
            "  192.0.2.0/24  dev br0\n");
  EXPECT_EQ(report::peerRouteLine(report::routeTexts(routes->back(), name)), "     192.0.2.0/24  dev br0 src 192.0.2.5\n");
}

TEST(RecordedReplies, LinkLookupAndItsFailure) {
  Replay one(recorded("link-by-index"));
  auto link = kernel::findLinkByIfindex(2, one);
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->name, "veth0");
  Replay missing(recorded("link-by-index-missing"));
  auto none = kernel::findLinkByIfindex(999, missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "no such device");
}

}  // namespace
