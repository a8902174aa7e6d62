// Names that others chose (interfaces, namespace entries) made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace report {

// The name with every byte shown as \xHH (lower-case hex) that could steer a terminal or is not
// text: C0 controls 0x00-0x1F, DEL 0x7F, both bytes of each C1 control (C2 80 - C2 9F), and every
// byte outside a valid UTF-8 sequence; and the backslash itself, as \x5c, so that an escaped name
// reads back to one name only ("a\x1b" could be either otherwise). All other bytes, spaces and
// valid UTF-8 included, stay.
std::string escapeName(std::string_view name);

}  // namespace report
