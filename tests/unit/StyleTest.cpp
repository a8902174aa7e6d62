// The colour capability decision, the bytes of every style, and the 16-colour fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "style/Hsluv.h"
#include "style/TextStyle.h"
#include "Fixtures.h"
#include "Texts.h"

namespace style {

// Failures name the level rather than its bytes.
void PrintTo(ColorCapability level, std::ostream* os) {
  // The names are looked up by the enumerator's number, so they must stay in the order of
  // ColorCapability, from plain to trueColor.
  constexpr const char* names[] = {"plain", "basic16", "indexed256", "trueColor"};
  *os << names[static_cast<int>(level)];
}

}  // namespace style

namespace {

using style::ColorCapability;

struct CapabilityCase {
  const char* name;
  // Stands in for the process environment, so the cases depend neither on the shell that runs them
  // nor on each other.
  std::map<std::string, std::string> env;
  // Whether the output goes to a terminal; false is a pipe.
  bool terminal;
  ColorCapability expected;
};

// Makes GoogleTest print the case by its name rather than by the bytes of its members.
void PrintTo(const CapabilityCase& c, std::ostream* os) { *os << c.name; }

class Capability : public testing::TestWithParam<CapabilityCase> {};

TEST_P(Capability, FollowsTheEnvironmentRules) {
  const CapabilityCase& c = GetParam();
  // A variable that is missing and one that is empty both come back as an empty string, so the
  // decision cannot tell them apart. The cases with an empty NO_COLOR, CI or CLICOLOR_FORCE rely
  // on this.
  auto lookup = [&](std::string_view name) {
    auto it = c.env.find(std::string(name));
    return it == c.env.end() ? std::string() : it->second;
  };
  EXPECT_EQ(style::decideColorCapability(lookup, c.terminal), c.expected);
}

// NO_COLOR comes first and beats forcing. A pipe or a set CI gives plain whatever TERM says, and
// CLICOLOR_FORCE then lifts it to basic16 and no higher: xterm-256color with CI and force gives
// basic16. On a terminal without CI, CLICOLOR=0 with force keeps the full level, indexed256. After
// that GOOGLE_CLOUD_SHELL goes before COLORTERM, and a COLORTERM word it knows before TERM:
// xterm-kitty with "True" gives indexed256, not trueColor. Under a TERM starting with "screen",
// truecolor is cut to indexed256 unless TERM_PROGRAM is exactly "tmux".
INSTANTIATE_TEST_SUITE_P(
    Cases, Capability,
    testing::Values(
        CapabilityCase{"pipe with xterm", {{"TERM", "xterm-256color"}}, false, ColorCapability::plain},
        CapabilityCase{
            "pipe forced", {{"TERM", "xterm-256color"}, {"CLICOLOR_FORCE", "1"}}, false, ColorCapability::basic16},
        CapabilityCase{"terminal without TERM", {}, true, ColorCapability::plain},
        CapabilityCase{"dumb", {{"TERM", "dumb"}}, true, ColorCapability::plain},
        CapabilityCase{"screen", {{"TERM", "screen"}}, true, ColorCapability::plain},
        CapabilityCase{"xterm-color", {{"TERM", "xterm-color"}}, true, ColorCapability::basic16},
        CapabilityCase{"upper case TERM", {{"TERM", "XTERM-256COLOR"}}, true, ColorCapability::plain},
        CapabilityCase{"xterm", {{"TERM", "xterm"}}, true, ColorCapability::basic16},
        CapabilityCase{"linux", {{"TERM", "linux"}}, true, ColorCapability::basic16},
        CapabilityCase{"vt100 ansi", {{"TERM", "ansi"}}, true, ColorCapability::basic16},
        CapabilityCase{"xterm-256color", {{"TERM", "xterm-256color"}}, true, ColorCapability::indexed256},
        CapabilityCase{"kitty", {{"TERM", "xterm-kitty"}}, true, ColorCapability::trueColor},
        CapabilityCase{"cloud shell", {{"GOOGLE_CLOUD_SHELL", "true"}}, true, ColorCapability::trueColor},
        CapabilityCase{
            "COLORTERM any case", {{"TERM", "xterm"}, {"COLORTERM", "TrueColor"}}, true, ColorCapability::trueColor},
        CapabilityCase{"COLORTERM yes", {{"COLORTERM", "YES"}}, true, ColorCapability::indexed256},
        CapabilityCase{"screen with truecolor",
                       {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}},
                       true,
                       ColorCapability::indexed256},
        CapabilityCase{"tmux with truecolor",
                       {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "tmux"}},
                       true,
                       ColorCapability::trueColor},
        CapabilityCase{"NO_COLOR beats force",
                       {{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}},
                       true,
                       ColorCapability::plain},
        CapabilityCase{
            "empty NO_COLOR is unset", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, ColorCapability::basic16},
        CapabilityCase{"CLICOLOR 0", {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}}, true, ColorCapability::plain},
        CapabilityCase{"CLICOLOR 0 force 0",
                       {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}},
                       true,
                       ColorCapability::plain},
        CapabilityCase{"CLICOLOR 0 force 1",
                       {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}},
                       true,
                       ColorCapability::indexed256},
        CapabilityCase{"CLICOLOR 1 no effect", {{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true, ColorCapability::plain},
        CapabilityCase{"CI", {{"TERM", "xterm-256color"}, {"CI", "true"}}, true, ColorCapability::plain},
        CapabilityCase{"CI forced",
                       {{"TERM", "xterm-256color"}, {"CI", "true"}, {"CLICOLOR_FORCE", "1"}},
                       true,
                       ColorCapability::basic16},
        // Every non-empty value counts: CI is tested for being set, not for a word.
        CapabilityCase{"CI 1", {{"TERM", "xterm-256color"}, {"CI", "1"}}, true, ColorCapability::plain},
        CapabilityCase{"CI false", {{"TERM", "xterm-256color"}, {"CI", "false"}}, true, ColorCapability::plain},
        CapabilityCase{
            "empty CI is unset", {{"TERM", "xterm-256color"}, {"CI", ""}}, true, ColorCapability::indexed256},
        CapabilityCase{"NO_COLOR 0 still counts", {{"TERM", "xterm"}, {"NO_COLOR", "0"}}, true, ColorCapability::plain},
        CapabilityCase{"CLICOLOR 1 keeps colour",
                       {{"TERM", "xterm-256color"}, {"CLICOLOR", "1"}},
                       true,
                       ColorCapability::indexed256},
        CapabilityCase{"CLICOLOR 00 is not 0",
                       {{"TERM", "xterm-256color"}, {"CLICOLOR", "00"}},
                       true,
                       ColorCapability::indexed256},
        CapabilityCase{
            "pipe force 0", {{"TERM", "xterm-256color"}, {"CLICOLOR_FORCE", "0"}}, false, ColorCapability::plain},
        CapabilityCase{"pipe force empty", {{"TERM", "xterm"}, {"CLICOLOR_FORCE", ""}}, false, ColorCapability::plain},
        CapabilityCase{"empty TERM", {{"TERM", ""}}, true, ColorCapability::plain},
        CapabilityCase{"empty COLORTERM", {{"TERM", "xterm"}, {"COLORTERM", ""}}, true, ColorCapability::basic16},
        CapabilityCase{"pipe force any word", {{"CLICOLOR_FORCE", "no"}}, false, ColorCapability::basic16},
        CapabilityCase{"pipe with cloud shell and truecolor",
                       {{"GOOGLE_CLOUD_SHELL", "true"}, {"COLORTERM", "truecolor"}},
                       false,
                       ColorCapability::plain},
        CapabilityCase{"cloud shell other word",
                       {{"TERM", "xterm"}, {"GOOGLE_CLOUD_SHELL", "TRUE"}},
                       true,
                       ColorCapability::basic16},
        CapabilityCase{"cloud shell before COLORTERM",
                       {{"GOOGLE_CLOUD_SHELL", "true"}, {"COLORTERM", "yes"}},
                       true,
                       ColorCapability::trueColor},
        CapabilityCase{"COLORTERM true before TERM",
                       {{"TERM", "xterm-kitty"}, {"COLORTERM", "True"}},
                       true,
                       ColorCapability::indexed256},
        CapabilityCase{
            "COLORTERM 24bit", {{"TERM", "xterm"}, {"COLORTERM", "24BIT"}}, true, ColorCapability::trueColor},
        CapabilityCase{
            "screen with 24bit", {{"TERM", "screen"}, {"COLORTERM", "24bit"}}, true, ColorCapability::indexed256},
        CapabilityCase{"screen with truecolor, TERM_PROGRAM compared exactly",
                       {{"TERM", "screen.xterm"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "TMUX"}},
                       true,
                       ColorCapability::indexed256},
        CapabilityCase{"COLORTERM other word", {{"TERM", "xterm"}, {"COLORTERM", "1"}}, true, ColorCapability::basic16},
        CapabilityCase{"alacritty", {{"TERM", "alacritty"}}, true, ColorCapability::trueColor},
        CapabilityCase{"contour", {{"TERM", "contour"}}, true, ColorCapability::trueColor},
        CapabilityCase{"rio", {{"TERM", "rio"}}, true, ColorCapability::trueColor},
        CapabilityCase{"wezterm", {{"TERM", "wezterm"}}, true, ColorCapability::trueColor},
        CapabilityCase{"ghostty", {{"TERM", "xterm-ghostty"}}, true, ColorCapability::trueColor},
        CapabilityCase{"truecolor names compared exactly", {{"TERM", "wezterm-x"}}, true, ColorCapability::plain},
        CapabilityCase{"xterm compared exactly", {{"TERM", "xterm-mono"}}, true, ColorCapability::plain},
        CapabilityCase{"256color anywhere", {{"TERM", "screen-256color-bce"}}, true, ColorCapability::indexed256},
        CapabilityCase{"ansi anywhere", {{"TERM", "pcansi-m"}}, true, ColorCapability::basic16}),
    fixtures::CaseName());

TEST(StyleBytes, EveryStyleAtEveryLevel) {
  // The parameters expected between the escape sequence's opening and its closing m. There is no
  // column for plain, which adds nothing, nor for true colour, which gives the bytes of
  // indexed256.
  struct Row {
    const char* style;
    std::string basic16, indexed256;
  };
  // In basic16 the palette colour gives way to its nearest basic one: the header's 63 becomes 12,
  // written as 90 + 12 - 8 = 94. The leading 1 is bold and stays at both levels. The "addr" style
  // is a lone 2, faint without a colour, so nothing in it changes with the level.
  const Row rows[] = {
      {"header", "1;94", "1;38;5;63"}, {"ip", "91", "38;5;203"}, {"up", "92", "38;5;42"},
      {"down", "91", "38;5;196"},      {"addr", "2", "2"},       {"info", "94", "38;5;33"},
  };
  // The return type is spelled out to return a reference into the Styles passed in; a lambda left
  // to deduce it would return a copy. Any name not listed falls through to infoStyle, which is how
  // "info" is found.
  auto pick = [](const style::Styles& s, std::string_view which) -> const style::TextStyle& {
    if (which == "header") return s.headerStyle;
    if (which == "ip") return s.ipStyle;
    if (which == "up") return s.upStyle;
    if (which == "down") return s.downStyle;
    if (which == "addr") return s.addrStyle;
    return s.infoStyle;
  };
  // All four levels are built once and side by side, which works because the level is an argument
  // of makeStyles and not a global setting.
  const style::Styles plain = style::makeStyles(ColorCapability::plain);
  const style::Styles basic = style::makeStyles(ColorCapability::basic16);
  const style::Styles indexed = style::makeStyles(ColorCapability::indexed256);
  const style::Styles trueColor = style::makeStyles(ColorCapability::trueColor);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    // The space in the text shows that it is wrapped as a whole: one sequence before the "x", one
    // reset after the "y".
    EXPECT_EQ(pick(plain, row.style).render("x y"), "x y");
    EXPECT_EQ(pick(basic, row.style).render("x y"), "\x1b[" + row.basic16 + "mx y\x1b[0m");
    EXPECT_EQ(pick(indexed, row.style).render("x y"), "\x1b[" + row.indexed256 + "mx y\x1b[0m");
    // True colour still sends the palette index in the 38;5 form, not red, green and blue values.
    EXPECT_EQ(pick(trueColor, row.style).render("x y"), "\x1b[" + row.indexed256 + "mx y\x1b[0m");
    // An empty text is not left bare: both sequences are written around nothing.
    EXPECT_EQ(pick(indexed, row.style).render(""), "\x1b[" + row.indexed256 + "m\x1b[0m");
  }
  // Either side of the bright colours' start: the basic colours 0 to 7 are 30 to 37, 8 to 15 are 90 to 97.
  for (auto [colour, code] : {std::pair{0, "30"}, {7, "37"}, {8, "90"}, {15, "97"}}) {
    // With both flags false the colour code stands alone. Up to 7 it is 30 plus the colour; from 8
    // on it is 90 plus the colour less 8, so 15 gives 97.
    EXPECT_EQ(style::TextStyle(false, false, static_cast<uint8_t>(colour), ColorCapability::basic16).render("x"),
              "\x1b[" + std::string(code) + "mx\x1b[0m")
        << "basic colour " << colour;
  }
  // The dash stays the three bytes of U+2014 between the sequences.
  EXPECT_EQ(indexed.infoStyle.render(texts::peerNotFound), "\x1b[38;5;33m" + texts::peerNotFound + "\x1b[0m");
  // The comparison above has the same text on both sides and would pass with any dash, so the
  // bytes of the text are checked on their own.
  EXPECT_THAT(texts::peerNotFound, testing::HasSubstr("\xe2\x80\x94"));
}

// Reference values: the HSLuv snapshot (rev4) where it covers the colour, the reference JavaScript
// port elsewhere; the implementations agree to 1e-10.
TEST(Hsluv, MatchesTheReferenceConversion) {
  struct Row {
    style::Rgb rgb;
    // Hue in degrees, saturation and lightness from 0 to 100.
    double h, s, l;
  };
  // The references carry the rounding of their own arithmetic: some saturations end slightly above
  // 100, and the grey c0c0c0 has about 7e-12 instead of 0. For 080808, 8/255 is 0.0314, below
  // sRGB's limit of 0.04045, so it is divided by 12.92 to 0.00243. That is below the 0.00886 where
  // the lightness curve turns linear, so it is multiplied by kappa, about 903.3, giving 2.1934.
  const Row rows[] = {
      {{0xff, 0x00, 0x00}, 12.177050630061776, 100.0000000000022, 53.23711559542933},
      {{0x00, 0xff, 0x00}, 127.71501294924047, 100.00000000000222, 87.73551910965973},
      {{0x00, 0x00, 0xff}, 265.8743202181779, 100.00000000000082, 32.30087290398002},
      {{0x80, 0x00, 0x00}, 12.177050630061782, 100.0000000000022, 25.533324311183897},
      {{0xc0, 0xc0, 0xc0}, 0, 7.481207308669567e-12, 77.70436358995251},
      {{0x00, 0x87, 0xff}, 253.86287259869064, 99.99999999999893, 56.630778805781375},
      {{0x00, 0xd7, 0x87}, 144.3089573967536, 99.99999999999112, 76.28226573970875},
      {{0x5f, 0x5f, 0xff}, 265.87432021817835, 99.9999999999992, 49.29735932975471},
      {{0xff, 0x5f, 0x5f}, 12.177050630061824, 99.99999999999964, 61.89000200645212},
      {{0xff, 0xff, 0xff}, 0, 0, 100},
      {{0x00, 0x00, 0x00}, 0, 0, 0},
      // the grey ramp's first, dark enough for the linear part of both curves: L = 8/255 / 12.92 * kappa
      {{0x08, 0x08, 0x08}, 0, 0, 2.1933984005252},
  };
  for (const Row& row : rows) {
    // The components are widened to int because a stream prints an 8-bit value as a character.
    SCOPED_TRACE(testing::Message() << "rgb " << int{row.rgb.red} << "," << int{row.rgb.green} << ","
                                    << int{row.rgb.blue});
    style::Hsluv got = style::toHsluv(row.rgb);
    // The tolerance of 1e-9 is ten times the difference between the reference implementations and
    // still far below what could change the choice of a colour between these rows.
    EXPECT_NEAR(got.hue, row.h, 1e-9);
    EXPECT_NEAR(got.saturation, row.s, 1e-9);
    EXPECT_NEAR(got.lightness, row.l, 1e-9);
  }
}

TEST(Hsluv, NearestBasicColoursOfThePaletteEntriesInUse) {
  // Indexes from 16 to 231 are 16 + 36 * red + 6 * green + blue, with steps from 0 to 5. For 33
  // the rest is 17 = 0 * 36 + 2 * 6 + 5, so green is at step 2, which is 0x87.
  EXPECT_EQ(style::paletteColour(33).green, 0x87);
  // 42 leaves 26 = 0 * 36 + 4 * 6 + 2, so blue is at step 2.
  EXPECT_EQ(style::paletteColour(42).blue, 0x87);
  // 203 leaves 187 = 5 * 36 + 1 * 6 + 1, so green is at step 1, which is 0x5f.
  EXPECT_EQ(style::paletteColour(203).green, 0x5f);
  // Greys start with 8 at index 232 and rise by 10: 244 is twelve steps on, 8 + 120 = 128.
  EXPECT_EQ(style::paletteColour(244).red, 128);
  // Together these five give the basic16 codes that the style test expects: 12 is written as 94,
  // 10 as 92 and 9 as 91.
  EXPECT_EQ(style::nearestBasicColour(33), 12);
  EXPECT_EQ(style::nearestBasicColour(42), 10);
  // 63 is 5f5fff, whose hue is that of pure blue in the reference table above, and it goes to
  // bright blue, 12, rather than to the dark blue 4.
  EXPECT_EQ(style::nearestBasicColour(63), 12);
  // 196 is ff0000, the same colour as basic 9, so the distance is zero.
  EXPECT_EQ(style::nearestBasicColour(196), 9);
  EXPECT_EQ(style::nearestBasicColour(203), 9);
  // A basic colour is its own nearest, the last (white) included.
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(style::nearestBasicColour(i), i) << "basic colour " << int{i};
  // The colour cube's six levels, as its red, green and blue steps show them.
  const uint8_t levels[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
  // One component moves at a time while the other two stay at step 0; at level 5 the indexes are
  // 196, 46 and 21. The steps are uneven, 0x5f first and 0x28 after that, so a formula with equal
  // steps would fail.
  for (uint8_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(testing::Message() << "level " << int{i});
    EXPECT_EQ(style::paletteColour(static_cast<uint8_t>(16 + 36 * i)).red, levels[i]);
    EXPECT_EQ(style::paletteColour(static_cast<uint8_t>(16 + 6 * i)).green, levels[i]);
    EXPECT_EQ(style::paletteColour(static_cast<uint8_t>(16 + i)).blue, levels[i]);
  }
  // The colour cube ends in white at 231 and the grey ramp starts at 232.
  EXPECT_EQ(style::paletteColour(231).red, 0xff);
  // The pair 231 and 232 checks the border itself: an index one off on either side would read the
  // cube for a grey or a grey for white.
  EXPECT_EQ(style::paletteColour(232).red, 0x08);
  // The 16 basic colours as xterm shows them, which every nearest colour is chosen among.
  const uint32_t xterm[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
                              0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
  for (uint8_t i = 0; i < 16; ++i) {
    // Converted to int so that the trace shows a number and not a control character.
    SCOPED_TRACE(static_cast<int>(i));
    style::Rgb colour = style::paletteColour(i);
    // The three components are packed as 0xRRGGBB to match the table, so one comparison covers the
    // whole colour. They are widened to 32 bits before the shifts: for colour 7, c0 shifted by 16
    // and by 8 plus c0 gives c0c0c0.
    EXPECT_EQ(uint32_t{colour.red} << 16 | uint32_t{colour.green} << 8 | colour.blue, xterm[i]);
  }
}

}  // namespace
