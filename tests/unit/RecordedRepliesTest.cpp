// Real kernel replies, recorded by tests/fuzz/record-corpus, through the queries and the formatters.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ExpectedOutput.h"
#include "ScriptedTransport.h"
#include "Texts.h"
#include "Transcript.h"
#include "kernel/Queries.h"
#include "report/InterfaceEntry.h"
#include "report/Output.h"
#include "report/NamespaceScan.h"
#include "report/PeerReport.h"
#include "report/RouteLines.h"
#include "report/Text.h"

namespace {

std::vector<char> readCorpusFile(const std::string& name) {
  std::ifstream in(std::string(CROSSNS_CORPUS_DIR) + "/" + name, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One recorded query's answer.
std::vector<scripted::Answer> recorded(const std::string& name) {
  std::vector<char> bytes = readCorpusFile("replies/" + name);
  return {transcripts::decode(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size())).answer};
}

// Every query of a part of the report, in the order the report asked them.
std::vector<scripted::Answer> transcript(const std::string& name) {
  std::vector<char> bytes = readCorpusFile("transcripts/" + name);
  return transcripts::decodeTranscript(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

using Replay = scripted::ScriptedTransport;

// What the recorder writes is what the replays read: each answer's numbers and datagrams, in order.
TEST(Transcript, EncodedAnswersDecodeAsTheyWere) {
  transcripts::Input first{transcripts::routes, {7, 4242, {{{std::byte{1}, std::byte{2}, std::byte{3}}, 0, 0}}}};
  transcripts::Input second{transcripts::links, {8, 4243, {{{std::byte{9}}, 0, 0}, {{}, 5, 0}}}};
  const std::vector<std::byte> bytes = transcripts::encodeTranscript({first, second});
  const std::vector<scripted::Answer> answers = transcripts::decodeTranscript(bytes);
  ASSERT_EQ(answers.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const scripted::Answer& want = (i == 0 ? first : second).answer;
    SCOPED_TRACE(testing::Message() << "answer " << i);
    EXPECT_EQ(answers[i].sequence, want.sequence);
    EXPECT_EQ(answers[i].port, want.port);
    ASSERT_EQ(answers[i].datagrams.size(), want.datagrams.size());
    for (size_t d = 0; d < want.datagrams.size(); ++d) {
      EXPECT_EQ(answers[i].datagrams[d].bytes, want.datagrams[d].bytes);
      EXPECT_EQ(answers[i].datagrams[d].sender, want.datagrams[d].sender);
    }
  }
  // A last answer cut short takes what is left, and nothing past it.
  transcripts::Input cutShort{transcripts::links,
                              {1, 1, {{{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}}, 0, 0}}}};
  std::vector<std::byte> cut = transcripts::encodeTranscript({cutShort});
  cut.resize(cut.size() - 2);
  const std::vector<scripted::Answer> left = transcripts::decodeTranscript(cut);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(left[0].datagrams.size(), 1u);
  EXPECT_EQ(left[0].datagrams[0].bytes, (std::vector<std::byte>{std::byte{1}, std::byte{2}}));
  // A size is all of its 4 bytes, one past what is left included; 4 bytes of size 0 are an answer
  // of nothing.
  std::vector<std::byte> huge = {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{1}};
  const std::vector<std::byte> one = transcripts::encode(first);
  huge.insert(huge.end(), one.begin(), one.end());
  const std::vector<scripted::Answer> all = transcripts::decodeTranscript(huge);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].sequence, 7u);
  EXPECT_EQ(transcripts::decodeTranscript(std::vector<std::byte>(4, std::byte{0})).size(), 1u);
  // An answer cut inside its numbers reads the bytes it has, and zeros for the rest.
  const std::vector<std::byte> partial = {std::byte{0}, std::byte{7}, std::byte{0}};
  const transcripts::Input cutNumbers = transcripts::decode(partial);
  EXPECT_EQ(cutNumbers.answer.sequence, 7u);
  EXPECT_EQ(cutNumbers.answer.port, 0u);
  // Fewer than 4 bytes left over are no answer.
  std::vector<std::byte> trailing = bytes;
  trailing.resize(trailing.size() + 3, std::byte{1});
  EXPECT_EQ(transcripts::decodeTranscript(trailing).size(), 2u);
  // One answer alone keeps its query, its first byte.
  EXPECT_EQ(transcripts::decode(transcripts::encode(first)).query, transcripts::routes);
  // An answer is read up to its 64th datagram, which bounds what one fuzz input costs.
  transcripts::Input many{transcripts::links, {1, 1, std::vector<scripted::Datagram>(70, {{std::byte{1}}, 0, 0})}};
  EXPECT_EQ(transcripts::decode(transcripts::encode(many)).answer.datagrams.size(), 64u);
}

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

// The recorded host's main-table routes in the main layout, devices named as in the recording.
constexpr const char* recordedMainRoutes =
    "  0.0.0.0/0 via 192.0.2.1 dev br0\n"
    "  10.9.0.2/32  dev veth0\n"
    "  10.50.0.0/16  \n"
    "  10.70.0.0/16  \n"
    "  10.90.0.0/16 via 192.0.2.1 dev br0\n"
    "  10.200.0.0/24  dev veth0\n"
    "  192.0.2.0/24  dev br0\n";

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
  EXPECT_EQ(lines, recordedMainRoutes);
  EXPECT_EQ(report::peerRouteLine(report::routeTexts(routes->back(), name)),
            "     192.0.2.0/24  dev br0 src 192.0.2.5\n");
}

TEST(RecordedReplies, LinkLookupAndItsFailure) {
  Replay one(recorded("link-by-index"));
  auto link = kernel::findLinkByIfindex(2, one);
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->name, "veth0");
  Replay missing(recorded("link-by-index-missing"));
  auto none = kernel::findLinkByIfindex(999, missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, texts::noSuchDevice);
}

// The report layer itself over a recorded host: the entries of lo and br0 and the main routes, then
// from the recorded inside of ns1 the scan's match for veth0 and the peer report, byte for byte.
TEST(RecordedReplies, ReportLayerPrintsTheRecordedNamespacesExactly) {
  Replay host(transcript("host"));
  Replay peer(transcript("peer-ns1"));
  const style::Styles styles = style::makeStyles(style::ColorCapability::plain);
  const kernel::NamespaceHandle noNamespace;  // the recorded answers stand in for every kernel call
  const report::ReportContext hostContext{styles, noNamespace, host};
  const report::ReportContext peerContext{styles, noNamespace, peer};

  // The queries that print nothing come first, so that no assertion ends the test mid-capture.
  auto links = kernel::listLinks(host);
  ASSERT_TRUE(links) << links.error().text;
  auto veth0 = std::find_if(links->begin(), links->end(), [](const auto& link) { return link.kind == "veth"; });
  ASSERT_NE(veth0, links->end());
  auto remoteLinks = kernel::listLinks(peer);
  ASSERT_TRUE(remoteLinks) << remoteLinks.error().text;
  const kernel::LinkRecord* rl = report::findPeer(*veth0, *remoteLinks, noNamespace, peerContext);
  ASSERT_NE(rl, nullptr);

  report::StringSink printed;
  {
    report::OutputTo to(printed);
    for (const auto& link : *links) {
      if (link.kind == "veth") continue;
      EXPECT_TRUE(report::printInterfaceEntry(link, hostContext));
    }
    report::printMainRoutes(styles, host);
    report::printPeerReport("ns1", *rl, *remoteLinks, peerContext);
  }
  EXPECT_OUTPUT("recorded/host-and-ns1-peer", printed.text);
  // Every recorded query was asked, no more and no fewer.
  EXPECT_EQ(host.answersUsed(), transcript("host").size());
  EXPECT_EQ(peer.answersUsed(), transcript("peer-ns1").size());
}

}  // namespace
