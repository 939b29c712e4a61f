#pragma once

// The window's layout, which the Qt window and the Windows window both keep:
// its client area's place on the screen and size, and each control's place
// in the client area, in twips (1/1440 inch), so that it keeps its size and
// its proportion to the text at every screen resolution.

namespace zezoreduz {

/// A rectangle in twips, or in pixels once mapped.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

/// Twips to pixels at `dots_per_inch`, rounded to the nearest, halves away
/// from zero: 15 twips a pixel at 96.
constexpr int TwipsToPixels(int twips, double dots_per_inch) {
  const double pixels = twips * dots_per_inch / 1440.0;
  return pixels >= 0 ? static_cast<int>(pixels + 0.5) : -static_cast<int>(-pixels + 0.5);
}

constexpr Box TwipsToPixels(const Box& twips, double dots_per_inch) {
  return {TwipsToPixels(twips.x, dots_per_inch), TwipsToPixels(twips.y, dots_per_inch),
          TwipsToPixels(twips.width, dots_per_inch), TwipsToPixels(twips.height, dots_per_inch)};
}

/// The check box reaches past the client area's right edge and is clipped
/// there.
namespace layout {
inline constexpr Box kClientArea{1650, 1530, 2430, 1650};
inline constexpr Box kConvert{480, 120, 1455, 420};
inline constexpr Box kFinalize{480, 720, 1455, 420};
inline constexpr Box kCheck1{240, 1200, 2415, 375};

/// The width of the check box that shows, in pixels at `dots_per_inch`: from
/// its left edge to the client area's right edge.
constexpr int VisibleCheck1Width(double dots_per_inch) {
  return TwipsToPixels(kClientArea, dots_per_inch).width - TwipsToPixels(kCheck1, dots_per_inch).x;
}
}  // namespace layout

}  // namespace zezoreduz
