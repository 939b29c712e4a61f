#include "signal/levels.h"

#include <algorithm>
#include <array>

namespace zezoreduz {

namespace {

constexpr int kLevels = 16;
constexpr int kLevelStep = 17;  // greys from one level to the next

// The 4 x 4 Bayer matrix: thresholds 0 ... 15, each as far from the ones
// near it as a square pattern allows, so that a flat grey becomes an even
// screen of two levels. Bit-reversed interleaving of the row and column.
// Chosen by measurement over 8 x 8 and 16 x 16 Bayer and blue-noise tiles
// of 8, 16 and 32: its finest pattern hides best under a blur of a pixel,
// and its 16 mixes of two levels give the 256 greys of the source.
constexpr int kPatternSide = 4;
constexpr int kPatternBits = 2;
constexpr int kPatternSize = kPatternSide * kPatternSide;

constexpr std::array<std::uint8_t, kPatternSize> BayerPattern() {
  std::array<std::uint8_t, kPatternSize> pattern{};
  for (int y = 0; y < kPatternSide; ++y) {
    for (int x = 0; x < kPatternSide; ++x) {
      const int mixed = x ^ y;
      int value = 0;
      for (int bit = 0; bit < kPatternBits; ++bit) {
        value |= ((mixed >> bit) & 1) << (2 * kPatternBits - 1 - 2 * bit);
        value |= ((y >> bit) & 1) << (2 * kPatternBits - 2 - 2 * bit);
      }
      pattern[static_cast<std::size_t>(y * kPatternSide + x)] = static_cast<std::uint8_t>(value);
    }
  }
  return pattern;
}
constexpr std::array<std::uint8_t, kPatternSize> kBayer = BayerPattern();

// The nearest level: grey v is level v / 17, rounded (no grey is half way).
constexpr int NearestLevel(int grey) { return (2 * grey + kLevelStep) / (2 * kLevelStep); }

// Ordered: level floor(v / 17 + (t + 0.5) / 16) for the pattern's threshold
// t at the pixel, in whole numbers. A grey between two levels becomes the
// upper one at a share of the pixels that equals its distance from the lower.
constexpr int OrderedLevel(int grey, int threshold) {
  const int level = (2 * kPatternSize * grey + kLevelStep * (2 * threshold + 1)) / (2 * kPatternSize * kLevelStep);
  return level < kLevels ? level : kLevels - 1;
}

// The level of each grey at each of the pattern's thresholds, looked up.
using OrderedTable = std::array<std::array<std::uint8_t, 256>, kPatternSize>;
constexpr OrderedTable MakeOrderedTable() {
  OrderedTable table{};
  for (int threshold = 0; threshold < kPatternSize; ++threshold) {
    for (int grey = 0; grey < 256; ++grey) {
      table[static_cast<std::size_t>(threshold)][static_cast<std::size_t>(grey)] =
          static_cast<std::uint8_t>(OrderedLevel(grey, threshold));
    }
  }
  return table;
}
constexpr OrderedTable kOrderedTable = MakeOrderedTable();

void Ordered(std::span<const std::uint8_t, kGreyFrameBytes> grey, std::span<std::uint8_t, kGreyFrameBytes> levels) {
  for (int y = 0; y < kFrameHeight; ++y) {
    const std::uint8_t* in = grey.data() + y * kFrameWidth;
    std::uint8_t* out = levels.data() + y * kFrameWidth;
    const std::uint8_t* thresholds = kBayer.data() + (y % kPatternSide) * kPatternSide;
    for (int x = 0; x < kFrameWidth; ++x) out[x] = kOrderedTable[thresholds[x % kPatternSide]][in[x]];
  }
}

// Floyd and Steinberg's error diffusion, row by row in alternate directions,
// in 1/256ths of a grey.
void Diffusion(std::span<const std::uint8_t, kGreyFrameBytes> grey, std::span<std::uint8_t, kGreyFrameBytes> levels) {
  constexpr int kOne = 256;
  std::array<int, kFrameWidth + 2> here{}, below{};  // one pixel of margin each side
  for (int y = 0; y < kFrameHeight; ++y) {
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    for (int i = 0; i < kFrameWidth; ++i) {
      const int x = forward ? i : kFrameWidth - 1 - i;
      const auto at = static_cast<std::size_t>(y * kFrameWidth + x);
      const int wanted = grey[at] * kOne + here[static_cast<std::size_t>(x + 1)];
      const int level = std::clamp((2 * wanted + kLevelStep * kOne) / (2 * kLevelStep * kOne), 0, kLevels - 1);
      levels[at] = static_cast<std::uint8_t>(level);
      const int error = wanted - level * kLevelStep * kOne;
      here[static_cast<std::size_t>(x + 1 + step)] += error * 7 / 16;
      below[static_cast<std::size_t>(x + 1 - step)] += error * 3 / 16;
      below[static_cast<std::size_t>(x + 1)] += error * 5 / 16;
      below[static_cast<std::size_t>(x + 1 + step)] += error / 16;
    }
    here = below;
    below.fill(0);
  }
}

}  // namespace

std::optional<Levels> LevelsNamed(const std::string& name) {
  if (name == "as-is") return Levels::kAsIs;
  if (name == "full") return Levels::kFull;
  if (name == "auto") return Levels::kAuto;
  return std::nullopt;
}

std::optional<Dither> DitherNamed(const std::string& name) {
  if (name == "none") return Dither::kNone;
  if (name == "ordered") return Dither::kOrdered;
  if (name == "diffusion") return Dither::kDiffusion;
  return std::nullopt;
}

void QuantizeFrame(std::span<const std::uint8_t, kGreyFrameBytes> grey, Dither dither,
                   std::span<std::uint8_t, kGreyFrameBytes> levels) {
  switch (dither) {
    case Dither::kNone:
      std::transform(grey.begin(), grey.end(), levels.begin(),
                     [](std::uint8_t v) { return static_cast<std::uint8_t>(NearestLevel(v)); });
      return;
    case Dither::kOrdered:
      Ordered(grey, levels);
      return;
    case Dither::kDiffusion:
      Diffusion(grey, levels);
      return;
  }
}

}  // namespace zezoreduz
