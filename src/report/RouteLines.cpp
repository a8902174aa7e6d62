// Route lines from the kernel.
#include "report/RouteLines.h"

#include "kernel/Queries.h"
#include "report/Output.h"

namespace report {

std::optional<std::string> kernelLinkName(uint32_t index, const kernel::Transport& transport) {
  auto link = kernel::findLinkByIfindex(static_cast<int32_t>(index), transport);
  if (!link) return std::nullopt;
  return std::move(link->name);
}

RouteTexts kernelRouteTexts(const kernel::RouteRecord& route, const kernel::Transport& transport) {
  auto lookup = [&](uint32_t index) { return kernelLinkName(index, transport); };
  return routeTexts(route, lookup);
}

void printMainRoutes(const style::Styles& styles, const kernel::Transport& transport) {
  print(styles.headerStyle.render("Routes in main namespace:"));
  print("\n");
  if (auto mainRoutes = kernel::listIPv4Routes(transport)) {
    for (const auto& route : *mainRoutes) print(mainRouteLine(kernelRouteTexts(route, transport)));
  }
  print("\n");
  flushOutput();
}

}  // namespace report
