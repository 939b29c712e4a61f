#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "track/track_encoder.h"

namespace zezoreduz {

/// Bytes from the start of a frame image that hold every header it may have:
/// the 14-byte file header and the largest (124-byte) info header.
inline constexpr std::size_t kFrameImageHeadBytes = 14 + 124;

/// One read of this many bytes holds the headers and pixels of every accepted
/// frame image whose pixels directly follow its headers (at most 138 + 25,600),
/// and, in a read of their own, the pixels of every other.
inline constexpr std::size_t kFrameImageReadBytes = 32 * 1024;

/// The furthest into a frame image its pixels may start. Before them come
/// only the headers, the channel masks and a colour table, a kilobyte or two;
/// a megabyte is far past where any program puts them, and an offset beyond
/// that is damage, or a file made to make its reader read gigabytes.
inline constexpr std::uint32_t kLargestPixelOffset = 1 << 20;

/// Where the pixels of a usable frame image lie.
struct FrameImageLayout {
  std::size_t pixel_offset = 0;     ///< the first stored row
  std::size_t bytes_per_pixel = 3;  ///< 3 or 4; rows are 80 pixels without padding
  std::size_t green_byte = 1;       ///< green's byte within a pixel
  bool top_row_first = false;
  std::size_t bytes_needed = 0;  ///< the least a file may hold: the end of what is read
};

/// The layout of the classic frame image: 54-byte header, 24-bit, bottom row
/// first, so the green byte of pixel p (in file order) is at 55 + 3p.
inline constexpr FrameImageLayout kClassicFrameImageLayout{
    .pixel_offset = 54,
    .bytes_per_pixel = 3,
    .green_byte = 1,
    .top_row_first = false,
    .bytes_needed = kImageBytesRead};

/// Reads the header of a frame image of `file_size` bytes from `head`, its first
/// min(file_size, kFrameImageHeadBytes) bytes or more. Returns the layout of an
/// uncompressed 80 x 80 24- or 32-bit BMP whose pixels start within
/// kLargestPixelOffset bytes, or nothing with *what saying what the file is
/// instead ("640 × 480", "8-bit palette", "not a BMP image", ...).
std::optional<FrameImageLayout> ReadFrameImageHeader(std::span<const std::uint8_t> head,
                                                     std::int64_t file_size, std::string* what);

/// The size of a classic frame image: the 54-byte header and 80 rows of 80
/// pixels of three bytes.
inline constexpr std::size_t kClassicFrameImageSize = 54 + 3 * kFrameWidth * kFrameHeight;

/// A classic frame image of the 80 x 80 grey picture `grey` (a byte a pixel,
/// row by row from the top): a 54-byte header, then the rows bottom first,
/// each pixel's blue, green and red bytes all its grey.
std::vector<std::uint8_t> ClassicFrameImage(
    std::span<const std::uint8_t, static_cast<std::size_t>(kFrameWidth) * kFrameHeight> grey);

/// Fills `frame` from the green bytes of a frame image laid out as `layout`.
/// `image` holds the file from its start, at least layout.bytes_needed bytes;
/// of a 24-bit image nothing after the last pixel's green byte is read.
/// (PixelsOnly gives the layout for a buffer that holds only the pixels.)
void DecodeFrameImage(const FrameImageLayout& layout, std::span<const std::uint8_t> image,
                      FrameBuffer* frame, Decoder decoder = Decoder::kFastest);

/// The layout of the same image's pixels alone, read from its
/// pixel_offset on into a buffer of their own: pixel_offset 0, and as many
/// bytes needed as the pixels take, at most 80 x 80 x 4.
FrameImageLayout PixelsOnly(const FrameImageLayout& layout);

}  // namespace zezoreduz
