/*
 * Turns pictures and audio samples into the four-byte groups of a track frame, and a frame count
 * into playing time. The header, pixel and trailer writers each fill one block, and laid end to
 * end in that order they make a whole frame. They share no state, so the caller keeps the order
 * and slices the audio to match.
 */
#include "track/track_encoder.h"

#include <cstdio>
#include <cstring>

#include "track/frame_image.h"

namespace zezoreduz {

namespace {

// A group as one little-endian word: bytes b0, b1, b2, then the audio byte.
inline void PutGroup(std::uint8_t* group, std::uint32_t video, std::uint8_t audio_byte) {
  // The cast comes first because a byte promotes to int, and 200 << 24 doesn't fit a signed 32-bit
  // int. `video` must leave the top 8 bits clear.
  std::uint32_t word = video | static_cast<std::uint32_t>(audio_byte) << 24;
  std::memcpy(group, &word, sizeof word);
}

template <std::size_t kGroups>
void WriteMarkerBlock(std::uint8_t marker, std::span<std::uint8_t, kGroups * kGroupSize> out,
                      std::span<const std::uint8_t, kGroups> audio) {
  // Repeats the marker in the low three bytes: 225 gives 0xE1E1E1.
  const std::uint32_t video = marker * 0x010101u;
  for (std::size_t g = 0; g < kGroups; ++g) PutGroup(out.data() + g * kGroupSize, video, audio[g]);
}

}  // namespace

std::string PlayingTime(std::int64_t frames) {
  // Multiplying before dividing keeps the fraction: 1000 frames give 6666 hundredths, printed as
  // "1:06.66".
  const long long hundredths = static_cast<long long>(frames) * 100 / kFramesPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60,
                hundredths % 100);
  return text;
}

void DecodeFrameImage(std::span<const std::uint8_t, kImageBytesRead> image, FrameBuffer* frame,
                      Decoder decoder) {
  DecodeFrameImage(kClassicFrameImageLayout, image, frame, decoder);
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
