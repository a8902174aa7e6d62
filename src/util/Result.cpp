// The one rule that turns an errno into the text the report prints.
#include "util/Result.h"

#include <string.h>

#include <cctype>
#include <climits>

namespace util {

std::string systemErrorText(long long code) {
  const char* description = code < INT_MIN || code > INT_MAX ? nullptr : strerrordesc_np(static_cast<int>(code));
  if (description == nullptr) return "errno " + std::to_string(code);
  // "Bad address" reads "bad address"; an initialism such as "RPC struct is bad" keeps its capitals.
  // The program never sets a locale: these are the ASCII classes. A text shorter than two letters
  // ends at its terminator, which is neither.
  std::string text = description;
  if (std::isupper(static_cast<unsigned char>(description[0]))
      && std::islower(static_cast<unsigned char>(description[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error systemError(long long code) { return Error{systemErrorText(code)}; }

}  // namespace util
