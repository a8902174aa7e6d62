// crossns: the report driver. Styles, the starting namespace, the interface entries, the main routes.
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdlib>
#include <string>

#include "kernel/NamespaceHandle.h"
#include "kernel/Queries.h"
#include "report/InterfaceEntry.h"
#include "report/Output.h"
#include "report/RouteLines.h"
#include "style/TextStyle.h"

namespace {

std::string environmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

// The request itself rather than isatty(3): exactly one TCGETS on descriptor 1, whichever C library
// the binary was linked with.
bool stdoutIsTerminal() {
  termios attributes{};
  return ::ioctl(1, TCGETS, &attributes) == 0;
}

// The line of an early end, written out at once: it is the last line of the run, and origNS, still
// open, must be closed only after it.
void printError(std::string_view what, const util::Error& error) {
  report::print(std::string(what) + " " + error.text + "\n");
  report::flushOutput();
}

}  // namespace

// Only allocation can throw here, and running out of memory ends the run wherever it happens.
int main() {  // NOLINT(bugprone-exception-escape)
  const style::Styles styles = style::makeStyles(style::decideColorCapability(environmentValue, stdoutIsTerminal()));

  auto origNS = kernel::NamespaceHandle::openCurrent();
  if (!origNS) {
    printError("Error getting current namespace:", origNS.error());
    return 0;
  }

  // From here on, every way out closes origNS through its destructor, after the last line has been
  // written out.
  const kernel::Transport& transport = kernel::systemTransport();
  auto links = kernel::listLinks(transport);
  if (!links) {
    printError("Error listing links:", links.error());
    return 0;
  }

  const report::ReportContext context{styles, *origNS, transport};
  for (const kernel::LinkRecord& link : *links) {
    if (auto entry = report::printInterfaceEntry(link, context); !entry) {
      // The thread is stuck in another namespace: anything printed now would describe it under
      // the starting namespace's name.
      printError("Error returning to starting namespace:", entry.error());
      return 0;
    }
  }

  report::printMainRoutes(styles, transport);
  return 0;
}
