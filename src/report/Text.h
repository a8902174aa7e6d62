// The pure text formatters of the report: addresses, link lines, address lines, route lines and the
// veth step's info lines. They print nothing; the parts that query and print use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/FunctionRef.h"
#include "kernel/Records.h"
#include "style/TextStyle.h"

namespace report {

// Every indent of the report, in spaces, by the kind of line it starts: the one place they are set.
// An indent stands outside any styling.
struct Indents {
  size_t linkAddress;       // the address lines of a link's entry
  size_t info;              // the veth step's lines: "Veth interface", "Peer in namespace:", ...
  size_t peerAddress;       // the peer's address lines
  size_t namespaceLink;     // the peer namespace's interface list
  size_t namespaceAddress;  // the address lines of a link of that list
  size_t namespaceRoute;    // the peer namespace's route lines
  size_t mainRoute;         // the route lines of the main routes section
};
inline constexpr Indents indents{.linkAddress = 3,
                                 .info = 3,
                                 .peerAddress = 6,
                                 .namespaceLink = 5,
                                 .namespaceAddress = 8,
                                 .namespaceRoute = 5,
                                 .mainRoute = 2};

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

// A line of the peer namespace's interface list: its indent, the name in headerStyle, a space, the
// state word.
std::string interfaceStateLine(const kernel::LinkRecord& link, const style::Styles& styles);

struct RouteTexts {
  std::string dst;  // "a.b.c.d/len"
  std::string via;  // "via a.b.c.d", or empty
  std::string dev;  // "dev NAME", or empty when the lookup fails
  std::string src;  // "src a.b.c.d", or empty
};

// The name of the link with an index in the calling thread's namespace, or nullopt.
using LinkNameLookup = util::FunctionRef<std::optional<std::string>(uint32_t)>;

// The texts of `route`, the device named by `linkName`, asked once.
RouteTexts routeTexts(const kernel::RouteRecord& route, LinkNameLookup linkName);

// "dst via dev\n" after the main routes' indent: an empty text keeps the spaces around it.
std::string mainRouteLine(const RouteTexts& texts);

// "dst via dev src\n" after the peer namespace's route indent.
std::string peerRouteLine(const RouteTexts& texts);

// A line of the veth step: its indent, `label` in infoStyle, then `rest` as it stands.
std::string infoLine(const style::Styles& styles, std::string_view label, std::string_view rest = {});

}  // namespace report
