// The entry of one link: link line, IPv4 address lines, the veth step, the closing empty line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kernel/Records.h"
#include "kernel/Result.h"
#include "report/ReportContext.h"
#include "style/TextStyle.h"

namespace report {

// Dotted decimal, the bytes in the order they stand.
std::string ipv4Text(const kernel::IPv4& address);

// "a.b.c.d/len", or "<nil>" for a record without an address.
std::string addressText(const kernel::AddressRecord& address);

// Each byte as two lower-case hex digits joined by ":"; the empty address gives the empty text.
std::string hardwareAddressText(std::string_view bytes);

// "UP" in upStyle when the link is administratively up, else "DOWN" in downStyle.
std::string stateWord(const kernel::LinkRecord& link, const style::Styles& styles);

// Name, hardware address, MTU and state. The faint pieces are rendered from " %s" and " %d" and
// filled afterwards, so each faint span holds the space before its value as well.
std::string linkLine(const kernel::LinkRecord& link, const style::Styles& styles);

// One line per address: `indent` spaces, then the address text in ipStyle.
std::string addressLines(const std::vector<kernel::AddressRecord>& addresses, size_t indent,
                         const style::TextStyle& ipStyle);

// Prints the whole entry of `link`. Fails only when the thread could not be brought back into the
// starting namespace after a look into a named one; the entry is then left unfinished.
kernel::Status printInterfaceEntry(const kernel::LinkRecord& link, const ReportContext& context);

}  // namespace report
