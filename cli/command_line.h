#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "track/convert_track.h"

namespace zezoreduz {

inline constexpr int kExitDone = 0;
inline constexpr int kExitStopped = 1;
inline constexpr int kExitUsage = 2;

using Args = std::vector<std::string_view>;

/// A command's arguments, taken apart.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::set<std::string> flags;                // given flags, such as "--force"
  std::map<std::string, std::string> values;  // given options with a value, such as "--every"
  bool help = false;                          // --help or -h
};

/// Parses `args`: the `flags` take no value, the `valued` options one, as
/// "--every 5" or "--every=5"; anything else starting with "-" is unknown.
/// False and *err for an unknown option or a missing value.
bool ParseArgs(const Args& args, const std::vector<std::string_view>& flags,
               const std::vector<std::string_view>& valued, ParsedArgs* parsed, std::string* err);

/// Prints "razi: MESSAGE", a blank line and `usage` to stderr; returns kExitUsage.
int UsageError(const std::string& message, const char* usage);
/// Prints "razi: error: MESSAGE" to stderr; returns kExitStopped.
int Fail(const std::string& message);
/// Prints `usage` to stdout; returns kExitDone.
int ShowUsage(const char* usage);

/// A whole number from `low` to `high` written in `text`.
bool ParseNumber(std::string_view text, int low, int high, int* value);

/// The program folder named by `positional` (at most one), or the current
/// folder; absolute. False and *err when it is no folder.
bool ProgramFolderArgument(const std::vector<std::string>& positional, std::string* folder,
                           std::string* err);

/// The most frames a track holds: one for every image but the unused ones.
inline constexpr int kMaxTrackFrames = kMaxImages - kUnusedImages;

/// The frames of the track file `track`, from its length, so that it can be
/// read in one pass; when that fails, or the length is that of more than
/// kMaxTrackFrames frames, *err says why it is no sound track.
bool TrackFramesOrProblem(const std::string& track, std::int64_t* frames, std::string* err);

/// `text` as one word for a POSIX shell: unchanged when it holds only safe
/// characters, otherwise in single quotes.
std::string ShellQuoted(const std::string& text);


/// A duration of `frames` frames at 15 a second, as "m:ss.ss".
std::string PlayingTime(long long frames);

}  // namespace zezoreduz
