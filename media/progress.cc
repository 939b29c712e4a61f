/*
 * Draws a text progress bar with integer arithmetic on clamped counts.
 */
#include "media/progress.h"

#include <algorithm>

namespace zezoreduz {

std::string ProgressBar(std::int64_t done, std::int64_t total, int width) {
  const std::int64_t shown = total <= 0 ? 1 : std::clamp<std::int64_t>(done, 0, total);
  const std::int64_t whole = std::max<std::int64_t>(total, 1);
  // Rounds down: 29 of 30 at width 10 gives 290 / 30 = 9 cells, so the last fills only at the end.
  const auto filled = static_cast<std::size_t>(shown * width / whole);
  const std::string percent = std::to_string(shown * 100 / whole) + "%";
  return "[" + std::string(filled, '#') + std::string(static_cast<std::size_t>(width) - filled, ' ') +
         "] " + std::string(4 - percent.size(), ' ') + percent;
}

}  // namespace zezoreduz
