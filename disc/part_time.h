#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The part of a video that a track takes, as razi and the page name it: its
// times written as text, the frames it holds and the text a plan shows.

namespace zezoreduz {

/// Times are under 10,000 hours: the frames of any part then fit an int.
inline constexpr double kLongestTimeSeconds = 10000.0 * 3600;
/// The most frames a part of a video holds.
inline constexpr std::int64_t kLongestPartFrames = 10000LL * 3600 * 15;

/// A time written in `text` as seconds ("45", "7.5") or as [h:]mm:ss with
/// seconds and minutes under 60 and an optional fraction ("1:20",
/// "1:02:03.25"), in seconds, under kLongestTimeSeconds. False for anything
/// else, *seconds untouched.
bool ParseTime(std::string_view text, double* seconds);

/// How many frames, at 15 a second, the part from `start` of a video of
/// `seconds` seconds holds, `duration` seconds long or to its end: the
/// nearest whole number, from 0 (a part that starts at or after the end, or
/// a length that is no number) to kLongestPartFrames.
std::int64_t PartFrames(double seconds, double start, std::optional<double> duration);

/// The part of a video a track of `frames` frames from `start` takes, as a
/// plan shows it: "1:20.00-2:05.00", from the frame nearest to `start`.
std::string PartUsedText(double start, std::int64_t frames);

}  // namespace zezoreduz
