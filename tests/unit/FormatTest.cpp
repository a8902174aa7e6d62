// The pure formatters of the report: error texts, names, link lines, addresses and route lines, and
// the device lookups the route lines make.
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>

#include "Fixtures.h"
#include "ScriptedTransport.h"
#include "kernel/Result.h"
#include "report/Names.h"
#include "report/RouteLines.h"
#include "report/Text.h"

namespace {

TEST(ErrorText, StrerrorLoweredOnlyBeforeALowerCaseLetter) {
  EXPECT_EQ(kernel::systemErrorText(ENOENT), "no such file or directory");
  EXPECT_EQ(kernel::systemErrorText(EPERM), "operation not permitted");
  EXPECT_EQ(kernel::systemErrorText(EAGAIN), "resource temporarily unavailable");
  EXPECT_EQ(kernel::systemErrorText(EDOTDOT), "RFS specific error");
  EXPECT_EQ(kernel::systemErrorText(EIO), "input/output error");
  EXPECT_EQ(kernel::systemErrorText(0), "success");
  EXPECT_EQ(kernel::systemErrorText(4000), "errno 4000");
  EXPECT_EQ(kernel::systemErrorText(-5), "errno -5");
}

TEST(EscapeName, ControlAndInvalidBytesBecomeHex) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"eth0", "eth0"},
      {"my ns", "my ns"},
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {std::string("\x00\x07\x7f", 3), "\\x00\\x07\\x7f"},
      {"\n\t", "\\x0a\\x09"},
      {"\x9b", "\\x9b"},                            // raw C1 byte: not UTF-8
      {"\xc2\x9b", "\\xc2\\x9b"},                   // U+009B as UTF-8
      {"\xc2\xa0x", "\xc2\xa0x"},                   // U+00A0 is text
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},  // valid letters stay
      {"\xdf\xbf", "\xdf\xbf"},                   // U+07FF, the highest two-byte letter
      {"\xe2\x80\xae", "\xe2\x80\xae"},             // a valid character, even a bidi override
      {"\xc3", "\\xc3"},                            // truncated sequence
      {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xff", "\\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(report::escapeName(c.in), c.out) << c.in;
}

kernel::LinkRecord link(std::string name, std::string mac, uint32_t mtu, bool up) {
  kernel::LinkRecord l;
  l.name = std::move(name);
  l.hardwareAddress = std::move(mac);
  l.mtu = mtu;
  l.up = up;
  return l;
}

TEST(LinkLine, PlainAndStyled) {
  const style::Styles plain = style::makeStyles(style::ColorCapability::plain);
  const style::Styles indexed = style::makeStyles(style::ColorCapability::indexed256);
  EXPECT_EQ(report::linkLine(link("lo", "", 65536, true), plain), "lo   65536 UP\n");
  EXPECT_EQ(report::linkLine(link("eth0", std::string("\x02\x42\xAC\x11\x00\x02", 6), 1500, false), plain),
            "eth0  02:42:ac:11:00:02 1500 DOWN\n");
  EXPECT_EQ(report::linkLine(link("tun", std::string("\x0a\x00\x00\x01", 4), 1480, true), plain), "tun  0a:00:00:01 1480 UP\n");
  // the faint spans hold the space before each value; an empty address still gets its span
  EXPECT_EQ(report::linkLine(link("lo", "", 65536, true), indexed),
            "\x1b[1;38;5;63mlo\x1b[0m \x1b[2m \x1b[0m\x1b[2m 65536\x1b[0m \x1b[38;5;42mUP\x1b[0m\n");
  // a placeholder in the name is not a placeholder
  EXPECT_EQ(report::linkLine(link("%s%d", "", 1, false), plain), "%s%d   1 DOWN\n");
  EXPECT_EQ(report::linkLine(link("e\x1b", "", 1, false), plain), "e\\x1b   1 DOWN\n");
}

TEST(AddressText, DottedWithPrefixOrNil) {
  kernel::AddressRecord address;
  EXPECT_EQ(report::addressText(address), "<nil>");
  address.address = kernel::IPv4{10, 1, 2, 3};
  address.prefixLength = 24;
  EXPECT_EQ(report::addressText(address), "10.1.2.3/24");
  const style::Styles plain = style::makeStyles(style::ColorCapability::plain);
  EXPECT_EQ(report::addressLines({address, address}, 6, plain.ipStyle), "      10.1.2.3/24\n      10.1.2.3/24\n");
}

TEST(RouteLines, TextsAndBothLayouts) {
  struct Case {
    const char* name;
    kernel::RouteRecord route;
    std::string mainLine, peerLine;
  };
  kernel::RouteRecord defaultRoute{{0, 0, 0, 0}, 0, kernel::IPv4{10, 0, 0, 1}, std::nullopt, 2};
  kernel::RouteRecord connected{{10, 0, 0, 0}, 24, std::nullopt, kernel::IPv4{10, 0, 0, 5}, 2};
  kernel::RouteRecord blackhole{{10, 50, 0, 0}, 16, std::nullopt, std::nullopt, 0};
  kernel::RouteRecord vanished{{10, 0, 0, 7}, 32, std::nullopt, std::nullopt, 77};
  const Case cases[] = {
      {"default", defaultRoute, "  0.0.0.0/0 via 10.0.0.1 dev eth0\n", "     0.0.0.0/0 via 10.0.0.1 dev eth0 \n"},
      {"connected", connected, "  10.0.0.0/24  dev eth0\n", "     10.0.0.0/24  dev eth0 src 10.0.0.5\n"},
      {"no device", blackhole, "  10.50.0.0/16  \n", "     10.50.0.0/16   \n"},
      {"lookup fails", vanished, "  10.0.0.7/32  \n", "     10.0.0.7/32   \n"},
  };
  int lookups = 0;
  auto lookup = [&](uint32_t index) -> std::optional<std::string> {
    ++lookups;
    if (index == 2) return std::string("eth0");
    return std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report::mainRouteLine(report::routeTexts(c.route, lookup)), c.mainLine);
    EXPECT_EQ(report::peerRouteLine(report::routeTexts(c.route, lookup)), c.peerLine);
  }
  EXPECT_EQ(lookups, 8);  // one per line, nothing cached
}

// Every route line asks for its device, index 0 (a route without one) too, and the lookup for 0
// fails like any unknown index.
TEST(RouteLines, EveryLineAsksForItsDeviceIndexZeroToo) {
  using namespace fixtures;
  auto answer = [](uint32_t sequence, Blob datagram) { return scripted::Answer{sequence, 1, {{datagram}}}; };
  ifinfomsg eth0{};
  eth0.ifi_index = 2;
  scripted::ScriptedTransport transport({
      answer(1, message(NLMSG_ERROR, 0, 1, 1, cat({raw(int32_t{-ENODEV}), Blob(16)}))),
      answer(2, message(RTM_NEWLINK, 0, 2, 1, cat({raw(eth0), attr(IFLA_IFNAME, str("eth0"))}))),
  });
  kernel::RouteRecord blackhole{{10, 50, 0, 0}, 16, std::nullopt, std::nullopt, 0};
  kernel::RouteRecord connected{{10, 0, 0, 0}, 24, std::nullopt, std::nullopt, 2};
  EXPECT_EQ(report::routeTexts(blackhole, transport).dev, "");
  EXPECT_EQ(report::routeTexts(connected, transport).dev, "dev eth0");
  ASSERT_EQ(transport.requests.size(), 2u);
  for (int i : {0, 1}) {
    nlmsghdr header{};
    ifinfomsg body{};
    std::memcpy(&header, transport.requests[i].data(), sizeof header);
    std::memcpy(&body, transport.requests[i].data() + sizeof header, sizeof body);
    EXPECT_EQ(header.nlmsg_type, RTM_GETLINK);
    EXPECT_EQ(body.ifi_index, i == 0 ? 0 : 2);
  }
}

}  // namespace
