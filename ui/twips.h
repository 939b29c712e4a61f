#pragma once

#include <QRect>
#include <QtGlobal>

#include "services/window_layout.h"

namespace zezoreduz {

/// The layout's rectangle `twips` in logical pixels at `dots_per_inch`, as Qt
/// places widgets.
inline QRect PixelRect(const Box& twips, qreal dots_per_inch) {
  const Box pixels = TwipsToPixels(twips, dots_per_inch);
  return {pixels.x, pixels.y, pixels.width, pixels.height};
}

}  // namespace zezoreduz
