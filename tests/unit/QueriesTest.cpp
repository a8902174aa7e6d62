// The queries over a scripted transport: requests, selection of records, and asking again.
#include "kernel/Queries.h"

#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <functional>

#include "Fixtures.h"
#include "ScriptedTransport.h"

namespace {

using namespace fixtures;

constexpr uint32_t port = 555;

// The datagrams one attempt answers with, built for that attempt's sequence number. A datagram may
// claim to be longer than it is, standing for one that did not fit the buffer.
using Reply = scripted::Datagram;
using Attempt = std::function<std::vector<Reply>(uint32_t sequence)>;

// Answers the n-th query with the n-th attempt, numbered 100 + n.
scripted::ScriptedTransport script(const std::vector<Attempt>& attempts) {
  std::vector<scripted::Answer> answers;
  for (size_t i = 0; i < attempts.size(); ++i) {
    uint32_t sequence = 100 + static_cast<uint32_t>(i);
    answers.push_back({sequence, port, attempts[i](sequence)});
  }
  return scripted::ScriptedTransport(std::move(answers));
}

Blob linkPayload(int32_t index, const std::string& name) {
  ifinfomsg header{};
  header.ifi_index = index;
  return cat({raw(header), attr(IFLA_IFNAME, str(name))});
}

Attempt linkDump(std::vector<std::string> names, uint16_t extraFlags = 0) {
  return [names, extraFlags](uint32_t sequence) {
    Blob datagram;
    int32_t index = 1;
    for (const auto& name : names) {
      datagram = cat({datagram, message(RTM_NEWLINK, static_cast<uint16_t>(NLM_F_MULTI | extraFlags), sequence, port,
                                        linkPayload(index++, name))});
    }
    return std::vector<Reply>{{datagram}, {done(sequence, port)}};
  };
}

std::vector<std::string> names(const std::vector<kernel::LinkRecord>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(link.name);
  return out;
}

TEST(ListLinks, SendsTheDumpRequest) {
  auto transport = script({linkDump({"lo", "eth0"})});
  auto links = kernel::listLinks(transport);
  ASSERT_TRUE(links) << links.error().text;
  EXPECT_EQ(names(*links), (std::vector<std::string>{"lo", "eth0"}));

  ASSERT_EQ(transport.requests.size(), 1u);
  nlmsghdr header{};
  ifinfomsg body{};
  ifinfomsg zero{};
  std::memcpy(&header, transport.requests[0].data(), sizeof header);
  std::memcpy(&body, transport.requests[0].data() + 16, sizeof body);
  EXPECT_EQ(header.nlmsg_len, 40u);
  EXPECT_EQ(header.nlmsg_type, RTM_GETLINK);
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  EXPECT_EQ(header.nlmsg_pid, 0u);
  EXPECT_EQ(std::memcmp(&body, &zero, sizeof body), 0);
  Blob tail(transport.requests[0].begin() + 32, transport.requests[0].end());
  EXPECT_EQ(tail, attr(IFLA_EXT_MASK, u32(RTEXT_FILTER_VF)));
}

TEST(ListLinks, InterruptedDumpIsAskedAgainAsAFreshQuery) {
  auto transport = script({linkDump({"stale"}, NLM_F_DUMP_INTR), linkDump({"lo", "fresh"})});
  auto links = kernel::listLinks(transport);
  ASSERT_TRUE(links) << links.error().text;
  EXPECT_EQ(names(*links), (std::vector<std::string>{"lo", "fresh"}));
  EXPECT_EQ(transport.requests.size(), 2u);
}

TEST(ListLinks, InterruptedOnEveryAttemptFailsAfterFive) {
  std::vector<Attempt> attempts(6, linkDump({"stale"}, NLM_F_DUMP_INTR));
  auto transport = script(attempts);
  auto links = kernel::listLinks(transport);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text, "results may be incomplete or inconsistent");
  EXPECT_EQ(transport.requests.size(), 5u);
}

TEST(ListLinks, OtherFailuresAreNotAskedAgain) {
  Attempt kernelError = [](uint32_t sequence) {
    return std::vector<Reply>{{message(NLMSG_ERROR, 0, sequence, port, cat({raw(int32_t{-EPERM}), Blob(16)}))}};
  };
  auto transport = script({kernelError, linkDump({"lo"})});
  auto links = kernel::listLinks(transport);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text, "operation not permitted");
  EXPECT_EQ(transport.requests.size(), 1u);
}

TEST(ListLinks, DatagramTooLargeForTheBufferIsAskedAgain) {
  Attempt truncated = [](uint32_t) { return std::vector<Reply>{{Blob(), 0, 70000}}; };
  auto transport = script({truncated, linkDump({"lo"})});
  auto links = kernel::listLinks(transport);
  ASSERT_TRUE(links) << links.error().text;
  EXPECT_EQ(names(*links), (std::vector<std::string>{"lo"}));
}

TEST(ListLinks, OneMalformedMessageFailsTheWholeQuery) {
  Attempt broken = [](uint32_t sequence) {
    Blob bad = cat({linkPayload(2, "x"), attr(IFLA_MTU, bytes({1}))});
    return std::vector<Reply>{{cat({message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, linkPayload(1, "lo")),
                                    message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, bad), done(sequence, port)})}};
  };
  auto transport = script({broken});
  auto links = kernel::listLinks(transport);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text, "invalid argument");
}

Blob addressPayload(uint8_t family, uint32_t index, const Blob& address) {
  ifaddrmsg header{};
  header.ifa_family = family;
  header.ifa_prefixlen = 24;
  header.ifa_index = index;
  return cat({raw(header), attr(IFA_ADDRESS, address)});
}

TEST(ListIPv4Addresses, KeepsTheLinksIPv4AddressesInOrder) {
  Attempt dump = [](uint32_t sequence) {
    Blob datagram = cat({
        message(RTM_NEWADDR, NLM_F_MULTI, sequence, port, addressPayload(AF_INET, 3, ipv4(10, 0, 0, 2))),
        message(RTM_NEWADDR, NLM_F_MULTI, sequence, port, addressPayload(AF_INET, 4, ipv4(10, 0, 0, 9))),
        message(RTM_NEWADDR, NLM_F_MULTI, sequence, port, addressPayload(AF_INET6, 3, Blob(16))),
        message(RTM_NEWADDR, NLM_F_MULTI, sequence, port, addressPayload(AF_INET, 3, ipv4(10, 0, 0, 1))),
        done(sequence, port),
    });
    return std::vector<Reply>{{datagram}};
  };
  auto transport = script({dump});
  kernel::LinkRecord link;
  link.index = 3;
  auto addresses = kernel::listIPv4Addresses(link, transport);
  ASSERT_TRUE(addresses) << addresses.error().text;
  ASSERT_EQ(addresses->size(), 2u);
  EXPECT_EQ((*addresses)[0].address, (kernel::IPv4{10, 0, 0, 2}));
  EXPECT_EQ((*addresses)[1].address, (kernel::IPv4{10, 0, 0, 1}));

  nlmsghdr header{};
  ifaddrmsg body{};
  std::memcpy(&header, transport.requests[0].data(), sizeof header);
  std::memcpy(&body, transport.requests[0].data() + 16, sizeof body);
  EXPECT_EQ(header.nlmsg_type, RTM_GETADDR);
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  EXPECT_EQ(body.ifa_family, AF_INET);
  EXPECT_EQ(body.ifa_index, 0u);
}

TEST(ListIPv4Routes, AsksForIPv4AndKeepsTheMainTable) {
  Attempt dump = [](uint32_t sequence) {
    rtmsg main{};
    main.rtm_family = AF_INET;
    main.rtm_table = RT_TABLE_MAIN;
    rtmsg local = main;
    local.rtm_table = RT_TABLE_LOCAL;
    Blob datagram = cat({
        message(RTM_NEWROUTE, NLM_F_MULTI, sequence, port, cat({raw(main), attr(RTA_OIF, u32(2))})),
        message(RTM_NEWROUTE, NLM_F_MULTI, sequence, port, cat({raw(local), attr(RTA_OIF, u32(1))})),
        done(sequence, port),
    });
    return std::vector<Reply>{{datagram}};
  };
  auto transport = script({dump});
  auto routes = kernel::listIPv4Routes(transport);
  ASSERT_TRUE(routes) << routes.error().text;
  ASSERT_EQ(routes->size(), 1u);
  EXPECT_EQ((*routes)[0].outputIndex, 2u);
  rtmsg body{};
  std::memcpy(&body, transport.requests[0].data() + 16, sizeof body);
  EXPECT_EQ(transport.requests[0].size(), 28u);
  EXPECT_EQ(body.rtm_family, AF_INET);
  EXPECT_EQ(body.rtm_table, 0);
}

TEST(FindLinkByIfindex, AsksForOneLinkWithAnAcknowledgement) {
  Attempt one = [](uint32_t sequence) {
    return std::vector<Reply>{{message(RTM_NEWLINK, 0, sequence, port, linkPayload(9, "eth9"))}};
  };
  Attempt none = [](uint32_t sequence) {
    return std::vector<Reply>{{message(NLMSG_ERROR, 0, sequence, port, cat({raw(int32_t{-ENODEV}), Blob(16)}))}};
  };
  auto transport = script({one, none});
  auto link = kernel::findLinkByIfindex(9, transport);
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->name, "eth9");
  nlmsghdr header{};
  ifinfomsg body{};
  std::memcpy(&header, transport.requests[0].data(), sizeof header);
  std::memcpy(&body, transport.requests[0].data() + 16, sizeof body);
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
  EXPECT_EQ(body.ifi_index, 9);

  auto missing = kernel::findLinkByIfindex(4, transport);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "no such device");
}

TEST(FindLinkByIfindex, AnAnswerOfTwoLinksIsMalformed) {
  Attempt two = [](uint32_t sequence) {
    return std::vector<Reply>{{cat({message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, linkPayload(9, "eth9")),
                                    message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, linkPayload(9, "eth9")),
                                    done(sequence, port)})}};
  };
  auto transport = script({two});
  auto link = kernel::findLinkByIfindex(9, transport);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text, "invalid argument");
}

Attempt namespaceIdAnswer(Blob attributes, uint16_t flags = 0) {
  return [attributes, flags](uint32_t sequence) {
    return std::vector<Reply>{{message(RTM_NEWNSID, flags, sequence, port, namespaceIdPayload(attributes))}};
  };
}

TEST(FindNamespaceId, SendsTheDescriptorAndReadsTheId) {
  auto transport = script({namespaceIdAnswer(attr(NETNSA_NSID, u32(static_cast<uint32_t>(-1))))});
  auto id = kernel::findNamespaceId(3, transport);
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(*id, -1);
  Blob tail(transport.requests[0].begin() + 20, transport.requests[0].end());
  EXPECT_EQ(tail, attr(NETNSA_FD, u32(3)));
}

TEST(FindNamespaceId, LastOccurrenceWinsAndAMissingIdIsMalformed) {
  auto transport = script({namespaceIdAnswer(cat({attr(NETNSA_NSID, u32(4)), attr(NETNSA_NSID, u32(7))})),
                               namespaceIdAnswer(attr(NETNSA_PID, u32(1)))});
  auto id = kernel::findNamespaceId(3, transport);
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(*id, 7);
  auto missing = kernel::findNamespaceId(3, transport);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "invalid argument");
}

// A single request, unlike a dump, is never asked again: the answer cut short is the outcome.
struct SingleRequestCase {
  const char* name;
  std::function<std::string(const kernel::Transport&)> ask;  // the error text, or "" on success
  Attempt cutShort;
  Attempt good;
  std::string error;
};

void PrintTo(const SingleRequestCase& c, std::ostream* os) { *os << c.name; }

class SingleRequest : public testing::TestWithParam<SingleRequestCase> {};

TEST_P(SingleRequest, IsAskedOnceEvenWhenCutShort) {
  const SingleRequestCase& c = GetParam();
  auto transport = script({c.cutShort, c.good});
  EXPECT_EQ(c.ask(transport), c.error);
  EXPECT_EQ(transport.requests.size(), 1u);
}

std::string linkByIndexError(const kernel::Transport& transport) {
  auto link = kernel::findLinkByIfindex(9, transport);
  return link ? "" : link.error().text;
}

std::string namespaceIdError(const kernel::Transport& transport) {
  auto id = kernel::findNamespaceId(3, transport);
  return id ? "" : id.error().text;
}

Attempt oneLink(uint16_t flags) {
  return [flags](uint32_t sequence) {
    return std::vector<Reply>{{message(RTM_NEWLINK, flags, sequence, port, linkPayload(9, "eth9"))}};
  };
}

Attempt namespaceIdMessage(uint16_t flags) { return namespaceIdAnswer(attr(NETNSA_NSID, u32(5)), flags); }

const Attempt tooLarge = [](uint32_t) { return std::vector<Reply>{{Blob(), 0, 70000}}; };

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleRequest,
    testing::Values(
        SingleRequestCase{"link by index interrupted", linkByIndexError, oneLink(NLM_F_DUMP_INTR), oneLink(0),
                          "results may be incomplete or inconsistent"},
        SingleRequestCase{"link by index too large", linkByIndexError, tooLarge, oneLink(0), "message too long"},
        SingleRequestCase{"namespace id interrupted", namespaceIdError, namespaceIdMessage(NLM_F_DUMP_INTR),
                          namespaceIdMessage(0), "results may be incomplete or inconsistent"},
        SingleRequestCase{"namespace id too large", namespaceIdError, tooLarge, namespaceIdMessage(0),
                          "message too long"}),
    fixtures::CaseName());

}  // namespace
