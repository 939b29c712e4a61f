/*
 * Draws one status line over itself on a terminal and wipes it again. Show and Clear share shown_
 * and, where escape codes are not taken, the width last drawn, which tells how much to blank out.
 */
#include "cli/progress_line.h"

#include "system/console.h"
#include "workspace/printable.h"

namespace zezoreduz {

namespace {

constexpr auto kDrawInterval = std::chrono::milliseconds(50);

}  // namespace

ProgressLine::ProgressLine(std::FILE* out) : out_(out), escapes_(out == nullptr || TakesEscapes(out)) {}

ProgressLine ProgressLine::OnTerminal() { return ProgressLine(IsTerminal(stderr) ? stderr : nullptr); }

void ProgressLine::Show(const std::string& line, bool at_once) {
  if (out_ == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  // The first line after a Clear is drawn at once; one that comes too soon is dropped, not kept
  // for later.
  if (!at_once && shown_ && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;
  // A name in the line must not break it in two.
  const std::string text = PrintableText(line);
  if (escapes_) {
    std::fprintf(out_, "\r%s\033[K", text.c_str());
  } else {
    // Going from 12 characters to 9 takes 3 spaces to cover the old tail.
    const std::size_t cover = shown_width_ > text.size() ? shown_width_ - text.size() : 0;
    std::fprintf(out_, "\r%s%s", text.c_str(), std::string(cover, ' ').c_str());
    shown_width_ = text.size();
  }
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  if (escapes_) {
    std::fputs("\r\033[K", out_);
  } else {
    std::fprintf(out_, "\r%s\r", std::string(shown_width_, ' ').c_str());
    shown_width_ = 0;
  }
  std::fflush(out_);
  shown_ = false;
}

}  // namespace zezoreduz
