// Bytes to records: pure, so tests feed them recorded or hand-made payloads.
#include "kernel/Records.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/lwtunnel.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

namespace kernel {

namespace {

std::string readHardwareAddress(Bytes payload) {
  bool allZero = std::all_of(payload.begin(), payload.end(), [](std::byte b) { return b == std::byte{0}; });
  if (allZero) return {};
  return std::string(reinterpret_cast<const char*>(payload.data()), payload.size());
}

// IFLA_LINKINFO: only the kind is used; the rest of the nest must still be well formed.
Status readLinkInfo(Bytes nest, LinkRecord& link) {
  AttributeReader reader(nest);
  while (auto attribute = reader.next()) {
    if (attribute->type == IFLA_INFO_KIND) link.kind = readString(attribute->payload);
  }
  return reader.status();
}

// RTA_MULTIPATH: a list of rtnexthop, each followed by its own attributes.
Status checkMultipath(Bytes nest) {
  while (!nest.empty()) {
    auto hop = readHeader<rtnexthop>(nest);
    if (!hop) return hop.error();
    if (hop->rtnh_len < sizeof(rtnexthop) || hop->rtnh_len > nest.size()) return invalidArgument();
    if (auto status = checkAttributes(nest.subspan(sizeof(rtnexthop), hop->rtnh_len - sizeof(rtnexthop))); !status) {
      return status;
    }
    nest = nest.subspan(std::min<size_t>(RTNH_ALIGN(hop->rtnh_len), nest.size()));
  }
  return Ok{};
}

// RTA_VIA: an address family followed by an address of that family's length.
Status checkVia(Bytes payload) {
  auto family = readU16(payload);
  if (!family) return family.error();
  size_t need = *family == AF_INET ? 4 : *family == AF_INET6 ? 16 : 0;
  if (payload.size() < sizeof(uint16_t) + need) return invalidArgument();
  return Ok{};
}

}  // namespace

Result<LinkRecord> parseLink(Bytes payload) {
  auto header = readHeader<ifinfomsg>(payload);
  if (!header) return header.error();
  LinkRecord link;
  link.index = header->ifi_index;
  link.up = (header->ifi_flags & IFF_UP) != 0;
  AttributeReader reader(payload.subspan(NLMSG_ALIGN(sizeof(ifinfomsg))));
  while (auto attribute = reader.next()) {
    Bytes value = attribute->payload;
    switch (attribute->type) {
      case IFLA_IFNAME: link.name = readString(value); break;
      case IFLA_ADDRESS: link.hardwareAddress = readHardwareAddress(value); break;
      case IFLA_MTU: {
        auto mtu = readU32(value);
        if (!mtu) return mtu.error();
        link.mtu = *mtu;
        break;
      }
      case IFLA_LINK: {
        auto parent = readU32(value);
        if (!parent) return parent.error();
        link.parentIndex = *parent;
        break;
      }
      case IFLA_LINK_NETNSID: {
        auto id = readI32(value);
        if (!id) return id.error();
        link.linkNetnsId = *id;
        break;
      }
      case IFLA_LINKINFO: {
        link.kind = "device";
        if (auto status = readLinkInfo(value, link); !status) return status.error();
        break;
      }
      default: break;
    }
  }
  if (auto status = reader.status(); !status) return status.error();
  return link;
}

Result<AddressRecord> parseAddress(Bytes payload) {
  auto header = readHeader<ifaddrmsg>(payload);
  if (!header) return header.error();
  std::optional<IPv4> address;
  std::optional<IPv4> local;
  AttributeReader reader(payload.subspan(NLMSG_ALIGN(sizeof(ifaddrmsg))));
  while (auto attribute = reader.next()) {
    if (attribute->type != IFA_ADDRESS && attribute->type != IFA_LOCAL) continue;
    auto value = readIPv4(attribute->payload);
    if (!value) return value.error();
    (attribute->type == IFA_ADDRESS ? address : local) = *value;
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

Result<std::optional<RouteRecord>> parseRoute(Bytes payload) {
  auto header = readHeader<rtmsg>(payload);
  if (!header) return header.error();
  if (header->rtm_family != AF_INET || (header->rtm_flags & RTM_F_CLONED) != 0 ||
      header->rtm_table != RT_TABLE_MAIN) {
    return std::optional<RouteRecord>{};
  }
  RouteRecord route;
  route.destinationLength = header->rtm_dst_len;
  AttributeReader reader(payload.subspan(NLMSG_ALIGN(sizeof(rtmsg))));
  while (auto attribute = reader.next()) {
    Bytes value = attribute->payload;
    Status status = Ok{};
    switch (attribute->type) {
      case RTA_DST:
      case RTA_GATEWAY:
      case RTA_PREFSRC: {
        auto address = readIPv4(value);
        if (!address) return address.error();
        if (attribute->type == RTA_DST) route.destination = *address;
        if (attribute->type == RTA_GATEWAY) route.gateway = *address;
        if (attribute->type == RTA_PREFSRC) route.preferredSource = *address;
        break;
      }
      case RTA_OIF: {
        auto index = readU32(value);
        if (!index) return index.error();
        route.outputIndex = *index;
        break;
      }
      case RTA_MULTIPATH: status = checkMultipath(value); break;
      case RTA_METRICS:
      case RTA_ENCAP: status = checkAttributes(value); break;
      case RTA_ENCAP_TYPE: {
        auto type = readU16(value);
        if (!type) return type.error();
        break;
      }
      case RTA_VIA: status = checkVia(value); break;
      default: break;
    }
    if (!status) return status.error();
  }
  if (auto status = reader.status(); !status) return status.error();
  return std::optional<RouteRecord>{route};
}

}  // namespace kernel
