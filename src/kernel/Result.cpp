// The one rule that turns an errno into the text the report prints.
#include "kernel/Result.h"

#include <string.h>

namespace kernel {

std::string systemErrorText(int code) {
  const char* description = strerrordesc_np(code);
  if (description == nullptr) return "errno " + std::to_string(code);
  std::string text = description;
  if (text.size() >= 2 && text[1] >= 'a' && text[1] <= 'z' && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error systemError(int code) { return Error{code, systemErrorText(code)}; }

}  // namespace kernel
