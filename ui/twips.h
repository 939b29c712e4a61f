#pragma once

#include <QRect>
#include <QtGlobal>

namespace zezoreduz {

/// Twips (1/1440 inch) to logical pixels at `dots_per_inch`: 15 twips a pixel at 96.
inline int TwipsToPixels(int twips, qreal dots_per_inch) {
  return qRound(twips * dots_per_inch / 1440.0);
}

inline QRect TwipsToPixels(const QRect& twips, qreal dots_per_inch) {
  return {TwipsToPixels(twips.x(), dots_per_inch), TwipsToPixels(twips.y(), dots_per_inch),
          TwipsToPixels(twips.width(), dots_per_inch), TwipsToPixels(twips.height(), dots_per_inch)};
}

/// The window's layout in twips. The check box reaches past the client area's
/// right edge and is clipped there.
namespace layout {
inline constexpr QRect kClientArea{1650, 1530, 2430, 1650};  // left, top on the screen
inline constexpr QRect kConvert{480, 120, 1455, 420};
inline constexpr QRect kFinalize{480, 720, 1455, 420};
inline constexpr QRect kCheck1{240, 1200, 2415, 375};
}  // namespace layout

}  // namespace zezoreduz
