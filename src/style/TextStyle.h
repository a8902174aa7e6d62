// Text styles written as SGR sequences, as far as standard output can show them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace style {

enum class ColorCapability : std::uint8_t { plain, basic16, indexed256, trueColor };

// Looks up an environment variable; an unset variable reads as empty.
using EnvLookup = std::function<std::string(std::string_view name)>;

// The colour capability of standard output from NO_COLOR, CLICOLOR, CLICOLOR_FORCE, CI,
// GOOGLE_CLOUD_SHELL, COLORTERM, TERM and TERM_PROGRAM and whether standard output is a terminal.
ColorCapability decideColorCapability(const EnvLookup& env, bool isTerminal);

// An immutable style: bold, faint and a 256-colour foreground, for one capability.
class TextStyle {
 public:
  TextStyle(bool bold, bool faint, std::optional<uint8_t> foreground, ColorCapability capability);

  // The text enclosed in the style's sequence and the reset ESC [ 0 m; the text alone at `plain`.
  std::string render(std::string_view text) const;

 private:
  std::string opening_;  // empty at plain
};

// The six styles of the report.
struct Styles {
  TextStyle headerStyle;
  TextStyle ipStyle;
  TextStyle upStyle;
  TextStyle downStyle;
  TextStyle addrStyle;
  TextStyle infoStyle;
};

Styles makeStyles(ColorCapability capability);

}  // namespace style
