#include "cli/progress_line.h"

#include <unistd.h>

namespace zezoreduz {

namespace {

constexpr auto kDrawInterval = std::chrono::milliseconds(50);

}  // namespace

ProgressLine ProgressLine::OnTerminal() {
  return ProgressLine(::isatty(STDERR_FILENO) == 1 ? stderr : nullptr);
}

void ProgressLine::Show(const std::string& text, bool at_once) {
  if (out_ == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  if (!at_once && shown_ && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;
  std::fprintf(out_, "\r%s\033[K", text.c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace zezoreduz
