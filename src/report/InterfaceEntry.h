// The entry of one link: link line, IPv4 address lines, the veth step, the closing empty line.
#pragma once

#include "kernel/Records.h"
#include "util/Result.h"
#include "report/ReportContext.h"

namespace report {

// Prints the whole entry of `link`. Fails only when the thread could not be brought back into the
// starting namespace after a look into a named one; the entry is then left unfinished.
util::Status printInterfaceEntry(const kernel::LinkRecord& link, const ReportContext& context);

}  // namespace report
