#include "cli/progress_line.h"

#include <algorithm>
#include <utility>

#include "system/console.h"
#include "workspace/printable.h"

namespace zezoreduz {

namespace {

constexpr auto kDrawInterval = std::chrono::milliseconds(50);
constexpr std::string_view kCut = "\xE2\x80\xA6";  // "…"
// A name shortened in its middle keeps at least this many characters.
constexpr std::size_t kShortestName = 5;

// The code point that starts at text[*at], moving *at past it; a byte that
// starts no UTF-8 sequence counts as one character.
char32_t NextCharacter(std::string_view text, std::size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length == 1 || *at + length > text.size()) {
    ++*at;
    return lead;
  }
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[*at + k]) & 0x3F);
  }
  *at += length;
  return code;
}

// The columns a terminal gives one character. The ranges are those most
// terminals draw wide or not at all; a few rarer ones may differ.
std::size_t CharacterColumns(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || c == 0xFE0F) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The longest start of `text` that takes at most `columns`.
std::string_view StartWithin(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at;
    used += CharacterColumns(NextCharacter(text, &next));
    if (used > columns) return text.substr(0, at);
    at = next;
  }
  return text;
}

// The longest end of `text` that takes at most `columns`.
std::string_view EndWithin(std::string_view text, std::size_t columns) {
  std::size_t start = text.size();
  std::size_t used = 0;
  while (start > 0) {
    std::size_t previous = start - 1;
    while (previous > 0 && (static_cast<unsigned char>(text[previous]) & 0xC0) == 0x80) --previous;
    std::size_t at = previous;
    used += CharacterColumns(NextCharacter(text, &at));
    if (used > columns) break;
    start = previous;
  }
  return text.substr(start);
}

}  // namespace

std::size_t TextColumns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) columns += CharacterColumns(NextCharacter(text, &at));
  return columns;
}

std::string CutToColumns(std::string_view text, std::size_t columns) {
  if (TextColumns(text) <= columns) return std::string(text);
  if (columns == 0) return {};
  return std::string(StartWithin(text, columns - 1)) + std::string(kCut);
}

std::string FitLine(std::string_view head, std::string_view middle, std::string_view tail,
                    std::size_t columns) {
  const std::size_t whole = TextColumns(head) + TextColumns(middle) + TextColumns(tail);
  std::string line = std::string(head) + std::string(middle) + std::string(tail);
  if (whole <= columns) return line;
  const std::size_t over = whole - columns;
  const std::size_t name = TextColumns(middle);
  if (name > kShortestName) {
    // The name keeps as much as the line has room for, its start and end
    // about alike, and no less than the shortest.
    const std::size_t keep = name > over + kShortestName ? name - over - 1 : kShortestName - 1;
    const std::string_view start = StartWithin(middle, (keep + 1) / 2);
    const std::string_view end = EndWithin(middle.substr(start.size()), keep - TextColumns(start));
    line = std::string(head) + std::string(start) + std::string(kCut) + std::string(end) +
           std::string(tail);
  }
  return CutToColumns(line, columns);
}

ProgressLine::ProgressLine(std::FILE* out)
    : ProgressLine(out, out == nullptr || TakesEscapes(out),
                   [out] { return out != nullptr ? TerminalColumns(out) : 0; }) {}

ProgressLine::ProgressLine(std::FILE* out, bool escapes, std::function<int()> columns)
    : out_(out), escapes_(escapes), columns_(std::move(columns)) {}

ProgressLine ProgressLine::OnTerminal() {
  return ProgressLine(IsTerminal(stderr) ? stderr : nullptr);
}

bool ProgressLine::Due(bool at_once) {
  if (out_ == nullptr) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!at_once && shown_ && now - last_draw_ < kDrawInterval) return false;
  last_draw_ = now;
  return true;
}

std::size_t ProgressLine::Room() const {
  const int columns = columns_ ? columns_() : 0;
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

void ProgressLine::Show(const std::string& line, bool at_once) {
  if (!Due(at_once)) return;
  // A name in the line must not break it in two.
  const std::string text = PrintableText(line);
  const std::size_t room = Room();
  Draw(room == 0 ? text : CutToColumns(text, room), room);
}

void ProgressLine::Show(const std::string& head, const std::string& name, const std::string& tail,
                        bool at_once) {
  if (!Due(at_once)) return;
  const std::size_t room = Room();
  const std::string text_head = PrintableText(head), text_name = PrintableText(name),
                    text_tail = PrintableText(tail);
  Draw(room == 0 ? text_head + text_name + text_tail
                 : FitLine(text_head, text_name, text_tail, room),
       room);
}

void ProgressLine::Draw(const std::string& text, std::size_t room) {
  const std::size_t width = TextColumns(text);
  if (escapes_) {
    WriteText(out_, "\r" + text + "\033[K");
  } else {
    // Spaces over what is left of the line before, as far as the terminal,
    // narrower since, still has room.
    const std::size_t covered = room == 0 ? shown_width_ : std::min(shown_width_, room);
    const std::size_t cover = covered > width ? covered - width : 0;
    WriteText(out_, "\r" + text + std::string(cover, ' '));
    shown_width_ = width;
  }
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  if (escapes_) {
    WriteText(out_, "\r\033[K");
  } else {
    const std::size_t room = Room();
    WriteText(
        out_,
        "\r" + std::string(room == 0 ? shown_width_ : std::min(shown_width_, room), ' ') + "\r");
    shown_width_ = 0;
  }
  std::fflush(out_);
  shown_ = false;
}

}  // namespace zezoreduz
