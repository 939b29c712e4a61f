#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>

// What razi prepare has ffmpeg make: the frame images and the audio of a
// workspace, from any video or sound file it reads, run without a shell.

#include "disc/disc_plan.h"
#include "signal/levels.h"
#include "track/track_encoder.h"

namespace zezoreduz {

/// The most frames prepare makes: what one track on an otherwise empty disc
/// may hold, about 30 minutes.
inline constexpr int kMostPreparedFrames =
    static_cast<int>(std::min<std::int64_t>(kMaxTrackFrames, MostFramesBeside(0)));

/// The ffmpeg picture filter for a way of fitting a picture into a frame
/// ("pad", "crop" or "stretch"); nothing for another word.
std::optional<std::string> FitFilter(const std::string& fit);

/// How the sound's last step to 8 bits is dithered.
enum class AudioDither {
  kTriangular,  ///< noise of a triangular spread: a steady hiss in place of distortion
  kShaped,      ///< the same, its noise moved up above the band a small speaker plays
  kNone,        ///< rounded only
};

/// The dither that `name` ("triangular", "shaped", "none") names.
std::optional<AudioDither> AudioDitherNamed(const std::string& name);

/// The loudness every track of a disc is matched to, in LUFS.
inline constexpr double kDefaultLoudness = -16.0;

/// How prepare makes the pictures and the sound.
struct MediaSettings {
  std::string fit = "pad";  ///< how the picture fills the frame (see FitFilter)
  Dither dither = Dither::kOrdered;
  AudioDither audio_dither = AudioDither::kTriangular;
  /// The loudness the sound is matched to, in LUFS; nothing keeps the
  /// source's levels.
  std::optional<double> loudness = kDefaultLoudness;
  /// Keep the frames of a video that ends well before its length says,
  /// which is otherwise refused as cut short (see ShortVideoProblem).
  bool allow_short = false;
};

/// What ffmpeg's EBU R128 meter measured of a sound's mono mix.
struct Loudness {
  double integrated = 0;  ///< LUFS
  double threshold = 0;   ///< the relative gate, LUFS
  double range = 0;       ///< LU
  double true_peak = 0;   ///< dBTP
  bool silent = false;    ///< nothing above the meter's gate: no level to match
};

/// The part of a video that is used.
struct MediaPart {
  double start = 0;                ///< seconds from its beginning
  std::optional<double> duration;  ///< seconds; nothing: to its end
};

/// Measures the loudness of the first `seconds` of the part of the sound of
/// `sound`, as the disc will play it (mixed to one channel). The first of
/// the two passes that match it. False and *err when ffmpeg cannot.
bool MeasureLoudness(const std::string& sound, const MediaPart& part, double seconds, Loudness* loudness,
                     std::string* err);

/// ffmpeg's filters from a sound to the disc's: mixed to one channel in
/// floating point, matched to the loudness that `settings` ask for where
/// `measured` has a level, resampled to 44,100 Hz, and rounded to 8 bits
/// with the dither `settings` ask for.
std::string SoundFilters(const MediaSettings& settings, const std::optional<Loudness>& measured);

/// What ffprobe found in a file.
struct MediaInfo {
  bool has_video = false;
  bool has_audio = false;
  double seconds = 0;        ///< the file's length
  double video_seconds = 0;  ///< its pictures' own length, 0 when the file does not say
};

/// How many seconds of pictures `info` declares: its pictures' own length
/// where the file gives one, else the file's, which a longer sound may make
/// longer.
inline double PictureSeconds(const MediaInfo& info) {
  return info.video_seconds > 0 ? info.video_seconds : info.seconds;
}

/// Probes `path` with ffprobe. False and *err (naming the file, or saying
/// how to install ffmpeg) when it cannot be read or ffprobe cannot run.
bool Probe(const std::string& path, MediaInfo* info, std::string* err);

/// About how many frames the part of a video of `seconds` seconds holds at
/// 15 a second; 0 when it starts at or after the end.
long PartFrames(double seconds, const MediaPart& part);

/// One video's frames and sound, as prepare makes them.
struct MediaJob {
  std::string video;
  MediaPart part;
  std::string sound;        ///< the file the sound comes from: the video, or another
  bool has_audio = false;   ///< false: only silence
  MediaSettings settings;
  int most_frames = kMostPreparedFrames;  ///< the frames made at most
  long expected_frames = 0;  ///< how many there are likely to be
  std::string folder;       ///< where the images and audio.wav go
  std::string files;        ///< the workspace, as messages name it
  /// The threads ffmpeg scales the pictures on: a few for one video alone,
  /// one when several are made at once on the same cores.
  int filter_threads = 4;
  /// When given and set, the work stops at once and fails: another part of
  /// a larger job failed.
  const std::atomic<bool>* stop = nullptr;
};

/// Why the frames ffmpeg made of a video, `made` of the `expected` its
/// length declares, show it cut short (a download that stopped, a copy of
/// the head of a file), or "" when they do not. `errors` is what ffmpeg said
/// of the input. A cut-short video still declares its whole length, and
/// ffmpeg ends well after what it could read: it is known by the frames
/// missing, more than 2 seconds' and a fiftieth of them where ffmpeg found
/// the input damaged, half of them where it said nothing. A good video whose
/// length differs a little from its frames' passes.
std::string ShortVideoProblem(long made, long expected, const std::string& errors);

/// What MakeMedia made.
struct Frames {
  int count = 0;
  bool cut = false;  ///< the part held more frames than the most asked for
};

/// Gets the frames made so far, as each is made, and how many are likely.
using FrameCounter = std::function<void(long made, long expected)>;

/// Makes the frame images 0.bmp, 1.bmp, ... of the part of the video in
/// `job.folder`, fitted and dithered as the settings say, at most
/// `job.most_frames` of them, then the ten spare images as copies of the
/// last; each pixel holds the grey of its level, 17 x L. Makes audio.wav
/// beside them with exactly the bytes the frames take: the sound of the same
/// part of the video (from its start, when it comes from another file),
/// through SoundFilters, cut or filled with silence; its loudness is
/// measured and the sound made on a thread of their own while the frames
/// are made. Tells `counted` of each frame made, on the calling thread.
/// A video cut short, whose frames fall well short of the `expected_frames`
/// its length declares, fails unless the settings allow it.
/// False and *err on failure.
bool MakeMedia(const MediaJob& job, const FrameCounter& counted, Frames* frames, std::string* err);

}  // namespace zezoreduz
