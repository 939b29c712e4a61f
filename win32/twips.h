#pragma once

namespace zezoreduz::win32 {

/// A rectangle in twips (1/1440 inch), or in pixels once mapped.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

/// Twips to pixels at `dots_per_inch`, rounded to the nearest: 15 twips a pixel at 96.
constexpr int TwipsToPixels(int twips, unsigned dots_per_inch) {
  const long long scaled = static_cast<long long>(twips) * dots_per_inch;
  return static_cast<int>(scaled >= 0 ? (scaled + 720) / 1440 : -((-scaled + 720) / 1440));
}

constexpr Box TwipsToPixels(const Box& twips, unsigned dots_per_inch) {
  return {TwipsToPixels(twips.x, dots_per_inch), TwipsToPixels(twips.y, dots_per_inch),
          TwipsToPixels(twips.width, dots_per_inch), TwipsToPixels(twips.height, dots_per_inch)};
}

/// The window's layout in twips, as the Qt window has it: the client area's
/// place on the screen and size, and each control's place in the client area.
/// The check box reaches past the client area's right edge and is clipped there.
namespace layout {
inline constexpr Box kClientArea{1650, 1530, 2430, 1650};
inline constexpr Box kConvert{480, 120, 1455, 420};
inline constexpr Box kFinalize{480, 720, 1455, 420};
inline constexpr Box kCheck1{240, 1200, 2415, 375};

/// The width of the check box that shows, in pixels at `dots_per_inch`: from
/// its left edge to the client area's right edge.
constexpr int VisibleCheck1Width(unsigned dots_per_inch) {
  return TwipsToPixels(kClientArea, dots_per_inch).width - TwipsToPixels(kCheck1, dots_per_inch).x;
}
}  // namespace layout

}  // namespace zezoreduz::win32
