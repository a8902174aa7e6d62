// The queries the report makes: links, IPv4 addresses, IPv4 routes, one link by index, a namespace id.
//
// A new query touches these places (14 files, and the recorded corpus):
//   - its request and its call: declared here, defined in Queries.cpp (collectDump for a dump,
//     collect otherwise);
//   - the parser of its reply payload, pure, beside the others in Records.h and Records.cpp;
//   - its caller in src/report/ (NamespaceScan.cpp, PeerReport.cpp, RouteLines.cpp ask today's);
//   - its query and its parser among the fuzz selectors in tests/support/Transcript.h, a case in each
//     fuzz target's switch (tests/fuzz/FuzzReplies.cpp, FuzzAttributes.cpp: neither has a default, so
//     the compiler names a selector left out) and its recording in tests/fuzz/RecordCorpus.cpp;
//   - its recorded replies, tests/fuzz/corpus/{replies,attributes,transcripts}/, written again by
//     tests/fuzz/record-corpus;
//   - its request and failures in tests/unit/QueriesTest.cpp, its parser in RecordsTest.cpp, its
//     recorded replies read back in RecordedRepliesTest.cpp;
//   - the same request in bench/floor.cpp, the kernel work the report cannot do without;
//   - where the report prints something new from it, the manual page (man/crossns.8.in) and README.md.
// The test double, tests/support/ScriptedTransport.h, answers any query and needs nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/Netlink.h"
#include "kernel/Records.h"
#include "util/Result.h"

namespace kernel {

// Where the queries go: the system's runs each on a socket of its own in the calling thread's
// namespace; tests answer with recorded or hand-made replies. The one seam for tests of everything
// that asks the kernel.
class Transport {
 public:
  virtual ~Transport() = default;
  // Numbers and sends `request`, and hands each accepted reply payload of `replyType` to onPayload.
  virtual util::Status run(const Request& request, uint16_t replyType, PayloadHandler onPayload) const = 0;
};

const Transport& systemTransport();

// How often a dump cut short (interrupted, or too large for the buffer) is asked in all; a query that
// is not a dump is asked once.
inline constexpr int maxDumpAttempts = 5;

// Every link of the calling thread's namespace, in the kernel's order. Fails with the exchange's
// errors, or "results may be incomplete or inconsistent" when every attempt came back interrupted.
util::Result<std::vector<LinkRecord>> listLinks(const Transport& transport);

// The IPv4 addresses of `link`, in the kernel's order, from a dump of all IPv4 addresses.
util::Result<std::vector<AddressRecord>> listIPv4Addresses(const LinkRecord& link, const Transport& transport);

// The IPv4 routes of the main table, in the kernel's order. A failure gives no route at all.
util::Result<std::vector<RouteRecord>> listIPv4Routes(const Transport& transport);

// The link with `index`, asked once. Fails with the kernel's error ("no such device"), and with "no
// such device" or "invalid argument" when the answer holds no link or more than one.
util::Result<LinkRecord> findLinkByIfindex(int32_t index, const Transport& transport);

// The id under which the calling thread's namespace knows the namespace open as `namespaceFd`;
// -1 when it has assigned none. Asked once: an answer cut short fails like any other. The last
// NETNSA_NSID counts; an answer without one is "invalid argument".
util::Result<int32_t> findNamespaceId(int namespaceFd, const Transport& transport);

}  // namespace kernel
