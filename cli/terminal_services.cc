/*
 * Stands in for the program's window on a terminal. Captions and messages are stored as the
 * operation sets them, and the numbers in the Convert caption also drive a progress line: first a
 * rising count of images, then a bar once the numbers fall. Messages reach a stream only when the
 * caller prints them.
 */
#include "cli/terminal_services.h"

#include <charconv>

#include "cli/command.h"

namespace zezoreduz {

namespace {

constexpr int kBarWidth = 30;

// The number of a count caption (" 12"), or -1 for any other caption.
long ParseCount(const std::string& text) {
  if (text.size() < 2 || text[0] != ' ') return -1;
  long value = -1;
  auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), value);
  // Digits must fill the text to its end: " 12x" gives -1, as "Done!" does.
  return (error == std::errc() && end == text.data() + text.size()) ? value : -1;
}

}  // namespace

std::string TerminalServices::GetCaption(Button button) {
  return button == Button::kConvert ? convert_caption_ : finalize_caption_;
}

void TerminalServices::SetCaption(Button button, const std::string& text) {
  (button == Button::kConvert ? convert_caption_ : finalize_caption_) = text;
  if (button != Button::kConvert || !progress_.drawing()) return;
  long value = ParseCount(text);
  if (value < 0) return;
  // Nothing is below the initial -1, so the first count cannot start a countdown. After " 13", a "
  // 2" does, and the total becomes 3.
  bool countdown_starts = countdown_total_ == 0 && value < last_count_;
  if (countdown_starts) countdown_total_ = value + 1;
  last_count_ = value;
  progress_.Show(ProgressText(value), countdown_starts);
}

std::string TerminalServices::ProgressText(long value) const {
  if (countdown_total_ == 0) return "Counting frame images: " + std::to_string(value);
  // With a total of 3 and 2 to go, 1 is done: 10 of the 30 places are filled, and the text says
  // 33%.
  long done = countdown_total_ - value;
  int filled = static_cast<int>(done * kBarWidth / countdown_total_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '-');
  char text[128];
  std::snprintf(text, sizeof text, "Writing frames [%s] %3ld%%  %ld to go", bar.c_str(),
                done * 100 / countdown_total_, value);
  return text;
}

void TerminalServices::MessageBox(const std::string& prompt, const std::string& title) {
  messages_.push_back({prompt, title});
}

void TerminalServices::ClearProgress() { progress_.Clear(); }

void TerminalServices::PrintMessages(std::FILE* out) const {
  for (const Message& message : messages_) {
    PrintLine(out, message.title);
    PrintLine(out, message.prompt);
  }
}

void TerminalServices::PrintErrors(std::FILE* out) const {
  for (const Message& message : messages_) PrintLine(out, "razi: error: " + message.title + " " + message.prompt);
}

}  // namespace zezoreduz
