// The peer namespace report.
#include "report/PeerReport.h"

#include "kernel/Queries.h"
#include "report/InterfaceEntry.h"
#include "report/Names.h"
#include "report/Output.h"
#include "report/RouteLines.h"

namespace report {

void printPeerReport(std::string_view entryName, const kernel::LinkRecord& rl,
                     const std::vector<kernel::LinkRecord>& remoteLinks, const style::Styles& styles) {
  const std::string name = escapeName(entryName);
  print("   " + styles.infoStyle.render("Peer in namespace:") + " " + name + " as " + escapeName(rl.name) + "\n");
  if (auto peerAddrs = kernel::listIPv4Addresses(rl)) print(addressLines(*peerAddrs, 6, styles.ipStyle));

  print("   " + styles.infoStyle.render("Interfaces in namespace:") + " " + name + "\n");
  for (const kernel::LinkRecord& intf : remoteLinks) {
    print("     " + styles.headerStyle.render(escapeName(intf.name)) + " " + stateWord(intf, styles) + "\n");
    if (auto nsAddrs = kernel::listIPv4Addresses(intf)) print(addressLines(*nsAddrs, 8, styles.ipStyle));
  }

  auto routes = kernel::listIPv4Routes();
  if (!routes || routes->empty()) return;
  print("   " + styles.infoStyle.render("Routes in namespace:") + " " + name + "\n");
  for (const kernel::RouteRecord& route : *routes) print(peerRouteLine(routeTexts(route)));
}

}  // namespace report
