#include "track/frame_image.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zezoreduz {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kPixelOffsetAt = 10;  // bfOffBits
constexpr std::size_t kInfoSizeAt = 14;     // biSize
constexpr std::size_t kWidthAt = 18;
constexpr std::size_t kHeightAt = 22;
constexpr std::size_t kBitCountAt = 28;
constexpr std::size_t kCompressionAt = 30;
constexpr std::size_t kMasksAt = 54;  // red, green, blue, then alpha

// Windows info headers: BITMAPINFOHEADER, the two with masks inside that
// some programs write, V4 and V5.
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kInfoHeaderWithMasks = 52;      // red, green and blue masks inside
constexpr std::uint32_t kInfoHeaderWithAlphaMask = 56;  // and the alpha mask
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;
// OS/2 headers: 1.x, then 2.x, which may stop after any field.
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kSmallestOs2Header = 16;
constexpr std::uint32_t kLargestOs2Header = 64;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kJpeg = 4;
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitFields = 6;

constexpr std::size_t kPixels = static_cast<std::size_t>(kFrameWidth) * kFrameHeight;
static_assert(4 * kPixels <= kFrameImageReadBytes, "the pixels alone fit in one read");
// Stored as "W × H" with the multiplication sign in UTF-8.
constexpr const char* kTimes = " \xC3\x97 ";

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// What a file that does not start with "BM" is, for the common picture
// formats that users save their frames in by mistake.
std::string WhatInstead(std::span<const std::uint8_t> head) {
  if (head.empty()) return "empty";
  if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return "a PNG image";
  if (StartsWith(head, "\xFF\xD8\xFF")) return "a JPEG image";
  if (StartsWith(head, "GIF8")) return "a GIF image";
  if (StartsWith(head, "BA")) return "an OS/2 bitmap";
  return "not a BMP image";
}

// "cut short: 100 bytes, but its header needs 138"
std::string CutShort(std::int64_t size, const char* what_needs, std::size_t needed) {
  return "cut short: " + std::to_string(size) + " bytes, but " + what_needs + " " +
         std::to_string(needed);
}

// A mask that selects one whole byte of a 32-bit pixel gives that byte's
// index; any other mask gives -1.
int WholeByte(std::uint32_t mask) {
  for (int byte = 0; byte < 4; ++byte) {
    if (mask == 0xFFu << (8 * byte)) return byte;
  }
  return -1;
}

// Green's byte in a 32-bit pixel with channel masks, or -1 unless red, green
// and blue are three different whole bytes and alpha is none or the fourth.
int GreenByteOfMasks(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
  int r = WholeByte(red), g = WholeByte(green), b = WholeByte(blue);
  if (r < 0 || g < 0 || b < 0 || r == g || g == b || r == b) return -1;
  if (alpha != 0 && alpha != ~(red | green | blue)) return -1;
  return g;
}

std::string DepthRefused(std::uint16_t bit_count) {
  if (bit_count == 1 || bit_count == 2 || bit_count == 4 || bit_count == 8) {
    return std::to_string(bit_count) + "-bit palette";
  }
  if (bit_count == 16) return "16-bit colour";
  return "a BMP with " + std::to_string(bit_count) + " bits per pixel";
}

std::string CompressionRefused(std::uint32_t compression) {
  if (compression == kRle8 || compression == kRle4) return "RLE-compressed";
  if (compression == kJpeg) return "JPEG-compressed";
  if (compression == kPng) return "PNG-compressed";
  return "compressed (method " + std::to_string(compression) + ")";
}

// The fields of the file header and the info header that decide the layout.
struct BmpHeader {
  std::uint32_t pixel_offset = 0;
  std::uint32_t info_size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative when the rows are stored top row first
  std::uint16_t bit_count = 0;
  std::uint32_t compression = 0;
};

// Reads the fields from `head`, the file's first bytes, or says why not: the
// file is no BMP with a Windows info header, or ends inside that header.
std::optional<BmpHeader> ReadBmpHeader(std::span<const std::uint8_t> head, std::string* what) {
  if (!StartsWith(head, "BM")) {
    *what = WhatInstead(head);
    return std::nullopt;
  }
  if (head.size() < kFileHeaderSize + 4) {
    *what = CutShort(static_cast<std::int64_t>(head.size()), "its header needs",
                     kFileHeaderSize + kInfoHeader);
    return std::nullopt;
  }
  BmpHeader header;
  header.info_size = Le32(head, kInfoSizeAt);
  if (header.info_size != kInfoHeader && header.info_size != kInfoHeaderWithMasks &&
      header.info_size != kInfoHeaderWithAlphaMask && header.info_size != kV4Header &&
      header.info_size != kV5Header) {
    const bool os2 = header.info_size == kCoreHeader ||
                     (header.info_size >= kSmallestOs2Header && header.info_size <= kLargestOs2Header);
    *what = os2 ? "an OS/2 bitmap"
                : "a BMP with an unknown " + std::to_string(header.info_size) + "-byte header";
    return std::nullopt;
  }
  if (head.size() < kFileHeaderSize + header.info_size) {
    *what = CutShort(static_cast<std::int64_t>(head.size()), "its header needs",
                     kFileHeaderSize + header.info_size);
    return std::nullopt;
  }
  header.pixel_offset = Le32(head, kPixelOffsetAt);
  header.width = static_cast<std::int32_t>(Le32(head, kWidthAt));
  header.height = static_cast<std::int32_t>(Le32(head, kHeightAt));
  header.bit_count = Le16(head, kBitCountAt);
  header.compression = Le32(head, kCompressionAt);
  return header;
}

// Sets the pixel size and green's byte in `layout` for an uncompressed 24- or
// 32-bit image, moving *headers_end past masks that follow the info header.
// Otherwise says what the pixels are instead.
bool ReadPixelFormat(const BmpHeader& header, std::span<const std::uint8_t> head,
                     FrameImageLayout* layout, std::size_t* headers_end, std::string* what) {
  if (header.compression == kRgb) {
    // 32-bit pixels without masks are blue, green, red, unused.
    if (header.bit_count != 24 && header.bit_count != 32) {
      *what = DepthRefused(header.bit_count);
      return false;
    }
    layout->bytes_per_pixel = header.bit_count / 8;
    layout->green_byte = 1;
    return true;
  }
  if (header.compression != kBitFields && header.compression != kAlphaBitFields) {
    *what = CompressionRefused(header.compression);
    return false;
  }
  if (header.bit_count != 32) {
    *what = header.bit_count == 16 ? "16-bit colour"
                                   : std::to_string(header.bit_count) + "-bit with channel masks";
    return false;
  }
  // A 40-byte header is followed by the masks; the larger ones hold them.
  const bool with_alpha = header.info_size == kInfoHeader ? header.compression == kAlphaBitFields
                                                          : header.info_size >= kInfoHeaderWithAlphaMask;
  if (header.info_size == kInfoHeader) *headers_end += with_alpha ? 16 : 12;
  if (head.size() < *headers_end) {
    *what = CutShort(static_cast<std::int64_t>(head.size()), "its header needs", *headers_end);
    return false;
  }
  const int green_byte =
      GreenByteOfMasks(Le32(head, kMasksAt), Le32(head, kMasksAt + 4), Le32(head, kMasksAt + 8),
                       with_alpha ? Le32(head, kMasksAt + 12) : 0);
  if (green_byte < 0) {
    *what = "32-bit with unusual channel masks";
    return false;
  }
  layout->bytes_per_pixel = 4;
  layout->green_byte = static_cast<std::size_t>(green_byte);
  return true;
}

}  // namespace

std::optional<FrameImageLayout> ReadFrameImageHeader(std::span<const std::uint8_t> head,
                                                     std::int64_t file_size, std::string* what) {
  // Only bytes that are in the file count, whatever `head` holds beyond.
  head = head.first(static_cast<std::size_t>(
      std::clamp<std::int64_t>(file_size, 0, static_cast<std::int64_t>(head.size()))));
  const std::optional<BmpHeader> header = ReadBmpHeader(head, what);
  if (!header) return std::nullopt;
  const std::int64_t rows = std::abs(static_cast<std::int64_t>(header->height));
  if (header->width != kFrameWidth || rows != kFrameHeight) {
    *what = std::to_string(header->width) + kTimes + std::to_string(rows);
    return std::nullopt;
  }
  FrameImageLayout layout;
  std::size_t headers_end = kFileHeaderSize + header->info_size;
  if (!ReadPixelFormat(*header, head, &layout, &headers_end, what)) return std::nullopt;
  if (header->pixel_offset < headers_end) {
    *what = "a damaged BMP whose pixels start inside its header";
    return std::nullopt;
  }
  if (header->pixel_offset > kLargestPixelOffset) {
    *what = "a damaged BMP whose pixels start at byte " + std::to_string(header->pixel_offset) +
            ", far past where an 80" + kTimes + "80 image keeps them";
    return std::nullopt;
  }
  layout.pixel_offset = header->pixel_offset;
  layout.top_row_first = header->height < 0;
  // A 24-bit picture is read up to the last pixel's green byte, so a file cut
  // after it still holds the whole picture, as the classic form's 19,253
  // bytes do; 32-bit pixels are read whole.
  layout.bytes_needed = layout.pixel_offset + (kPixels - 1) * layout.bytes_per_pixel +
                        (layout.bytes_per_pixel == 3 ? layout.green_byte + 1 : layout.bytes_per_pixel);
  if (file_size < static_cast<std::int64_t>(layout.bytes_needed)) {
    *what = CutShort(file_size, "its pixels need", layout.bytes_needed);
    return std::nullopt;
  }
  return layout;
}

FrameImageLayout PixelsOnly(const FrameImageLayout& layout) {
  FrameImageLayout pixels = layout;
  pixels.pixel_offset = 0;
  pixels.bytes_needed = layout.bytes_needed - layout.pixel_offset;
  return pixels;
}

namespace {

// RoundHex of every byte value in the high and in the low nibble, so that
// decoding a frame is table lookups.
constexpr std::array<std::uint8_t, 256> MakeLevels(int shift) {
  std::array<std::uint8_t, 256> levels{};
  for (int value = 0; value < 256; ++value) {
    levels[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(RoundHex(static_cast<std::int16_t>(value)) << shift);
  }
  return levels;
}
constexpr std::array<std::uint8_t, 256> kHighLevels = MakeLevels(4);
constexpr std::array<std::uint8_t, 256> kLowLevels = MakeLevels(0);

// Where the picture's rows lie: the top row's first pixel and the distance to
// the next row down, negative when the file stores the bottom row first. The
// decoders take it by value: byte stores into the frame may alias anything, so
// fields read through a reference would be reloaded after every store.
struct Rows {
  const std::uint8_t* top;
  std::ptrdiff_t step;
  std::size_t bytes_per_pixel;
  std::size_t green_byte;

  const std::uint8_t* Row(int row) const { return top + row * step; }
};

Rows RowsOf(const FrameImageLayout& layout, const std::uint8_t* image) {
  const auto stride = static_cast<std::ptrdiff_t>(kFrameWidth * layout.bytes_per_pixel);
  const std::uint8_t* first_stored = image + layout.pixel_offset;
  if (layout.top_row_first) return {first_stored, stride, layout.bytes_per_pixel, layout.green_byte};
  return {first_stored + (kFrameHeight - 1) * stride, -stride, layout.bytes_per_pixel,
          layout.green_byte};
}

void DecodePortable(Rows rows, FrameBuffer* frame) {
  const std::size_t pixel = rows.bytes_per_pixel;
  for (int row = 0; row < kFrameHeight; ++row) {
    std::uint8_t* out = frame->data() + row * kRowBytes;
    const std::uint8_t* green = rows.Row(row) + rows.green_byte;
    for (std::size_t pair = 0; pair < kRowBytes; ++pair) {
      out[pair] = kHighLevels[green[2 * pair * pixel]] | kLowLevels[green[(2 * pair + 1) * pixel]];
    }
  }
}

#if defined(__x86_64__)
constexpr std::size_t kSamplesPerStep = 16;
constexpr char kNone = static_cast<char>(0x80);  // a shuffle index that gives 0

// RoundHex of 16 sampled bytes, packed two levels a byte into the 8 bytes at
// `out`. RoundHex is a saturating subtract of 1 and a shift by 4, which equals
// it for every byte value (0 ... 16 give 0, 17 ... 255 give (v - 1) / 16).
__attribute__((target("ssse3"))) inline void PackSixteen(__m128i green, std::uint8_t* out) {
  const __m128i levels =
      _mm_and_si128(_mm_srli_epi16(_mm_subs_epu8(green, _mm_set1_epi8(1)), 4), _mm_set1_epi8(0x0F));
  // Each 16-bit lane holds a left level in its low byte and the right one in
  // its high byte: make it left * 16 + right and pack to bytes.
  const __m128i packed = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(levels, _mm_set1_epi16(0x00FF)), 4),
                                      _mm_srli_epi16(levels, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(packed, packed));
}

// 24-bit pixels: three byte shuffles gather every third byte from 46 bytes
// that start at the first green byte.
__attribute__((target("ssse3"))) void DecodeSsse3Rgb24(Rows rows, FrameBuffer* frame) {
  const __m128i from_first = _mm_setr_epi8(0, 3, 6, 9, 12, 15, kNone, kNone, kNone, kNone, kNone, kNone,
                                           kNone, kNone, kNone, kNone);
  const __m128i from_second = _mm_setr_epi8(kNone, kNone, kNone, kNone, kNone, kNone, 2, 5, 8, 11, 14,
                                            kNone, kNone, kNone, kNone, kNone);
  const __m128i from_third = _mm_setr_epi8(kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                           kNone, kNone, 3, 6, 9, 12, 15);
  constexpr std::size_t kStepBytes = kSamplesPerStep * 3;
  for (int row = 0; row < kFrameHeight; ++row) {
    std::uint8_t* out = frame->data() + row * kRowBytes;
    const std::uint8_t* green = rows.Row(row) + rows.green_byte;
    for (std::size_t step = 0; step < kFrameWidth / kSamplesPerStep; ++step) {
      const std::uint8_t* at = green + step * kStepBytes;
      // The third load starts two bytes early so that it ends on the last
      // sample: in the last row stored, the very last byte that may be read.
      __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
      __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 30));
      PackSixteen(_mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, from_first),
                                            _mm_shuffle_epi8(second, from_second)),
                               _mm_shuffle_epi8(third, from_third)),
                  out + step * kSamplesPerStep / 2);
    }
  }
}

// 32-bit pixels: four loads of four whole pixels, each shuffled so that its
// green bytes land in their quarter of the 16 samples.
__attribute__((target("ssse3"))) void DecodeSsse3Rgb32(Rows rows, FrameBuffer* frame) {
  __m128i gather[4];
  for (std::size_t quarter = 0; quarter < 4; ++quarter) {
    alignas(16) std::array<char, 16> indices;
    indices.fill(kNone);
    for (std::size_t k = 0; k < 4; ++k) {
      indices[4 * quarter + k] = static_cast<char>(4 * k + rows.green_byte);
    }
    gather[quarter] = _mm_load_si128(reinterpret_cast<const __m128i*>(indices.data()));
  }
  constexpr std::size_t kStepBytes = kSamplesPerStep * 4;
  for (int row = 0; row < kFrameHeight; ++row) {
    std::uint8_t* out = frame->data() + row * kRowBytes;
    const std::uint8_t* pixels = rows.Row(row);
    for (std::size_t step = 0; step < kFrameWidth / kSamplesPerStep; ++step) {
      const std::uint8_t* at = pixels + step * kStepBytes;
      __m128i green = _mm_setzero_si128();
      for (std::size_t quarter = 0; quarter < 4; ++quarter) {
        __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * quarter));
        green = _mm_or_si128(green, _mm_shuffle_epi8(four, gather[quarter]));
      }
      PackSixteen(green, out + step * kSamplesPerStep / 2);
    }
  }
}
#endif

}  // namespace

void DecodeFrameImage(const FrameImageLayout& layout, std::span<const std::uint8_t> image,
                      FrameBuffer* frame, [[maybe_unused]] Decoder decoder) {
  const Rows rows = RowsOf(layout, image.data());
#if defined(__x86_64__)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (decoder == Decoder::kFastest && has_ssse3) {
    if (layout.bytes_per_pixel == 3) return DecodeSsse3Rgb24(rows, frame);
    return DecodeSsse3Rgb32(rows, frame);
  }
#endif
  DecodePortable(rows, frame);
}

std::vector<std::uint8_t> ClassicFrameImage(
    std::span<const std::uint8_t, static_cast<std::size_t>(kFrameWidth) * kFrameHeight> grey) {
  constexpr std::uint32_t kPixelBytes = 3 * kFrameWidth * kFrameHeight;
  constexpr std::uint32_t kDotsPerMetre = 2835;  // 72 dots per inch
  std::vector<std::uint8_t> image(kClassicFrameImageSize);
  std::size_t at = 0;
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) image[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  image[at++] = 'B';
  image[at++] = 'M';
  put(static_cast<std::uint32_t>(kClassicFrameImageSize), 4);
  put(0, 4);  // reserved
  put(static_cast<std::uint32_t>(kClassicFrameImageSize - kPixelBytes), 4);
  put(kInfoHeader, 4);
  put(kFrameWidth, 4);
  put(kFrameHeight, 4);  // positive: the bottom row first
  put(1, 2);             // planes
  put(24, 2);            // bits a pixel
  put(0, 4);             // no compression
  put(kPixelBytes, 4);
  put(kDotsPerMetre, 4);
  put(kDotsPerMetre, 4);
  put(0, 4);  // colours used
  put(0, 4);  // colours important
  for (int row = kFrameHeight - 1; row >= 0; --row) {
    const std::uint8_t* line = grey.data() + row * kFrameWidth;
    for (int col = 0; col < kFrameWidth; ++col, at += 3) {
      image[at] = image[at + 1] = image[at + 2] = line[col];
    }
  }
  return image;
}

}  // namespace zezoreduz
