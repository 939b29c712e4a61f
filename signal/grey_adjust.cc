#include "signal/grey_adjust.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zezoreduz {

namespace {

// The share of a picture's pixels left darker than its black and brighter
// than its white once stretched: a few specks do not hold the rest back.
constexpr int kOutlierShare = 100;
// A stretch takes at least this span of greys to the whole range, four
// times at most: a flat or a noisy dark picture is not blown up.
constexpr double kShortestSpan = 64;
// Followed over time, the ends move this share of the way to each new
// picture's a frame (about half a second at 15 frames a second), and jump
// to a new picture's that lie farther than kSceneChange from them.
struct Area {
  int left, top, right, bottom;  // [left, right) x [top, bottom)
};

constexpr double kFollowing = 1.0 / 8;
constexpr double kSceneChange = 48;
// Followed over time, a grey within this many of the frame before's, for
// each time the picture is stretched, moves a quarter of the way to its
// own: the noise of the source, which the stretch makes larger, not
// movement.
constexpr double kNoise = 12;
constexpr double kMostNoise = 40;

// Each grey of the area within `noise` of `last` a quarter of the way from
// it, rounded to the nearest; the others as they are.
void Steady(std::span<std::uint8_t, kGreyFrameBytes> grey, const std::array<std::uint8_t, kGreyFrameBytes>& last,
            const Area& area, int noise) {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const auto at = static_cast<std::size_t>(y * kFrameWidth + x);
      const int difference = grey[at] - last[at];
      if (std::abs(difference) > noise) continue;
      grey[at] = static_cast<std::uint8_t>(last[at] + (difference + (difference >= 0 ? 2 : -2)) / 4);
    }
  }
}

Area AreaOf(const Placement& place) {
  return {std::max(0, place.left), std::max(0, place.top), std::min(kFrameWidth, place.left + place.width),
          std::min(kFrameHeight, place.top + place.height)};
}

// The darkest and brightest greys of the area, but for kOutlierShare's
// share each side.
std::pair<double, double> Ends(std::span<const std::uint8_t, kGreyFrameBytes> grey, const Area& area) {
  std::array<int, 256> counts{};
  int total = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      ++counts[grey[static_cast<std::size_t>(y * kFrameWidth + x)]];
      ++total;
    }
  }
  const int outliers = total / kOutlierShare;
  int low = 0, high = 255;
  for (int seen = 0; low < 255 && seen + counts[static_cast<std::size_t>(low)] <= outliers; ++low) {
    seen += counts[static_cast<std::size_t>(low)];
  }
  for (int seen = 0; high > 0 && seen + counts[static_cast<std::size_t>(high)] <= outliers; --high) {
    seen += counts[static_cast<std::size_t>(high)];
  }
  return {low, std::max(low, high)};
}

// Stretches the area's greys from `low` ... `high` to black ... white;
// returns how many times.
double Stretch(std::span<std::uint8_t, kGreyFrameBytes> grey, const Area& area, double low, double high) {
  if (high - low < kShortestSpan) {
    const double middle = std::clamp((low + high) / 2, kShortestSpan / 2, 255 - kShortestSpan / 2);
    low = middle - kShortestSpan / 2;
    high = middle + kShortestSpan / 2;
  }
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    table[static_cast<std::size_t>(v)] =
        static_cast<std::uint8_t>(std::clamp(std::lround((v - low) * 255 / (high - low)), 0L, 255L));
  }
  for (int y = area.top; y < area.bottom; ++y) {
    std::uint8_t* row = grey.data() + y * kFrameWidth;
    for (int x = area.left; x < area.right; ++x) row[x] = table[row[x]];
  }
  return 255 / (high - low);
}

// Adds half of each grey's difference from a blur of a pixel (1 2 1 by
// 1 2 1), within the area, whose edges are held.
void Sharpen(std::span<std::uint8_t, kGreyFrameBytes> grey, const Area& area) {
  if (area.right <= area.left || area.bottom <= area.top) return;
  std::array<std::uint8_t, kGreyFrameBytes> in{};
  std::copy(grey.begin(), grey.end(), in.begin());
  auto at = [&](int x, int y) {
    return static_cast<int>(in[static_cast<std::size_t>(std::clamp(y, area.top, area.bottom - 1) * kFrameWidth +
                                                        std::clamp(x, area.left, area.right - 1))]);
  };
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const int blur = at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) + 2 * at(x - 1, y) + 4 * at(x, y) +
                       2 * at(x + 1, y) + at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1);
      const int v = at(x, y);
      // v + (v - blur / 16) / 2, rounded to the nearest.
      const int difference = 16 * v - blur;
      const int sharpened = v + (difference + (difference >= 0 ? 16 : -16)) / 32;
      grey[static_cast<std::size_t>(y * kFrameWidth + x)] = static_cast<std::uint8_t>(std::clamp(sharpened, 0, 255));
    }
  }
}

}  // namespace

void GreyAdjuster::Adjust(std::span<std::uint8_t, kGreyFrameBytes> grey, const Placement& place) {
  const Area area = AreaOf(place);
  if (levels_ != Levels::kAsIs && area.right > area.left && area.bottom > area.top) {
    const auto [low, high] = Ends(grey, area);
    const bool new_scene = levels_ == Levels::kFull || !followed_ || std::abs(low - low_) > kSceneChange ||
                           std::abs(high - high_) > kSceneChange;
    if (new_scene) {
      low_ = low;
      high_ = high;
    } else {
      low_ += (low - low_) * kFollowing;
      high_ += (high - high_) * kFollowing;
    }
    const double times = Stretch(grey, area, low_, high_);
    if (levels_ == Levels::kAuto) {
      if (!new_scene) Steady(grey, last_, area, static_cast<int>(std::min(kMostNoise, kNoise * times)));
      std::copy(grey.begin(), grey.end(), last_.begin());
    }
    followed_ = true;
  }
  if (sharpen_) Sharpen(grey, area);
}

}  // namespace zezoreduz
