/*
 * Measures the width a check box needs for its caption and searches downwards from a given font
 * for the first that fits. The search puts each trial font on the control itself, measures it
 * there, and puts the former font back.
 */
#include "win32/check_box_font.h"

#include <commctrl.h>

#include <cstdlib>
#include <string>

namespace zezoreduz::win32 {

namespace {

constexpr int kSmallestPoints = 6;
constexpr int kPointsPerInch = 72;

void SetFont(HWND control, HFONT font) {
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

}  // namespace

LOGFONTW MessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
    return metrics.lfMessageFont;
  }
  LOGFONTW font{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  // The stock font's height is meant for the system's DPI: -11 at 96 becomes -22 for a window at
  // 192.
  font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(::GetDpiForSystem()));
  return font;
}

int CheckBoxWidth(HWND check_box, UINT dpi) {
  // The control knows best (Common Controls 6); older ones are measured here.
  SIZE ideal{};
  if (::SendMessageW(check_box, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) && ideal.cx > 0) {
    return ideal.cx;
  }
  // One character more than the caption, for the terminating null that GetWindowTextW writes; the
  // resize below cuts it off.
  std::wstring caption(static_cast<std::size_t>(::GetWindowTextLengthW(check_box)) + 1, L'\0');
  caption.resize(
      static_cast<std::size_t>(::GetWindowTextW(check_box, caption.data(), static_cast<int>(caption.size()))));
  HDC dc = ::GetDC(check_box);
  // A fresh device context has the system font selected, so the control's own must go in before
  // measuring.
  HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(check_box, WM_GETFONT, 0, 0)));
  SIZE text{};
  ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
  SIZE digit{};
  ::GetTextExtentPoint32W(dc, L"0", 1, &digit);
  ::SelectObject(dc, previous);
  ::ReleaseDC(check_box, dc);
  // A mark of 13 pixels, a digit of 7 and a text of 120 give 13 + 3 + 120 = 136.
  return ::GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + digit.cx / 2 + text.cx;
}

HFONT FitCheckBoxFont(HWND check_box, LOGFONTW start, int visible_width, UINT dpi) {
  HFONT had = reinterpret_cast<HFONT>(::SendMessageW(check_box, WM_GETFONT, 0, 0));
  // 6 points are 8 pixels at 96 DPI and 16 at 192.
  const int smallest_height = ::MulDiv(kSmallestPoints, static_cast<int>(dpi), kPointsPerInch);
  // A negative height measures the characters, a positive one the whole cell. Keeping the sign
  // makes -12 step to -11, in the same measure.
  const int sign = start.lfHeight < 0 ? -1 : 1;
  LOGFONTW description = start;
  for (;;) {
    HFONT font = ::CreateFontIndirectW(&description);
    if (font == nullptr) break;
    SetFont(check_box, font);
    const int width = CheckBoxWidth(check_box, dpi);
    // Comes before the font is returned or deleted, so that the control never holds a trial font's
    // handle after this call.
    SetFont(check_box, had);
    const int height = std::abs(description.lfHeight);
    // The height falls by one each round, so the search ends at the smallest size, whose font is
    // returned even if the caption is still too wide.
    if (width <= visible_width || height <= smallest_height) return font;
    ::DeleteObject(font);
    description.lfHeight = sign * (height - 1);
  }
  return nullptr;
}

}  // namespace zezoreduz::win32
