// Bytes to records: pure, so tests feed them recorded or hand-made payloads.
#include "kernel/Records.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/lwtunnel.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

namespace kernel {

namespace {

// An empty payload passes the all-zero test too, since all_of holds for an empty range, and gives
// the same empty string. Otherwise the size is passed along with the bytes, because an address may
// contain zero bytes that would end a C string early.
std::string readHardwareAddress(Bytes payload) {
  bool allZero = std::all_of(payload.begin(), payload.end(), [](std::byte b) { return b == std::byte{0}; });
  if (allZero) return {};
  return std::string(reinterpret_cast<const char*>(payload.data()), payload.size());
}

// IFLA_LINKINFO: only the kind is used; the rest of the nest must still be well formed. The last
// nest counts whole, so one without a kind makes the link a "device" again.
util::Status readLinkInfo(Bytes nest, LinkRecord& link) {
  link.kind = "device";
  AttributeReader reader(nest);
  while (auto attribute = reader.next()) {
    if (attribute->type == IFLA_INFO_KIND) link.kind = readString(attribute->payload);
  }
  // The loop ends at a malformed attribute as well as at the end of the nest; status() tells the
  // two apart, and without it a broken nest would be accepted.
  return reader.status();
}

// RTA_MULTIPATH: a list of rtnexthop, each followed by its own attributes.
util::Status checkMultipath(Bytes nest) {
  while (!nest.empty()) {
    auto hop = readFixed<rtnexthop>(nest);
    if (!hop) return hop.error();
    // rtnh_len counts the rtnexthop header and the attributes after it. The lower bound keeps the
    // subtraction below from wrapping around and makes each pass consume something, so a length of
    // 0 cannot loop forever; the upper bound keeps the hop inside the nest.
    if (hop->rtnh_len < sizeof(rtnexthop) || hop->rtnh_len > nest.size()) return invalidArgument();
    if (auto status = checkAttributes(nest.subspan(sizeof(rtnexthop), hop->rtnh_len - sizeof(rtnexthop))); !status) {
      return status;
    }
    // The next hop starts at the aligned length, but the last one may come without its padding:
    // with rtnh_len 14 and 14 bytes left, RTNH_ALIGN gives 16 and min brings it back to 14, which
    // ends the loop.
    nest = nest.subspan(std::min<size_t>(RTNH_ALIGN(hop->rtnh_len), nest.size()));
  }
  return util::Ok{};
}

// RTA_VIA: an address family followed by an address of that family's length.
util::Status checkVia(Bytes payload) {
  auto family = readFixed<uint16_t>(payload);
  if (!family) return family.error();
  // With the family field, an IPv4 address needs 2 + 4 = 6 bytes and an IPv6 one 2 + 16 = 18. Any
  // other family needs only its own two bytes; surplus bytes are accepted.
  size_t need = *family == AF_INET ? 4 : *family == AF_INET6 ? 16 : 0;
  if (payload.size() < sizeof(uint16_t) + need) return invalidArgument();
  return util::Ok{};
}

}  // namespace

util::Result<LinkRecord> parseLink(Bytes payload) {
  auto header = readFixed<ifinfomsg>(payload);
  if (!header) return header.error();
  LinkRecord link;
  link.index = header->ifi_index;
  link.up = (header->ifi_flags & IFF_UP) != 0;
  AttributeReader reader(payload.subspan(NLMSG_ALIGN(sizeof(ifinfomsg))));
  while (auto attribute = reader.next()) {
    Bytes value = attribute->payload;
    util::Status status = util::Ok{};
    switch (attribute->type) {
      case IFLA_IFNAME: link.name = readString(value); break;
      case IFLA_ADDRESS: link.hardwareAddress = readHardwareAddress(value); break;
      case IFLA_MTU: status = readInto(value, link.mtu); break;
      case IFLA_LINK: status = readInto(value, link.parentIndex); break;
      case IFLA_LINK_NETNSID: status = readInto(value, link.linkNetnsId); break;
      case IFLA_LINKINFO: status = readLinkInfo(value, link); break;
      default: break;
    }
    if (!status) return status.error();
  }
  if (auto status = reader.status(); !status) return status.error();
  return link;
}

util::Result<AddressRecord> parseAddress(Bytes payload) {
  auto header = readFixed<ifaddrmsg>(payload);
  if (!header) return header.error();
  std::optional<IPv4> address;
  std::optional<IPv4> local;
  AttributeReader reader(payload.subspan(NLMSG_ALIGN(sizeof(ifaddrmsg))));
  while (auto attribute = reader.next()) {
    if (attribute->type != IFA_ADDRESS && attribute->type != IFA_LOCAL) continue;
    if (auto status = readInto(attribute->payload, attribute->type == IFA_ADDRESS ? address : local); !status) {
      return status.error();
    }
  }
  if (auto status = reader.status(); !status) return status.error();

  AddressRecord record;
  record.linkIndex = header->ifa_index;
  record.family = header->ifa_family;
  record.address = address;
  record.prefixLength = header->ifa_prefixlen;
  if (local && local != address) {
    record.address = local;
    record.prefixLength = 32;
  }
  return record;
}

util::Result<std::optional<RouteRecord>> parseRoute(Bytes payload) {
  auto header = readFixed<rtmsg>(payload);
  if (!header) return header.error();
  // Decided before any attribute is read, so a malformed attribute in a route that is left out
  // does not fail the query.
  if (header->rtm_family != AF_INET || (header->rtm_flags & RTM_F_CLONED) != 0 || header->rtm_table != RT_TABLE_MAIN) {
    return std::optional<RouteRecord>{};
  }
  RouteRecord route;
  route.destinationLength = header->rtm_dst_len;
  AttributeReader reader(payload.subspan(NLMSG_ALIGN(sizeof(rtmsg))));
  while (auto attribute = reader.next()) {
    Bytes value = attribute->payload;
    util::Status status = util::Ok{};
    switch (attribute->type) {
      case RTA_DST: status = readInto(value, route.destination); break;
      case RTA_GATEWAY: status = readInto(value, route.gateway); break;
      case RTA_PREFSRC: status = readInto(value, route.preferredSource); break;
      case RTA_OIF: status = readInto(value, route.outputIndex); break;
      // Checked but not stored: a route whose next hops are only in this nest keeps no gateway and
      // outputIndex 0.
      case RTA_MULTIPATH: status = checkMultipath(value); break;
      case RTA_METRICS:
      case RTA_ENCAP: status = checkAttributes(value); break;
      case RTA_ENCAP_TYPE: status = readFixed<uint16_t>(value) ? util::Status(util::Ok{}) : invalidArgument(); break;
      case RTA_VIA: status = checkVia(value); break;
      default: break;
    }
    if (!status) return status.error();
  }
  if (auto status = reader.status(); !status) return status.error();
  return std::optional<RouteRecord>{route};
}

util::Result<std::optional<int32_t>> parseNamespaceId(Bytes payload) {
  // A payload too short for its header holds no attribute, so no id.
  std::optional<int32_t> id;
  // rtgenmsg is one byte padded to 4, so a payload of 1 to 3 bytes would put the offset past its
  // end; min clamps it, which leaves an empty list.
  AttributeReader reader(payload.subspan(std::min<size_t>(NLMSG_ALIGN(sizeof(rtgenmsg)), payload.size())));
  while (auto attribute = reader.next()) {
    if (attribute->type != NETNSA_NSID) continue;
    if (auto status = readInto(attribute->payload, id); !status) return status.error();
  }
  if (auto status = reader.status(); !status) return status.error();
  return id;
}

}  // namespace kernel
