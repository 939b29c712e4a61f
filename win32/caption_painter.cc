#include "win32/caption_painter.h"

#include <algorithm>
#include <chrono>

namespace zezoreduz::win32 {

namespace {

constexpr int kDefaultHertz = 60;
constexpr int kLowestHertz = 20;
constexpr int kHighestHertz = 250;

}  // namespace

std::int64_t SteadyMilliseconds() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int RefreshInterval() {
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  int hertz = kDefaultHertz;
  // 0 and 1 stand for the hardware's default rate.
  if (::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1) {
    hertz = static_cast<int>(mode.dmDisplayFrequency);
  }
  if (hertz < kLowestHertz || hertz > kHighestHertz) hertz = kDefaultHertz;
  return (1000 + hertz / 2) / hertz;
}

CaptionPainter::CaptionPainter(int interval_ms, MillisecondClock now)
    : interval_ms_(interval_ms), now_(std::move(now)) {}

void CaptionPainter::Set(HWND button, std::wstring text) {
  auto owed = std::find_if(owed_.begin(), owed_.end(), [button](const Owed& o) { return o.button == button; });
  if (owed != owed_.end()) {
    owed->text = std::move(text);
  } else {
    owed_.push_back({button, std::move(text)});
  }
  // A button paints itself whenever its text is set, so the text itself waits
  // for the interval, not only the paint.
  if (last_paint_ms_ && now_() - *last_paint_ms_ < interval_ms_) return;
  Flush();
}

std::wstring CaptionPainter::Get(HWND button) const {
  auto owed = std::find_if(owed_.begin(), owed_.end(), [button](const Owed& o) { return o.button == button; });
  if (owed != owed_.end()) return owed->text;
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(button)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(button, text.data(), static_cast<int>(text.size()))));
  return text;
}

void CaptionPainter::Flush() {
  if (owed_.empty()) return;
  for (const Owed& owed : owed_) {
    // Some buttons paint as their text is set, others only mark themselves
    // for painting: those are painted now, the others not twice.
    ::SetWindowTextW(owed.button, owed.text.c_str());
    ::RedrawWindow(owed.button, nullptr, nullptr, RDW_UPDATENOW);
  }
  // Drawing calls may wait in a batch until the thread next asks for a
  // message, which it does not do during an operation.
  ::GdiFlush();
  owed_.clear();
  last_paint_ms_ = now_();
}

}  // namespace zezoreduz::win32
