// Route lines from the kernel: each route's device asked for, and the main routes section.
#pragma once

#include <optional>
#include <string>

#include "kernel/Queries.h"
#include "kernel/Records.h"
#include "report/Text.h"
#include "style/TextStyle.h"

namespace report {

// Asks the kernel afresh for every call (no cache: a link deleted since the dump gives nullopt).
// Index 0 (a route without an output link) is asked too, and fails like any unknown index: every
// route line costs one query, so the sequence numbers of all later queries do not depend on it.
std::optional<std::string> kernelLinkName(uint32_t index, const kernel::Transport& transport);

// The texts of `route`, naming the device with kernelLinkName in the calling thread's namespace
// (routeTexts, Text.h, with the kernel as the lookup).
RouteTexts kernelRouteTexts(const kernel::RouteRecord& route, const kernel::Transport& transport);

// The heading "Routes in main namespace:", a line per main-table route, an empty line. A failed
// query shows as no route.
void printMainRoutes(const style::Styles& styles, const kernel::Transport& transport);

}  // namespace report
