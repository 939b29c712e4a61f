#include "signal/levels.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

namespace zezoreduz {
namespace {

using Picture = std::array<std::uint8_t, kGreyFrameBytes>;

Picture Flat(int grey) {
  Picture picture;
  picture.fill(static_cast<std::uint8_t>(grey));
  return picture;
}

Picture Levels(const Picture& grey, Dither dither) {
  Picture levels{};
  QuantizeFrame(grey, dither, levels);
  return levels;
}

double MeanGrey(const Picture& levels) {
  double sum = 0;
  for (std::uint8_t level : levels) sum += LevelGrey(level);
  return sum / static_cast<double>(levels.size());
}

// Level L shows as grey 17 L and is read back as L: what a frame image holds
// for a level is that level's own grey, as the converter quantizes it.
TEST(LevelsTest, EachLevelsGreyIsReadBackAsThatLevel) {
  for (int level = 0; level < 16; ++level) {
    std::int16_t grey = LevelGrey(level);
    EXPECT_EQ(RoundHex(grey), level);
  }
}

// A flat grey becomes one level everywhere, the nearest, without dither; and
// with the ordered dither a mix of the two levels around it, as many pixels
// of the upper one as the grey is close to it, so that the mix looks like
// the grey. The error diffusion mixes them too.
TEST(LevelsTest, AFlatGreyIsTheNearestLevelOrAMixOfTheTwoAroundIt) {
  for (int grey = 0; grey < 256; ++grey) {
    const Picture none = Levels(Flat(grey), Dither::kNone);
    const int nearest = (grey * 2 + 17) / 34;
    ASSERT_TRUE(std::all_of(none.begin(), none.end(), [&](std::uint8_t l) { return l == nearest; }))
        << "grey " << grey;
    ASSERT_LE(std::abs(LevelGrey(nearest) - grey), 8) << "grey " << grey;

    for (Dither dither : {Dither::kOrdered, Dither::kDiffusion}) {
      const Picture mixed = Levels(Flat(grey), dither);
      const std::set<int> used(mixed.begin(), mixed.end());
      const int lower = grey / 17;
      for (int level : used) ASSERT_TRUE(level == lower || level == lower + 1) << "grey " << grey;
      // The ordered pattern has 16 steps between two levels.
      const double tolerance = dither == Dither::kOrdered ? 17.0 / 32 + 1e-9 : 0.5;
      ASSERT_NEAR(MeanGrey(mixed), grey, tolerance) << "grey " << grey << ", dither " << static_cast<int>(dither);
    }
  }
}

// The ordered dither's pattern stays where it is: the same picture gives the
// same levels every time, so a still picture does not move, and a pixel
// depends on its own grey only.
TEST(LevelsTest, TheOrderedPatternStaysInPlace) {
  Picture ramp;
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i % 80 * 3 + i / 80 / 8);
  EXPECT_EQ(Levels(ramp, Dither::kOrdered), Levels(ramp, Dither::kOrdered));
  Picture changed = ramp;
  changed[0] = 255;
  const Picture a = Levels(ramp, Dither::kOrdered), b = Levels(changed, Dither::kOrdered);
  EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1)) << "one pixel's change moved others";
}

TEST(LevelsTest, DithersAreNamedAsTheCommandLineNamesThem) {
  EXPECT_EQ(DitherNamed("ordered"), Dither::kOrdered);
  EXPECT_EQ(DitherNamed("diffusion"), Dither::kDiffusion);
  EXPECT_EQ(DitherNamed("none"), Dither::kNone);
  EXPECT_FALSE(DitherNamed("Ordered"));
  EXPECT_FALSE(DitherNamed(""));
}

}  // namespace
}  // namespace zezoreduz
