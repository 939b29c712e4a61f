// Reads the input as a frame image file. An accepted layout must fit in the
// file, and both decoders must give the picture that a pixel-at-a-time
// reading of the green bytes gives, touching nothing outside the pixels.
// The header reader must read only the head it is handed, and must decide the
// same for any head that holds the file's first kFrameImageHeadBytes bytes.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/invariant.h"
#include "track/frame_image.h"

namespace zezoreduz {
namespace {

struct HeaderResult {
  std::optional<FrameImageLayout> layout;
  std::string what;

  bool operator==(const HeaderResult& other) const {
    if (layout.has_value() != other.layout.has_value()) return false;
    if (!layout) return what == other.what;
    const FrameImageLayout& a = *layout;
    const FrameImageLayout& b = *other.layout;
    return a.pixel_offset == b.pixel_offset && a.bytes_per_pixel == b.bytes_per_pixel &&
           a.green_byte == b.green_byte && a.top_row_first == b.top_row_first &&
           a.bytes_needed == b.bytes_needed;
  }
};

// Reads the header from a copy of `head` that has nothing after it, so that
// any read past its end stops the run.
HeaderResult ReadHeader(std::span<const std::uint8_t> head, std::int64_t file_size) {
  const std::vector<std::uint8_t> copy(head.begin(), head.end());
  HeaderResult result;
  result.layout = ReadFrameImageHeader(copy, file_size, &result.what);
  return result;
}

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void CheckLayout(std::span<const std::uint8_t> file, const FrameImageLayout& layout) {
  Require(layout.bytes_needed <= file.size(), "an accepted layout fits in the file");
  Require(file.size() >= 26 && file[0] == 'B' && file[1] == 'M', "only a BMP is accepted");
  const auto height = static_cast<std::int32_t>(Le32(file, 22));
  Require(Le32(file, 18) == 80 && (height == 80 || height == -80), "only 80 x 80 is accepted");
  Require(layout.top_row_first == (height < 0), "a negative height stores the top row first");
  Require(layout.pixel_offset == Le32(file, 10), "the pixels start where the header says");
  Require((layout.bytes_per_pixel == 3 || layout.bytes_per_pixel == 4) &&
              layout.green_byte < layout.bytes_per_pixel,
          "pixels are 3 or 4 bytes with green inside");
  const std::size_t last_pixel = layout.pixel_offset + (80 * 80 - 1) * layout.bytes_per_pixel;
  Require(layout.bytes_needed > last_pixel + layout.green_byte &&
              layout.bytes_needed <= last_pixel + layout.bytes_per_pixel,
          "bytes_needed ends in the last pixel, after its green byte");
}

// The picture read one green byte at a time.
FrameBuffer ReferencePicture(std::span<const std::uint8_t> image, const FrameImageLayout& layout) {
  FrameBuffer frame{};
  for (int row = 0; row < kFrameHeight; ++row) {
    const int stored_row = layout.top_row_first ? row : kFrameHeight - 1 - row;
    for (int col = 0; col < kFrameWidth; ++col) {
      const std::size_t at = layout.pixel_offset +
                             static_cast<std::size_t>(stored_row * kFrameWidth + col) * layout.bytes_per_pixel +
                             layout.green_byte;
      const std::int16_t level = RoundHex(image[at]);
      frame[static_cast<std::size_t>(row) * kRowBytes + static_cast<std::size_t>(col) / 2] |=
          static_cast<std::uint8_t>(col % 2 == 0 ? level << 4 : level);
    }
  }
  return frame;
}

// Decodes from a copy that ends at bytes_needed and whose headers are
// poisoned, so that the decoders may read only the pixels.
void CheckDecoders(std::span<const std::uint8_t> file, const FrameImageLayout& layout) {
  std::vector<std::uint8_t> image(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(layout.bytes_needed));
  const FrameBuffer reference = ReferencePicture(image, layout);
  ASAN_POISON_MEMORY_REGION(image.data(), layout.pixel_offset);
  FrameBuffer portable;
  FrameBuffer fastest;
  portable.fill(0xA5);
  fastest.fill(0x5A);
  DecodeFrameImage(layout, image, &portable, Decoder::kPortable);
  DecodeFrameImage(layout, image, &fastest, Decoder::kFastest);
  ASAN_UNPOISON_MEMORY_REGION(image.data(), layout.pixel_offset);
  Require(portable == reference, "the portable decoder gives the picture");
  Require(fastest == portable, "both decoders give the same picture");
}

}  // namespace
}  // namespace zezoreduz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zezoreduz;
  const std::span<const std::uint8_t> file(data, size);
  const auto file_size = static_cast<std::int64_t>(size);
  const HeaderResult whole = ReadHeader(file, file_size);
  if (whole.layout) {
    CheckLayout(file, *whole.layout);
    CheckDecoders(file, *whole.layout);
  } else {
    Require(!whole.what.empty(), "a refusal says what the file is");
  }

  // The caller may hand over only the file's first bytes.
  for (std::size_t cut = 0; cut <= size && cut <= kFrameImageHeadBytes + 8; ++cut) {
    const HeaderResult part = ReadHeader(file.first(cut), file_size);
    if (cut >= kFrameImageHeadBytes || cut == size) {
      Require(part == whole, "a head of the first kFrameImageHeadBytes bytes decides as the whole file");
    } else if (part.layout) {
      Require(part == whole, "a shorter head accepts only what the whole file gives");
    }
  }

  // Bytes handed over beyond the file's size are not the file's.
  for (std::int64_t smaller : {file_size - 1, file_size / 2, std::int64_t{138}, std::int64_t{54}}) {
    if (smaller < 0 || smaller >= file_size) continue;
    Require(ReadHeader(file, smaller) == ReadHeader(file.first(static_cast<std::size_t>(smaller)), smaller),
            "only the first file_size bytes count");
  }
  // More file after the head cannot undo an acceptance.
  if (whole.layout) {
    Require(ReadHeader(file, file_size + 1000) == whole, "a longer file keeps its layout");
  }
  return 0;
}
