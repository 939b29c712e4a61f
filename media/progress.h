#pragma once

#include <cstdint>
#include <string>

// How a long job shows how far it has come, to whoever runs it.

namespace zezoreduz {

/// One line of progress, redrawn in place. The line is the runner's: on a
/// terminal, or nowhere.
class Progress {
 public:
  virtual ~Progress() = default;
  /// Shows `text`; a runner may skip a line that comes too soon after the
  /// last, unless `at_once`.
  virtual void Show(const std::string& text, bool at_once = false) = 0;
  /// Removes the line, if one is shown.
  virtual void Clear() = 0;
  /// False when the lines go nowhere, so that the job may say what it has
  /// done in other words.
  virtual bool drawing() const = 0;
};

/// Progress that goes nowhere.
class NoProgress final : public Progress {
 public:
  void Show(const std::string&, bool) override {}
  void Clear() override {}
  bool drawing() const override { return false; }
};

/// A bar `width` cells wide, the share `done` of `total` of them filled, and
/// that share in per cent, of a steady width: "[#####     ]  50%". A total of
/// zero counts as done.
std::string ProgressBar(std::int64_t done, std::int64_t total, int width = 20);

}  // namespace zezoreduz
