// Each query is a request and a parse function from Records.h, handed to collect, or to collectDump,
// which asks a dump again when it comes back cut short.
#include "kernel/Queries.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <type_traits>

namespace kernel {

namespace {

class SystemTransport final : public Transport {
 public:
  util::Status run(const Request& request, uint16_t replyType, PayloadHandler onPayload) const override {
    return runQuery(request, replyType, onPayload);
  }
};

// Asks `request` once and keeps in the kernel's order what `parse` makes of each payload of
// `replyType`: a record, nullopt to leave the message out, or an error that fails the whole query
// (no records are handed back beside an error).
template <class Parse, class Record = typename std::invoke_result_t<Parse, Bytes>::value_type::value_type>
util::Result<std::vector<Record>> collect(const Transport& transport, const Request& request, uint16_t replyType,
                                          Parse parse) {
  std::vector<Record> records;
  auto status = transport.run(request, replyType, [&](Bytes payload) -> util::Status {
    auto record = parse(payload);
    if (!record) return record.error();
    if (*record) records.push_back(std::move(**record));
    return util::Ok{};
  });
  if (!status) return status.error();
  return records;
}

// A dump, collected like any query but asked again as a fresh query while it comes back cut short
// (interrupted, or too large for the buffer): only a dump can be interrupted by a change of what it
// lists. Single requests are asked once.
template <class Parse>
auto collectDump(const Transport& transport, const Request& request, uint16_t replyType, Parse parse) {
  auto result = collect(transport, request, replyType, parse);
  for (int tries = 1; tries < maxDumpAttempts && !result && result.error().retryable; ++tries) {
    result = collect(transport, request, replyType, parse);
  }
  return result;
}

util::Result<std::optional<LinkRecord>> anyLink(Bytes payload) {
  auto link = parseLink(payload);
  if (!link) return link.error();
  return std::optional<LinkRecord>(std::move(*link));
}

// The request carries the extension mask that the system's own link tools send, so the report reads
// the very link messages that those tools show.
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

util::Result<std::vector<LinkRecord>> listLinks(const Transport& transport) {
  return collectDump(transport, linkRequest(NLM_F_DUMP, 0), RTM_NEWLINK, anyLink);
}

util::Result<std::vector<AddressRecord>> listIPv4Addresses(const LinkRecord& link, const Transport& transport) {
  // A dump cannot be narrowed to one link (the kernel ignores ifa_index unless the socket asks for
  // strict checking), so the whole namespace's addresses come and this link's are kept here.
  Request request(RTM_GETADDR, NLM_F_DUMP);
  ifaddrmsg body{};
  body.ifa_family = AF_INET;
  request.append(body);
  return collectDump(transport, request, RTM_NEWADDR, [&](Bytes payload) -> util::Result<std::optional<AddressRecord>> {
    auto address = parseAddress(payload);
    if (!address) return address.error();
    if (address->family != AF_INET || address->linkIndex != static_cast<uint32_t>(link.index)) {
      return std::optional<AddressRecord>{};
    }
    return std::optional<AddressRecord>(*address);
  });
}

util::Result<std::vector<RouteRecord>> listIPv4Routes(const Transport& transport) {
  Request request(RTM_GETROUTE, NLM_F_DUMP);
  rtmsg body{};
  body.rtm_family = AF_INET;
  request.append(body);
  return collectDump(transport, request, RTM_NEWROUTE, parseRoute);
}

util::Result<LinkRecord> findLinkByIfindex(int32_t index, const Transport& transport) {
  auto links = collect(transport, linkRequest(NLM_F_ACK, index), RTM_NEWLINK, anyLink);
  if (!links) return links.error();
  if (links->empty()) return util::systemError(ENODEV);
  if (links->size() > 1) return invalidArgument();
  return std::move(links->front());
}

util::Result<int32_t> findNamespaceId(int namespaceFd, const Transport& transport) {
  Request request(RTM_GETNSID, 0);
  rtgenmsg body{};
  body.rtgen_family = AF_UNSPEC;
  request.append(body);
  request.appendU32Attribute(NETNSA_FD, static_cast<uint32_t>(namespaceFd));
  auto ids = collect(transport, request, RTM_NEWNSID, parseNamespaceId);
  if (!ids) return ids.error();
  if (ids->empty()) return invalidArgument();
  return ids->back();
}

}  // namespace kernel
