#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "track/track_encoder.h"

// A picture's greys as the disc's 16 levels. Level L shows as grey 17 x L,
// so a grey v is level v / 17 exactly; what lies between two levels is
// rounded, or dithered into a mix of the two. Plain functions on buffers.

namespace zezoreduz {

/// An 80 x 80 grey picture, row by row from the top, a byte a pixel.
inline constexpr std::size_t kGreyFrameBytes = static_cast<std::size_t>(kFrameWidth) * kFrameHeight;

/// How greys between two levels become levels.
enum class Dither {
  kNone,       ///< the nearest level
  kOrdered,    ///< a fixed threshold pattern, the same for every frame
  kDiffusion,  ///< each pixel's error spread to its neighbours
};

/// The dither that `name` ("none", "ordered", "diffusion") names.
std::optional<Dither> DitherNamed(const std::string& name);

/// How a picture's greys are spread over the 16 levels.
enum class Levels {
  kAsIs,  ///< as the video has them
  kFull,  ///< each picture's darkest and brightest stretched to black and white
  kAuto,  ///< the same, followed smoothly over time, so that the levels do not pump
};

/// The choice that `name` ("as-is", "full", "auto") names.
std::optional<Levels> LevelsNamed(const std::string& name);

/// The grey a frame image holds for level `level` (0 ... 15): its own grey,
/// 17 x `level`, which the converter reads back as that level.
constexpr std::uint8_t LevelGrey(int level) { return static_cast<std::uint8_t>(17 * level); }

/// The levels (0 ... 15) of the picture `grey`, dithered as `dither` says.
/// The same picture always gives the same levels.
void QuantizeFrame(std::span<const std::uint8_t, kGreyFrameBytes> grey, Dither dither,
                   std::span<std::uint8_t, kGreyFrameBytes> levels);

}  // namespace zezoreduz
