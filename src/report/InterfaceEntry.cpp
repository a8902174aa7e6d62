// Printing of interface entries.
#include "report/InterfaceEntry.h"

#include "kernel/Queries.h"
#include "report/NamespaceScan.h"
#include "report/Output.h"
#include "report/Text.h"

namespace report {

util::Status printInterfaceEntry(const kernel::LinkRecord& link, const ReportContext& context) {
  print(linkLine(link, context.styles));
  // A failed address query prints nothing and does not end the entry; the veth step and the
  // closing line still follow.
  if (auto addresses = kernel::listIPv4Addresses(link, context.transport)) {
    print(addressLines(*addresses, indents.linkAddress, context.styles.ipStyle));
  }
  if (link.kind == "veth") {
    // Returns before the empty line and the flush, so the caller's error line follows directly.
    if (auto scanned = scanForPeer(link, context); !scanned) return scanned;
  }
  print("\n");
  flushOutput();
  return util::Ok{};
}

}  // namespace report
