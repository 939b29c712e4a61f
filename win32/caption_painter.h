#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zezoreduz::win32 {

/// Milliseconds on a clock that never goes back.
using MillisecondClock = std::function<std::int64_t()>;
std::int64_t SteadyMilliseconds();

/// About one refresh of the primary screen, in milliseconds (16 at 60 Hz); 60 Hz
/// when the system does not say or says something implausible.
int RefreshInterval();

/// Sets button captions during an operation that runs on the window's thread
/// without returning to the message loop, and makes them show: a caption is
/// set and painted at once, but at most once per `interval_ms` (about a screen
/// refresh), so that setting it 100,000 times costs almost nothing. Flush sets
/// and paints the captions still owed, so the last text always shows.
///
/// It paints instead of processing messages, which would let a second click
/// start a second operation inside the first.
class CaptionPainter {
 public:
  explicit CaptionPainter(int interval_ms, MillisecondClock now = SteadyMilliseconds);

  void Set(HWND button, std::wstring text);
  /// The caption `button` has been given: the one it shows, or one still owed.
  std::wstring Get(HWND button) const;
  void Flush();

 private:
  struct Owed {
    HWND button;
    std::wstring text;
  };

  int interval_ms_;
  MillisecondClock now_;
  std::optional<std::int64_t> last_paint_ms_;
  std::vector<Owed> owed_;
};

}  // namespace zezoreduz::win32
