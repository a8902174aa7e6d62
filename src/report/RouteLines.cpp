// Route texts and layouts.
#include "report/RouteLines.h"

#include "kernel/Queries.h"
#include "report/Names.h"
#include "report/Output.h"
#include "report/Text.h"

namespace report {

std::optional<std::string> kernelLinkName(uint32_t index, const kernel::Transport& transport) {
  auto link = kernel::findLinkByIfindex(static_cast<int32_t>(index), transport);
  if (!link) return std::nullopt;
  return std::move(link->name);
}

RouteTexts routeTexts(const kernel::RouteRecord& route, LinkNameLookup linkName) {
  RouteTexts texts;
  texts.dst = ipv4Text(route.destination) + "/" + std::to_string(route.destinationLength);
  if (route.gateway) texts.via = "via " + ipv4Text(*route.gateway);
  if (auto name = linkName(route.outputIndex)) texts.dev = "dev " + escapeName(*name);
  if (route.preferredSource) texts.src = "src " + ipv4Text(*route.preferredSource);
  return texts;
}

RouteTexts routeTexts(const kernel::RouteRecord& route, const kernel::Transport& transport) {
  auto lookup = [&](uint32_t index) { return kernelLinkName(index, transport); };
  return routeTexts(route, lookup);
}

std::string mainRouteLine(const RouteTexts& texts) {
  return "  " + texts.dst + " " + texts.via + " " + texts.dev + "\n";
}

std::string peerRouteLine(const RouteTexts& texts) {
  return "     " + texts.dst + " " + texts.via + " " + texts.dev + " " + texts.src + "\n";
}

void printMainRoutes(const style::Styles& styles, const kernel::Transport& transport) {
  print(styles.headerStyle.render("Routes in main namespace:"));
  print("\n");
  if (auto mainRoutes = kernel::listIPv4Routes(transport)) {
    for (const auto& route : *mainRoutes) print(mainRouteLine(routeTexts(route, transport)));
  }
  print("\n");
  flushOutput();
}

}  // namespace report
