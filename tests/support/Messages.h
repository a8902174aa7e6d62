// Builders for the messages the tests script a kernel to answer with (error, done, link, address,
// route, namespace id), and the decoder of the requests the program sends: header, body and
// attributes by type, so that no test reads a request at byte offsets of its own.
#pragma once

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Fixtures.h"

namespace fixtures {

// NLMSG_ERROR with `code` (0: an acknowledgement, else minus an errno), then the 16 bytes that stand
// for the header of the request it answers.
inline Blob errorMessage(uint32_t sequence, uint32_t portId, int32_t code, uint16_t flags = 0) {
  return message(NLMSG_ERROR, flags, sequence, portId, cat({raw(code), Blob(16)}));
}

// ifinfomsg: family AF_UNSPEC, the index and the interface flags (IFF_UP, ...).
inline Blob linkHeader(int32_t index, uint32_t flags = 0) {
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  header.ifi_index = index;
  header.ifi_flags = flags;
  return raw(header);
}

// A link's payload: its header, IFLA_IFNAME, then `more` attributes.
inline Blob linkPayload(int32_t index, const std::string& name, const Blob& more = {}) {
  return cat({linkHeader(index), attr(IFLA_IFNAME, str(name)), more});
}

// RTM_NEWLINK, by default a part of a dump.
inline Blob linkMessage(uint32_t sequence, uint32_t portId, const Blob& payload, uint16_t flags = NLM_F_MULTI) {
  return message(RTM_NEWLINK, flags, sequence, portId, payload);
}

// ifaddrmsg with the family, the prefix length and the link's index.
inline Blob addressHeader(uint8_t family, uint8_t prefix, uint32_t index) {
  ifaddrmsg header{};
  header.ifa_family = family;
  header.ifa_prefixlen = prefix;
  header.ifa_index = index;
  return raw(header);
}

// RTM_NEWADDR, a part of a dump: the header, then IFA_ADDRESS.
inline Blob addressMessage(uint32_t sequence, uint32_t portId, uint8_t family, uint8_t prefix, uint32_t index,
                           const Blob& address, uint16_t flags = NLM_F_MULTI) {
  return message(RTM_NEWADDR, flags, sequence, portId,
                 cat({addressHeader(family, prefix, index), attr(IFA_ADDRESS, address)}));
}

// rtmsg with the fields the selection of routes looks at.
inline Blob routeHeader(uint8_t family, uint8_t dstLen, uint8_t table, uint32_t flags = 0, uint8_t type = RTN_UNICAST) {
  rtmsg header{};
  header.rtm_family = family;
  header.rtm_dst_len = dstLen;
  header.rtm_table = table;
  header.rtm_flags = flags;
  header.rtm_type = type;
  return raw(header);
}

// RTM_NEWROUTE, a part of a dump: an IPv4 route of the main table, then `attributes`.
inline Blob routeMessage(uint32_t sequence, uint32_t portId, uint8_t dstLen, const Blob& attributes,
                         uint16_t flags = NLM_F_MULTI) {
  return message(RTM_NEWROUTE, flags, sequence, portId, cat({routeHeader(AF_INET, dstLen, RT_TABLE_MAIN), attributes}));
}

// RTM_NEWNSID carrying `attributes` (NETNSA_NSID, ...).
inline Blob namespaceIdMessage(uint32_t sequence, uint32_t portId, const Blob& attributes, uint16_t flags = 0) {
  return message(RTM_NEWNSID, flags, sequence, portId, namespaceIdPayload(attributes));
}

// A request as sent: its header, its fixed body (the size its type has) and its attributes.
struct Request {
  nlmsghdr header{};
  Blob body;
  std::vector<uint16_t> types;          // the attributes' types in order
  std::map<uint16_t, Blob> attributes;  // each type's payload, the last occurrence
  bool wellFormed = false;              // the lengths add up to the bytes, attributes included

  template <class T>
  T bodyAs() const {
    T value{};
    std::memcpy(&value, body.data(), std::min(sizeof value, body.size()));
    return value;
  }
  std::optional<Blob> attribute(uint16_t type) const {
    auto it = attributes.find(type);
    return it == attributes.end() ? std::nullopt : std::optional(it->second);
  }
};

// The size of the fixed body that follows the header of a request of `type`.
inline size_t bodySize(uint16_t type) {
  switch (type) {
    case RTM_GETLINK: return sizeof(ifinfomsg);
    case RTM_GETADDR: return sizeof(ifaddrmsg);
    case RTM_GETROUTE: return sizeof(rtmsg);
    case RTM_GETNSID: return NLMSG_ALIGN(sizeof(rtgenmsg));
    default: return 0;
  }
}

inline Request decodeRequest(const std::vector<std::byte>& bytes) {
  Request request;
  if (bytes.size() < sizeof request.header) return request;
  std::memcpy(&request.header, bytes.data(), sizeof request.header);
  size_t at = sizeof request.header;
  const size_t body = bodySize(request.header.nlmsg_type);
  if (request.header.nlmsg_len != bytes.size() || bytes.size() < at + body) return request;
  request.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + body));
  at += body;
  while (bytes.size() - at >= 4) {
    uint16_t length = 0;
    uint16_t type = 0;
    std::memcpy(&length, bytes.data() + at, 2);
    std::memcpy(&type, bytes.data() + at + 2, 2);
    if (length < 4 || length > bytes.size() - at) return request;
    request.types.push_back(type);
    request.attributes[type] = Blob(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at = std::min(bytes.size(), at + NLA_ALIGN(length));
  }
  request.wellFormed = at == bytes.size();
  return request;
}

}  // namespace fixtures
