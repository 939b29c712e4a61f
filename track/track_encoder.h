#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zezoreduz {

// A frame: 2,940 groups of four bytes (three video bytes, then one audio byte),
// exactly five audio CD sectors, so 15 frames play per second.
inline constexpr std::size_t kGroupSize = 4;
inline constexpr std::size_t kHeaderGroups = 670;
inline constexpr std::size_t kPixelGroups = 1600;
inline constexpr std::size_t kTrailerGroups = 670;
inline constexpr std::size_t kGroupsPerFrame = kHeaderGroups + kPixelGroups + kTrailerGroups;
inline constexpr std::size_t kFrameSize = kGroupsPerFrame * kGroupSize;  // 11,760 bytes
inline constexpr std::size_t kAudioBytesPerFrame = kGroupsPerFrame;      // one per group
/// Frames a second as a CD plays them: five sectors a frame, 75 sectors a second.
inline constexpr int kFramesPerSecond = 15;
/// The audio bytes a second that plays: one sample per byte, 44,100 a second.
inline constexpr int kAudioSampleRate = static_cast<int>(kAudioBytesPerFrame) * kFramesPerSecond;

inline constexpr std::uint8_t kHeaderMarker = 225;
inline constexpr std::uint8_t kPixelMarker = 90;
inline constexpr std::uint8_t kTrailerMarker = 210;

/// Zero bytes that end every track file.
inline constexpr std::size_t kClosingRunSize = 81620;

/// Bytes of the audio file skipped before the first frame (43, not 44).
inline constexpr std::size_t kAudioSkip = 43;

// The classic frame image, an 80 x 80, 24-bit, bottom-row-first BMP with a
// 54-byte header, has the green byte of pixel p (in file order) at 55 + 3p, so
// its first 19,253 bytes hold every green byte. frame_image.h reads the others.
inline constexpr std::size_t kImageSkip = 53;
inline constexpr std::size_t kImageBytesRead = 19253;
inline constexpr int kFrameWidth = 80;
inline constexpr int kFrameHeight = 80;

/// The picture of one frame: 80 rows of 40 bytes, top row first; each byte
/// packs two neighbouring pixels' levels, the left one in the high 4 bits.
inline constexpr std::size_t kRowBytes = kFrameWidth / 2;
inline constexpr std::size_t kFrameBufferSize = kRowBytes * kFrameHeight;  // 3,200 bytes
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;

/// Frame images counted at most: 0.bmp ... 99999.bmp.
inline constexpr int kMaxImages = 100000;
/// The last images found are never converted.
inline constexpr int kUnusedImages = 10;
/// The most frames a track holds: one for every image but the unused ones.
inline constexpr int kMaxTrackFrames = kMaxImages - kUnusedImages;

/// Bytes a track of `frames` frames occupies.
constexpr std::int64_t TrackLength(std::int64_t frames) {
  return static_cast<std::int64_t>(kFrameSize) * frames + static_cast<std::int64_t>(kClosingRunSize);
}

/// Audio file bytes that `frames` frames need, the skipped ones included.
constexpr std::int64_t AudioBytesNeeded(std::int64_t frames) {
  return static_cast<std::int64_t>(kAudioSkip) +
         static_cast<std::int64_t>(kAudioBytesPerFrame) * (frames > 0 ? frames : 0);
}

/// How long `frames` frames play, as "m:ss.ss".
std::string PlayingTime(std::int64_t frames);

/// The level 0 ... 15 of a sampled byte value: 0 up to 16, then (v - 1) / 16
/// (15 for any value above 240).
[[nodiscard]] constexpr std::int16_t RoundHex(std::int16_t value) {
  return value <= 16 ? 0 : static_cast<std::int16_t>(std::min(15, (value - 1) / 16));
}

/// How DecodeFrameImage does its work; both give the same bytes.
enum class Decoder {
  kFastest,   ///< vector instructions where the processor has them
  kPortable,  ///< one table lookup per pixel
};

/// Fills `frame` from the first kImageBytesRead bytes of a classic frame image:
/// the green bytes at 55 + 3p (kClassicFrameImageLayout in frame_image.h).
void DecodeFrameImage(std::span<const std::uint8_t, kImageBytesRead> image, FrameBuffer* frame,
                      Decoder decoder = Decoder::kFastest);

/// The three blocks of a frame, each written into `out` with one byte of
/// `audio` per group; `out` and `audio` hold exactly the block's groups.
void WriteHeaderBlock(std::span<std::uint8_t, kHeaderGroups * kGroupSize> out,
                      std::span<const std::uint8_t, kHeaderGroups> audio);
void WritePixelBlock(const FrameBuffer& frame, std::span<std::uint8_t, kPixelGroups * kGroupSize> out,
                     std::span<const std::uint8_t, kPixelGroups> audio);
void WriteTrailerBlock(std::span<std::uint8_t, kTrailerGroups * kGroupSize> out,
                       std::span<const std::uint8_t, kTrailerGroups> audio);

}  // namespace zezoreduz
