#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "system/files.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

/// What reading a track file found.
struct TrackCheck {
  enum class Result {
    kWellFormed,  ///< every marker and the closing run are as written
    kFault,    ///< a byte that a track of this program cannot hold
    kUnread,   ///< the file could not be read
    kStopped,  ///< the frame visitor asked to stop
  };
  Result result = Result::kUnread;
  std::int64_t length = 0;
  /// Frames in the file (from its length), when the length is right.
  std::int64_t frames = 0;
  /// For a fault: where it is, 0-based from the start of the file (-1 for a
  /// wrong length), and what was expected and found there.
  std::int64_t offset = -1;
  std::string problem;
};

/// A frame as it comes back out of a track: its picture and its audio bytes.
using FrameVisitor = std::function<bool(std::int64_t frame, const FrameBuffer& picture,
                                        std::span<const std::uint8_t, kAudioBytesPerFrame> audio)>;

/// The frames in a track file of `length` bytes: (length - 81,620) / 11,760, or
/// nothing when no whole number of frames makes that length.
std::optional<std::int64_t> TrackFrames(std::int64_t length);

/// The frames of the track file `track`, from its length, so that it can be
/// read in one pass. False and *err (a message naming it) when it cannot be
/// opened, its length is no track's, or that of more than a track holds.
bool TrackFramesOrProblem(const std::string& track, std::int64_t* frames, std::string* err);

/// Why the open file `file` is no track, from cheap facts only: a length that
/// is not 11,760 x F + 81,620, or a first frame that does not start with the
/// header marker. Nothing when it may be a track. Reads at most three bytes.
std::optional<std::string> TrackShapeProblem(const OpenedFile& file);

/// "its length, N bytes, is not 11760 x F + 81620 for a whole number of
/// frames F": why a file of `length` bytes is no track.
std::string WrongLengthText(std::int64_t length);

/// Takes one frame of a track apart: its picture and its audio bytes. False
/// when a marker is wrong, with *check saying where (counted as frame
/// `frame` of a file, from 0, at byte `frame_offset`) and what was found.
bool ReadTrackFrame(std::span<const std::uint8_t, kFrameSize> bytes, std::int64_t frame,
                    std::int64_t frame_offset, FrameBuffer* picture,
                    std::span<std::uint8_t, kAudioBytesPerFrame> audio, TrackCheck* check);

/// Reads the track file at `path` from start to end and checks its
/// structure: a length of 11,760 x F + 81,620; in every frame 670 header
/// groups whose first three bytes are 225, 1,600 pixel groups whose third byte
/// is 90 and 670 trailer groups whose first three bytes are 210; then a closing
/// run of zeros. Stops at the first fault. Each well-formed frame is handed to
/// `visit` (if given) before the next is read; `visit` returns false to stop.
TrackCheck ReadTrack(const std::string& path, const FrameVisitor& visit = {});

}  // namespace zezoreduz
