// What lies on the far side of a veth pair, printed from inside the peer's namespace.
#pragma once

#include <string_view>
#include <vector>

#include "kernel/Records.h"
#include "report/ReportContext.h"

namespace report {

// The peer line, the peer's addresses, every interface of the namespace with its state and
// addresses, and the namespace's routes (only when there is at least one). Must run while the thread
// is inside that namespace: every query it makes answers from there. Failed queries leave their
// lines out and print nothing.
void printPeerReport(std::string_view entryName, const kernel::LinkRecord& rl,
                     const std::vector<kernel::LinkRecord>& remoteLinks, const ReportContext& context);

}  // namespace report
