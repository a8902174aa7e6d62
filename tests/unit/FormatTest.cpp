// The pure formatters of the report: error texts, names, link lines, addresses and route lines, the
// device lookups the route lines make, and the main routes section and an entry as printed.
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "Messages.h"
#include "Texts.h"
#include "ScriptedTransport.h"
#include "util/Result.h"
#include "kernel/NamespaceHandle.h"
#include "report/InterfaceEntry.h"
#include "report/Names.h"
#include "report/Output.h"
#include "report/RouteLines.h"
#include "report/Text.h"

namespace {

// The first letter is lowered only when a lower-case letter follows it. "No such file" becomes "no
// such file", while "RFS specific error" keeps its capital because the next letter is F, which
// marks an abbreviation rather than a sentence start.
TEST(ErrorText, StrerrorLoweredOnlyBeforeALowerCaseLetter) {
  EXPECT_EQ(util::systemErrorText(ENOENT), "no such file or directory");
  EXPECT_EQ(util::systemErrorText(EPERM), texts::notPermitted);
  EXPECT_EQ(util::systemErrorText(EAGAIN), "resource temporarily unavailable");
  EXPECT_EQ(util::systemErrorText(EDOTDOT), "RFS specific error");
  EXPECT_EQ(util::systemErrorText(EIO), "input/output error");
  EXPECT_EQ(util::systemErrorText(0), "success");
  // No errno has this number, so the text falls back to "errno " and the decimal value. A negative
  // code takes the same path and keeps its sign.
  EXPECT_EQ(util::systemErrorText(4000), "errno 4000");
  EXPECT_EQ(util::systemErrorText(-5), "errno -5");
  // Beyond an int, a code is no errno, even one whose low 32 bits are.
  EXPECT_EQ(util::systemErrorText((1LL << 32) + ENOENT), "errno 4294967298");
  // The same check from below: -4294967296 + 2 is -4294967294, whose low 32 bits are again 2, the
  // value of ENOENT. Narrowing the code to an int before the range check would print the text for
  // a missing file here.
  EXPECT_EQ(util::systemErrorText(-(1LL << 32) + ENOENT), "errno -4294967294");
}

// Bytes that do not form valid UTF-8, C0 and C1 controls, DEL and the backslash come out as \x and
// two lower-case hex digits each. Everything else passes through byte for byte, so a terminal gets
// no control sequence from a name.
TEST(EscapeName, ControlAndInvalidBytesBecomeHex) {
  struct Case {
    // Both are std::string because a name may hold a zero byte. The row that starts with \x00
    // passes its length 3 explicitly; built from the bare literal, it would be an empty string.
    std::string in, out;
  };
  // In the expected column a doubled backslash is printed text and a single one is a raw byte. The
  // rows sit on both sides of each UTF-8 limit, such as ed 9f bf kept and ed a0 80 escaped. A
  // broken sequence is escaped byte by byte and decoding resumes at the next byte that can start a
  // character: e2 80 c3 bc gives "\xe2\x80" as text, followed by the intact two-byte letter c3 bc.
  const Case cases[] = {
      {"eth0", "eth0"},
      {"my ns", "my ns"},
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {std::string("\x00\x07\x7f", 3), "\\x00\\x07\\x7f"},
      {"\n\t", "\\x0a\\x09"},
      {"\x9b", "\\x9b"},                             // raw C1 byte: not UTF-8
      {"\xc2\x9b", "\\xc2\\x9b"},                    // U+009B as UTF-8
      {"\xc2\xa0x", "\xc2\xa0x"},                    // U+00A0 is text
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},  // valid letters stay
      {"\xdf\xbf", "\xdf\xbf"},                      // U+07FF, the highest two-byte letter
      {"\xe2\x80\xae", "\xe2\x80\xae"},              // a valid character, even a bidi override
      {"\xc3", "\\xc3"},                             // truncated sequence
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xff", "\\xff"},
      {"\x1f \x20~\x7e", "\\x1f  ~~"},                 // the last C0 control; space and ~ stay
      {"\xc2\x80|\xc2\x9f", "\\xc2\\x80|\\xc2\\x9f"},  // first and last C1 control
      {"\x80\xbf", "\\x80\\xbf"},                      // lone continuation bytes
      {"\xc1\xbf", "\\xc1\\xbf"},                      // overlong two-byte, highest
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},             // overlong three-byte
      {"\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},             // the highest overlong three-byte
      {"\xe0\xa0\x80", "\xe0\xa0\x80"},                // U+0800, the lowest three-byte
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},                // U+D7FF, just below the surrogates
      {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},             // the last surrogate
      {"\xef\xbf\xbf", "\xef\xbf\xbf"},                // U+FFFF
      {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},    // overlong four-byte
      {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},        // U+10000, the lowest four-byte
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},        // U+10FFFF, the highest
      {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},    // lead byte past U+10FFFF
      {"\xe2\x80x", "\\xe2\\x80x"},                    // truncated by a letter
      {"\xc3\x7f", "\\xc3\\x7f"},                      // a lead byte, then DEL: no continuation
      {"\xc3\xc0", "\\xc3\\xc0"},                      // a lead byte, then one just past the continuations
      {"\xe2\x80\xc3\xbc", "\\xe2\\x80\xc3\xbc"},      // truncated, then a valid letter
      {"\xf0\x90\x80", "\\xf0\\x90\\x80"},             // truncated at the end
      // A backslash is escaped too, so that an escaped form reads back to one name only.
      {"\\", "\\x5c"},                       // a backslash alone
      {"a\\x1bb", "a\\x5cx1bb"},             // a backslash before "x1b" is no escape byte
      {"ns\\", "ns\\x5c"},                   // a trailing backslash
      {"back\\x1b\\", "back\\x5cx1b\\x5c"},  // "\x1b" as text, then a trailing backslash,
      {"back\x1b\\", "back\\x1b\\x5c"},      // and the escape byte itself: another text
  };
  for (const Case& c : cases) {
    // PrintToString quotes and escapes the input, so a failing row can be identified even when its
    // name consists of control bytes.
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(report::escapeName(c.in), c.out);
  }
}

// The hardware address is given as raw bytes, not as text with colons. The record's index keeps
// its default, so a test that matches addresses to the link has to set it, as the entry test does.
kernel::LinkRecord link(std::string name, std::string mac, uint32_t mtu, bool up) {
  kernel::LinkRecord l;
  l.name = std::move(name);
  l.hardwareAddress = std::move(mac);
  l.mtu = mtu;
  l.up = up;
  return l;
}

// Every kind of line the report prints, at the levels that differ, beside the formatter that makes
// it: a change of one line's format fails here, by the name of its case.
struct LineCase {
  const char* name;
  // Called only in the test body, so the formatter runs under the name of its own case, after the
  // styles at namespace scope have been constructed.
  std::function<std::string()> format;
  std::string expected;
};

// GoogleTest finds this overload through the parameter's namespace. Without it, a failure message
// would show the object's bytes instead of the case name.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state. The suites instantiated below all feed the one TEST_P, and their
// prefix, such as LinkLine or StateWord, tells which formatter a failing case belongs to.
class Line : public testing::TestWithParam<LineCase> {};

// The whole string is compared, so spaces, colour sequences and the final newline all count as
// part of the format.
TEST_P(Line, IsPrintedExactly) { EXPECT_EQ(GetParam().format(), GetParam().expected); }

// The three styles have static storage, which lets the lambdas in the case tables use them without
// a capture. With plain, the expected lines hold no escape sequences at all, while the other two
// wrap each styled part in its own start and reset.
const style::Styles plain = style::makeStyles(style::ColorCapability::plain);
const style::Styles basic = style::makeStyles(style::ColorCapability::basic16);
const style::Styles indexed = style::makeStyles(style::ColorCapability::indexed256);

// The address and the MTU each bring their own leading space, after the one that follows the name.
// An empty address therefore leaves three spaces in "lo   65536 UP": the separator, the one before
// the missing address and the one before the MTU. With an address there are two spaces after the
// name.
INSTANTIATE_TEST_SUITE_P(
    LinkLine, Line,
    testing::Values(
        LineCase{"loopback", [] { return report::linkLine(link("lo", "", 65536, true), plain); }, "lo   65536 UP\n"},
        LineCase{"ethernet down",
                 [] {
                   // The length 6 is needed because the fifth byte is zero. Without it the string
                   // would end after 02:42:ac:11.
                   return report::linkLine(link("eth0", std::string("\x02\x42\xAC\x11\x00\x02", 6), 1500, false),
                                           plain);
                 },
                 "eth0  02:42:ac:11:00:02 1500 DOWN\n"},
        // an InfiniBand port's 20 bytes, whole
        LineCase{"twenty-byte address",
                 [] {
                   return report::linkLine(
                       link("ib0",
                            std::string(
                                "\x80\x00\x00\x48\xfe\x80\x00\x00\x00\x00\x00\x00\x00\x02\xc9\x03\x00\x0a\x0b\x0c", 20),
                            2044, true),
                       plain);
                 },
                 "ib0  80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:0b:0c 2044 UP\n"},
        LineCase{"four-byte address",
                 [] { return report::linkLine(link("tun", std::string("\x0a\x00\x00\x01", 4), 1480, true), plain); },
                 "tun  0a:00:00:01 1480 UP\n"},
        // the faint spans hold the space before each value; an empty address still gets its span
        LineCase{"indexed256, empty address", [] { return report::linkLine(link("lo", "", 65536, true), indexed); },
                 "\x1b[1;38;5;63mlo\x1b[0m \x1b[2m \x1b[0m\x1b[2m 65536\x1b[0m \x1b[38;5;42mUP\x1b[0m\n"},
        // at basic16: the name's blue and bold, DOWN in its own red
        LineCase{"basic16 down", [] { return report::linkLine(link("eth0", "\x02", 1500, false), basic); },
                 "\x1b[1;94meth0\x1b[0m \x1b[2m 02\x1b[0m\x1b[2m 1500\x1b[0m \x1b[91mDOWN\x1b[0m\n"},
        // a placeholder in the name is not a placeholder
        LineCase{"placeholders in the name", [] { return report::linkLine(link("%s%d", "", 1, false), plain); },
                 "%s%d   1 DOWN\n"},
        LineCase{"name escaped", [] { return report::linkLine(link("e\x1b", "", 1, false), plain); },
                 "e\\x1b   1 DOWN\n"}),
    fixtures::CaseName());

// The word stands alone, with no space or newline around it. The same bytes, colour included,
// close the link line and the interface line, so a changed state colour shows up in those suites
// as well.
INSTANTIATE_TEST_SUITE_P(
    StateWord, Line,
    testing::Values(LineCase{"up plain", [] { return report::stateWord(link("a", "", 1, true), plain); }, "UP"},
                    LineCase{"down plain", [] { return report::stateWord(link("a", "", 1, false), plain); }, "DOWN"},
                    LineCase{"up basic16", [] { return report::stateWord(link("a", "", 1, true), basic); },
                             "\x1b[92mUP\x1b[0m"},
                    LineCase{"down basic16", [] { return report::stateWord(link("a", "", 1, false), basic); },
                             "\x1b[91mDOWN\x1b[0m"},
                    LineCase{"up indexed256", [] { return report::stateWord(link("a", "", 1, true), indexed); },
                             "\x1b[38;5;42mUP\x1b[0m"},
                    LineCase{"down indexed256", [] { return report::stateWord(link("a", "", 1, false), indexed); },
                             "\x1b[38;5;196mDOWN\x1b[0m"}),
    fixtures::CaseName());

// A line of the peer's interface list: five spaces, the name, one space, the state word.
INSTANTIATE_TEST_SUITE_P(
    InterfaceStateLine, Line,
    testing::Values(
        LineCase{"down plain", [] { return report::interfaceStateLine(link("lo", "", 65536, false), plain); },
                 "     lo DOWN\n"},
        LineCase{"up plain", [] { return report::interfaceStateLine(link("veth1", "\x02", 1500, true), plain); },
                 "     veth1 UP\n"},
        LineCase{"name escaped", [] { return report::interfaceStateLine(link("p\x1b[31m\x7f", "", 1, false), plain); },
                 "     p\\x1b[31m\\x7f DOWN\n"},
        LineCase{"indexed256", [] { return report::interfaceStateLine(link("veth1", "", 1500, true), indexed); },
                 "     \x1b[1;38;5;63mveth1\x1b[0m \x1b[38;5;42mUP\x1b[0m\n"},
        LineCase{"basic16 down", [] { return report::interfaceStateLine(link("lo", "", 1, false), basic); },
                 "     \x1b[1;94mlo\x1b[0m \x1b[91mDOWN\x1b[0m\n"}),
    fixtures::CaseName());

// The veth step's lines: three spaces, the label in infoStyle, then the rest as it stands (a name in
// it is escaped by the caller, and stays plain after the reset).
INSTANTIATE_TEST_SUITE_P(
    InfoLine, Line,
    testing::Values(LineCase{"veth interface", [] { return report::infoLine(plain, texts::vethInterface); },
                             "   Veth interface\n"},
                    LineCase{"peer", [] { return report::infoLine(plain, texts::peerInNamespace, " ns1 as veth1"); },
                             "   Peer in namespace: ns1 as veth1\n"},
                    LineCase{"interfaces", [] { return report::infoLine(plain, texts::interfacesInNamespace, " ns1"); },
                             "   Interfaces in namespace: ns1\n"},
                    LineCase{"routes", [] { return report::infoLine(plain, texts::routesInNamespace, " ns1"); },
                             "   Routes in namespace: ns1\n"},
                    LineCase{"peer not found", [] { return report::infoLine(plain, texts::peerNotFound); },
                             "   Peer not found \xe2\x80\x94 may be deleted or hidden\n"},
                    LineCase{"could not scan", [] { return report::infoLine(plain, texts::couldNotScan); },
                             "   Could not scan netns dir\n"},
                    LineCase{"label coloured, the rest plain",
                             [] { return report::infoLine(indexed, texts::peerInNamespace, " ns1 as veth1"); },
                             "   \x1b[38;5;33mPeer in namespace:\x1b[0m ns1 as veth1\n"},
                    LineCase{"basic16", [] { return report::infoLine(basic, texts::vethInterface); },
                             "   \x1b[94mVeth interface\x1b[0m\n"}),
    fixtures::CaseName());

// The texts a route line is made of, the main layout (two spaces) and the peer's (five, and the source).
INSTANTIATE_TEST_SUITE_P(
    RouteLine, Line,
    testing::Values(LineCase{"main, all texts",
                             [] {
                               // The four texts are destination, gateway, device and source, in
                               // that order. The source is filled in here to show that the main
                               // layout leaves it out even when the route has one.
                               return report::mainRouteLine({"0.0.0.0/0", "via 10.0.0.1", "dev eth0", "src 1.2.3.4"});
                             },
                             "  0.0.0.0/0 via 10.0.0.1 dev eth0\n"},
                    LineCase{"main, no gateway",
                             [] {
                               // An empty gateway text does not take its separator with it:
                               // destination, space, nothing, space, device gives two spaces in a
                               // row.
                               return report::mainRouteLine({"10.0.0.0/24", "", "dev eth0", ""});
                             },
                             "  10.0.0.0/24  dev eth0\n"},
                    LineCase{"peer, all texts",
                             [] {
                               return report::peerRouteLine({"0.0.0.0/0", "via 10.0.0.1", "dev eth0", "src 1.2.3.4"});
                             },
                             "     0.0.0.0/0 via 10.0.0.1 dev eth0 src 1.2.3.4\n"},
                    LineCase{"peer, no gateway, no source",
                             [] {
                               // The separator before the source stays too, so without a source
                               // the line ends in a space before the newline.
                               return report::peerRouteLine({"10.0.0.0/24", "", "dev eth0", ""});
                             },
                             "     10.0.0.0/24  dev eth0 \n"}),
    fixtures::CaseName());

INSTANTIATE_TEST_SUITE_P(AddressLine, Line,
                         testing::Values(LineCase{"at three",
                                                  [] {
                                                    kernel::AddressRecord a;
                                                    a.address = kernel::IPv4{127, 0, 0, 1};
                                                    a.prefixLength = 8;
                                                    // The arguments are the records, the number of
                                                    // spaces to indent by and the style for the address
                                                    // text. Each record yields one complete line.
                                                    return report::addressLines({a}, 3, plain.ipStyle);
                                                  },
                                                  "   127.0.0.1/8\n"}),
                         fixtures::CaseName());

TEST(AddressText, DottedWithPrefixOrNil) {
  kernel::AddressRecord address;
  // A new record holds no address, and the replacement text then stands alone, without a slash and
  // prefix length.
  EXPECT_EQ(report::addressText(address), texts::noAddress);
  const style::Styles indexed = style::makeStyles(style::ColorCapability::indexed256);
  // The replacement text is coloured with the same style as a real address, and the indent stays
  // outside the coloured span.
  EXPECT_EQ(report::addressLines({address}, 3, indexed.ipStyle), "   \x1b[38;5;203m" + texts::noAddress + "\x1b[0m\n");
  address.address = kernel::IPv4{10, 1, 2, 3};
  address.prefixLength = 24;
  EXPECT_EQ(report::addressText(address), "10.1.2.3/24");
  const style::Styles plain = style::makeStyles(style::ColorCapability::plain);
  // The indent and the newline are repeated for each record, so two equal addresses print as two
  // equal lines; duplicates are not merged.
  EXPECT_EQ(report::addressLines({address, address}, 6, plain.ipStyle), "      10.1.2.3/24\n      10.1.2.3/24\n");
}

// Takes each route through both steps, from record to texts and from texts to line, with a device
// lookup that the test controls.
TEST(RouteLines, TextsAndBothLayouts) {
  struct Case {
    const char* name;
    kernel::RouteRecord route;
    std::string mainLine, peerLine;
  };
  // The fields are destination, prefix length, gateway, source address and output interface index.
  // Gateway and source are optional, and index 0 means the route names no device.
  kernel::RouteRecord defaultRoute{{0, 0, 0, 0}, 0, kernel::IPv4{10, 0, 0, 1}, std::nullopt, 2};
  kernel::RouteRecord connected{{10, 0, 0, 0}, 24, std::nullopt, kernel::IPv4{10, 0, 0, 5}, 2};
  kernel::RouteRecord blackhole{{10, 50, 0, 0}, 16, std::nullopt, std::nullopt, 0};
  // The lookup below does not know index 77, as when an interface disappears between the route
  // dump and the lookup. The line must still be printed, only without its device.
  kernel::RouteRecord vanished{{10, 0, 0, 7}, 32, std::nullopt, std::nullopt, 77};
  kernel::RouteRecord gatewayOnly{{10, 60, 0, 0}, 16, kernel::IPv4{10, 0, 0, 1}, std::nullopt, 0};
  kernel::RouteRecord odd{{192, 168, 100, 255}, 32, kernel::IPv4{172, 16, 0, 10}, kernel::IPv4{1, 2, 3, 4}, 3};
  const Case cases[] = {
      {"default", defaultRoute, "  0.0.0.0/0 via 10.0.0.1 dev eth0\n", "     0.0.0.0/0 via 10.0.0.1 dev eth0 \n"},
      {"connected", connected, "  10.0.0.0/24  dev eth0\n", "     10.0.0.0/24  dev eth0 src 10.0.0.5\n"},
      {"no device", blackhole, "  10.50.0.0/16  \n", "     10.50.0.0/16   \n"},
      {"lookup fails", vanished, "  10.0.0.7/32  \n", "     10.0.0.7/32   \n"},
      {"gateway without a device", gatewayOnly, "  10.60.0.0/16 via 10.0.0.1 \n", "     10.60.0.0/16 via 10.0.0.1  \n"},
      {"device name escaped", odd, "  192.168.100.255/32 via 172.16.0.10 dev e\\x1bx\n",
       "     192.168.100.255/32 via 172.16.0.10 dev e\\x1bx src 1.2.3.4\n"},
  };
  int lookups = 0;
  // The return type is written out because the branches return a string and nullopt, from which
  // the compiler could not deduce one common type.
  auto lookup = [&](uint32_t index) -> std::optional<std::string> {
    ++lookups;
    if (index == 2) return std::string("eth0");
    if (index == 3) return std::string("e\x1bx");
    return std::nullopt;
  };
  // The texts are built anew for each layout, so six cases with two lines each make 12 lookups,
  // including those for index 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report::mainRouteLine(report::routeTexts(c.route, lookup)), c.mainLine);
    EXPECT_EQ(report::peerRouteLine(report::routeTexts(c.route, lookup)), c.peerLine);
  }
  EXPECT_EQ(lookups, 12);  // one per line, nothing cached
}

// Every route line asks for its device, index 0 (a route without one) too, and the lookup for 0
// fails like any unknown index.
TEST(RouteLines, EveryLineAsksForItsDeviceIndexZeroToo) {
  using namespace fixtures;
  // Builds an answer of one datagram for port 1. The sequence and port given here are the same as
  // in the message inside it.
  auto answer = [](uint32_t sequence, Blob datagram) { return scripted::Answer{sequence, 1, {{datagram}}}; };
  // The answers are in the order of the requests: the lookup for index 0 gets ENODEV, the one for
  // index 2 gets the link named eth0.
  scripted::ScriptedTransport transport({
      answer(1, errorMessage(1, 1, -ENODEV)),
      answer(2, linkMessage(2, 1, linkPayload(2, "eth0"), 0)),
  });
  kernel::RouteRecord blackhole{{10, 50, 0, 0}, 16, std::nullopt, std::nullopt, 0};
  kernel::RouteRecord connected{{10, 0, 0, 0}, 24, std::nullopt, std::nullopt, 2};
  // The kernel's error becomes an empty device text instead of failing the route, which is how a
  // route without a device gets its line.
  EXPECT_EQ(report::kernelRouteTexts(blackhole, transport).dev, "");
  EXPECT_EQ(report::kernelRouteTexts(connected, transport).dev, "dev eth0");
  // This has to be an ASSERT, since the loop below reads both requests by position.
  ASSERT_EQ(transport.requests.size(), 2u);
  for (int i : {0, 1}) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    const Request request = decodeRequest(transport.requests[i]);
    EXPECT_EQ(request.header.nlmsg_type, RTM_GETLINK);
    // Index 0 must really have been sent to the kernel, which rules out a shortcut that returns an
    // empty device text without asking.
    EXPECT_EQ(request.bodyAs<ifinfomsg>().ifi_index, i == 0 ? 0 : 2);
  }
}

// The printed sections over a scripted kernel: the main routes section and an interface entry, whose
// failures print no message and still end the section with its empty line.
using namespace fixtures;

// Used both for the scripted answers and in the headers of the messages in them, so that the two
// agree.
constexpr uint32_t port = 7;

// Each blob becomes a datagram of its own. To put several messages into one datagram, a case joins
// them with cat() first; the tables use both forms.
scripted::Answer answerOf(uint32_t sequence, std::vector<Blob> datagrams) {
  scripted::Answer answer{sequence, port, {}};
  for (Blob& datagram : datagrams) answer.datagrams.push_back({std::move(datagram)});
  return answer;
}

// Makes a route to 10.second.0.0/16 without a gateway, hence the double space before the device in
// the expected lines. NLM_F_MULTI marks it as one part of a dump.
Blob mainRoute(uint32_t sequence, int second, uint32_t outputIndex, uint16_t flags = NLM_F_MULTI) {
  return routeMessage(sequence, port, 16, cat({attr(RTA_DST, ipv4(10, second, 0, 0)), attr(RTA_OIF, u32(outputIndex))}),
                      flags);
}

// The code is a negative errno, such as -EPERM, as netlink carries it in an error message.
Blob kernelError(uint32_t sequence, int32_t code) { return errorMessage(sequence, port, code); }

Blob namedLink(uint32_t sequence, int32_t index, const std::string& name) {
  return linkMessage(sequence, port, linkPayload(index, name), 0);
}

// Each element is a whole dump that the kernel marks as interrupted, meaning its contents may be
// inconsistent. A retry is a new request with the next sequence number, so the answers count up
// from 1. The flag is on the route message here, while the entry cases below put it on NLMSG_DONE.
std::vector<scripted::Answer> interruptedRoutes(size_t times) {
  std::vector<scripted::Answer> answers;
  for (uint32_t i = 1; i <= times; ++i) {
    answers.push_back(answerOf(i, {mainRoute(i, 1, 2, NLM_F_MULTI | NLM_F_DUMP_INTR), done(i, port)}));
  }
  return answers;
}

struct SectionCase {
  const char* name;
  std::vector<scripted::Answer> answers;
  style::ColorCapability capability;
  std::string printed;
  // Counts the requests that were really made. It can be smaller than the number of answers
  // supplied, which shows that a lookup was not attempted.
  size_t answersUsed;
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

class MainRoutesSection : public testing::TestWithParam<SectionCase> {};

TEST_P(MainRoutesSection, HeadingRoutesAndTheClosingEmptyLine) {
  const SectionCase& c = GetParam();
  scripted::ScriptedTransport transport(c.answers);
  report::StringSink printed;
  {
    // Printed text is buffered and reaches the sink when the redirect ends, so the inner block has
    // to close before the text is compared.
    report::OutputTo to(printed);
    report::printMainRoutes(style::makeStyles(c.capability), transport);
  }
  EXPECT_EQ(printed.text, c.printed);
  EXPECT_EQ(transport.answersUsed(), c.answersUsed);
}

// The heading line without colour. A section with no routes to show is this line and the closing
// empty line, whether the table was empty or the query failed.
const std::string heading = texts::mainRoutes + "\n";

// Routes are printed only after the whole dump has succeeded. In the first case the dump is
// request 1 and the device lookups are requests 2 and 3; the lost device leaves its line without a
// name. When an error follows a route, that route is dropped and its lookup never sent, so one of
// the two answers is used. Interrupted dumps are tried five times, then given up with nothing
// printed from them.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainRoutesSection,
    testing::Values(
        SectionCase{"two routes, the first device gone",
                    {answerOf(1, {cat({mainRoute(1, 1, 5), mainRoute(1, 2, 2), done(1, port)})}),
                     answerOf(2, {kernelError(2, -ENODEV)}), answerOf(3, {namedLink(3, 2, "eth0")})},
                    style::ColorCapability::plain,
                    heading + "  10.1.0.0/16  \n  10.2.0.0/16  dev eth0\n\n",
                    3},
        SectionCase{
            "query fails", {answerOf(1, {kernelError(1, -EPERM)})}, style::ColorCapability::plain, heading + "\n", 1},
        SectionCase{
            "query fails after a route",
            {answerOf(1, {cat({mainRoute(1, 1, 2), kernelError(1, -EBUSY)})}), answerOf(2, {namedLink(2, 2, "eth0")})},
            style::ColorCapability::plain,
            heading + "\n",
            1},
        SectionCase{"interrupted every time", interruptedRoutes(5), style::ColorCapability::plain, heading + "\n", 5},
        SectionCase{
            "empty main table", {answerOf(1, {done(1, port)})}, style::ColorCapability::plain, heading + "\n", 1},
        SectionCase{"heading in headerStyle",
                    {answerOf(1, {done(1, port)})},
                    style::ColorCapability::basic16,
                    "\x1b[1;94m" + texts::mainRoutes + "\x1b[0m\n\n",
                    1}),
    fixtures::CaseName());

// Makes the address 127.0.0.last/8 on the interface with the given index.
Blob addressOf(uint32_t sequence, uint32_t index, int last) {
  return addressMessage(sequence, port, AF_INET, 8, index, ipv4(127, 0, 0, last));
}

class EntryOutput : public testing::TestWithParam<SectionCase> {};

TEST_P(EntryOutput, LinkLineAddressesAndTheClosingEmptyLine) {
  const SectionCase& c = GetParam();
  scripted::ScriptedTransport transport(c.answers);
  const style::Styles styles = style::makeStyles(c.capability);
  // An empty handle is enough, because the entries printed here end after the link's own
  // addresses.
  const kernel::NamespaceHandle noNamespace;
  const report::ReportContext context{styles, noNamespace, transport};
  kernel::LinkRecord lo = link("lo", "", 65536, true);
  // Must equal the index in the scripted addresses, since the entry shows only those that belong
  // to its link.
  lo.index = 1;
  report::StringSink printed;
  // The lambda limits the redirect to the call and still hands the status out. When it returns,
  // the buffered text has reached the sink.
  util::Status status = [&] {
    report::OutputTo to(printed);
    return report::printInterfaceEntry(lo, context);
  }();
  EXPECT_EQ(printed.text, c.printed);
  // Holds for the failing address queries as well: they cost the entry its address lines, but the
  // entry itself still counts as a success.
  EXPECT_TRUE(status);
  EXPECT_EQ(transport.answersUsed(), c.answersUsed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryOutput,
    testing::Values(
        SectionCase{"the link's addresses",
                    {answerOf(1, {cat({addressOf(1, 1, 1), addressOf(1, 2, 9), addressOf(1, 1, 2), done(1, port)})})},
                    style::ColorCapability::plain,
                    "lo   65536 UP\n   127.0.0.1/8\n   127.0.0.2/8\n\n",
                    1},
        SectionCase{"address query fails after an address",
                    {answerOf(1, {cat({addressOf(1, 1, 1), kernelError(1, -EPERM)})})},
                    style::ColorCapability::plain,
                    "lo   65536 UP\n\n",
                    1},
        SectionCase{
            "address dump interrupted every time",
            {answerOf(1, {message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, 1, port, {})}),
             answerOf(2, {message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, 2, port, {})}),
             answerOf(3, {message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, 3, port, {})}),
             answerOf(4, {message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, 4, port, {})}),
             answerOf(5, {cat({addressOf(5, 1, 1), message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, 5, port, {})})})},
            style::ColorCapability::plain,
            "lo   65536 UP\n\n",
            5}),
    fixtures::CaseName());

}  // namespace
