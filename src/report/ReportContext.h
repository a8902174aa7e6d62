// What every part of the report shares for the run.
#pragma once

#include "kernel/NamespaceHandle.h"
#include "kernel/Queries.h"
#include "style/TextStyle.h"

namespace report {

struct ReportContext {
  const style::Styles& styles;
  const kernel::NamespaceHandle& origNS;
  // Where every query of the report goes: the kernel, or a test's recorded replies.
  const kernel::Transport& transport;
};

}  // namespace report
