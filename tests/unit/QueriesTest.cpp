// The queries over a scripted transport: requests, selection of records, and asking again.
#include "kernel/Queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <functional>

#include "Messages.h"
#include "Texts.h"
#include "ScriptedTransport.h"
#include "report/Text.h"

namespace {

using namespace fixtures;

// Runs the kernel queries against answers prepared in advance and checks both what they return and
// the bytes they sent. Builders such as linkDump and answerWith make an Attempt, script turns a
// list of them into a transport, and a query takes its answers from there in order while the
// transport records the requests. Tests then decode a recorded request, or count the requests to
// tell whether a query was asked again. The parameterized suites reduce a result to one string, so
// success and failure go through the same comparison. The messages must carry this port and the
// sequence number of their attempt.
constexpr uint32_t port = 555;

// The datagrams one attempt answers with, built for that attempt's sequence number. A datagram may
// claim to be longer than it is, standing for one that did not fit the buffer.
using Reply = scripted::Datagram;
using Attempt = std::function<std::vector<Reply>(uint32_t sequence)>;

// Answers the n-th query with the n-th attempt, numbered 100 + n.
scripted::ScriptedTransport script(const std::vector<Attempt>& attempts) {
  std::vector<scripted::Answer> answers;
  for (size_t i = 0; i < attempts.size(); ++i) {
    // The same number goes into the answer and into the attempt that builds its messages, so the
    // two agree: the first attempt gets 100, the second 101. All attempts run here, before any
    // query is sent, including those a test expects to stay unused.
    uint32_t sequence = 100 + static_cast<uint32_t>(i);
    answers.push_back({sequence, port, attempts[i](sequence)});
  }
  return scripted::ScriptedTransport(std::move(answers));
}

Attempt linkDump(std::vector<std::string> names, uint16_t extraFlags = 0) {
  // The names are captured by value because the attempt runs later, when script calls it, and may
  // be copied into several places of one script.
  return [names, extraFlags](uint32_t sequence) {
    Blob datagram;
    // Indexes count up from 1 in the order of the names, so {"lo", "eth0"} gives lo index 1 and
    // eth0 index 2.
    int32_t index = 1;
    for (const auto& name : names) {
      // Combining the flags with | yields an int, hence the cast back to the 16 bits of the header
      // field. NLM_F_MULTI marks each link as part of a longer answer that a done message ends.
      datagram = cat({datagram, message(RTM_NEWLINK, static_cast<uint16_t>(NLM_F_MULTI | extraFlags), sequence, port,
                                        linkPayload(index++, name))});
    }
    // The end comes in a datagram of its own, so a query has to keep receiving after the links. It
    // also lets a test take element 0 alone and have a dump that never ends.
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
  const Request request = decodeRequest(transport.requests[0]);
  EXPECT_TRUE(request.wellFormed);
  // 16 bytes of netlink header, 16 of ifinfomsg and one attribute of 8, which is a 4-byte
  // attribute header and a 4-byte mask.
  EXPECT_EQ(request.header.nlmsg_len, 40u);
  EXPECT_EQ(request.header.nlmsg_type, RTM_GETLINK);
  // Compared for equality, so an additional flag such as NLM_F_ACK would fail here. The lookup by
  // index further down expects that flag in place of NLM_F_DUMP.
  EXPECT_EQ(request.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  EXPECT_EQ(request.header.nlmsg_pid, 0u);
  // A zeroed body means AF_UNSPEC and index 0, so the request does not narrow the dump to one
  // family or link.
  EXPECT_EQ(request.body, Blob(sizeof(ifinfomsg)));
  EXPECT_EQ(request.types, (std::vector<uint16_t>{IFLA_EXT_MASK}));
  EXPECT_EQ(request.attribute(IFLA_EXT_MASK), u32(RTEXT_FILTER_VF));
}

// The decoder the request checks read through: an attribute whose length is under its own header or
// past the end, or a body cut short, stops the reading and marks the request, so a malformed request
// fails those checks instead of passing them or reading past its bytes. An empty attribute is none.
TEST(DecodeRequest, AnAttributeOfImpossibleLengthMarksTheRequestMalformed) {
  // The bytes are written low byte first: a 2-byte length, a 2-byte type, then payload. Lengths 0
  // and 3 are under the 4-byte attribute header, and a length of 0 would also keep a careless
  // reader on the same spot forever. Length 12 runs past the 8 bytes that are there.
  for (const Blob& attribute :
       {bytes({0, 0, 1, 0, 0, 0, 0, 0}), bytes({3, 0, 1, 0, 0, 0, 0, 0}), bytes({12, 0, 1, 0, 0, 0, 0, 0})}) {
    nlmsghdr header{};
    // The header's length matches the bytes passed, 16 + 16 + 8 = 40, which leaves the attribute's
    // own length as the only reason to reject the request.
    header.nlmsg_len = static_cast<uint32_t>(sizeof header + sizeof(ifinfomsg) + attribute.size());
    header.nlmsg_type = RTM_GETLINK;
    const Request request = decodeRequest(cat({raw(header), Blob(sizeof(ifinfomsg)), attribute}));
    SCOPED_TRACE(testing::Message() << "an attribute of length " << int{std::to_integer<uint8_t>(attribute[0])});
    EXPECT_FALSE(request.wellFormed);
    EXPECT_TRUE(request.types.empty());
    // What was read before it stays read.
    header.nlmsg_len += 8;
    // The attribute put in front is sound, with length 8 and type 7. The header's length has grown
    // by the same 8 bytes to 48, so the decoder reaches the bad attribute only after recording
    // type 7.
    const Request after =
        decodeRequest(cat({raw(header), Blob(sizeof(ifinfomsg)), bytes({8, 0, 7, 0, 0, 0, 0, 0}), attribute}));
    EXPECT_FALSE(after.wellFormed);
    EXPECT_THAT(after.types, testing::ElementsAre(7));
  }
  // An attribute of no payload, last, is read like any other.
  nlmsghdr flagOnly{};
  flagOnly.nlmsg_len = static_cast<uint32_t>(sizeof flagOnly + sizeof(ifinfomsg) + 4);
  flagOnly.nlmsg_type = RTM_GETLINK;
  // Length 4 is the attribute header and nothing else. The type bytes {9, 1} make 9 + 1 * 256 =
  // 0x109, where a reader of the low byte alone would report 9.
  const Request empty = decodeRequest(cat({raw(flagOnly), Blob(sizeof(ifinfomsg)), bytes({4, 0, 9, 1})}));
  EXPECT_TRUE(empty.wellFormed);
  EXPECT_THAT(empty.types, testing::ElementsAre(0x109));  // a type needs both its bytes too
  // One of 256 bytes and more, whose length needs both its bytes.
  nlmsghdr large = flagOnly;
  large.nlmsg_len += 256;
  // The length bytes {4, 1} make 4 + 256 = 260, that is 256 bytes of payload after the attribute
  // header. Read from the low byte alone it would be 4, an empty attribute followed by stray
  // bytes.
  const Request long256 = decodeRequest(cat({raw(large), Blob(sizeof(ifinfomsg)), bytes({4, 1, 9, 0}), Blob(256)}));
  EXPECT_TRUE(long256.wellFormed);
  EXPECT_EQ(long256.attribute(9).value_or(Blob{}).size(), 256u);
  // So is one whose header claims more bytes than it has.
  nlmsghdr claims = flagOnly;
  // The header now claims 40 bytes while 36 are passed. The attribute itself is sound, so the mark
  // can come only from the header's claim.
  claims.nlmsg_len += 4;
  EXPECT_FALSE(decodeRequest(cat({raw(claims), Blob(sizeof(ifinfomsg)), bytes({4, 0, 9, 0})})).wellFormed);
  // A request that ends before its fixed body is marked too: nothing past its bytes is read as one.
  nlmsghdr bare{};
  // 16 bytes in all: the header is complete and truthful, but no ifinfomsg follows it. The header
  // must still be readable from the result.
  bare.nlmsg_len = sizeof bare;
  bare.nlmsg_type = RTM_GETLINK;
  const Request cut = decodeRequest(raw(bare));
  EXPECT_FALSE(cut.wellFormed);
  EXPECT_EQ(cut.header.nlmsg_type, RTM_GETLINK);
  EXPECT_TRUE(cut.body.empty());
}

// A scripted transport with its answers used up fails the query, as a closed socket would.
TEST(ScriptedTransport, AQueryPastTheLastAnswerFails) {
  scripted::ScriptedTransport none({});
  auto links = kernel::listLinks(none);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text, texts::notConnected);
}

TEST(ListLinks, InterruptedOnEveryAttemptFailsAfterFive) {
  // One attempt more than the query may use. With only five, a sixth query would run out of
  // answers; with six, the count of requests below shows that the query stops by itself.
  std::vector<Attempt> attempts(6, linkDump({"stale"}, NLM_F_DUMP_INTR));
  auto transport = script(attempts);
  auto links = kernel::listLinks(transport);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text, texts::incomplete);
  EXPECT_EQ(transport.requests.size(), 5u);
}

TEST(ListLinks, OtherFailuresAreNotAskedAgain) {
  Attempt kernelError = [](uint32_t sequence) { return std::vector<Reply>{{errorMessage(sequence, port, -EPERM)}}; };
  // The second answer would succeed, so a query that wrongly tried again would return lo instead
  // of the error.
  auto transport = script({kernelError, linkDump({"lo"})});
  auto links = kernel::listLinks(transport);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text, texts::notPermitted);
  EXPECT_EQ(transport.requests.size(), 1u);
}

TEST(ListLinks, OneMalformedMessageFailsTheWholeQuery) {
  Attempt broken = [](uint32_t sequence) {
    // IFLA_MTU is a 4-byte number and gets 1 byte here. The link in front of it in the same
    // datagram is sound, yet the query must give an error and not a list holding just lo.
    Blob bad = cat({linkPayload(2, "x"), attr(IFLA_MTU, bytes({1}))});
    return std::vector<Reply>{{cat({message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, linkPayload(1, "lo")),
                                    message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, bad), done(sequence, port)})}};
  };
  auto transport = script({broken});
  auto links = kernel::listLinks(transport);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text, texts::invalidArgument);
}

Blob addressPayload(uint8_t family, uint32_t index, const Blob& address) {
  // The prefix length is fixed at 24, which is why the expected texts further down end in /24.
  return cat({addressHeader(family, 24, index), attr(IFA_ADDRESS, address)});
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
  // The index is the only field set, so the addresses must be matched by it and not by the link's
  // name, which stays empty.
  link.index = 3;
  auto addresses = kernel::listIPv4Addresses(link, transport);
  ASSERT_TRUE(addresses) << addresses.error().text;
  ASSERT_EQ(addresses->size(), 2u);
  EXPECT_EQ((*addresses)[0].address, (kernel::IPv4{10, 0, 0, 2}));
  EXPECT_EQ((*addresses)[1].address, (kernel::IPv4{10, 0, 0, 1}));

  const Request request = decodeRequest(transport.requests[0]);
  EXPECT_TRUE(request.wellFormed);
  EXPECT_EQ(request.header.nlmsg_type, RTM_GETADDR);
  EXPECT_EQ(request.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  // 16 bytes of netlink header and 8 of ifaddrmsg, with no attribute after them.
  EXPECT_EQ(transport.requests[0].size(), 24u);
  // The request names the family but leaves the index 0, so choosing the addresses of one link is
  // done on the answer, not by the kernel.
  EXPECT_EQ(request.body, addressHeader(AF_INET, 0, 0));
  EXPECT_THAT(request.types, testing::IsEmpty());
}

TEST(ListIPv4Routes, AsksForIPv4AndKeepsTheMainTable) {
  Attempt dump = [](uint32_t sequence) {
    rtmsg main{};
    main.rtm_family = AF_INET;
    main.rtm_table = RT_TABLE_MAIN;
    // A copy that differs in its table alone, so the table decides which route is kept. The output
    // index tells them apart afterwards: 2 came with the main table, 1 with the local one.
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
  const Request request = decodeRequest(transport.requests[0]);
  EXPECT_TRUE(request.wellFormed);
  // 16 bytes of netlink header and 12 of rtmsg, with no attribute after them.
  EXPECT_EQ(transport.requests[0].size(), 28u);
  EXPECT_EQ(request.header.nlmsg_type, RTM_GETROUTE);
  EXPECT_EQ(request.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  // Only the family is given. The table is not part of the request, so the local route has to be
  // removed from the answer.
  EXPECT_EQ(request.body, routeHeader(AF_INET, 0, 0, 0, 0));
  EXPECT_THAT(request.types, testing::IsEmpty());
}

TEST(FindLinkByIfindex, AsksForOneLinkWithAnAcknowledgement) {
  Attempt one = [](uint32_t sequence) {
    // A single message without NLM_F_MULTI, and no acknowledgement after it although the request
    // asks for one: the link alone must be enough to complete the lookup.
    return std::vector<Reply>{{message(RTM_NEWLINK, 0, sequence, port, linkPayload(9, "eth9"))}};
  };
  Attempt none = [](uint32_t sequence) { return std::vector<Reply>{{errorMessage(sequence, port, -ENODEV)}}; };
  // Both lookups below share this transport and use its answers in order, so the one for index 9
  // must come before the one for index 4.
  auto transport = script({one, none});
  auto link = kernel::findLinkByIfindex(9, transport);
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->name, "eth9");
  const Request request = decodeRequest(transport.requests[0]);
  EXPECT_TRUE(request.wellFormed);
  EXPECT_EQ(request.header.nlmsg_type, RTM_GETLINK);
  EXPECT_EQ(request.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
  EXPECT_EQ(request.bodyAs<ifinfomsg>().ifi_index, 9);
  EXPECT_EQ(request.bodyAs<ifinfomsg>().ifi_family, AF_UNSPEC);
  EXPECT_EQ(request.types, (std::vector<uint16_t>{IFLA_EXT_MASK}));
  EXPECT_EQ(request.attribute(IFLA_EXT_MASK), u32(RTEXT_FILTER_VF));

  auto missing = kernel::findLinkByIfindex(4, transport);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, texts::noSuchDevice);
}

// The answers to the lookup by index: exactly one link message that parses is a link; anything else
// is an error, a bare acknowledgement too.
struct LinkLookupCase {
  const char* name;
  Attempt answer;
  std::string outcome;  // the link's name, or the error text
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages,
// where it would otherwise fall back to a dump of the object's bytes.
void PrintTo(const LinkLookupCase& c, std::ostream* os) { *os << c.name; }

class LinkLookupAnswer : public testing::TestWithParam<LinkLookupCase> {};

TEST_P(LinkLookupAnswer, IsOneLinkOrAnError) {
  const LinkLookupCase& c = GetParam();
  auto transport = script({c.answer});
  auto link = kernel::findLinkByIfindex(9, transport);
  // One comparison serves both kinds of case: a link returned where an error was due shows up as
  // its name against the expected error text, and the other way round.
  EXPECT_EQ(link ? link->name : link.error().text, c.outcome);
}

Attempt answerWith(std::function<Blob(uint32_t sequence)> datagram) {
  // Wraps one blob as an answer of exactly one datagram. Cases with several messages therefore
  // join them with cat, and the query has to split them again.
  return [datagram](uint32_t sequence) { return std::vector<Reply>{{datagram(sequence)}}; };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLookupAnswer,
    testing::Values(LinkLookupCase{"one link", answerWith([](uint32_t sequence) {
                                     return message(RTM_NEWLINK, 0, sequence, port, linkPayload(9, "eth9"));
                                   }),
                                   "eth9"},
                    LinkLookupCase{"one link then its acknowledgement", answerWith([](uint32_t sequence) {
                                     // An error message with code 0 is netlink's acknowledgement.
                                     // After a link it only ends the answer, whereas on its own,
                                     // in a case below, it means that no device was found.
                                     return cat(
                                         {message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, linkPayload(9, "eth9")),
                                          errorMessage(sequence, port, 0)});
                                   }),
                                   "eth9"},
                    LinkLookupCase{"kernel error",
                                   answerWith([](uint32_t sequence) { return errorMessage(sequence, port, -ENODEV); }),
                                   texts::noSuchDevice},
                    LinkLookupCase{"bare acknowledgement",
                                   answerWith([](uint32_t sequence) { return errorMessage(sequence, port, 0); }),
                                   texts::noSuchDevice},
                    LinkLookupCase{"two links", answerWith([](uint32_t sequence) {
                                     // The two links are identical, and the answer is still
                                     // refused: the lookup must not settle for the first one or
                                     // merge duplicates.
                                     return cat(
                                         {message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, linkPayload(9, "eth9")),
                                          message(RTM_NEWLINK, NLM_F_MULTI, sequence, port, linkPayload(9, "eth9")),
                                          done(sequence, port)});
                                   }),
                                   texts::invalidArgument},
                    LinkLookupCase{"link that does not parse", answerWith([](uint32_t sequence) {
                                     // IFLA_MTU has 2 of its 4 bytes. The index and name in front
                                     // of it are sound, but a link that is only partly readable is
                                     // not returned.
                                     return message(RTM_NEWLINK, 0, sequence, port,
                                                    cat({linkPayload(9, "eth9"), attr(IFLA_MTU, bytes({1, 2}))}));
                                   }),
                                   texts::invalidArgument}),
    fixtures::CaseName());

Attempt namespaceIdAnswer(Blob attributes, uint16_t flags = 0) {
  return [attributes, flags](uint32_t sequence) {
    return std::vector<Reply>{{namespaceIdMessage(sequence, port, attributes, flags)}};
  };
}

TEST(FindNamespaceId, SendsTheDescriptorAndReadsTheId) {
  // The id is signed but travels as 32 raw bits, so -1 is cast to 0xFFFFFFFF to build the
  // attribute and has to come back as -1.
  auto transport = script({namespaceIdAnswer(attr(NETNSA_NSID, u32(static_cast<uint32_t>(-1))))});
  auto id = kernel::findNamespaceId(3, transport);
  ASSERT_TRUE(id) << id.error().text;
  // The kernel reports -1 for a namespace that has no id assigned. That is a successful answer
  // which callers have to tell from an error themselves.
  EXPECT_EQ(*id, -1);
  const Request request = decodeRequest(transport.requests[0]);
  EXPECT_TRUE(request.wellFormed);
  EXPECT_EQ(request.header.nlmsg_type, RTM_GETNSID);
  EXPECT_EQ(request.types, (std::vector<uint16_t>{NETNSA_FD}));
  EXPECT_EQ(request.attribute(NETNSA_FD), u32(3));
}

TEST(FindNamespaceId, LastOccurrenceWinsAndAMissingIdIsMalformed) {
  // The first answer carries the id twice, 4 and then 7, and 7 must be returned. The second
  // carries an attribute of another type only, so there is no id to read and the query must fail
  // instead of giving a default such as 0.
  auto transport = script({namespaceIdAnswer(cat({attr(NETNSA_NSID, u32(4)), attr(NETNSA_NSID, u32(7))})),
                           namespaceIdAnswer(attr(NETNSA_PID, u32(1)))});
  auto id = kernel::findNamespaceId(3, transport);
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(*id, 7);
  auto missing = kernel::findNamespaceId(3, transport);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, texts::invalidArgument);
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
  // The good answer is there to be left unused. If the query were asked again it would succeed,
  // and both the error and the request count would differ.
  auto transport = script({c.cutShort, c.good});
  EXPECT_EQ(c.ask(transport), c.error);
  EXPECT_EQ(transport.requests.size(), 1u);
}

// Turns the result into a plain string, so that queries returning different types fit the one
// signature that SingleRequestCase::ask holds.
std::string linkByIndexError(const kernel::Transport& transport) {
  auto link = kernel::findLinkByIfindex(9, transport);
  return link ? "" : link.error().text;
}

std::string namespaceIdError(const kernel::Transport& transport) {
  auto id = kernel::findNamespaceId(3, transport);
  return id ? "" : id.error().text;
}

Attempt oneLink(uint16_t flags) {
  // With NLM_F_DUMP_INTR the message is complete and readable, and the flag alone makes it count
  // as interrupted. With 0 the same link is a good answer.
  return [flags](uint32_t sequence) {
    return std::vector<Reply>{{message(RTM_NEWLINK, flags, sequence, port, linkPayload(9, "eth9"))}};
  };
}

// Shares its name with the four-argument builder that namespaceIdAnswer calls. Inside this
// namespace this one is found first, so it has to stay below that function.
Attempt namespaceIdMessage(uint16_t flags) { return namespaceIdAnswer(attr(NETNSA_NSID, u32(5)), flags); }

// Holds no bytes but claims 70000, so the claimed length alone makes it too large. The sequence
// number is ignored because there is no message to put it in.
const Attempt tooLarge = [](uint32_t) { return std::vector<Reply>{{Blob(), 0, 70000}}; };

INSTANTIATE_TEST_SUITE_P(Cases, SingleRequest,
                         testing::Values(SingleRequestCase{"link by index interrupted", linkByIndexError,
                                                           oneLink(NLM_F_DUMP_INTR), oneLink(0), texts::incomplete},
                                         SingleRequestCase{"link by index too large", linkByIndexError, tooLarge,
                                                           oneLink(0), texts::messageTooLong},
                                         SingleRequestCase{"namespace id interrupted", namespaceIdError,
                                                           namespaceIdMessage(NLM_F_DUMP_INTR), namespaceIdMessage(0),
                                                           texts::incomplete},
                                         SingleRequestCase{"namespace id too large", namespaceIdError, tooLarge,
                                                           namespaceIdMessage(0), texts::messageTooLong}),
                         fixtures::CaseName());

// Every dump asked again as a fresh query while it comes back cut short, and only then.
Attempt addressDump(std::vector<int> lastBytes, uint16_t extraFlags = 0) {
  return [lastBytes, extraFlags](uint32_t sequence) {
    Blob datagram;
    for (int last : lastBytes) {
      datagram = cat({datagram, message(RTM_NEWADDR, static_cast<uint16_t>(NLM_F_MULTI | extraFlags), sequence, port,
                                        addressPayload(AF_INET, 1, ipv4(10, 0, 0, last)))});
    }
    return std::vector<Reply>{{datagram}, {done(sequence, port)}};
  };
}

Attempt routeDump(std::vector<int> secondBytes, uint16_t extraFlags = 0) {
  return [secondBytes, extraFlags](uint32_t sequence) {
    Blob datagram;
    for (int second : secondBytes) {
      datagram = cat({datagram, routeMessage(sequence, port, 16, attr(RTA_DST, ipv4(10, second, 0, 0)),
                                             static_cast<uint16_t>(NLM_F_MULTI | extraFlags))});
    }
    return std::vector<Reply>{{datagram}, {done(sequence, port)}};
  };
}

const Attempt refused = [](uint32_t sequence) { return std::vector<Reply>{{errorMessage(sequence, port, -EPERM)}}; };

// What a query gave: its records' texts joined by ",", or its error text.
template <class Records, class Text>
std::string outcome(const Records& records, Text text) {
  if (!records) return records.error().text;
  std::string joined;
  // The separator depends on what is joined so far: "lo" is added to an empty string without one,
  // then "fresh" as ",fresh". This holds as long as the first text is not empty. The text function
  // must return a std::string, since + joins it to a literal.
  for (const auto& record : *records) joined += (joined.empty() ? "" : ",") + text(record);
  return joined;
}

std::string linkDumpOutcome(const kernel::Transport& transport) {
  return outcome(kernel::listLinks(transport), [](const kernel::LinkRecord& link) { return link.name; });
}

std::string addressDumpOutcome(const kernel::Transport& transport) {
  kernel::LinkRecord link;
  // Must equal the index addressDump writes into its messages, or the query would drop every
  // address and the outcome would be empty.
  link.index = 1;
  return outcome(kernel::listIPv4Addresses(link, transport), report::addressText);
}

std::string routeDumpOutcome(const kernel::Transport& transport) {
  return outcome(kernel::listIPv4Routes(transport),
                 [](const kernel::RouteRecord& route) { return report::ipv4Text(route.destination); });
}

struct DumpRetryCase {
  const char* name;
  std::function<std::string(const kernel::Transport&)> ask;
  std::vector<Attempt> attempts;
  std::string outcome;
  // How many queries must have been sent, which can be fewer than the attempts: a good attempt
  // left over shows that a failure was final.
  size_t requests;
};

void PrintTo(const DumpRetryCase& c, std::ostream* os) { *os << c.name; }

class DumpRetry : public testing::TestWithParam<DumpRetryCase> {};

TEST_P(DumpRetry, CutShortIsAskedAgainOtherFailuresAreNot) {
  const DumpRetryCase& c = GetParam();
  auto transport = script(c.attempts);
  EXPECT_EQ(c.ask(transport), c.outcome);
  // The outcome alone would not show needless repeats, as a query refused twice gives the same
  // text as one refused once.
  EXPECT_EQ(transport.requests.size(), c.requests);
}

// Interrupted and oversized dumps are asked again, and the outcome must hold nothing from the
// spoiled attempt: neither stale nor an address or route made from 9 may appear. A dump whose end
// never comes counts as a timeout and is final after one request, even though a good attempt
// follows. Where each attempt is interrupted, six are scripted and five may be used.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpRetry,
    testing::Values(
        DumpRetryCase{"links interrupted",
                      linkDumpOutcome,
                      {linkDump({"stale"}, NLM_F_DUMP_INTR), linkDump({"lo", "fresh"})},
                      "lo,fresh",
                      2},
        DumpRetryCase{"links too large", linkDumpOutcome, {tooLarge, linkDump({"lo"})}, "lo", 2},
        DumpRetryCase{"addresses interrupted",
                      addressDumpOutcome,
                      {addressDump({9}, NLM_F_DUMP_INTR), addressDump({1, 2})},
                      "10.0.0.1/24,10.0.0.2/24",
                      2},
        DumpRetryCase{"addresses too large", addressDumpOutcome, {tooLarge, addressDump({1})}, "10.0.0.1/24", 2},
        DumpRetryCase{
            "links cut off without an end",
            linkDumpOutcome,
            {[](uint32_t sequence) { return std::vector<Reply>{{linkDump({"lo"})(sequence)[0]}}; }, linkDump({"lo"})},
            texts::timedOut,
            1},
        DumpRetryCase{"addresses malformed",
                      addressDumpOutcome,
                      {[](uint32_t sequence) {
                         // The address has 3 bytes where IPv4 needs 4. The dump ends properly and
                         // carries no interruption flag, so asking again is not called for and the
                         // good attempt behind it stays unused.
                         return std::vector<Reply>{{message(RTM_NEWADDR, NLM_F_MULTI, sequence, port,
                                                            addressPayload(AF_INET, 1, bytes({10, 0, 0})))},
                                                   {done(sequence, port)}};
                       },
                       addressDump({1})},
                      texts::invalidArgument,
                      1},
        DumpRetryCase{"addresses refused", addressDumpOutcome, {refused, addressDump({1})}, texts::notPermitted, 1},
        DumpRetryCase{"addresses interrupted every time", addressDumpOutcome,
                      std::vector<Attempt>(6, addressDump({9}, NLM_F_DUMP_INTR)), texts::incomplete, 5},
        DumpRetryCase{"routes interrupted",
                      routeDumpOutcome,
                      {routeDump({9}, NLM_F_DUMP_INTR), routeDump({1, 2})},
                      "10.1.0.0,10.2.0.0",
                      2},
        DumpRetryCase{"routes too large", routeDumpOutcome, {tooLarge, routeDump({1})}, "10.1.0.0", 2},
        DumpRetryCase{"routes malformed",
                      routeDumpOutcome,
                      {[](uint32_t sequence) {
                         rtmsg header{};
                         // Family and table are those the query keeps, so the route is not one to
                         // be passed over, and what is wrong with it is RTA_OIF, 1 byte long where
                         // the index takes 4.
                         header.rtm_family = AF_INET;
                         header.rtm_table = RT_TABLE_MAIN;
                         return std::vector<Reply>{{message(RTM_NEWROUTE, NLM_F_MULTI, sequence, port,
                                                            cat({raw(header), attr(RTA_OIF, bytes({2}))}))},
                                                   {done(sequence, port)}};
                       },
                       routeDump({1})},
                      texts::invalidArgument,
                      1},
        DumpRetryCase{"routes refused", routeDumpOutcome, {refused, routeDump({1})}, texts::notPermitted, 1},
        DumpRetryCase{"routes interrupted every time", routeDumpOutcome,
                      std::vector<Attempt>(6, routeDump({9}, NLM_F_DUMP_INTR)), texts::incomplete, 5}),
    fixtures::CaseName());

}  // namespace
