#pragma once

#include <optional>
#include <string>

#include "signal/grey_picture.h"

// What ffprobe tells of a video or sound file, and when a part of it plays:
// times as a player has them, 0:00 at the file's first time stamp, once
// ffmpeg has applied the file's stream start times and edit lists.

namespace zezoreduz {

/// How a stream's pictures are made of fields.
enum class FieldOrder {
  kUnknown,      ///< the file does not say
  kProgressive,  ///< whole pictures
  kTopFirst,     ///< interlaced, the top field shown first
  kBottomFirst,  ///< interlaced, the bottom field shown first
};

/// One stream of a file, the one ffmpeg takes of its kind.
struct StreamTimes {
  int index = -1;    ///< its number in the file; -1: the file has none
  double start = 0;  ///< its first time stamp, in seconds
  double end = 0;    ///< where it ends, in seconds; 0 when the file does not say
};

/// What ffprobe found in a file.
struct MediaInfo {
  bool has_video = false;
  bool has_audio = false;
  double seconds = 0;  ///< the file's length, as its header gives it
  double start = 0;    ///< the file's first time stamp: where a player's 0:00 lies
  StreamTimes video;   ///< the pictures
  StreamTimes audio;   ///< the sound
  /// The pictures' stored size and pixel shape, a quarter turn counted.
  PictureShape shape;
  int turns = 0;  ///< the quarter turns, clockwise, the pictures are shown turned by (0 ... 3)
  FieldOrder fields = FieldOrder::kUnknown;
  /// A picture file (PNG, JPEG, BMP, ...): one picture, shown for as long
  /// as its part asks, kPictureSeconds when it does not say.
  bool still = false;
};

/// Probes `path` with ffprobe: its streams, and of the pictures and the
/// sound ffmpeg takes (the largest pictures that are no cover, the sound of
/// the most channels, a stream marked default first) their times, shape and
/// fields. False and *err (naming the file, or saying how to install ffmpeg)
/// when it cannot be read or ffprobe cannot run.
bool Probe(const std::string& path, MediaInfo* info, std::string* err);

/// The part of a video that is used.
struct MediaPart {
  double start = 0;                ///< seconds of a player's time
  std::optional<double> duration;  ///< seconds; nothing: to its end
};

/// A stretch of a player's time, in seconds.
struct TimeSpan {
  double start = 0;
  double end = 0;
};

/// What a part of the video of `info` shows: from the part's start, or from
/// where the pictures start when that is later (a player shows no picture
/// before), to the part's end or where the pictures end, whichever comes
/// first. A sound that runs on after the pictures does not count. End at or
/// before start when the part holds no picture.
TimeSpan PictureSpan(const MediaInfo& info, const MediaPart& part);

/// How many frames, at 15 a second, the part of the video of `info` holds
/// (see PictureSpan), by the rule of PartFrames in disc/part_time.h; 0 when
/// none. A picture's part holds the frames of its duration, or of
/// kPictureSeconds, and none when it asks for a start.
long PartFrames(const MediaInfo& info, const MediaPart& part);

/// The time of the first picture of the video `path` (probed as `info`)
/// shown at or after `seconds` of a player's time, from the time stamps of
/// its packets near there: where a part that starts at `seconds` really
/// starts. `seconds` itself when none is found there.
double FirstPictureAt(const std::string& path, const MediaInfo& info, double seconds);

/// The field order ffmpeg's detector (idet) sees in the pictures of `path`
/// from `seconds` on, for a file that does not say: kTopFirst or
/// kBottomFirst when most of them are interlaced, kProgressive otherwise.
/// Nothing when ffmpeg cannot tell (it failed, or was interrupted).
std::optional<FieldOrder> DetectFields(const std::string& path, const MediaInfo& info, double seconds);

}  // namespace zezoreduz
