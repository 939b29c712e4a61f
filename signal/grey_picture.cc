#include "signal/grey_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zezoreduz {

namespace {

// The shown size of `shape`, as two whole numbers in the ratio of its
// shown width to its shown height.
std::pair<std::int64_t, std::int64_t> ShownSides(const PictureShape& shape) {
  const bool square = shape.pixel_width <= 0 || shape.pixel_height <= 0;
  const std::int64_t across = static_cast<std::int64_t>(shape.width) * (square ? 1 : shape.pixel_width);
  const std::int64_t down = static_cast<std::int64_t>(shape.height) * (square ? 1 : shape.pixel_height);
  return shape.quarter_turn ? std::pair{down, across} : std::pair{across, down};
}

// The most a cropped picture is scaled to: a picture more than 200 times as
// wide as it is high is scaled as one that is 200 times.
constexpr std::int64_t kLargestSide = 200 * kFrameWidth;

// `side` x part / whole, rounded to the nearest, at least 1.
int ShareOf(int side, std::int64_t part, std::int64_t whole) {
  return static_cast<int>(std::clamp<std::int64_t>((2 * side * part + whole) / (2 * whole), 1, kLargestSide));
}

// The source samples [first, last) that scaled pixel `i` of `scaled` covers
// along a side of `side` samples; at least one.
std::pair<int, int> Span(int i, int scaled, int side) {
  int first = static_cast<int>(static_cast<std::int64_t>(i) * side / scaled);
  int last = static_cast<int>(static_cast<std::int64_t>(i + 1) * side / scaled);
  first = std::min(first, side - 1);
  return {first, std::max(last, first + 1)};
}

// LumaGrey for every 8-bit sample.
std::array<std::uint8_t, 256> GreyTable(bool limited_range) {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = LumaGrey(v, 8, limited_range);
  return table;
}

}  // namespace

double DisplayAspect(const PictureShape& shape) {
  const auto [across, down] = ShownSides(shape);
  return across <= 0 || down <= 0 ? 1.0 : static_cast<double>(across) / static_cast<double>(down);
}

Placement PlacePicture(const PictureShape& shape, PictureFit fit, const CropPoint& crop) {
  Placement place{kFrameWidth, kFrameHeight, 0, 0};
  const auto [across, down] = ShownSides(shape);
  if (fit == PictureFit::kStretch || across <= 0 || down <= 0) return place;
  // Padded, the longer side fills the frame; cropped, the shorter one.
  const bool wider = across * kFrameHeight > down * kFrameWidth;
  if (wider == (fit == PictureFit::kPad)) {
    place.height = ShareOf(kFrameWidth, down, across);
  } else {
    place.width = ShareOf(kFrameHeight, across, down);
  }
  place.left = (kFrameWidth - place.width) / 2;
  place.top = (kFrameHeight - place.height) / 2;
  if (fit == PictureFit::kCrop) {
    // What is cut off before the frame: the share of all that is cut.
    auto before = [](int cut, double share) {
      return static_cast<int>(std::floor(cut * std::clamp(std::isnan(share) ? 0.5 : share, 0.0, 1.0)));
    };
    place.left = -before(place.width - kFrameWidth, crop.x);
    place.top = -before(place.height - kFrameHeight, crop.y);
  }
  return place;
}

std::uint8_t LumaGrey(int luma, int bits, bool limited_range) {
  const int shift = std::clamp(bits, 8, 16) - 8;
  const std::int64_t black = limited_range ? std::int64_t{16} << shift : 0;
  const std::int64_t span = limited_range ? std::int64_t{219} << shift : (std::int64_t{256} << shift) - 1;
  const std::int64_t above = luma - black;
  if (above <= 0) return 0;
  if (above >= span) return 255;
  return static_cast<std::uint8_t>((above * 255 * 2 + span) / (2 * span));
}

std::optional<Deinterlace> DeinterlaceNamed(const std::string& name) {
  if (name == "auto") return Deinterlace::kAuto;
  if (name == "on") return Deinterlace::kOn;
  if (name == "off") return Deinterlace::kOff;
  return std::nullopt;
}

std::optional<PictureFit> PictureFitNamed(const std::string& name) {
  if (name == "pad") return PictureFit::kPad;
  if (name == "crop") return PictureFit::kCrop;
  if (name == "stretch") return PictureFit::kStretch;
  return std::nullopt;
}

void FitPicture(const LumaPlane& picture, PictureFit fit, std::span<std::uint8_t, kGreyFrameBytes> grey,
                const CropPoint& crop) {
  std::fill(grey.begin(), grey.end(), 0);
  if (picture.samples == nullptr || picture.width <= 0 || picture.height <= 0) return;
  const Placement place =
      PlacePicture({picture.width, picture.height, picture.pixel_width, picture.pixel_height, false}, fit, crop);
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
