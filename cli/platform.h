#pragma once

// What razi tells its users that depends on the system it runs on: where the
// programs it needs come from, and what follows a finished disc.

namespace zezoreduz {

#ifdef _WIN32

/// Why razi prepare cannot start ffmpeg or ffprobe when neither is found.
inline constexpr char kNoFfmpeg[] =
    "razi prepare needs ffmpeg and ffprobe to read videos; put ffmpeg.exe and ffprobe.exe "
    "into a folder on PATH";
/// Why razi preview --video cannot start ffmpeg when it is not found.
inline constexpr char kNoFfmpegForVideo[] =
    "razi preview --video needs ffmpeg to make videos; put ffmpeg.exe into a folder on PATH";
/// What razi finalize suggests once the cue sheet is written, before the folder.
inline constexpr char kAfterFinalizing[] = "Check it and see how to burn it with: razi burn ";
/// What razi new says when the window program is not beside it.
inline constexpr char kWindowProgramMissing[] = "keep razi.exe and zezoreduz.exe in one folder";

#else

inline constexpr char kNoFfmpeg[] =
    "razi prepare needs ffmpeg and ffprobe to read videos; install the Debian package ffmpeg "
    "(sudo apt-get install ffmpeg)";
inline constexpr char kNoFfmpegForVideo[] =
    "razi preview --video needs ffmpeg to make videos; install the Debian package ffmpeg "
    "(sudo apt-get install ffmpeg)";
inline constexpr char kAfterFinalizing[] = "Burn it on Linux with: razi burn ";
inline constexpr char kWindowProgramMissing[] = "build it, or install the zezoreduz package";

#endif

}  // namespace zezoreduz
