// Each query is a request builder and a parse function over the shared exchange.
#include "kernel/Queries.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace kernel {

namespace {

class SystemTransport final : public Transport {
 public:
  Status run(Request& request, uint16_t replyType, PayloadHandler onPayload) const override {
    return runQuery(request, replyType, onPayload);
  }
};

// Asks again, as a fresh query, while the answer comes back cut short; every other outcome stands.
template <class Attempt>
auto askUntilWhole(Attempt attempt) {
  auto result = attempt();
  for (int tries = 1; tries < maxDumpAttempts && !result && result.error().retryable; ++tries) result = attempt();
  return result;
}

Request linkRequest(uint16_t flags, int32_t index) {
  Request request(RTM_GETLINK, flags);
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  body.ifi_index = index;
  request.append(body);
  request.appendU32Attribute(IFLA_EXT_MASK, RTEXT_FILTER_VF);
  return request;
}

}  // namespace

const Transport& systemTransport() {
  static const SystemTransport transport;
  return transport;
}

Result<std::vector<LinkRecord>> listLinks(const Transport& transport) {
  return askUntilWhole([&]() -> Result<std::vector<LinkRecord>> {
    Request request = linkRequest(NLM_F_DUMP, 0);
    std::vector<LinkRecord> links;
    auto status = transport.run(request, RTM_NEWLINK, [&](Bytes payload) -> Status {
      auto link = parseLink(payload);
      if (!link) return link.error();
      links.push_back(std::move(*link));
      return Ok{};
    });
    if (!status) return status.error();
    return links;
  });
}

Result<std::vector<AddressRecord>> listIPv4Addresses(const LinkRecord& link, const Transport& transport) {
  return askUntilWhole([&]() -> Result<std::vector<AddressRecord>> {
    Request request(RTM_GETADDR, NLM_F_DUMP);
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    request.append(body);
    std::vector<AddressRecord> addresses;
    auto status = transport.run(request, RTM_NEWADDR, [&](Bytes payload) -> Status {
      auto address = parseAddress(payload);
      if (!address) return address.error();
      if (address->family == AF_INET && address->linkIndex == static_cast<uint32_t>(link.index)) {
        addresses.push_back(*address);
      }
      return Ok{};
    });
    if (!status) return status.error();
    return addresses;
  });
}

Result<std::vector<RouteRecord>> listIPv4Routes(const Transport& transport) {
  return askUntilWhole([&]() -> Result<std::vector<RouteRecord>> {
    Request request(RTM_GETROUTE, NLM_F_DUMP);
    rtmsg body{};
    body.rtm_family = AF_INET;
    request.append(body);
    std::vector<RouteRecord> routes;
    auto status = transport.run(request, RTM_NEWROUTE, [&](Bytes payload) -> Status {
      auto route = parseRoute(payload);
      if (!route) return route.error();
      if (*route) routes.push_back(**route);
      return Ok{};
    });
    if (!status) return status.error();
    return routes;
  });
}

Result<LinkRecord> findLinkByIfindex(int32_t index, const Transport& transport) {
  return askUntilWhole([&]() -> Result<LinkRecord> {
    Request request = linkRequest(NLM_F_ACK, index);
    std::vector<LinkRecord> links;
    auto status = transport.run(request, RTM_NEWLINK, [&](Bytes payload) -> Status {
      auto link = parseLink(payload);
      if (!link) return link.error();
      links.push_back(std::move(*link));
      return Ok{};
    });
    if (!status) return status.error();
    if (links.empty()) return systemError(ENODEV);
    if (links.size() > 1) return invalidArgument();
    return std::move(links.front());
  });
}

Result<int32_t> findNamespaceId(int namespaceFd, const Transport& transport) {
  Request request(RTM_GETNSID, 0);
  rtgenmsg body{};
  body.rtgen_family = AF_UNSPEC;
  request.append(body);
  request.appendU32Attribute(NETNSA_FD, static_cast<uint32_t>(namespaceFd));
  std::optional<int32_t> id;
  auto status = transport.run(request, RTM_NEWNSID, [&](Bytes payload) -> Status {
    AttributeReader reader(payload.subspan(std::min<size_t>(NLMSG_ALIGN(sizeof(rtgenmsg)), payload.size())));
    while (auto attribute = reader.next()) {
      if (attribute->type != NETNSA_NSID) continue;
      auto value = readI32(attribute->payload);
      if (!value) return value.error();
      id = *value;
    }
    return reader.status();
  });
  if (!status) return status.error();
  if (!id) return invalidArgument();
  return *id;
}

}  // namespace kernel
