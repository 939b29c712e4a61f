#include "signal/grey_adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace zezoreduz {
namespace {

using Grey = std::array<std::uint8_t, kGreyFrameBytes>;

// A 16:9 picture padded into the frame: rows 17 ... 61, black bars above
// and below, its greys a ramp across from `low` to `high`.
constexpr Placement kWide{80, 45, 0, 17};
Grey Ramp(int low, int high) {
  Grey grey{};
  for (int y = kWide.top; y < kWide.top + kWide.height; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) grey[static_cast<std::size_t>(y * kFrameWidth + x)] =
        static_cast<std::uint8_t>(low + (high - low) * x / (kFrameWidth - 1));
  }
  return grey;
}

std::pair<int, int> PictureEnds(const Grey& grey) {
  int low = 255, high = 0;
  for (int y = kWide.top; y < kWide.top + kWide.height; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      low = std::min<int>(low, grey[static_cast<std::size_t>(y * kFrameWidth + x)]);
      high = std::max<int>(high, grey[static_cast<std::size_t>(y * kFrameWidth + x)]);
    }
  }
  return {low, high};
}

bool BarsBlack(const Grey& grey) {
  return std::all_of(grey.begin(), grey.begin() + kWide.top * kFrameWidth, [](std::uint8_t v) { return v == 0; }) &&
         std::all_of(grey.begin() + (kWide.top + kWide.height) * kFrameWidth, grey.end(),
                     [](std::uint8_t v) { return v == 0; });
}

// Full stretches each picture's own ends to black and white, the bars
// left black, and a flat picture at most four times; as-is changes nothing.
TEST(GreyAdjustTest, FullStretchesEachPictureToBlackAndWhite) {
  struct Case {
    int low, high;
    int wanted_low, wanted_high;
  } cases[] = {{20, 100, 0, 255}, {150, 235, 0, 255}, {0, 255, 0, 255}, {120, 136, 96, 160}};
  for (const Case& c : cases) {
    Grey grey = Ramp(c.low, c.high);
    GreyAdjuster full(Levels::kFull, false);
    full.Adjust(grey, kWide);
    const auto [low, high] = PictureEnds(grey);
    EXPECT_NEAR(low, c.wanted_low, 4) << c.low << "-" << c.high;
    EXPECT_NEAR(high, c.wanted_high, 4) << c.low << "-" << c.high;
    EXPECT_TRUE(BarsBlack(grey));
  }
  GreyAdjuster as_is(Levels::kAsIs, false);
  EXPECT_FALSE(as_is.active());
}

// Auto follows the ends over time: a picture a little brighter than the
// last moves the stretch an eighth of the way, a new scene takes it at
// once, and a restart (a slide) takes each picture by itself.
TEST(GreyAdjustTest, AutoFollowsTheEndsSmoothlyAndTakesANewSceneAtOnce) {
  GreyAdjuster follow(Levels::kAuto, false);
  Grey first = Ramp(20, 100);
  follow.Adjust(first, kWide);
  EXPECT_EQ(PictureEnds(first), (std::pair<int, int>{0, 255})) << "the first picture by itself";
  Grey brighter = Ramp(40, 120);
  follow.Adjust(brighter, kWide);
  const auto [low, high] = PictureEnds(brighter);
  EXPECT_GT(low, 40) << "still stretched almost as the one before";
  EXPECT_EQ(high, 255);
  Grey scene = Ramp(160, 240);
  follow.Adjust(scene, kWide);
  EXPECT_EQ(PictureEnds(scene), (std::pair<int, int>{0, 255})) << "a new scene";
  Grey slide = Ramp(60, 140);
  follow.Restart();
  follow.Adjust(slide, kWide);
  EXPECT_EQ(PictureEnds(slide), (std::pair<int, int>{0, 255}));
  EXPECT_TRUE(BarsBlack(slide));
}

// Sharpening steepens an edge, a flat area stays as it is, and the bars
// stay black.
TEST(GreyAdjustTest, SharpeningSteepensEdgesOnly) {
  Grey grey{};
  for (int y = kWide.top; y < kWide.top + kWide.height; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) grey[static_cast<std::size_t>(y * kFrameWidth + x)] = x < 40 ? 60 : 160;
  }
  GreyAdjuster sharpen(Levels::kAsIs, true);
  ASSERT_TRUE(sharpen.active());
  sharpen.Adjust(grey, kWide);
  const std::size_t row = 40 * kFrameWidth;
  EXPECT_LT(grey[row + 39], 60);
  EXPECT_GT(grey[row + 40], 160);
  EXPECT_EQ(grey[row + 10], 60);
  EXPECT_EQ(grey[row + 70], 160);
  EXPECT_EQ(grey[static_cast<std::size_t>(kWide.top * kFrameWidth + 10)], 60) << "the picture's edge is held";
  EXPECT_TRUE(BarsBlack(grey));
}

}  // namespace
}  // namespace zezoreduz
