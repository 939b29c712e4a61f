#include "signal/grey_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace zezoreduz {
namespace {

using Grey = std::array<std::uint8_t, kGreyFrameBytes>;

Grey Fit(const std::vector<std::uint8_t>& luma, int width, int height, PictureFit fit, bool limited = false) {
  Grey grey{};
  FitPicture({luma.data(), width, height, width, limited}, fit, grey);
  return grey;
}

// The rows and columns of the frame that are not black.
struct Lit {
  int top = -1, bottom = -1, left = -1, right = -1;
};
Lit LitArea(const Grey& grey) {
  Lit lit;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (grey[static_cast<std::size_t>(y * kFrameWidth + x)] == 0) continue;
      if (lit.top < 0) lit.top = y;
      lit.bottom = y;
      if (lit.left < 0 || x < lit.left) lit.left = x;
      lit.right = std::max(lit.right, x);
    }
  }
  return lit;
}

// A wide picture padded has bars above and below, as ffmpeg's pad centres
// 80 x 45 at row 17; a tall one beside it; crop and stretch fill the frame.
TEST(GreyPictureTest, FitsThePictureAsPrepareDoes) {
  const std::vector<std::uint8_t> wide(1280 * 720, 200), tall(480 * 640, 200);
  Lit padded = LitArea(Fit(wide, 1280, 720, PictureFit::kPad));
  EXPECT_EQ(padded.top, 17);
  EXPECT_EQ(padded.bottom, 61);
  EXPECT_EQ(padded.left, 0);
  EXPECT_EQ(padded.right, 79);
  Lit beside = LitArea(Fit(tall, 480, 640, PictureFit::kPad));
  EXPECT_EQ(beside.left, 10);
  EXPECT_EQ(beside.right, 69);
  for (PictureFit fit : {PictureFit::kCrop, PictureFit::kStretch}) {
    Grey grey = Fit(wide, 1280, 720, fit);
    EXPECT_EQ(std::count(grey.begin(), grey.end(), 200), static_cast<long>(kGreyFrameBytes));
  }
}

// Limited-range luma: 16 is black, 235 white; full range is taken as it is.
// Each grey is the mean of what it covers.
TEST(GreyPictureTest, StretchesLimitedRangeAndAveragesWhatEachPixelCovers) {
  for (auto [luma, grey] : {std::pair{16, 0}, {235, 255}, {0, 0}, {255, 255}, {126, 128}}) {
    Grey fitted = Fit(std::vector<std::uint8_t>(160 * 160, static_cast<std::uint8_t>(luma)), 160, 160,
                      PictureFit::kStretch, true);
    EXPECT_EQ(fitted[0], grey) << luma;
  }
  // Columns of 0 and 255 in turn: each grey covers one of each.
  std::vector<std::uint8_t> stripes(160 * 80);
  for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = i % 2 == 0 ? 0 : 255;
  Grey fitted = Fit(stripes, 160, 80, PictureFit::kStretch);
  EXPECT_EQ(fitted[0], 128);
  EXPECT_EQ(fitted[kGreyFrameBytes - 1], 128);
  // A picture smaller than the frame takes each sample for several pixels.
  Grey small = Fit({10, 20, 30, 40}, 2, 2, PictureFit::kStretch);
  EXPECT_EQ(small[0], 10);
  EXPECT_EQ(small[79], 20);
  EXPECT_EQ(small[kGreyFrameBytes - 1], 40);
}

TEST(GreyPictureTest, NamesTheFits) {
  EXPECT_EQ(PictureFitNamed("pad"), PictureFit::kPad);
  EXPECT_EQ(PictureFitNamed("crop"), PictureFit::kCrop);
  EXPECT_EQ(PictureFitNamed("stretch"), PictureFit::kStretch);
  EXPECT_EQ(PictureFitNamed("fill"), std::nullopt);
}

}  // namespace
}  // namespace zezoreduz
