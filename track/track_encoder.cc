#include "track/track_encoder.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zezoreduz {

namespace {

// RoundHex of every byte value in the high and in the low nibble, so that
// decoding a frame is table lookups.
constexpr std::array<std::uint8_t, 256> MakeLevels(int shift) {
  std::array<std::uint8_t, 256> levels{};
  for (int value = 0; value < 256; ++value) {
    auto HexR = static_cast<std::int16_t>(value);
    levels[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(RoundHex(HexR) << shift);
  }
  return levels;
}
constexpr std::array<std::uint8_t, 256> kHighLevels = MakeLevels(4);
constexpr std::array<std::uint8_t, 256> kLowLevels = MakeLevels(0);

constexpr std::size_t kBytesPerPixel = 3;
constexpr std::size_t kFirstSample = kImageSkip + 2;  // offset 55: the first pixel's green byte

// A group as one little-endian word: bytes b0, b1, b2, then the audio byte.
inline void PutGroup(std::uint8_t* group, std::uint32_t video, std::uint8_t audio_byte) {
  std::uint32_t word = video | static_cast<std::uint32_t>(audio_byte) << 24;
  std::memcpy(group, &word, sizeof word);
}

template <std::size_t kGroups>
void WriteMarkerBlock(std::uint8_t marker, std::span<std::uint8_t, kGroups * kGroupSize> out,
                      std::span<const std::uint8_t, kGroups> audio) {
  const std::uint32_t video = marker * 0x010101u;
  for (std::size_t g = 0; g < kGroups; ++g) PutGroup(out.data() + g * kGroupSize, video, audio[g]);
}

}  // namespace

namespace {

void DecodePortable(const std::uint8_t* image, FrameBuffer* frame) {
  // The image stores its bottom row first; the frame holds the top row first.
  const std::uint8_t* samples = image + kFirstSample;
  for (int stored_row = 0; stored_row < kFrameHeight; ++stored_row) {
    std::uint8_t* row = frame->data() + (kFrameHeight - 1 - stored_row) * kRowBytes;
    const std::uint8_t* left = samples + stored_row * kFrameWidth * kBytesPerPixel;
    for (std::size_t pair = 0; pair < kRowBytes; ++pair) {
      row[pair] = kHighLevels[left[6 * pair]] | kLowLevels[left[6 * pair + kBytesPerPixel]];
    }
  }
}

#if defined(__x86_64__)
// SSSE3 takes 16 samples at a time: three byte shuffles gather every third
// byte from 46 bytes of pixels, and RoundHex becomes a saturating subtract of 1
// and a shift by 4, which equals it for every byte value (0 ... 16 give 0,
// 17 ... 255 give (v - 1) / 16).
__attribute__((target("ssse3"))) void DecodeSsse3(const std::uint8_t* image, FrameBuffer* frame) {
  constexpr char kNone = static_cast<char>(0x80);
  const __m128i from_first = _mm_setr_epi8(0, 3, 6, 9, 12, 15, kNone, kNone, kNone, kNone, kNone,
                                           kNone, kNone, kNone, kNone, kNone);
  const __m128i from_second = _mm_setr_epi8(kNone, kNone, kNone, kNone, kNone, kNone, 2, 5, 8, 11,
                                            14, kNone, kNone, kNone, kNone, kNone);
  const __m128i from_third = _mm_setr_epi8(kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                           kNone, kNone, kNone, 3, 6, 9, 12, 15);
  const __m128i one = _mm_set1_epi8(1);
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  constexpr std::size_t kSamplesPerStep = 16;
  constexpr std::size_t kStepBytes = kSamplesPerStep * kBytesPerPixel;

  for (int stored_row = 0; stored_row < kFrameHeight; ++stored_row) {
    std::uint8_t* row = frame->data() + (kFrameHeight - 1 - stored_row) * kRowBytes;
    const std::uint8_t* samples = image + kFirstSample + stored_row * kFrameWidth * kBytesPerPixel;
    for (std::size_t step = 0; step < kFrameWidth / kSamplesPerStep; ++step) {
      const std::uint8_t* at = samples + step * kStepBytes;
      // The third load starts two bytes early so that it ends on the last
      // sample: the very last one is the last byte that may be read.
      __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
      __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 30));
      __m128i green = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, from_first),
                                                _mm_shuffle_epi8(second, from_second)),
                                   _mm_shuffle_epi8(third, from_third));
      __m128i levels = _mm_and_si128(_mm_srli_epi16(_mm_subs_epu8(green, one), 4), low_nibbles);
      // Each 16-bit lane holds a left level in its low byte and the right one
      // in its high byte: make it left * 16 + right and pack to bytes.
      __m128i packed = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(levels, low_bytes), 4),
                                    _mm_srli_epi16(levels, 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + step * kSamplesPerStep / 2),
                       _mm_packus_epi16(packed, packed));
    }
  }
}
#endif

}  // namespace

void DecodeFrameImage(std::span<const std::uint8_t, kImageBytesRead> image, FrameBuffer* frame,
                      Decoder decoder) {
#if defined(__x86_64__)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (decoder == Decoder::kFastest && has_ssse3) return DecodeSsse3(image.data(), frame);
#endif
  DecodePortable(image.data(), frame);
}

void WriteHeaderBlock(std::span<std::uint8_t, kHeaderGroups * kGroupSize> out,
                      std::span<const std::uint8_t, kHeaderGroups> audio) {
  WriteMarkerBlock<kHeaderGroups>(kHeaderMarker, out, audio);
}

void WritePixelBlock(const FrameBuffer& frame, std::span<std::uint8_t, kPixelGroups * kGroupSize> out,
                     std::span<const std::uint8_t, kPixelGroups> audio) {
  for (std::size_t j = 0; j < kPixelGroups; ++j) {
    std::uint32_t video = frame[2 * j] | static_cast<std::uint32_t>(frame[2 * j + 1]) << 8 |
                          static_cast<std::uint32_t>(kPixelMarker) << 16;
    PutGroup(out.data() + j * kGroupSize, video, audio[j]);
  }
}

void WriteTrailerBlock(std::span<std::uint8_t, kTrailerGroups * kGroupSize> out,
                       std::span<const std::uint8_t, kTrailerGroups> audio) {
  WriteMarkerBlock<kTrailerGroups>(kTrailerMarker, out, audio);
}

}  // namespace zezoreduz
