#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "track/track_encoder.h"

namespace zezoreduz {

/// How the track reader's fuzz target turns its input into a file: a 12-byte
/// head, then the body. The body is written `repeats` times from offset 0 and
/// the file is then cut or extended (sparse, reading as zeros) to `length`,
/// so a few head bytes try huge and odd lengths that are never written.
///
///   byte 0      flags (kLengthInFrames, kVisit, kStopVisiting)
///   bytes 1-8   count, little-endian: the length, or with kLengthInFrames
///               the frames F of a length 11,760 x F + 81,620
///   byte 9      a signed amount added to that length
///   byte 10     repeats of the body (0 counts as 1; at most kLargestWrite
///               bytes are written)
///   byte 11     the frame at which the visitor asks to stop
struct TrackInput {
  static constexpr std::uint8_t kLengthInFrames = 1;
  static constexpr std::uint8_t kVisit = 2;
  static constexpr std::uint8_t kStopVisiting = 4;
  static constexpr std::size_t kHeadSize = 12;
  /// Frame counts and lengths are cut to these, which tmpfs still holds.
  static constexpr std::uint64_t kLargestFrames = (std::uint64_t{1} << 40) - 1;
  static constexpr std::int64_t kLargestLength = (std::int64_t{1} << 60) - 1;
  /// Enough for more frames than the reader reads at once, little enough to be fast.
  static constexpr std::size_t kLargestWrite = 2 << 20;

  std::uint8_t flags = 0;
  std::uint64_t count = 0;
  std::int8_t adjust = 0;
  std::uint8_t repeats = 1;
  std::uint8_t stop_frame = 0;
  std::span<const std::uint8_t> body;

  bool Has(std::uint8_t flag) const { return (flags & flag) != 0; }

  /// How often the body is written: `repeats`, or fewer to stay within kLargestWrite.
  std::size_t Writes() const {
    if (body.empty()) return 0;
    const std::size_t most = kLargestWrite / body.size();
    return most == 0 ? 1 : repeats < most ? repeats : most;
  }

  /// The file's length, 0 ... kLargestLength.
  std::int64_t Length() const {
    std::int64_t length = Has(kLengthInFrames)
                              ? TrackLength(static_cast<std::int64_t>(count & kLargestFrames))
                              : static_cast<std::int64_t>(count & static_cast<std::uint64_t>(kLargestLength));
    length += adjust;
    return length < 0 ? 0 : length > kLargestLength ? kLargestLength : length;
  }
};

/// Takes `input` apart; a short input reads as if padded with zeros.
inline TrackInput DecodeTrackInput(std::span<const std::uint8_t> input) {
  std::uint8_t head[TrackInput::kHeadSize] = {};
  const std::size_t head_size = input.size() < sizeof head ? input.size() : sizeof head;
  for (std::size_t i = 0; i < head_size; ++i) head[i] = input[i];
  TrackInput track;
  track.flags = head[0];
  for (int i = 7; i >= 0; --i) track.count = track.count << 8 | head[1 + i];
  track.adjust = static_cast<std::int8_t>(head[9]);
  track.repeats = head[10] == 0 ? 1 : head[10];
  track.stop_frame = head[11];
  track.body = input.subspan(head_size);
  return track;
}

/// The fuzz input that DecodeTrackInput takes apart into `track`.
inline std::vector<std::uint8_t> EncodeTrackInput(const TrackInput& track) {
  std::vector<std::uint8_t> input(TrackInput::kHeadSize);
  input[0] = track.flags;
  for (int i = 0; i < 8; ++i) input[1 + i] = static_cast<std::uint8_t>(track.count >> (8 * i));
  input[9] = static_cast<std::uint8_t>(track.adjust);
  input[10] = track.repeats;
  input[11] = track.stop_frame;
  input.insert(input.end(), track.body.begin(), track.body.end());
  return input;
}

}  // namespace zezoreduz
