// The capability decision and the bytes each style writes.
#include "style/TextStyle.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "style/Hsluv.h"

namespace style {

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

ColorCapability baseLevel(const EnvLookup& env, bool isTerminal) {
  if (!env("CI").empty()) return ColorCapability::plain;
  if (!isTerminal) return ColorCapability::plain;
  if (env("GOOGLE_CLOUD_SHELL") == "true") return ColorCapability::trueColor;

  std::string colorTerm = lowered(env("COLORTERM"));
  std::string term = env("TERM");
  if (colorTerm == "yes" || colorTerm == "true") return ColorCapability::indexed256;
  if (colorTerm == "24bit" || colorTerm == "truecolor") {
    bool screen = term.starts_with("screen") && env("TERM_PROGRAM") != "tmux";
    return screen ? ColorCapability::indexed256 : ColorCapability::trueColor;
  }
  constexpr std::array<std::string_view, 6> trueColorTerms = {"alacritty", "contour",       "rio",
                                                              "wezterm",   "xterm-ghostty", "xterm-kitty"};
  if (std::find(trueColorTerms.begin(), trueColorTerms.end(), term) != trueColorTerms.end()) {
    return ColorCapability::trueColor;
  }
  if (term == "linux" || term == "xterm") return ColorCapability::basic16;
  if (term.find("256color") != std::string::npos) return ColorCapability::indexed256;
  if (term.find("color") != std::string::npos || term.find("ansi") != std::string::npos) {
    return ColorCapability::basic16;
  }
  return ColorCapability::plain;
}

}  // namespace

ColorCapability decideColorCapability(const EnvLookup& env, bool isTerminal) {
  if (!env("NO_COLOR").empty()) return ColorCapability::plain;
  std::string force = env("CLICOLOR_FORCE");
  bool forced = !force.empty() && force != "0";
  if (env("CLICOLOR") == "0" && !forced) return ColorCapability::plain;
  ColorCapability base = baseLevel(env, isTerminal);
  if (forced && base == ColorCapability::plain) return ColorCapability::basic16;
  return base;
}

TextStyle::TextStyle(bool bold, bool faint, std::optional<uint8_t> foreground, ColorCapability capability) {
  if (capability == ColorCapability::plain) return;
  std::string parameters;
  auto add = [&](const std::string& parameter) {
    if (!parameters.empty()) parameters += ';';
    parameters += parameter;
  };
  if (bold) add("1");
  if (faint) add("2");
  if (foreground) {
    if (capability == ColorCapability::basic16) {
      int basic = nearestBasicColour(*foreground);
      add(std::to_string(basic < 8 ? 30 + basic : 90 + basic - 8));
    } else {
      add("38;5;" + std::to_string(*foreground));
    }
  }
  opening_ = "\x1b[" + parameters + "m";
}

std::string TextStyle::render(std::string_view text) const {
  if (opening_.empty()) return std::string(text);
  std::string out;
  out.reserve(opening_.size() + text.size() + 4);
  out += opening_;
  out += text;
  out += "\x1b[0m";
  return out;
}

Styles makeStyles(ColorCapability capability) {
  return Styles{
      .headerStyle = TextStyle(/*bold=*/true, /*faint=*/false, 63, capability),
      .ipStyle = TextStyle(false, false, 203, capability),
      .upStyle = TextStyle(false, false, 42, capability),
      .downStyle = TextStyle(false, false, 196, capability),
      .addrStyle = TextStyle(false, /*faint=*/true, std::nullopt, capability),
      .infoStyle = TextStyle(false, false, 33, capability),
  };
}

}  // namespace style
