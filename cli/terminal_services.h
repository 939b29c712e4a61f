#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress_line.h"
#include "services/window_services.h"

namespace zezoreduz {

/// The window services on a terminal: captions start as the window's do, the
/// check box is fixed when the tool starts, messages are kept for printing once
/// the operation has returned, and the Convert caption's counts drive a progress
/// line on `progress` (none when it is null).
class TerminalServices final : public WindowServices {
 public:
  TerminalServices(int check_box_state, std::FILE* progress)
      : check_box_state_(check_box_state), progress_(progress) {}

  std::string GetCaption(Button button) override;
  void SetCaption(Button button, const std::string& text) override;
  int CheckBoxState() override { return check_box_state_; }
  void MessageBox(const std::string& prompt, const std::string& title) override;
  void EndProgram() override { end_requested_ = true; }

  /// Removes the progress line, if one is shown.
  void ClearProgress();
  /// Prints each message as its title, then its prompt, each on a line.
  void PrintMessages(std::FILE* out) const;
  /// Prints each message as one line: "razi: error: ", its title, its prompt.
  void PrintErrors(std::FILE* out) const;

  const std::vector<Message>& messages() const { return messages_; }
  bool end_requested() const { return end_requested_; }

 private:
  std::string ProgressText(long value) const;

  int check_box_state_;
  ProgressLine progress_;
  std::string convert_caption_ = kConvertCaption;
  std::string finalize_caption_ = kFinalizeCaption;
  std::vector<Message> messages_;
  bool end_requested_ = false;

  // The Convert caption counts images up, then frames down: a count below the
  // one before starts the countdown, whose first value gives its length.
  long last_count_ = -1;
  long countdown_total_ = 0;
};

}  // namespace zezoreduz
