#pragma once

#include <windows.h>

namespace zezoreduz::win32 {

/// The system's message font at `dpi`, the one its message boxes use.
LOGFONTW MessageFont(UINT dpi);

/// The width `check_box` needs, at the font it has, to show its whole
/// caption: the box, the gap and the text.
int CheckBoxWidth(HWND check_box, UINT dpi);

/// A font for `check_box`: `start`, or smaller a pixel of height at a time,
/// the first at which the caption shows whole within `visible_width` pixels,
/// and no smaller than 6 points at `dpi` however little fits. The check box
/// keeps the font it had. The caller owns the font; null when none could be
/// made.
HFONT FitCheckBoxFont(HWND check_box, LOGFONTW start, int visible_width, UINT dpi);

}  // namespace zezoreduz::win32
