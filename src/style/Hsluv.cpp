// sRGB -> CIE XYZ -> CIELUV -> LCh -> HSLuv, with the published constants of HSLuv.
#include "style/Hsluv.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace style {

namespace {

constexpr double matrix[3][3] = {
    {3.240969941904521, -1.537383177570093, -0.498610760293},
    {-0.96924363628087, 1.87596750150772, 0.041555057407175},
    {0.055630079696993, -0.20397695888897, 1.056971514242878},
};
constexpr double inverse[3][3] = {
    {0.41239079926595, 0.35758433938387, 0.18048078840183},
    {0.21263900587151, 0.71516867876775, 0.072192315360733},
    {0.019330818715591, 0.11919477979462, 0.95053215224966},
};
constexpr double refU = 0.19783000664283;
constexpr double refV = 0.46831999493879;
constexpr double kappa = 903.2962962;
constexpr double epsilon = 0.0088564516;

double toLinear(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }

double yToL(double y) { return y <= epsilon ? y * kappa : 116 * std::cbrt(y) - 16; }

// The largest chroma that stays inside sRGB at lightness l and hue h (degrees).
double maxChroma(double l, double h) {
  double sub1 = std::pow(l + 16, 3) / 1560896;
  double sub2 = sub1 > epsilon ? sub1 : l / kappa;
  double radians = h / 360 * 2 * std::numbers::pi;
  double best = std::numeric_limits<double>::max();
  for (const auto& row : matrix) {
    double m1 = row[0], m2 = row[1], m3 = row[2];
    for (int t = 0; t < 2; ++t) {
      double top1 = (284517 * m1 - 94839 * m3) * sub2;
      double top2 = (838422 * m3 + 769860 * m2 + 731718 * m1) * l * sub2 - 769860 * t * l;
      double bottom = (632260 * m3 - 126452 * m2) * sub2 + 126452 * t;
      double slope = top1 / bottom;
      double intercept = top2 / bottom;
      double length = intercept / (std::sin(radians) - slope * std::cos(radians));
      if (length >= 0 && length < best) best = length;
    }
  }
  return best;
}

constexpr std::array<Rgb, 16> basicColours = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xc0, 0xc0, 0xc0},
    {0x80, 0x80, 0x80},
    {0xff, 0x00, 0x00},
    {0x00, 0xff, 0x00},
    {0xff, 0xff, 0x00},
    {0x00, 0x00, 0xff},
    {0xff, 0x00, 0xff},
    {0x00, 0xff, 0xff},
    {0xff, 0xff, 0xff},
}};

}  // namespace

Hsluv toHsluv(Rgb colour) {
  double rgb[3] = {toLinear(colour.red / 255.0), toLinear(colour.green / 255.0), toLinear(colour.blue / 255.0)};
  double xyz[3];
  for (int i = 0; i < 3; ++i) xyz[i] = inverse[i][0] * rgb[0] + inverse[i][1] * rgb[1] + inverse[i][2] * rgb[2];

  double l = yToL(xyz[1]);
  if (l == 0) return {};
  double divider = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
  double u = 13 * l * (4 * xyz[0] / divider - refU);
  double v = 13 * l * (9 * xyz[1] / divider - refV);

  double chroma = std::sqrt(u * u + v * v);
  double hue = 0;
  if (chroma >= 1e-8) {
    hue = std::atan2(v, u) * 180 / std::numbers::pi;
    if (hue < 0) hue += 360;
  }
  if (l > 99.9999999) return {hue, 0, 100};
  if (l < 1e-8) return {hue, 0, 0};
  return {hue, chroma / maxChroma(l, hue) * 100, l};
}

Rgb paletteColour(uint8_t index) {
  if (index < 16) return basicColours[index];
  if (index >= 232) {
    auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  constexpr uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
  int cube = index - 16;
  return {levels[cube / 36], levels[cube / 6 % 6], levels[cube % 6]};
}

int nearestBasicColour(uint8_t index) {
  Hsluv target = toHsluv(paletteColour(index));
  int nearest = 0;
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < 16; ++i) {
    Hsluv basic = toHsluv(basicColours[static_cast<size_t>(i)]);
    double dh = (target.hue - basic.hue) / 100;
    double ds = (target.saturation - basic.saturation) / 100;
    double dl = (target.lightness - basic.lightness) / 100;
    double distance = std::sqrt(dh * dh + ds * ds + dl * dl);
    if (distance < best) {
      best = distance;
      nearest = i;
    }
  }
  return nearest;
}

}  // namespace style
