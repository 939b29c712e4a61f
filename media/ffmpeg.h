#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/process.h"

// Running ffmpeg and ffprobe, which read and make every video and sound:
// their command lines, and what their failures mean for the user.

namespace zezoreduz {

#ifdef _WIN32
/// Why razi prepare and razi disc cannot start ffmpeg or ffprobe when neither
/// is found: razi.exe looks in its own folder first, then on PATH.
inline constexpr char kNoFfmpeg[] =
    "razi needs ffmpeg and ffprobe to read videos; put ffmpeg.exe and ffprobe.exe into the "
    "folder razi.exe is in, or into a folder on PATH";
/// Why razi preview --video cannot start ffmpeg when it is not found.
inline constexpr char kNoFfmpegForVideo[] =
    "razi preview --video needs ffmpeg to make videos; put ffmpeg.exe into the folder razi.exe "
    "is in, or into a folder on PATH";
#else
inline constexpr char kNoFfmpeg[] =
    "razi needs ffmpeg and ffprobe to read videos; install the Debian package ffmpeg "
    "(sudo apt-get install ffmpeg)";
inline constexpr char kNoFfmpegForVideo[] =
    "razi preview --video needs ffmpeg to make videos; install the Debian package ffmpeg "
    "(sudo apt-get install ffmpeg)";
#endif

/// The first number in `text` that ffmpeg or ffprobe printed, read as C
/// prints it whatever razi's locale; nothing when there is none or it is
/// not finite.
std::optional<double> NumberIn(std::string_view text);

/// `value` with `digits` decimals, as ffmpeg reads it whatever razi's
/// locale ("0" for what cannot be printed so).
std::string Decimal(double value, int digits = 3);

/// ffmpeg's command line with `args`: errors only on stderr, and nothing
/// read from the terminal.
std::vector<std::string> FfmpegArgs(const std::vector<std::string>& args);

/// The last line of `text` without its line end: why ffmpeg failed, from
/// what it wrote on stderr.
std::string LastLine(const std::string& text);

/// False when a run of ffmpeg or ffprobe (`program`) ended well; otherwise
/// true, and *err says why not: "interrupted", how to install ffmpeg when
/// it is not found, or what it said last.
bool RunFailed(const ProgramResult& run, const char* program, std::string* err);

}  // namespace zezoreduz
