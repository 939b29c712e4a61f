#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

// What razi prepare has ffmpeg make: the frame images and the audio of a
// workspace, from any video or sound file it reads, run without a shell.

#include "disc/disc_folder.h"
#include "media/progress.h"
#include "track/track_encoder.h"

namespace zezoreduz {

/// The most frames prepare makes: what one track on an otherwise empty disc
/// may hold, about 30 minutes.
inline constexpr int kMostPreparedFrames =
    static_cast<int>(std::min<std::int64_t>(kMaxTrackFrames, MostFramesBeside(0)));

/// The ffmpeg picture filter for a way of fitting a picture into a frame
/// ("pad", "crop" or "stretch"); nothing for another word.
std::optional<std::string> FitFilter(const std::string& fit);

/// What ffprobe found in a file.
struct MediaInfo {
  bool has_video = false;
  bool has_audio = false;
  double seconds = 0;
};

/// Probes `path` with ffprobe. False and *err (naming the file, or saying
/// how to install ffmpeg) when it cannot be read or ffprobe cannot run.
bool Probe(const std::string& path, MediaInfo* info, std::string* err);

/// What MakeFrames made.
struct Frames {
  int count = 0;
  bool cut = false;  ///< the video had more frames than a disc holds
};

/// Makes the frame images 0.bmp, 1.bmp, ... of `video` in `folder`, fitted as
/// `fit` says, at most kMostPreparedFrames of them, then the ten spare images
/// as copies of the last. `files` names the workspace in messages. Shows its
/// progress on `progress`. False and *err on failure.
bool MakeFrames(const std::string& video, const std::string& fit, const MediaInfo& info,
                const std::string& folder, const std::string& files, Progress* progress, Frames* frames,
                std::string* err);

/// Makes audio.wav in `folder` with exactly the bytes `frames` frames take:
/// the sound of `sound` (when `has_audio`), cut or filled with silence, as
/// 8-bit mono 44,100 Hz. False and *err on failure.
bool MakeAudio(const std::string& sound, bool has_audio, const std::string& folder,
               const std::string& files, int frames, std::string* err);

/// What prepare says of a video longer than a disc holds.
std::string CutNote(const MediaInfo& info);

}  // namespace zezoreduz
