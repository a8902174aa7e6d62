// Route lines: the texts of one route, the two line layouts, and the main routes section.
#pragma once

#include <optional>
#include <string>

#include "kernel/FunctionRef.h"
#include "kernel/Queries.h"
#include "kernel/Records.h"
#include "style/TextStyle.h"

namespace report {

struct RouteTexts {
  std::string dst;  // "a.b.c.d/len"
  std::string via;  // "via a.b.c.d", or empty
  std::string dev;  // "dev NAME", or empty when the lookup fails
  std::string src;  // "src a.b.c.d", or empty
};

// The name of the link with an index in the calling thread's namespace, or nullopt.
using LinkNameLookup = kernel::FunctionRef<std::optional<std::string>(uint32_t)>;

// Asks the kernel afresh for every call (no cache: a link deleted since the dump gives nullopt).
// Index 0 (a route without an output link) is asked too, and fails like any unknown index: every
// route line costs one query, so the sequence numbers of all later queries do not depend on it.
std::optional<std::string> kernelLinkName(uint32_t index, const kernel::Transport& transport);

RouteTexts routeTexts(const kernel::RouteRecord& route, LinkNameLookup linkName);

// The same, naming the device with kernelLinkName in the calling thread's namespace.
RouteTexts routeTexts(const kernel::RouteRecord& route, const kernel::Transport& transport);

// "  dst via dev\n": an empty text keeps the spaces around it.
std::string mainRouteLine(const RouteTexts& texts);

// "     dst via dev src\n".
std::string peerRouteLine(const RouteTexts& texts);

// The heading "Routes in main namespace:", a line per main-table route, an empty line. A failed
// query shows as no route.
void printMainRoutes(const style::Styles& styles, const kernel::Transport& transport);

}  // namespace report
