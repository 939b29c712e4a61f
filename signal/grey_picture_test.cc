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

// Every fit of a picture lands by the shape a player shows it in: a 16:9
// picture padded is 45 rows, centred from row 17, whether its pixels are
// square or it is stored anamorphic; a quarter turn stands it upright.
TEST(GreyPictureTest, PlacesAPictureByTheShapeItIsShownIn) {
  struct Case {
    const char* name;
    PictureShape shape;
    PictureFit fit;
    Placement place;
  };
  const Case cases[] = {
      {"16:9 square pixels", {1920, 1080}, PictureFit::kPad, {80, 45, 0, 17}},
      {"HDV: 1440 x 1080 at 4:3 pixels", {1440, 1080, 4, 3}, PictureFit::kPad, {80, 45, 0, 17}},
      {"DV widescreen: 720 x 576 at 64:45", {720, 576, 64, 45}, PictureFit::kPad, {80, 45, 0, 17}},
      {"DV 4:3: 720 x 576 at 16:15", {720, 576, 16, 15}, PictureFit::kPad, {80, 60, 0, 10}},
      {"DVD NTSC 4:3: 720 x 480 at 8:9", {720, 480, 8, 9}, PictureFit::kPad, {80, 60, 0, 10}},
      {"unknown pixel shape: square", {1920, 1080, 0, 1}, PictureFit::kPad, {80, 45, 0, 17}},
      {"21:9, rounded to the nearest row", {2560, 1080}, PictureFit::kPad, {80, 34, 0, 23}},
      {"a phone's portrait: 1920 x 1080 turned", {1920, 1080, 1, 1, true}, PictureFit::kPad, {45, 80, 17, 0}},
      {"square", {640, 640}, PictureFit::kPad, {80, 80, 0, 0}},
      {"16:9 cropped", {1920, 1080}, PictureFit::kCrop, {142, 80, -31, 0}},
      {"HDV cropped", {1440, 1080, 4, 3}, PictureFit::kCrop, {142, 80, -31, 0}},
      {"portrait cropped", {1080, 1920}, PictureFit::kCrop, {80, 142, 0, -31}},
      {"stretched", {1440, 1080, 4, 3}, PictureFit::kStretch, {80, 80, 0, 0}},
      {"a line of one row keeps a row", {8000, 2}, PictureFit::kPad, {80, 1, 0, 39}},
      {"no samples", {0, 0}, PictureFit::kPad, {80, 80, 0, 0}},
  };
  for (const Case& c : cases) {
    const Placement place = PlacePicture(c.shape, c.fit);
    EXPECT_EQ(place.width, c.place.width) << c.name;
    EXPECT_EQ(place.height, c.place.height) << c.name;
    EXPECT_EQ(place.left, c.place.left) << c.name;
    EXPECT_EQ(place.top, c.place.top) << c.name;
  }
  EXPECT_NEAR(DisplayAspect({1440, 1080, 4, 3}), 16.0 / 9, 1e-12);
  EXPECT_NEAR(DisplayAspect({1920, 1080, 1, 1, true}), 9.0 / 16, 1e-12);
}

// Luma becomes grey by one rule at every depth: black and white of its
// range at 0 and 255, rounded to the nearest between, held beyond.
TEST(GreyPictureTest, TurnsLumaIntoGreyAtEveryDepthAndRange) {
  struct Case {
    int luma, bits;
    bool limited;
    int grey;
  };
  const Case cases[] = {
      {16, 8, true, 0},        {235, 8, true, 255},    {126, 8, true, 128},   {0, 8, true, 0},
      {255, 8, true, 255},     {0, 8, false, 0},       {255, 8, false, 255},  {128, 8, false, 128},
      {64, 10, true, 0},       {940, 10, true, 255},   {502, 10, true, 128},  {1023, 10, false, 255},
      {4096, 16, true, 0},     {60160, 16, true, 255}, {32128, 16, true, 128}, {4112, 16, true, 0},
      {65535, 16, true, 255},  {0, 16, true, 0},       {32768, 16, false, 128},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LumaGrey(c.luma, c.bits, c.limited), c.grey) << c.luma << " of " << c.bits << " bits";
  }
  // Each 8-bit sample is its 16-bit one shifted up.
  for (int luma = 0; luma < 256; ++luma) EXPECT_EQ(LumaGrey(luma, 8, true), LumaGrey(luma << 8, 16, true)) << luma;
}

// The page's fit takes the same placement: an anamorphic picture is drawn
// by its shown shape.
TEST(GreyPictureTest, FitsAnAnamorphicPictureByItsShownShape) {
  const std::vector<std::uint8_t> hdv(1440 * 1080, 200);
  Grey grey{};
  FitPicture({hdv.data(), 1440, 1080, 1440, false, 4, 3}, PictureFit::kPad, grey);
  const Lit lit = LitArea(grey);
  EXPECT_EQ(lit.top, 17);
  EXPECT_EQ(lit.bottom, 61);
}

TEST(GreyPictureTest, NamesTheFits) {
  EXPECT_EQ(PictureFitNamed("pad"), PictureFit::kPad);
  EXPECT_EQ(PictureFitNamed("crop"), PictureFit::kCrop);
  EXPECT_EQ(PictureFitNamed("stretch"), PictureFit::kStretch);
  EXPECT_EQ(PictureFitNamed("fill"), std::nullopt);
}

}  // namespace
}  // namespace zezoreduz
