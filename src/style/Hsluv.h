// Colour arithmetic for the 16-colour fallback: sRGB to HSLuv, and the basic colour nearest a palette entry.
#pragma once

#include <array>
#include <cstdint>

namespace style {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
};

struct Hsluv {
  double hue = 0;         // degrees
  double saturation = 0;  // percent
  double lightness = 0;   // percent
};

Hsluv toHsluv(Rgb colour);

// The sRGB value of a 256-colour palette entry: the 16 basic colours of the common chart, the
// 6x6x6 cube and the grey ramp.
Rgb paletteColour(uint8_t index);

// The basic colour (0-15) nearest to palette entry `index`: Euclidean distance over hue/100 (not
// wrapped round the circle), saturation/100 and lightness/100 in HSLuv; on a tie the lower index.
int nearestBasicColour(uint8_t index);

}  // namespace style
