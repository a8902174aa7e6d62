// The search for a veth link's peer among the named namespaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kernel/NamespaceHandle.h"
#include "kernel/Records.h"
#include "util/Result.h"
#include "report/ReportContext.h"

namespace report {

inline constexpr std::string_view netnsDir = "/var/run/netns/";

// The entry names of `directory`, sorted byte-wise. Each entry's status is read (lstat) so that one
// deleted between the listing and now is left out rather than entered later; any other failure (no
// directory, not readable, another lstat error) fails the listing.
util::Result<std::vector<std::string>> listNamespaceEntries(std::string_view directory);

// The first of `remoteLinks`, the links of the namespace the thread is in (open as `entered`), that
// is the other end of the starting namespace's veth `attrs`, or nullptr: a veth whose parent index is
// attrs' index and whose other end really is in the starting namespace. With IFLA_LINK_NETNSID that id
// must be the one the entered namespace gives the starting namespace (asked at most once, and only
// when a candidate needs it); without it the other end is in the entered namespace, which must then
// be the starting namespace itself.
const kernel::LinkRecord* findPeer(const kernel::LinkRecord& attrs, const std::vector<kernel::LinkRecord>& remoteLinks,
                                   const kernel::NamespaceHandle& entered, const ReportContext& context);

// The veth step of an interface entry: the marker line, the walk over `directory` in name order, and
// the peer namespace report or the not-found line. Every entry it enters it leaves again, closing
// the entry's handle first and then switching back into origNS. Fails, with the error of setns, only
// when that switch back fails; nothing more should be printed then.
util::Status scanForPeer(const kernel::LinkRecord& attrs, const ReportContext& context,
                         std::string_view directory = netnsDir);

}  // namespace report
