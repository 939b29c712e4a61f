#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "signal/grey_picture.h"
#include "signal/levels.h"

// What is done to a picture's greys between the fit and the 16 levels:
// its darkest and brightest stretched to black and white (--levels), and a
// mild sharpening after a scale by areas (--sharpen). Frame by frame, the
// same for razi and the page.

namespace zezoreduz {

/// Adjusts the frames of one track in turn: the greys of its picture,
/// within the placement it was fitted to (the bars beside it stay black).
class GreyAdjuster {
 public:
  GreyAdjuster(Levels levels, bool sharpen) : levels_(levels), sharpen_(sharpen) {}

  /// Whether it changes anything: as-is and no sharpening leave every grey.
  bool active() const { return levels_ != Levels::kAsIs || sharpen_; }

  /// A new picture that follows no other: a slide, the first frame.
  void Restart() { followed_ = false; }

  /// Adjusts `grey`, the frame's greys row by row, the picture at `place`.
  /// Levels full stretches the picture's own darkest and brightest greys
  /// (one in a hundred of its pixels darker, and one brighter) to black and
  /// white; auto the darkest and brightest followed over the frames before,
  /// a picture much darker or brighter than they (a new scene) taken at
  /// once, and each grey that differs but a little from the frame before
  /// (noise, which the stretch makes larger) moves a quarter of the way
  /// there, so that it does not flicker from level to level. Neither
  /// stretches by more than four times. Sharpening adds half the difference
  /// from a blur of a pixel.
  void Adjust(std::span<std::uint8_t, kGreyFrameBytes> grey, const Placement& place);

 private:
  Levels levels_;
  bool sharpen_;
  bool followed_ = false;
  double low_ = 0, high_ = 255;  // in 1/1 grey, as followed
  std::array<std::uint8_t, kGreyFrameBytes> last_{};  // the frame before, adjusted
};

}  // namespace zezoreduz
