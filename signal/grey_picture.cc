#include "signal/grey_picture.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zezoreduz {

namespace {

// Where a picture lands in the frame: the scaled size and its offset.
struct Placement {
  int width = kFrameWidth, height = kFrameHeight;  // the picture, scaled
  int left = 0, top = 0;                             // in the frame, < 0 when cropped
};

Placement PlacementOf(int width, int height, PictureFit fit) {
  Placement place;
  if (fit == PictureFit::kStretch) return place;
  // The scaled side is truncated, as ffmpeg's scale filter computes it.
  const bool wider = static_cast<std::int64_t>(width) * kFrameHeight > static_cast<std::int64_t>(height) * kFrameWidth;
  if (wider == (fit == PictureFit::kPad)) {
    place.height = std::max<int>(1, static_cast<int>(static_cast<std::int64_t>(kFrameWidth) * height / width));
  } else {
    place.width = std::max<int>(1, static_cast<int>(static_cast<std::int64_t>(kFrameHeight) * width / height));
  }
  place.left = (kFrameWidth - place.width) / 2;
  place.top = (kFrameHeight - place.height) / 2;
  return place;
}

// The source samples [first, last) that scaled pixel `i` of `scaled` covers
// along a side of `side` samples; at least one.
std::pair<int, int> Span(int i, int scaled, int side) {
  int first = static_cast<int>(static_cast<std::int64_t>(i) * side / scaled);
  int last = static_cast<int>(static_cast<std::int64_t>(i + 1) * side / scaled);
  first = std::min(first, side - 1);
  return {first, std::max(last, first + 1)};
}

// Luma as full-range grey: limited range stretches 16 ... 235 to 0 ... 255.
std::array<std::uint8_t, 256> GreyTable(bool limited_range) {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    const int grey = limited_range ? ((v - 16) * 255 * 2 + 219) / (2 * 219) : v;
    table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::clamp(grey, 0, 255));
  }
  return table;
}

}  // namespace

std::optional<PictureFit> PictureFitNamed(const std::string& name) {
  if (name == "pad") return PictureFit::kPad;
  if (name == "crop") return PictureFit::kCrop;
  if (name == "stretch") return PictureFit::kStretch;
  return std::nullopt;
}

void FitPicture(const LumaPlane& picture, PictureFit fit, std::span<std::uint8_t, kGreyFrameBytes> grey) {
  std::fill(grey.begin(), grey.end(), 0);
  if (picture.samples == nullptr || picture.width <= 0 || picture.height <= 0) return;
  const Placement place = PlacementOf(picture.width, picture.height, fit);
  static const std::array<std::uint8_t, 256> kLimited = GreyTable(true), kFull = GreyTable(false);
  const std::array<std::uint8_t, 256>& to_grey = picture.limited_range ? kLimited : kFull;
  // The scaled picture's columns that land in the frame, and their spans.
  std::array<std::pair<int, int>, kFrameWidth> columns{};
  for (int x = 0; x < kFrameWidth; ++x) {
    const int scaled_x = x - place.left;
    if (scaled_x >= 0 && scaled_x < place.width) columns[static_cast<std::size_t>(x)] = Span(scaled_x, place.width, picture.width);
  }
  for (int y = 0; y < kFrameHeight; ++y) {
    const int scaled_y = y - place.top;
    if (scaled_y < 0 || scaled_y >= place.height) continue;
    const auto [row_first, row_last] = Span(scaled_y, place.height, picture.height);
    for (int x = 0; x < kFrameWidth; ++x) {
      const auto [first, last] = columns[static_cast<std::size_t>(x)];
      if (last == 0) continue;
      std::uint64_t sum = 0;
      for (int row = row_first; row < row_last; ++row) {
        const std::uint8_t* line = picture.samples + static_cast<std::ptrdiff_t>(row) * picture.stride;
        for (int column = first; column < last; ++column) sum += line[column];
      }
      const std::uint64_t count = static_cast<std::uint64_t>(row_last - row_first) * static_cast<std::uint64_t>(last - first);
      grey[static_cast<std::size_t>(y * kFrameWidth + x)] = to_grey[(sum + count / 2) / count];
    }
  }
}

}  // namespace zezoreduz
