#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "media/progress.h"

namespace zezoreduz {

/// One line of progress on a terminal, redrawn in place, at most every 50 ms
/// so that drawing costs nothing beside the work.
class ProgressLine final : public Progress {
 public:
  /// Draws on `out`, or nowhere when it is null.
  explicit ProgressLine(std::FILE* out);
  /// Draws on stderr when it is a terminal, else nowhere.
  static ProgressLine OnTerminal();

  /// Shows `line`, its control characters escaped, unless the line was
  /// drawn less than 50 ms ago and `at_once` is false.
  void Show(const std::string& line, bool at_once = false) override;
  /// Removes the line, if one is shown.
  void Clear() override;
  bool drawing() const override { return out_ != nullptr; }

 private:
  std::FILE* out_;
  // Without escapes a shorter line is drawn over with spaces.
  bool escapes_;
  std::size_t shown_width_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace zezoreduz
