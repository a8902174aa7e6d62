// Formatting of addresses, link lines, route lines and info lines.
#include "report/Text.h"

#include "report/Names.h"

namespace report {

namespace {

// Replaces the first `placeholder` of an already rendered format text by `value`; the rendered text
// is never used as a printf format.
std::string fill(std::string rendered, std::string_view placeholder, std::string_view value) {
  size_t at = rendered.find(placeholder);
  if (at != std::string::npos) rendered.replace(at, placeholder.size(), value);
  return rendered;
}

}  // namespace

std::string ipv4Text(const kernel::IPv4& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "."
         + std::to_string(address[3]);
}

std::string addressText(const kernel::AddressRecord& address) {
  if (!address.address) return "<nil>";
  return ipv4Text(*address.address) + "/" + std::to_string(address.prefixLength);
}

std::string hardwareAddressText(std::string_view bytes) {
  constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (i > 0) text += ':';
    text += hex[byte >> 4];
    text += hex[byte & 0xf];
  }
  return text;
}

std::string stateWord(const kernel::LinkRecord& link, const style::Styles& styles) {
  return link.up ? styles.upStyle.render("UP") : styles.downStyle.render("DOWN");
}

std::string linkLine(const kernel::LinkRecord& link, const style::Styles& styles) {
  std::string line = styles.headerStyle.render(escapeName(link.name));
  line += ' ';
  line += fill(styles.addrStyle.render(" %s"), "%s", hardwareAddressText(link.hardwareAddress));
  line += fill(styles.addrStyle.render(" %d"), "%d", std::to_string(link.mtu));
  line += ' ';
  line += stateWord(link, styles);
  line += '\n';
  return line;
}

std::string addressLines(const std::vector<kernel::AddressRecord>& addresses, size_t indent,
                         const style::TextStyle& ipStyle) {
  std::string lines;
  for (const auto& address : addresses) {
    lines.append(indent, ' ');
    lines += ipStyle.render(addressText(address));
    lines += '\n';
  }
  return lines;
}

std::string interfaceStateLine(const kernel::LinkRecord& link, const style::Styles& styles) {
  return std::string(indents.namespaceLink, ' ') + styles.headerStyle.render(escapeName(link.name)) + " "
         + stateWord(link, styles) + "\n";
}

RouteTexts routeTexts(const kernel::RouteRecord& route, LinkNameLookup linkName) {
  RouteTexts texts;
  texts.dst = ipv4Text(route.destination) + "/" + std::to_string(route.destinationLength);
  if (route.gateway) texts.via = "via " + ipv4Text(*route.gateway);
  if (auto name = linkName(route.outputIndex)) texts.dev = "dev " + escapeName(*name);
  if (route.preferredSource) texts.src = "src " + ipv4Text(*route.preferredSource);
  return texts;
}

std::string mainRouteLine(const RouteTexts& texts) {
  return std::string(indents.mainRoute, ' ') + texts.dst + " " + texts.via + " " + texts.dev + "\n";
}

std::string peerRouteLine(const RouteTexts& texts) {
  return std::string(indents.namespaceRoute, ' ') + texts.dst + " " + texts.via + " " + texts.dev + " " + texts.src
         + "\n";
}

std::string infoLine(const style::Styles& styles, std::string_view label, std::string_view rest) {
  std::string line = std::string(indents.info, ' ') + styles.infoStyle.render(label);
  line += rest;
  line += '\n';
  return line;
}

}  // namespace report
