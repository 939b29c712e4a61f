#include "web/luma_fit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace zezoreduz {

namespace {

// The samples [first, last) that scaled pixel `i` of `scaled` covers along
// a side of `side` samples; at least one.
std::pair<int, int> Span(int i, int scaled, int side) {
  int first = static_cast<int>(static_cast<std::int64_t>(i) * side / scaled);
  int last = static_cast<int>(static_cast<std::int64_t>(i + 1) * side / scaled);
  first = std::min(first, side - 1);
  return {first, std::max(last, first + 1)};
}

// The samples [first, last) of a side of `side` samples that the shown
// span [first, last) covers when that side is shown the other way round.
std::pair<int, int> Reversed(std::pair<int, int> span, int side) { return {side - span.second, side - span.first}; }

// A sample of the plane, at its stored column and row.
class Samples {
 public:
  explicit Samples(const LumaSamples& picture)
      : picture_(picture), row_step_(picture.one_field ? 2 : 1), wide_(picture.bits > 8) {}

  // The sum of the samples in columns [c0, c1) and rows [r0, r1), the rows
  // those of the field when only one is taken.
  std::uint64_t Sum(int c0, int c1, int r0, int r1) const {
    std::uint64_t sum = 0;
    for (int r = r0; r < r1; ++r) {
      const std::uint8_t* line = picture_.bytes + static_cast<std::ptrdiff_t>(r) * row_step_ * picture_.stride;
      if (wide_) {
        for (int c = c0; c < c1; ++c) sum += static_cast<unsigned>(line[2 * c] | line[2 * c + 1] << 8);
      } else {
        for (int c = c0; c < c1; ++c) sum += line[c];
      }
    }
    return sum;
  }

 private:
  const LumaSamples& picture_;
  int row_step_;
  bool wide_;
};

}  // namespace

Placement LumaPlacement(const LumaSamples& picture, PictureFit fit, const CropPoint& crop) {
  const int rows = picture.one_field ? (picture.height + 1) / 2 : picture.height;
  const bool quarter = ((picture.turns % 4) + 4) % 4 % 2 == 1;
  // A field's rows each stand for two: its samples are twice as high.
  const bool square = picture.pixel_width <= 0 || picture.pixel_height <= 0;
  const int pixel_width = square ? 1 : picture.pixel_width;
  const int pixel_height = (square ? 1 : picture.pixel_height) * (picture.one_field ? 2 : 1);
  return PlacePicture({picture.width, rows, pixel_width, pixel_height, quarter}, fit, crop);
}

void FitLuma(const LumaSamples& picture, PictureFit fit, std::span<std::uint8_t, kGreyFrameBytes> grey,
             const CropPoint& crop) {
  std::fill(grey.begin(), grey.end(), 0);
  const int rows = picture.one_field ? (picture.height + 1) / 2 : picture.height;
  if (picture.bytes == nullptr || picture.width <= 0 || rows <= 0) return;
  const int turns = ((picture.turns % 4) + 4) % 4;
  const bool quarter = turns % 2 == 1;
  const Placement place = LumaPlacement(picture, fit, crop);
  const int shown_width = quarter ? rows : picture.width;
  const int shown_height = quarter ? picture.width : rows;
  const Samples samples(picture);
  for (int y = 0; y < kFrameHeight; ++y) {
    const int scaled_y = y - place.top;
    if (scaled_y < 0 || scaled_y >= place.height) continue;
    const std::pair<int, int> down = Span(scaled_y, place.height, shown_height);
    for (int x = 0; x < kFrameWidth; ++x) {
      const int scaled_x = x - place.left;
      if (scaled_x < 0 || scaled_x >= place.width) continue;
      const std::pair<int, int> across = Span(scaled_x, place.width, shown_width);
      // The stored columns and rows that the shown span covers: a picture
      // turned clockwise shows its stored rows from the bottom up as its
      // columns, and its stored columns as its rows.
      std::pair<int, int> columns = across, stored_rows = down;
      if (turns == 1) {
        columns = down;
        stored_rows = Reversed(across, rows);
      } else if (turns == 2) {
        columns = Reversed(across, picture.width);
        stored_rows = Reversed(down, rows);
      } else if (turns == 3) {
        columns = Reversed(down, picture.width);
        stored_rows = across;
      }
      const std::uint64_t count = static_cast<std::uint64_t>(columns.second - columns.first) *
                                  static_cast<std::uint64_t>(stored_rows.second - stored_rows.first);
      const std::uint64_t sum = samples.Sum(columns.first, columns.second, stored_rows.first, stored_rows.second);
      grey[static_cast<std::size_t>(y * kFrameWidth + x)] =
          LumaGrey(static_cast<int>((sum + count / 2) / count), picture.bits, picture.limited_range);
    }
  }
}

}  // namespace zezoreduz
