/*
 * Reads a track back, checking its structure and recovering each frame's picture and audio. The
 * length alone fixes the frame count; ReadTrack then reads the frames in batches, passes each
 * through CheckFrame and on to the visitor, and ends with the closing run. The outcome collects in
 * one TrackCheck, and the first problem ends the read. Cheaper checks that look at the length, or
 * at the first three bytes as well, serve callers that don't need a full read.
 */
#include "track/track_reader.h"

#include <algorithm>
#include <vector>

#include "system/files.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// A batch of 64 frames is 752,640 bytes. The same buffer later receives the 81,620-byte closing
// run, so at least 7 frames must fit here.
constexpr std::size_t kFramesPerRead = 64;

std::string Where(std::int64_t frame, std::size_t group) {
  const char* block = group < kHeaderGroups                   ? "header block"
                      : group < kHeaderGroups + kPixelGroups ? "pixel block"
                                                              : "trailer block";
  // Both counts come in from 0 and are printed from 1: frame 1, group 4 reads "frame 2, group 5 of
  // 2940, header block".
  return "frame " + std::to_string(frame + 1) + ", group " + std::to_string(group + 1) + " of " +
         std::to_string(kGroupsPerFrame) + ", " + block;
}

void Fault(TrackCheck* check, std::int64_t offset, const std::string& where, int expected, int found) {
  check->result = TrackCheck::Result::kFault;
  check->offset = offset;
  check->problem = "fault at byte " + std::to_string(offset) + " (" + where + "): expected " +
                   std::to_string(expected) + ", found " + std::to_string(found);
}

// Checks one frame's markers and takes it apart; false on a fault.
bool CheckFrame(const std::uint8_t* bytes, std::int64_t frame, std::int64_t frame_offset,
                FrameBuffer* picture, std::uint8_t* audio, TrackCheck* check) {
  for (std::size_t g = 0; g < kGroupsPerFrame; ++g) {
    const std::uint8_t* group = bytes + g * kGroupSize;
    // Audio and pixel bytes are copied out before the group's markers are checked, so after a
    // fault `audio` and `picture` hold a mix of this frame and whatever was there before.
    audio[g] = group[3];
    std::size_t first_marker = 0;
    std::uint8_t marker = kHeaderMarker;
    if (g >= kHeaderGroups + kPixelGroups) {
      marker = kTrailerMarker;
    } else if (g >= kHeaderGroups) {
      std::size_t j = g - kHeaderGroups;
      (*picture)[2 * j] = group[0];
      (*picture)[2 * j + 1] = group[1];
      // The first two bytes of a pixel group are picture data and may hold any value, so the
      // marker check starts at the third.
      first_marker = 2;
      marker = kPixelMarker;
    }
    for (std::size_t b = first_marker; b < 3; ++b) {
      if (group[b] != marker) {
        // The offset counts from the start of the file: in a frame at 11760, byte 1 of group 4 is
        // 11760 + 16 + 1 = 11777.
        Fault(check, frame_offset + static_cast<std::int64_t>(g * kGroupSize + b), Where(frame, g),
              marker, group[b]);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool ReadTrackFrame(std::span<const std::uint8_t, kFrameSize> bytes, std::int64_t frame,
                    std::int64_t frame_offset, FrameBuffer* picture,
                    std::span<std::uint8_t, kAudioBytesPerFrame> audio, TrackCheck* check) {
  return CheckFrame(bytes.data(), frame, frame_offset, picture, audio.data(), check);
}

std::optional<std::int64_t> TrackFrames(std::int64_t length) {
  std::int64_t body = length - static_cast<std::int64_t>(kClosingRunSize);
  // The sign test is needed besides the remainder: a length of 69,860 leaves -11,760, which
  // divides evenly and would count as -1 frames.
  if (body < 0 || body % static_cast<std::int64_t>(kFrameSize) != 0) return std::nullopt;
  return body / static_cast<std::int64_t>(kFrameSize);
}

bool TrackFramesOrProblem(const std::string& track, std::int64_t* frames, std::string* err) {
  std::optional<std::int64_t> size = ProbeFile(track);
  std::optional<std::int64_t> counted = size ? TrackFrames(*size) : std::nullopt;
  // This limit is applied here and not in ReadTrack, which accepts any whole number of frames.
  if (counted && *counted > kMaxTrackFrames) {
    *err = track + " is not a well-formed track: its length, " + std::to_string(*size) +
           " bytes, is that of " + std::to_string(*counted) + " frames, and a track holds at most " +
           std::to_string(kMaxTrackFrames);
    return false;
  }
  if (counted) {
    *frames = *counted;
    return true;
  }
  // ReadTrack stops at once on a file it cannot open or a wrong length, and says which.
  *err = track + " is not a well-formed track: " + ReadTrack(track).problem;
  return false;
}

std::string WrongLengthText(std::int64_t length) {
  return "its length, " + std::to_string(length) + " bytes, is not " + std::to_string(kFrameSize) +
         " x F + " + std::to_string(kClosingRunSize) + " for a whole number of frames F";
}

std::optional<std::string> TrackShapeProblem(const OpenedFile& file) {
  std::optional<std::int64_t> frames = TrackFrames(file.size);
  if (!frames) return WrongLengthText(file.size);
  // A track without frames has no header marker; its first bytes belong to the closing run.
  if (*frames == 0) return std::nullopt;
  std::uint8_t start[3] = {};
  std::size_t got = 0;
  if (ReadAt(file.fd.get(), 0, start, sizeof start, &got) != 0 || got != sizeof start) {
    return "its first bytes cannot be read";
  }
  for (std::uint8_t byte : start) {
    if (byte != kHeaderMarker) {
      return "it does not start with a frame's header marker " + std::to_string(kHeaderMarker) +
             ", " + std::to_string(kHeaderMarker) + ", " + std::to_string(kHeaderMarker);
    }
  }
  return std::nullopt;
}

TrackCheck ReadTrack(const std::string& path, const FrameVisitor& visit) {
  TrackCheck check;
  OpenedFile file;
  // `result` starts as kUnread, so a failed open needs only the message.
  if (int error = OpenForReading(path, &file); error != 0) {
    check.problem = "cannot open it: " + UnreadableReason(path, error);
    return check;
  }
  check.length = file.size;
  std::optional<std::int64_t> frames = TrackFrames(file.size);
  // `offset` stays -1 here, as no single byte is at fault.
  if (!frames) {
    check.result = TrackCheck::Result::kFault;
    check.problem = WrongLengthText(file.size);
    return check;
  }
  check.frames = *frames;

  std::vector<std::uint8_t> buffer(kFramesPerRead * kFrameSize);
  FrameBuffer picture{};
  std::array<std::uint8_t, kAudioBytesPerFrame> audio{};
  std::int64_t offset = 0;
  auto read = [&](std::size_t size) {
    std::size_t got = 0;
    int error = ReadFull(file.fd.get(), buffer.data(), size, &got);
    // A short read without an error means the file no longer reaches the length recorded at
    // opening, so it counts as unread and not as a fault.
    if (error == 0 && got == size) return true;
    check.result = TrackCheck::Result::kUnread;
    check.problem = error != 0 ? "cannot read it: " + ErrorText(error) : "it ended while being read";
    return false;
  };
  for (std::int64_t frame = 0; frame < check.frames;) {
    // The last batch may be smaller: 100 frames are read as 64 and then 36.
    auto batch = static_cast<std::size_t>(
        std::min<std::int64_t>(kFramesPerRead, check.frames - frame));
    if (!read(batch * kFrameSize)) return check;
    // The inner loop advances `frame` for the outer one too, and keeps `offset` at the start of
    // the current frame.
    for (std::size_t i = 0; i < batch; ++i, ++frame, offset += kFrameSize) {
      if (!CheckFrame(buffer.data() + i * kFrameSize, frame, offset, &picture, audio.data(), &check)) {
        return check;
      }
      // `picture` and `audio` are reused for the next frame, so a visitor must copy what it wants
      // to keep. Stopping here leaves the rest of the file unchecked, even after the last frame.
      if (visit && !visit(frame, picture, audio)) {
        check.result = TrackCheck::Result::kStopped;
        return check;
      }
    }
  }
  if (!read(kClosingRunSize)) return check;
  for (std::size_t i = 0; i < kClosingRunSize; ++i) {
    if (buffer[i] != 0) {
      // `offset` has moved past the last frame by now, so it marks where the closing run begins.
      Fault(&check, offset + static_cast<std::int64_t>(i),
            "closing run, byte " + std::to_string(i + 1) + " of " + std::to_string(kClosingRunSize),
            0, buffer[i]);
      return check;
    }
  }
  check.result = TrackCheck::Result::kWellFormed;
  return check;
}

}  // namespace zezoreduz
