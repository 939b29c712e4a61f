#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "signal/levels.h"

// A decoded picture's brightness fitted into the 80 x 80 frame, in grey at
// full range: where a picture lands (by the shape it is shown in, its
// pixels' own shape and a quarter turn counted), how its luma becomes grey,
// and the fit itself for decoders that hand over luma planes. razi has
// ffmpeg scale the pictures to the placement given here and turns their
// luma into grey by the same rule.

namespace zezoreduz {

/// How a picture fills the frame.
enum class PictureFit {
  kPad,      ///< the whole picture, black bars beside or above it
  kCrop,     ///< fills the frame, its middle kept
  kStretch,  ///< fills the frame, distorted
};

/// The fit that `name` ("pad", "crop", "stretch") names.
std::optional<PictureFit> PictureFitNamed(const std::string& name);

/// The point of a cropped picture that is kept in view, as shares of its
/// shown width and height (0 the left or top edge, 1 the right or bottom):
/// the frame lies as near to having it at its middle as the picture
/// allows. The middle by default; (0.5, 0) keeps the top.
struct CropPoint {
  double x = 0.5;
  double y = 0.5;
  bool operator==(const CropPoint&) const = default;
};

/// Whether an interlaced video's fields are made into whole pictures.
enum class Deinterlace {
  kAuto,  ///< when its stream says it is interlaced, or ffmpeg's detector finds it so where it does not say
  kOn,    ///< always
  kOff,   ///< never: both fields as they are woven
};

/// The choice that `name` ("auto", "on", "off") names.
std::optional<Deinterlace> DeinterlaceNamed(const std::string& name);

/// The shape of a picture as a player shows it: its stored size in
/// samples, the shape of each sample (the sample aspect ratio: a sample is
/// `pixel_width` wide for `pixel_height` high, as anamorphic video stores
/// it), and whether it is shown turned a quarter turn.
struct PictureShape {
  int width = 0;
  int height = 0;
  int pixel_width = 1;  ///< 0 or less on either: square samples
  int pixel_height = 1;
  bool quarter_turn = false;  ///< turned by 90 or 270 degrees: its stored width is shown upright
};

/// The shown width over the shown height of `shape`; 1 when it has no
/// samples.
double DisplayAspect(const PictureShape& shape);

/// Where a picture lands in the frame: scaled to `width` x `height` (the
/// shown picture, a quarter turn counted), with its top left corner at
/// (`left`, `top`), negative where it is cropped.
struct Placement {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
};

/// Where a picture of `shape` lands when fitted as `fit` says. Padded, its
/// longer side fills the frame and the other is its shown shape's share of
/// 80, rounded to the nearest (at least 1): a 16:9 picture is 80 x 45,
/// centred, the odd row or column below or right of it: 80 x 45 lies at
/// row 17. Cropped, its shorter side fills the frame, and the frame keeps
/// `crop` as near its middle as it can: of the rows or columns cut off, the
/// share `crop` gives (rounded down) goes before the frame, so that the
/// middle cuts as many each side, the odd one after. Stretched it is 80 x 80.
Placement PlacePicture(const PictureShape& shape, PictureFit fit, const CropPoint& crop = {});

/// The grey (0 black ... 255 white) of a luma sample `luma` of `bits` bits
/// (8 ... 16): in limited range black is 16 and white 235 (shifted up for
/// more bits: 4,096 and 60,160 at 16), in full range 0 and the largest
/// value. Rounded to the nearest; below black is 0, above white 255.
std::uint8_t LumaGrey(int luma, int bits, bool limited_range);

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
  /// The shape of a sample (see PictureShape); square when not given.
  int pixel_width = 1;
  int pixel_height = 1;
};

/// Fits `picture` into `grey`, the frame's 80 x 80 greys row by row from the
/// top, placed as PlacePicture says: each grey the mean of the samples it
/// covers (the nearest sample where the picture is smaller), turned into
/// grey by LumaGrey. A picture with no pixels gives black.
void FitPicture(const LumaPlane& picture, PictureFit fit, std::span<std::uint8_t, kGreyFrameBytes> grey,
                const CropPoint& crop = {});

}  // namespace zezoreduz
