// Control-byte escaping for names, with a strict UTF-8 check (no overlongs, surrogates or > U+10FFFF).
#include "report/Names.h"

#include <cstdint>

namespace report {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  constexpr char hex[] = "0123456789abcdef";
  out += "\\x";
  // The high four bits pick the first digit and the low four the second: 0x1b gives "1" and "b".
  out += hex[byte >> 4];
  out += hex[byte & 0xf];
}

bool isContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when none does.
size_t validSequenceLength(std::string_view text, size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // allowed range of the second byte
  // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII. The narrowed
  // second-byte ranges below do the same for e0 and f0, keep surrogates out after ed, and stop f4
  // at U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return length;
}

}  // namespace

std::string escapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7f || byte == '\\') {
        appendEscaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    size_t length = validSequenceLength(name, at);
    if (length == 0) {
      // Only the lead byte is consumed, so the bytes after it are judged afresh: e2 82 41 becomes
      // \xe2\x82A, and the "A" is not swallowed.
      appendEscaped(out, byte);
      ++at;
      continue;
    }
    // A valid sequence led by c2 has two bytes, so at + 1 is in range. c2 9b is shown as \xc2\x9b,
    // while c2 a0 lies above the C1 range and is copied unchanged.
    bool c1Control = byte == 0xc2 && static_cast<unsigned char>(name[at + 1]) <= 0x9f;
    for (size_t i = 0; i < length; ++i) {
      if (c1Control) {
        appendEscaped(out, static_cast<unsigned char>(name[at + i]));
      } else {
        out += name[at + i];
      }
    }
    at += length;
  }
  return out;
}

}  // namespace report
