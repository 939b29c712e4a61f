#pragma once

#include <cstdint>
#include <span>

#include "signal/grey_picture.h"
#include "signal/levels.h"

// A decoded picture's luma as a browser's decoder hands it over, fitted
// into the frame's 80 x 80 greys as razi fits its pictures: of any bit
// depth, its pixels' shape and its turn counted, placed by PlacePicture and
// made grey by LumaGrey, so that the pictures of a video are razi's
// whatever the decoder.

namespace zezoreduz {

/// A plane of luma samples: `bits` (8 ... 16) each, one byte a sample at 8
/// bits and two (little-endian, the value in the low bits) above,
/// `stride` bytes from one row to the next.
struct LumaSamples {
  const std::uint8_t* bytes = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int bits = 8;
  bool limited_range = true;
  int pixel_width = 1;  ///< the shape of a sample, as PictureShape takes it
  int pixel_height = 1;
  int turns = 0;  ///< quarter turns, clockwise, the picture is shown turned by
  /// Only the rows of the first field (0, 2, 4, ...): one moment of an
  /// interlaced picture, each row standing for two.
  bool one_field = false;
};

/// Where `picture` lands in the frame, its shape as shown (its samples'
/// shape, its turn and its field counted), as PlacePicture places it.
Placement LumaPlacement(const LumaSamples& picture, PictureFit fit, const CropPoint& crop = {});

/// Fits `picture` into `grey`, row by row from the top, as LumaPlacement
/// places it (a cropped picture keeps `crop` in view): each grey the mean
/// of the samples it covers (the nearest sample where the picture is
/// smaller), turned into grey by LumaGrey.
void FitLuma(const LumaSamples& picture, PictureFit fit, std::span<std::uint8_t, kGreyFrameBytes> grey,
             const CropPoint& crop = {});

}  // namespace zezoreduz
