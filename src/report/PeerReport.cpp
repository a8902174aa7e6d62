// The peer namespace report.
#include "report/PeerReport.h"

#include "kernel/Queries.h"
#include "report/Names.h"
#include "report/Output.h"
#include "report/RouteLines.h"
#include "report/Text.h"

namespace report {

void printPeerReport(std::string_view entryName, const kernel::LinkRecord& rl,
                     const std::vector<kernel::LinkRecord>& remoteLinks, const ReportContext& context) {
  const style::Styles& styles = context.styles;
  const kernel::Transport& transport = context.transport;
  std::string name = " ";
  name += escapeName(entryName);
  print(infoLine(styles, "Peer in namespace:", name + " as " + escapeName(rl.name)));
  if (auto peerAddrs = kernel::listIPv4Addresses(rl, transport)) {
    print(addressLines(*peerAddrs, indents.peerAddress, styles.ipStyle));
  }

  print(infoLine(styles, "Interfaces in namespace:", name));
  for (const kernel::LinkRecord& intf : remoteLinks) {
    print(interfaceStateLine(intf, styles));
    if (auto nsAddrs = kernel::listIPv4Addresses(intf, transport)) {
      print(addressLines(*nsAddrs, indents.namespaceAddress, styles.ipStyle));
    }
  }

  auto routes = kernel::listIPv4Routes(transport);
  if (!routes || routes->empty()) return;
  print(infoLine(styles, "Routes in namespace:", name));
  for (const kernel::RouteRecord& route : *routes) print(peerRouteLine(kernelRouteTexts(route, transport)));
}

}  // namespace report
