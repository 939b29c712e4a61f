#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zezoreduz {

/// One line of progress on a terminal, redrawn in place, at most every 50 ms
/// so that drawing costs nothing beside the work.
class ProgressLine {
 public:
  /// Draws on `out`, or nowhere when it is null.
  explicit ProgressLine(std::FILE* out);
  /// Draws on stderr when it is a terminal, else nowhere.
  static ProgressLine OnTerminal();

  /// Shows `text`, unless the line was drawn less than 50 ms ago and
  /// `at_once` is false.
  void Show(const std::string& text, bool at_once = false);
  /// Removes the line, if one is shown.
  void Clear();
  bool drawing() const { return out_ != nullptr; }

 private:
  std::FILE* out_;
  // Without escapes a shorter line is drawn over with spaces.
  bool escapes_;
  std::size_t shown_width_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

/// A bar `width` cells wide, the share `done` of `total` of them filled, and
/// that share in per cent, of a steady width: "[#####     ]  50%". A total of
/// zero counts as done.
std::string ProgressBar(std::int64_t done, std::int64_t total, int width = 20);

}  // namespace zezoreduz
