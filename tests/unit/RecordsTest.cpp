// Link, address and route records and namespace ids from hand-made payloads.
#include "kernel/Records.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/lwtunnel.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "Messages.h"
#include "Texts.h"

namespace {

using namespace fixtures;

// veth0 is a port of a bridge, as a container engine's veths are: its master and its port kind
// ("bridge", after its own kind) change nothing.
TEST(LinkRecord, TakesEveryFieldTheReportUses) {
  // The numbers in the payload all differ (index 7, parent 12, master 4, namespace id 3), so a
  // field filled from the wrong attribute fails: were IFLA_MASTER taken for the parent,
  // parentIndex would be 4 and not 12.
  Blob payload =
      cat({linkHeader(7, IFF_UP | IFF_BROADCAST), attr(IFLA_IFNAME, str("veth0")),
           attr(IFLA_ADDRESS, bytes({0x7a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f})), attr(IFLA_MTU, u32(1500)),
           attr(IFLA_LINK, u32(12)), attr(IFLA_MASTER, u32(4)), attr(IFLA_LINK_NETNSID, u32(3)),
           attr(IFLA_LINKINFO, cat({attr(IFLA_INFO_KIND, str("veth")), attr(IFLA_INFO_SLAVE_KIND, str("bridge")),
                                    attr(IFLA_INFO_SLAVE_DATA, {})}))});
  // The result converts to false on a parse failure and then carries an error text, so it has to
  // be asserted before any field is read through it.
  auto link = kernel::parseLink(payload);
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->index, 7);
  EXPECT_EQ(link->name, "veth0");
  // The address is held as raw bytes, not as hex text. A plain literal works on the right because
  // none of the six bytes is zero; one with zeros needs its length given, as in the tunnel case of
  // the next test.
  EXPECT_EQ(link->hardwareAddress, "\x7a\x1b\x2c\x3d\x4e\x5f");
  EXPECT_EQ(link->mtu, 1500u);
  EXPECT_TRUE(link->up);
  EXPECT_EQ(link->parentIndex, 12u);
  // The id is optional, and comparing it with 3 also fails when it is unset.
  EXPECT_EQ(link->linkNetnsId, 3);
  EXPECT_EQ(link->kind, "veth");
}

TEST(LinkRecord, DefaultsWhenTheKernelLeavesThingsOut) {
  // loopback: all-zero address, no kind; not up (only IFF_RUNNING, which does not count)
  auto link = kernel::parseLink(cat({linkHeader(1, IFF_RUNNING | IFF_LOWER_UP), attr(IFLA_IFNAME, str("lo")),
                                     attr(IFLA_ADDRESS, bytes({0, 0, 0, 0, 0, 0}))}));
  ASSERT_TRUE(link);
  // Six zero bytes are a present attribute, yet they read the same as no address at all: an empty
  // text.
  EXPECT_EQ(link->hardwareAddress, "");
  EXPECT_EQ(link->mtu, 0u);
  EXPECT_FALSE(link->up);
  // Interface indexes start at 1, so a parent index of 0 can stand for "no parent".
  EXPECT_EQ(link->parentIndex, 0u);
  EXPECT_EQ(link->kind, "device");
  // A namespace id of 0 is a valid one, so its absence needs an empty optional where the MTU and
  // the parent make do with 0.
  EXPECT_FALSE(link->linkNetnsId.has_value());

  // An address of any length is kept whole when one byte is not zero, the last one alone included.
  auto tunnel = kernel::parseLink(cat({linkHeader(5, IFF_UP), attr(IFLA_ADDRESS, bytes({0, 0, 0, 1}))}));
  ASSERT_TRUE(tunnel);
  // The length 4 is needed: built from the literal alone, the string would stop at its first zero
  // byte and be empty.
  EXPECT_EQ(tunnel->hardwareAddress, std::string("\0\0\0\x01", 4));

  // empty name and kind payloads give empty texts, not an underflow
  auto empty =
      kernel::parseLink(cat({linkHeader(2, 0), attr(IFLA_IFNAME, {}), attr(IFLA_LINKINFO, attr(IFLA_INFO_KIND, {}))}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
  // A kind that is present but empty stays empty. The word "device" is for a link whose
  // IFLA_INFO_KIND is missing, so the parser has to tell the two apart.
  EXPECT_EQ(empty->kind, "");
}

TEST(LinkRecord, LastOccurrenceWins) {
  // The repeats are interleaved (1400, "a", 9000, "b"), so the result cannot depend on equal
  // attributes standing side by side.
  auto link = kernel::parseLink(cat({linkHeader(3, 0), attr(IFLA_MTU, u32(1400)), attr(IFLA_IFNAME, str("a")),
                                     attr(IFLA_MTU, u32(9000)), attr(IFLA_IFNAME, str("b"))}));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->mtu, 9000u);
  EXPECT_EQ(link->name, "b");

  // An all-zero address after a real one empties it again; the parent index counts by its last too.
  auto zeroed =
      kernel::parseLink(cat({linkHeader(3, 0), attr(IFLA_ADDRESS, bytes({2, 0, 0, 0, 0, 1})), attr(IFLA_LINK, u32(4)),
                             attr(IFLA_ADDRESS, bytes({0, 0, 0, 0, 0, 0})), attr(IFLA_LINK, u32(5))}));
  ASSERT_TRUE(zeroed);
  // The parser has to clear the earlier 2:0:0:0:0:1 on meeting the zeros. One that merely skipped
  // an all-zero address would still report the old bytes here.
  EXPECT_EQ(zeroed->hardwareAddress, "");
  EXPECT_EQ(zeroed->parentIndex, 5u);

  // The nested kind counts by its last IFLA_LINKINFO too: one without a kind means "device".
  auto kindless = kernel::parseLink(cat({linkHeader(3, 0), attr(IFLA_LINKINFO, attr(IFLA_INFO_KIND, str("veth"))),
                                         attr(IFLA_LINKINFO, attr(IFLA_INFO_DATA, {}))}));
  ASSERT_TRUE(kindless);
  // The second nest replaces what the first one said instead of adding to it, so the "veth" read
  // earlier must not survive.
  EXPECT_EQ(kindless->kind, "device");
}

// A malformed case: what it is, and its bytes.
struct Malformed {
  // Goes to SCOPED_TRACE, so a failure inside the shared loop tells which case it was.
  const char* name;
  // For links this is the whole payload, header included. The address, route and namespace id
  // tables hold attributes alone, which their loops place behind a valid header.
  Blob bytes;
};

TEST(LinkRecord, MalformedPayloadsFail) {
  // Each case has one defect, and all but the first start with a valid header. The lengths written
  // by hand have their low byte first: 40 is claimed where 8 bytes are left, and the nested
  // attribute claims 2, less than the 4 bytes of its own header.
  const Malformed cases[] = {
      {"shorter than ifinfomsg", bytes({0, 0, 0, 0})},
      {"short MTU", cat({linkHeader(1, 0), attr(IFLA_MTU, bytes({1, 2}))})},
      {"short parent index", cat({linkHeader(1, 0), attr(IFLA_LINK, bytes({1}))})},
      {"length past the end", cat({linkHeader(1, 0), bytes({40, 0, IFLA_IFNAME, 0, 'x', 0, 0, 0})})},
      {"broken nest", cat({linkHeader(1, 0), attr(IFLA_LINKINFO, bytes({2, 0, 1, 0}))})},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = kernel::parseLink(c.bytes);
    // The streamed text is for the case where parsing succeeded, when there is no error to print.
    ASSERT_FALSE(link) << "parsed instead of failing with \"" << texts::invalidArgument << "\"";
    EXPECT_EQ(link.error().text, texts::invalidArgument);
  }
}

TEST(AddressRecord, PicksAddressAndPrefixByTheLocalRule) {
  struct Case {
    const char* name;
    Blob attributes;
    // Empty when the message names no address, which is a valid record and not a failure.
    std::optional<kernel::IPv4> address;
    uint8_t prefix;
  };
  const Case cases[] = {
      {"address only", attr(IFA_ADDRESS, ipv4(10, 1, 2, 3)), kernel::IPv4{10, 1, 2, 3}, 24},
      {"local equals address", cat({attr(IFA_ADDRESS, ipv4(10, 0, 0, 5)), attr(IFA_LOCAL, ipv4(10, 0, 0, 5))}),
       kernel::IPv4{10, 0, 0, 5}, 24},
      {"point-to-point", cat({attr(IFA_LOCAL, ipv4(10, 9, 0, 1)), attr(IFA_ADDRESS, ipv4(10, 9, 0, 2))}),
       kernel::IPv4{10, 9, 0, 1}, 32},
      {"local only", attr(IFA_LOCAL, ipv4(192, 168, 1, 1)), kernel::IPv4{192, 168, 1, 1}, 32},
      {"neither", attr(IFA_LABEL, str("eth0")), std::nullopt, 24},
      {"address repeated, the last counts",
       cat({attr(IFA_ADDRESS, ipv4(10, 0, 0, 8)), attr(IFA_ADDRESS, ipv4(10, 0, 0, 9))}), kernel::IPv4{10, 0, 0, 9},
       24},
      {"local repeated, the last counts, equal to the address",
       cat({attr(IFA_LOCAL, ipv4(10, 0, 0, 7)), attr(IFA_ADDRESS, ipv4(10, 0, 0, 9)),
            attr(IFA_LOCAL, ipv4(10, 0, 0, 9))}),
       kernel::IPv4{10, 0, 0, 9}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is the same for all cases, with prefix 24 and link 4, so a 32 can come from
    // nowhere but the rule.
    auto record = kernel::parseAddress(cat({addressHeader(AF_INET, 24, 4), c.attributes}));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->linkIndex, 4u);
    EXPECT_EQ(record->address, c.address);
    EXPECT_EQ(record->prefixLength, c.prefix);
  }
  // An IPv4 address needs 4 bytes, and 2 or 3 are refused rather than filled up. The last case
  // claims 12 bytes where 8 are there.
  const Malformed malformed[] = {
      {"short address", attr(IFA_ADDRESS, bytes({10, 0}))},
      {"short local", attr(IFA_LOCAL, bytes({10, 0, 0}))},
      {"local's length past the end", bytes({12, 0, IFA_LOCAL, 0, 10, 0, 0, 1})},
  };
  for (const Malformed& c : malformed) {
    SCOPED_TRACE(c.name);
    auto bad = kernel::parseAddress(cat({addressHeader(AF_INET, 24, 4), c.bytes}));
    ASSERT_FALSE(bad) << "parsed instead of failing with \"" << texts::invalidArgument << "\"";
    EXPECT_EQ(bad.error().text, texts::invalidArgument);
  }
}

TEST(RouteRecord, DefaultRouteAndLastOccurrence) {
  // A default route has prefix length 0 and carries no RTA_DST. The gateway and the output index
  // come twice, and the values expected below are those of the later ones.
  auto route =
      kernel::parseRoute(cat({routeHeader(AF_INET, 0, RT_TABLE_MAIN), attr(RTA_TABLE, u32(RT_TABLE_MAIN)),
                              attr(RTA_GATEWAY, ipv4(10, 0, 0, 9)), attr(RTA_GATEWAY, ipv4(10, 0, 0, 1)),
                              attr(RTA_OIF, u32(8)), attr(RTA_OIF, u32(3)), attr(RTA_PREFSRC, ipv4(10, 0, 0, 5))}));
  ASSERT_TRUE(route);
  // There are two layers: the outer result fails on a malformed message, while the inner optional
  // is empty for a well-formed route that is left out. Both must be checked before the record is
  // reached.
  ASSERT_TRUE(route->has_value());
  const kernel::RouteRecord& r = **route;
  EXPECT_EQ(r.destination, (kernel::IPv4{0, 0, 0, 0}));
  EXPECT_EQ(r.destinationLength, 0);
  EXPECT_EQ(r.gateway, (kernel::IPv4{10, 0, 0, 1}));
  EXPECT_EQ(r.preferredSource, (kernel::IPv4{10, 0, 0, 5}));
  EXPECT_EQ(r.outputIndex, 3u);

  // The destination keeps its host bits and counts by its last occurrence, as the source does; a
  // next hop in RTA_VIA is no gateway.
  auto host = kernel::parseRoute(
      cat({routeHeader(AF_INET, 24, RT_TABLE_MAIN), attr(RTA_DST, ipv4(10, 0, 9, 0)), attr(RTA_DST, ipv4(10, 0, 0, 7)),
           attr(RTA_PREFSRC, ipv4(10, 0, 0, 1)), attr(RTA_PREFSRC, ipv4(10, 0, 0, 2)),
           attr(RTA_VIA, cat({raw(uint16_t{AF_INET}), ipv4(10, 0, 0, 254)}))}));
  ASSERT_TRUE(host) << host.error().text;
  ASSERT_TRUE(host->has_value());
  EXPECT_EQ((*host)->destination, (kernel::IPv4{10, 0, 0, 7}));
  EXPECT_EQ((*host)->destinationLength, 24);
  EXPECT_EQ((*host)->preferredSource, (kernel::IPv4{10, 0, 0, 2}));
  EXPECT_FALSE((*host)->gateway.has_value());
  // A via of the IPv6 family takes its 16 bytes; one of a family whose address length the report does
  // not know is taken without an address.
  for (const Blob& via : {cat({raw(uint16_t{AF_INET6}), Blob(16, std::byte{0xfe})}), raw(uint16_t{AF_PACKET})}) {
    // The value of RTA_VIA is a 16-bit family followed by the address, so the two cases are 18 and
    // 2 bytes long.
    auto other = kernel::parseRoute(cat({routeHeader(AF_INET, 24, RT_TABLE_MAIN), attr(RTA_VIA, via)}));
    EXPECT_TRUE(other) << other.error().text << " for a via of " << via.size() << " bytes";
  }
}

TEST(RouteRecord, SelectionLooksAtTheHeaderOnly) {
  struct Case {
    const char* name;
    Blob header;
    // Whether the inner optional holds a record; a route left out is still a successful parse.
    bool selected;
  };
  // The table field of the header has 8 bits, so a table above 255 shows there as RT_TABLE_COMPAT,
  // with the real number in RTA_TABLE. Route types such as blackhole do not matter to the
  // selection, and of the flags RTM_F_CLONED excludes a route while RTM_F_NOTIFY does not.
  const Case cases[] = {
      {"main", routeHeader(AF_INET, 24, RT_TABLE_MAIN), true},
      {"local table", routeHeader(AF_INET, 32, RT_TABLE_LOCAL), false},
      {"table above 255, RTA_TABLE saying main", routeHeader(AF_INET, 24, RT_TABLE_COMPAT), false},
      {"cloned", routeHeader(AF_INET, 24, RT_TABLE_MAIN, RTM_F_CLONED), false},
      {"IPv6", routeHeader(AF_INET6, 64, RT_TABLE_MAIN), false},
      {"blackhole in main", routeHeader(AF_INET, 16, RT_TABLE_MAIN, 0, RTN_BLACKHOLE), true},
      {"unreachable in main", routeHeader(AF_INET, 16, RT_TABLE_MAIN, 0, RTN_UNREACHABLE), true},
      {"other flags in main", routeHeader(AF_INET, 16, RT_TABLE_MAIN, RTM_F_NOTIFY), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases get the same attributes, RTA_TABLE naming main included, so a difference in the
    // outcome can come from the header alone.
    auto route =
        kernel::parseRoute(cat({c.header, attr(RTA_TABLE, u32(RT_TABLE_MAIN)), attr(RTA_DST, ipv4(10, 0, 0, 0))}));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->has_value(), c.selected);
  }
  // The header decides alone: RTA_TABLE naming another table does not drop a main route, and the
  // attributes of a message left out are not read at all.
  auto main = kernel::parseRoute(cat({routeHeader(AF_INET, 24, RT_TABLE_MAIN), attr(RTA_TABLE, u32(100))}));
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->has_value());
  // The RTA_DST claims 40 bytes and has 4. In a route of the main table such a length is an error,
  // so success here shows that the parser returned before its attribute loop.
  auto local = kernel::parseRoute(cat({routeHeader(AF_INET, 32, RT_TABLE_LOCAL), bytes({40, 0, RTA_DST, 0})}));
  ASSERT_TRUE(local) << local.error().text;
  EXPECT_FALSE(local->has_value());
}

TEST(RouteRecord, MultipathHasNoGatewayNoDeviceAndIsChecked) {
  rtnexthop hop{};
  // A hop's length covers its own 8-byte header and its attributes: 8 plus a gateway attribute of
  // 4 + 4 bytes makes 16.
  hop.rtnh_len = static_cast<unsigned short>(sizeof hop + 8);
  hop.rtnh_ifindex = 2;
  rtnexthop bare = hop;  // a hop of exactly its header, without attributes, is valid
  bare.rtnh_len = static_cast<unsigned short>(sizeof bare);
  // The bare hop stands in the middle, so the walk has to go on correctly after a hop without
  // attributes: 16 + 8 + 16 bytes.
  Blob goodHops =
      cat({raw(hop), attr(RTA_GATEWAY, ipv4(10, 0, 0, 1)), raw(bare), raw(hop), attr(RTA_GATEWAY, ipv4(10, 0, 0, 2))});
  auto route = kernel::parseRoute(
      cat({routeHeader(AF_INET, 16, RT_TABLE_MAIN), attr(RTA_DST, ipv4(10, 7, 0, 0)), attr(RTA_MULTIPATH, goodHops)}));
  ASSERT_TRUE(route);
  ASSERT_TRUE(route->has_value());
  EXPECT_FALSE((*route)->gateway.has_value());
  // The hops name interface 2 and two gateways, but none of that is lifted into the record. The
  // index stays 0, as for a route without RTA_OIF.
  EXPECT_EQ((*route)->outputIndex, 0u);
  EXPECT_EQ((*route)->destination, (kernel::IPv4{10, 7, 0, 0}));

  rtnexthop tooLong = hop;
  // The hop claims 200 bytes in a list that holds its 8-byte header and nothing more.
  tooLong.rtnh_len = 200;
  // The list's own length is the limit for a hop, not the end of the message. In the second case
  // the hop claims 16 bytes and its list has 12; the 4 bytes of the attribute after it would make
  // up exactly the rest. In the third the hop fits, but its attribute claims 12 of the 8 bytes
  // left. Metrics are checked as a nest although the record checks here never look at them.
  const Malformed broken[] = {
      {"hop longer than the list", attr(RTA_MULTIPATH, raw(tooLong))},
      // Read whole, the hop would take the next attribute of the message as one of its own.
      {"hop longer than the list by the next attribute",
       cat({attr(RTA_MULTIPATH, cat({raw(hop), bytes({4, 0, 1, 0})})), bytes({4, 0, 0, 0})})},
      {"hop attribute too long", attr(RTA_MULTIPATH, cat({raw(hop), bytes({12, 0, 1, 0, 1, 2, 3, 4})}))},
      {"broken metrics nest", attr(RTA_METRICS, bytes({9, 0, 1, 0}))},
      {"via of the IPv6 family with 15 bytes",
       attr(RTA_VIA, cat({raw(uint16_t{AF_INET6}), bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})}))},
      {"via of the IPv4 family with 3 bytes", attr(RTA_VIA, bytes({AF_INET, 0, 1, 2, 3}))},
      {"short output index", attr(RTA_OIF, bytes({1, 0}))},
      {"short destination", attr(RTA_DST, bytes({10, 0, 0}))},
      {"short gateway", attr(RTA_GATEWAY, bytes({10, 0, 0}))},
      {"short preferred source", attr(RTA_PREFSRC, bytes({10, 0}))},
      {"length past the end", bytes({40, 0, RTA_DST, 0, 10, 0, 0, 0})},
  };
  for (const Malformed& c : broken) {
    SCOPED_TRACE(c.name);
    // The header is one of a selected route; with another table the attributes would not be read
    // and none of these cases could fail.
    auto bad = kernel::parseRoute(cat({routeHeader(AF_INET, 16, RT_TABLE_MAIN), c.bytes}));
    ASSERT_FALSE(bad) << "parsed instead of failing with \"" << texts::invalidArgument << "\"";
    EXPECT_EQ(bad.error().text, texts::invalidArgument);
  }
}

// A route with lightweight-tunnel encapsulation: RTA_ENCAP_TYPE is 16 bits (the attribute's length
// is 6), RTA_ENCAP a nest; both are checked and neither is shown.
TEST(RouteRecord, EncapsulatedRouteIsRead) {
  Blob encap = cat({attr(LWTUNNEL_IP_ID, raw(uint64_t{100})), attr(LWTUNNEL_IP_DST, ipv4(192, 0, 2, 9))});
  Blob encapType = attr(RTA_ENCAP_TYPE, raw(uint16_t{LWTUNNEL_ENCAP_IP}));
  // Checks the test's own input: 4 bytes of attribute header and 2 of value, with padding not
  // counted. A wider value would leave the 16-bit case untested.
  ASSERT_EQ(encapType[0], std::byte{6});
  auto route = kernel::parseRoute(cat({routeHeader(AF_INET, 16, RT_TABLE_MAIN), attr(RTA_DST, ipv4(10, 9, 0, 0)),
                                       encapType, attr(RTA_ENCAP, encap), attr(RTA_OIF, u32(4))}));
  ASSERT_TRUE(route) << route.error().text;
  ASSERT_TRUE(route->has_value());
  EXPECT_EQ((*route)->destination, (kernel::IPv4{10, 9, 0, 0}));
  // RTA_OIF follows the encapsulation, so this also shows that the walk steps over both attributes
  // to the right place.
  EXPECT_EQ((*route)->outputIndex, 4u);

  // Both are refused although their contents are not reported: a 16-bit type with one byte, and a
  // nest whose attribute claims 9 bytes where 4 are there.
  const Malformed malformed[] = {
      {"encapsulation type of one byte", attr(RTA_ENCAP_TYPE, bytes({1}))},
      {"broken encapsulation nest", attr(RTA_ENCAP, bytes({9, 0, 1, 0}))},
  };
  for (const Malformed& c : malformed) {
    SCOPED_TRACE(c.name);
    auto bad = kernel::parseRoute(cat({routeHeader(AF_INET, 16, RT_TABLE_MAIN), c.bytes}));
    ASSERT_FALSE(bad) << "parsed instead of failing with \"" << texts::invalidArgument << "\"";
    EXPECT_EQ(bad.error().text, texts::invalidArgument);
  }
}

TEST(NamespaceId, LastIdCountsAndMalformedOnesFail) {
  // The id travels as 32 unsigned bits and is read back as signed, hence the cast. The process id
  // between the two ids must not be taken for one.
  auto id = kernel::parseNamespaceId(namespaceIdPayload(
      cat({attr(NETNSA_NSID, u32(4)), attr(NETNSA_PID, u32(1)), attr(NETNSA_NSID, u32(static_cast<uint32_t>(-1)))})));
  ASSERT_TRUE(id) << id.error().text;
  // The kernel uses -1 for a namespace without an id. The parser hands it on as a value, so
  // callers have to tell it from an empty optional.
  EXPECT_EQ(*id, -1);

  auto none = kernel::parseNamespaceId(namespaceIdPayload(attr(NETNSA_PID, u32(1))));
  ASSERT_TRUE(none) << none.error().text;
  // A reply without NETNSA_NSID is no failure: the result succeeds and holds nothing.
  EXPECT_FALSE(none->has_value());

  // Two bytes are too few for the 32-bit id, and the second case claims 9 bytes of 4.
  const Malformed malformed[] = {
      {"short id", attr(NETNSA_NSID, bytes({1, 0}))},
      {"length past the end", bytes({9, 0, 1, 0})},
  };
  for (const Malformed& c : malformed) {
    SCOPED_TRACE(c.name);
    auto bad = kernel::parseNamespaceId(namespaceIdPayload(c.bytes));
    ASSERT_FALSE(bad) << "parsed instead of failing with \"" << texts::invalidArgument << "\"";
    EXPECT_EQ(bad.error().text, texts::invalidArgument);
  }
}

}  // namespace
