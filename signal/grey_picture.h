#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "signal/levels.h"

// A decoded picture's brightness fitted into the 80 x 80 frame, in grey at
// full range, as prepare has ffmpeg make it: scaled by the stored size (a
// picture's own pixel shape is not looked at), with black bars, cropped or
// stretched.

namespace zezoreduz {

/// How a picture fills the frame.
enum class PictureFit {
  kPad,      ///< the whole picture, black bars beside or above it
  kCrop,     ///< fills the frame, its middle kept
  kStretch,  ///< fills the frame, distorted
};

/// The fit that `name` ("pad", "crop", "stretch") names.
std::optional<PictureFit> PictureFitNamed(const std::string& name);

/// The brightness of a decoded picture: a plane of luma samples, 8 bits
/// each, `stride` bytes from one row to the next.
struct LumaPlane {
  const std::uint8_t* samples = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  /// Black is 16 and white 235, as most videos store them; false when they
  /// are 0 and 255.
  bool limited_range = true;
};

/// Fits `picture` into `grey`, the frame's 80 x 80 greys row by row from the
/// top: each grey the mean of the samples it covers (the nearest sample where
/// the picture is smaller), black and white at 0 and 255. A picture with no
/// pixels gives black.
void FitPicture(const LumaPlane& picture, PictureFit fit, std::span<std::uint8_t, kGreyFrameBytes> grey);

}  // namespace zezoreduz
