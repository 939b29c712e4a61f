#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "media/progress.h"

namespace zezoreduz {

/// The columns `text`, UTF-8, takes on a terminal: one for each character,
/// two for the wide ones of East Asian scripts and emoji, none for a
/// combining mark.
std::size_t TextColumns(std::string_view text);

/// `text` cut to at most `columns` columns at a character's end, with "…"
/// where it was cut; as it is when it fits.
std::string CutToColumns(std::string_view text, std::size_t columns);

/// `head` + `middle` + `tail` in at most `columns` columns: `middle` (a
/// name) loses characters from its own middle, shown as "…", as far as that
/// makes room, keeping its first and last two at least; whatever is still
/// too long is cut at its end.
std::string FitLine(std::string_view head, std::string_view middle, std::string_view tail,
                    std::size_t columns);

/// One line of progress on a terminal, redrawn in place, at most every 50 ms
/// so that drawing costs nothing beside the work. The line is fitted to the
/// terminal's width, read at each draw, one column short of it: a line that
/// wrapped could not be drawn over.
class ProgressLine final : public Progress {
 public:
  /// Draws on `out`, or nowhere when it is null.
  explicit ProgressLine(std::FILE* out);
  /// Draws on `out`: with the escape that clears a line or, without it, by
  /// drawing spaces over what is left of a longer line; in as many columns
  /// as `columns` says (0: as many as the line takes).
  ProgressLine(std::FILE* out, bool escapes, std::function<int()> columns);
  /// Draws on stderr when it is a terminal, else nowhere.
  static ProgressLine OnTerminal();

  /// Shows `line`, its control characters escaped, unless the line was
  /// drawn less than 50 ms ago and `at_once` is false.
  void Show(const std::string& line, bool at_once = false) override;
  /// The same for the line `head` + `name` + `tail`, the name shortened in
  /// its middle where the line is too wide (see FitLine).
  void Show(const std::string& head, const std::string& name, const std::string& tail,
            bool at_once = false);
  /// Removes the line, if one is shown.
  void Clear() override;
  bool drawing() const override { return out_ != nullptr; }
  /// The columns a line may take now, one short of the terminal's width; 0
  /// for any number.
  std::size_t Room() const;

 private:
  // Whether a line may be drawn now.
  bool Due(bool at_once);
  // Draws `text`, fitted to `room` columns (0: any).
  void Draw(const std::string& text, std::size_t room);

  std::FILE* out_;
  bool escapes_;
  std::function<int()> columns_;
  std::size_t shown_width_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace zezoreduz
