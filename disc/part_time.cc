#include "disc/part_time.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "track/track_encoder.h"

namespace zezoreduz {

namespace {

// Significant digits a double holds exactly, and the whole seconds at most
// a time's last field may count.
constexpr std::size_t kExactDigits = 15;
constexpr std::size_t kMostWholeDigits = 8;
static_assert(kLongestTimeSeconds < 1e8, "a time's seconds have at most 8 digits before the point");

// The value of `digits` ("75", "7.5", "0.034"; digits and at most one point,
// checked before), the nearest double to it, as one exact whole number
// divided by a power of ten: of the fraction, only the digits that make 15
// with those before the point are counted. Nothing when its whole part has
// more than 8 digits.
std::optional<double> DecimalValue(std::string_view digits) {
  const std::size_t point = std::min(digits.find('.'), digits.size());
  std::string_view whole = digits.substr(0, point);
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.size() > kMostWholeDigits || digits.find('.', point + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view fraction =
      point < digits.size() ? digits.substr(point + 1, kExactDigits - whole.size()) : std::string_view();
  std::int64_t number = 0;
  for (char c : whole) number = number * 10 + (c - '0');
  double scale = 1;
  for (char c : fraction) {
    number = number * 10 + (c - '0');
    scale *= 10;
  }
  return static_cast<double>(number) / scale;
}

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
    const std::optional<double> value = DecimalValue(field);
    // Minutes and seconds after a colon stay under 60.
    if (!value || (i > 0 && *value >= 60)) return false;
    total = total * 60 + *value;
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
