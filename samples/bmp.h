#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zezoreduz {

/// Forms in which programs write an 80 x 80 frame image as a BMP file.
enum class BmpForm {
  kClassic,      ///< 54-byte header, 24-bit, bottom row first
  kV5,           ///< 124-byte V5 header, 24-bit, bottom row first: pixels at 138
  kV4Masks32,    ///< 108-byte V4 header, 32-bit blue, green, red, alpha with channel masks
  kInfoMasks32,  ///< 40-byte header followed by three channel masks, 32-bit
  kRgb32,        ///< 40-byte header, 32-bit blue, green, red, unused, no masks
  kTopRowFirst,  ///< 54-byte header, 24-bit, top row first (height -80)
};

struct BmpPixel {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
};

/// An 80 x 80 BMP file in `form` whose pixel at (row, col), row 0 on top, is
/// `pixel(row, col)`. The fourth byte of a 32-bit pixel is green ^ 0xC0.
std::vector<std::uint8_t> MakeBmp(const std::function<BmpPixel(int row, int col)>& pixel, BmpForm form);

/// A grey picture as an 80 x 80 BMP in `form`: green holds `grey(row, col)`,
/// and blue and red hold values of other levels, so reading the wrong byte shows.
std::vector<std::uint8_t> GreyBmp(const std::function<std::uint8_t(int row, int col)>& grey,
                                  BmpForm form);

}  // namespace zezoreduz
