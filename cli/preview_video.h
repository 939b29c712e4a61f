#pragma once

#include "cli/command.h"

// razi preview --video: a video of what a track or a finished disc holds,
// its pictures and its sound, made with ffmpeg.

namespace zezoreduz {

inline constexpr Option kVideoOption{"--video", "OUT",
                                     "write a video of TRACK, or of the finished disc in\n"
                                     "FOLDER, to OUT instead of a contact sheet"};
inline constexpr Option kFillerOption{"--filler", "black|skip",
                                      "with --video of a disc: play the filler as the black\n"
                                      "and silence it is, or skip it and end on a card that\n"
                                      "gives its length (the default)"};
inline constexpr Option kLosslessOption{"--lossless", "",
                                        "make the video FFV1 and 8-bit PCM in Matroska, every\n"
                                        "frame and sample exact (default: H.264 and AAC in MP4)"};

/// Runs `razi preview --video OUT SOURCE`, replacing an existing OUT only
/// when `replace`. Returns the exit status, having said why when it is not
/// kExitDone; nothing is left at OUT or beside it when it fails.
int RunVideoPreview(const Arguments& args, bool replace);

}  // namespace zezoreduz
