#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// What razi prepare has ffmpeg make: the frame images and the audio of a
// workspace, from any video or sound file it reads, run without a shell.

#include "disc/disc_folder.h"
#include "media/levels.h"
#include "media/progress.h"
#include "system/files.h"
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
};

/// What ffmpeg's EBU R128 meter measured of a sound's mono mix.
struct Loudness {
  double integrated = 0;  ///< LUFS
  double threshold = 0;   ///< the relative gate, LUFS
  double range = 0;       ///< LU
  double true_peak = 0;   ///< dBTP
  bool silent = false;    ///< nothing above the meter's gate: no level to match
};

/// Measures the loudness of the first `seconds` of the sound of `sound`, as
/// the disc will play it (mixed to one channel). The first of the two
/// passes that match it. False and *err when ffmpeg cannot.
bool MeasureLoudness(const std::string& sound, double seconds, Loudness* loudness, std::string* err);

/// ffmpeg's filters from a sound to the disc's: mixed to one channel in
/// floating point, matched to the loudness that `settings` ask for where
/// `measured` has a level, resampled to 44,100 Hz, and rounded to 8 bits
/// with the dither `settings` ask for.
std::string SoundFilters(const MediaSettings& settings, const std::optional<Loudness>& measured);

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

/// Makes the frame images 0.bmp, 1.bmp, ... of `video` in `folder`, fitted and
/// dithered as `settings` say, at most kMostPreparedFrames of them, then the
/// ten spare images as copies of the last. Each pixel holds the grey of its
/// level, 17 x L. `files` names the workspace in messages. Shows its
/// progress on `progress`. False and *err on failure.
bool MakeFrames(const std::string& video, const MediaSettings& settings, const MediaInfo& info,
                const std::string& folder, const std::string& files, Progress* progress, Frames* frames,
                std::string* err);

/// What a workspace's sound is made of.
struct SoundRequest {
  std::string sound;  ///< the file it comes from
  bool has_audio = false;  ///< false: only silence
  MediaSettings settings;
  double seconds = 0;  ///< how much of it the frames are likely to take, for its loudness
  std::string folder;  ///< where audio.wav goes
  std::string files;   ///< the workspace, as messages name it
};

/// Makes audio.wav with ffmpeg on a thread of its own while the frames are
/// made: measures the loudness of the part the frames are likely to take,
/// then writes the sound through SoundFilters as 8-bit mono 44,100 Hz, as
/// much as the most frames a track holds take; Finish cuts it to the frames
/// made, or fills it with silence, so that it holds exactly their bytes.
class SoundMaker {
 public:
  explicit SoundMaker(SoundRequest request);
  SoundMaker(const SoundMaker&) = delete;
  SoundMaker& operator=(const SoundMaker&) = delete;
  /// Stops the work, if it runs.
  ~SoundMaker();

  /// Creates audio.wav and starts the work. False and *err when the file
  /// cannot be made.
  bool Start(std::string* err);
  /// Waits for the work and finishes audio.wav for `frames` frames. False
  /// and *err on failure.
  bool Finish(int frames, std::string* err);

 private:
  void Make();

  SoundRequest request_;
  std::string path_;
  UniqueFd out_;
  std::thread thread_;
  // The bytes of sound wanted: as many as a track may take until the frames
  // are counted; written by Finish, read by the thread.
  std::atomic<std::size_t> limit_{kAudioBytesPerFrame * static_cast<std::size_t>(kMostPreparedFrames)};
  // The thread's, until it is joined.
  std::size_t written_ = 0;
  int error_ = 0;
  bool failed_ = false;
  std::string err_;
};

/// What prepare says of a video longer than a disc holds.
std::string CutNote(const MediaInfo& info);

}  // namespace zezoreduz
