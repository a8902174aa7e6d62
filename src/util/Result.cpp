// The one rule that turns an errno into the text the report prints.
#include "util/Result.h"

#include <string.h>

#include <climits>

namespace util {

std::string systemErrorText(long long code) {
  const char* description = code < INT_MIN || code > INT_MAX ? nullptr : strerrordesc_np(static_cast<int>(code));
  if (description == nullptr) return "errno " + std::to_string(code);
  std::string text = description;
  if (text.size() >= 2 && text[1] >= 'a' && text[1] <= 'z' && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error systemError(long long code) { return Error{systemErrorText(code)}; }

}  // namespace util
