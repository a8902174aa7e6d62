// The records the report is made of, and the pure functions that make them from reply payloads:
// one parser per reply type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kernel/Attributes.h"
#include "util/Result.h"

namespace kernel {

using IPv4 = std::array<std::uint8_t, 4>;

// One link of a link dump (RTM_NEWLINK).
struct LinkRecord {
  int32_t index = 0;
  std::string name;
  std::string hardwareAddress;  // raw bytes; empty when missing or all zero
  uint32_t mtu = 0;
  bool up = false;                     // IFF_UP: the administrative state only
  uint32_t parentIndex = 0;            // IFLA_LINK
  std::string kind = "device";         // IFLA_INFO_KIND, "device" when the kernel gives none
  std::optional<int32_t> linkNetnsId;  // IFLA_LINK_NETNSID: where the other end lives, when elsewhere
};

// One IPv4 address of a link (RTM_NEWADDR).
struct AddressRecord {
  uint32_t linkIndex = 0;
  uint8_t family = 0;
  std::optional<IPv4> address;
  uint8_t prefixLength = 0;
};

// One IPv4 route of the main table (RTM_NEWROUTE).
struct RouteRecord {
  IPv4 destination{};
  uint8_t destinationLength = 0;
  std::optional<IPv4> gateway;
  std::optional<IPv4> preferredSource;
  uint32_t outputIndex = 0;
};

// In every parser below, an attribute that occurs more than once counts by its last occurrence, and
// a malformed attribute list or a short fixed-size value fails with "invalid argument".

// A link from the payload of one RTM_NEWLINK message (ifinfomsg and attributes).
util::Result<LinkRecord> parseLink(Bytes payload);

// An address from the payload of one RTM_NEWADDR message (ifaddrmsg and attributes). With IFA_LOCAL
// present and IFA_ADDRESS missing or different (a point-to-point peer), the local address with
// prefix length 32 is taken.
util::Result<AddressRecord> parseAddress(Bytes payload);

// A route from the payload of one RTM_NEWROUTE message, or nullopt when its header alone says it is
// not an IPv4 route of the main table or is a cached clone. Nests the report does not show
// (RTA_MULTIPATH, RTA_METRICS, RTA_ENCAP) and RTA_VIA are still checked and fail when malformed.
util::Result<std::optional<RouteRecord>> parseRoute(Bytes payload);

// The namespace id from the payload of one RTM_NEWNSID message (rtgenmsg, padded to 4, and
// attributes): NETNSA_NSID, -1 meaning none assigned, or nullopt when the message carries none.
util::Result<std::optional<int32_t>> parseNamespaceId(Bytes payload);

}  // namespace kernel
