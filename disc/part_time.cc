#include "disc/part_time.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "track/track_encoder.h"

namespace zezoreduz {

namespace {

// The nearest whole number of frames to `seconds`, within 0 ...
// kLongestPartFrames; 0 for no number.
std::int64_t FramesOf(double seconds) {
  const double frames = seconds * kFramesPerSecond;
  if (!(frames > 0)) return 0;
  return frames >= static_cast<double>(kLongestPartFrames) ? kLongestPartFrames : std::llround(frames);
}

}  // namespace

bool ParseTime(std::string_view text, double* seconds) {
  // At most three fields: hours, minutes, seconds; only the last a fraction.
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() > 3) return false;
  double total = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    const bool last = i + 1 == fields.size();
    if (field.empty() || field.find_first_not_of(last ? "0123456789." : "0123456789") != std::string_view::npos ||
        field.front() == '.' || field.back() == '.') {
      return false;
    }
    double value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return false;
    // Minutes and seconds after a colon stay under 60.
    if (i > 0 && value >= 60) return false;
    total = total * 60 + value;
    // Checked at each field, so that no sum of huge numbers comes to infinity.
    if (!(total < kLongestTimeSeconds)) return false;
  }
  *seconds = total;
  return true;
}

std::int64_t PartFrames(double seconds, double start, std::optional<double> duration) {
  double length = seconds - start;
  if (duration) length = std::min(length, *duration);
  return FramesOf(length);
}

std::string PartUsedText(double start, std::int64_t frames) {
  const std::int64_t first = FramesOf(start);
  return PlayingTime(first) + "-" + PlayingTime(first + std::clamp<std::int64_t>(frames, 0, kLongestPartFrames));
}

}  // namespace zezoreduz
