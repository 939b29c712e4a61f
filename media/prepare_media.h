#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

// What razi prepare has ffmpeg make: the frame images and the audio of a
// workspace, from any video or sound file it reads, run without a shell.

#include "disc/disc_plan.h"
#include "list/track_settings.h"
#include "media/media_probe.h"
#include "signal/grey_picture.h"
#include "signal/levels.h"
#include "signal/sound.h"
#include "track/track_encoder.h"

namespace zezoreduz {

/// The most frames prepare makes: what one track on an otherwise empty disc
/// may hold, about 30 minutes.
inline constexpr int kMostPreparedFrames =
    static_cast<int>(std::min<std::int64_t>(kMaxTrackFrames, MostFramesBeside(0)));

/// How the sound's last step to 8 bits is dithered.
using AudioDither = SoundDither;

/// The dither that `name` ("triangular", "shaped", "none") names.
inline std::optional<AudioDither> AudioDitherNamed(const std::string& name) { return SoundDitherNamed(name); }

/// How prepare makes the pictures and the sound: as a track's settings
/// say (see list/track_settings.h), and what to do with a video cut short.
struct MediaSettings : TrackSettings {
  /// Keep the frames of a video that ends well before its length says,
  /// which is otherwise refused as cut short (see ShortVideoProblem).
  bool allow_short = false;
};

/// What ffmpeg's EBU R128 meter measured of a sound's mono mix.
struct Loudness {
  std::vector<double> blocks;  ///< the loudness of each 400 ms block, one every 100 ms, LUFS
  double integrated = -70;     ///< LUFS
  double true_peak = -99;      ///< dBTP
  bool silent = true;          ///< nothing above the meter's gate: no level to match
};

/// Where ffmpeg reads a part of a file: it seeks to `from`, in a player's
/// time, and reads `seconds` from there (to the end: nothing). The part's
/// first picture lies `lead` seconds after `from`; what comes before is
/// dropped.
struct PartRead {
  double from = 0;
  std::optional<double> seconds;
  double lead = 0;
  std::optional<long> frames;  ///< the frames of a part that ends before the pictures do
};

/// Where ffmpeg reads the part `part` of the video `path`, probed as
/// `info`: from the first picture it shows (see PictureSpan), found with
/// FirstPictureAt where the part starts within the pictures, so that the
/// sound starts where the pictures do; a little before it, so that the
/// seek cannot miss it, and two seconds before a part within the pictures,
/// so that a seek that lands late misses none.
PartRead ReadOfPart(const std::string& path, const MediaInfo& info, const MediaPart& part);

/// Where ffmpeg reads a whole file from its start, as ReadOfPart reads a
/// part: for a sound from another file than the video.
PartRead ReadFromStart();

/// Where ffmpeg reads a file from `seconds` after its start, to the
/// sample, as ReadFromStart reads it from its start: a song across tracks,
/// from where the track before left it.
PartRead ReadFrom(double seconds);

/// ffmpeg's options that take `read` of `file`, before its -i: the seek,
/// the length, and local files alone.
std::vector<std::string> PartInput(const std::string& file, const PartRead& read);

/// Measures the loudness of `read` of the sound of `sound`, up to `seconds`
/// after where it is read from, as the disc will play it (mixed to one
/// channel, from the part's start; before the gain when `gain` is nothing,
/// with the gain and a limiter at the ceiling otherwise). False and *err
/// when ffmpeg cannot.
bool MeasureLoudness(const std::string& sound, const PartRead& read, double seconds,
                     const std::optional<double>& gain, Loudness* loudness, std::string* err);

/// How the sound's level is matched: by one gain, and by a limiter on the
/// peaks that the gain would take above the ceiling.
struct SoundLevel {
  double gain_db = 0;
  bool limit = false;
};

/// The level that brings a sound of `measured` to `target` LUFS: the gain
/// MatchingGain finds, and the limiter where the true peak would pass -1
/// dBTP with it.
SoundLevel LevelFor(const Loudness& measured, double target);

/// ffmpeg's filters from a sound to the disc's: mixed to one channel in
/// floating point, set in time so that it starts `lead` seconds after
/// where ffmpeg reads it from (a gap where the sound starts later filled
/// with silence, a stretch before cut off, as a player plays it), resampled
/// to 44,100 Hz, brought to `level`, and rounded to 8 bits with the dither
/// `settings` ask for.
std::string SoundFilters(const MediaSettings& settings, const SoundLevel& level, double lead);

/// ffmpeg's filters from the pictures of `info` to the disc's 80 x 80, as
/// 16-bit luma in limited range (black 4,096, white 60,160): deinterlaced
/// first when `fields` says so (kUnknown: by the pictures' own marks), at
/// 15 a second from `lead` seconds after where they are read from (see
/// PartRead), scaled to the placement PlacePicture gives their shown shape
/// as `settings` fit and crop them (by areas when they are sharpened after)
/// and padded or cropped to the frame. With a deinterlacer the quarter
/// turns are made here, after it, and ffmpeg must not turn the pictures
/// itself (see TurnsHere).
std::string PictureFilters(const TrackSettings& settings, const MediaInfo& info,
                           const std::optional<FieldOrder>& fields, double lead = 0);

/// True when PictureFilters turns the pictures itself, ffmpeg's own turning
/// to be left out (-noautorotate): with a deinterlacer, which works on the
/// stored rows.
bool TurnsHere(const MediaInfo& info, const std::optional<FieldOrder>& fields);

/// A picture of a still or a slide show, and how many frames it is shown for.
struct JobPicture {
  std::string path;
  MediaInfo info;
  long frames = 0;
};

/// Finds the level that brings the sound of `read` of `sound`, up to
/// `seconds` after where it is read from, to `target` LUFS: the gain, and
/// the limiter where its peaks need one, measured through the limiter
/// until the loudness is met. *peaks_limited is how many dB the limiter
/// takes off the loudest peaks. False and *err when ffmpeg cannot measure.
bool FindSoundLevel(const std::string& sound, const PartRead& read, double seconds, double target,
                    SoundLevel* level, double* peaks_limited, std::string* err);

/// One video's frames and sound, as prepare makes them.
struct MediaJob {
  std::string video;
  MediaInfo info;  ///< of the video, as Probe found it
  MediaPart part;
  std::string sound;        ///< the file the sound comes from: the video, or another
  bool has_audio = false;   ///< false: only silence
  MediaSettings settings;
  /// A still or a slide show: its pictures, each shown for its frames, in
  /// place of the video's (`video` and `info` are then the first's).
  std::vector<JobPicture> pictures;
  /// Where the sound starts in its file, in seconds from its start, when it
  /// comes from another file than the video: a song that plays on from the
  /// track before.
  double sound_from = 0;
  /// The level of the sound, when it was found for more than this track
  /// (a song across several); nothing: it is measured here.
  std::optional<SoundLevel> level;
  double peaks_limited = 0;  ///< with `level`: what its limiter takes off the peaks
  /// Where the settings' fade is made: not where a song plays on from
  /// the track before, or into the next, with no pregap between them.
  bool fade_in = true;
  bool fade_out = true;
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

/// "not the 150 planned: its pictures end sooner than its length says"
/// when `made` frames fall short of the `planned` by more than one; ""
/// otherwise.
std::string ShortfallNote(long made, long planned);

/// What MakeMedia made.
struct Frames {
  int count = 0;
  bool cut = false;  ///< the part held more frames than the most asked for
  bool deinterlaced = false;  ///< its fields were made into whole pictures
  /// How many dB the sound's loudest peaks were limited by to reach its
  /// loudness; 0 when they were not.
  double peaks_limited = 0;
};

/// What a user is told of how `frames` were made where it is not the plain
/// way, a clause each: "its pictures deinterlaced", "its sound's loudest
/// peaks limited by up to 2.5 dB to reach -16 LUFS". `settings` are those
/// they were made with.
std::vector<std::string> MediaNotes(const Frames& frames, const MediaSettings& settings);

/// How MakeMedia ended.
enum class MediaResult {
  kMade,
  kFailed,   ///< *err says why
  kStopped,  ///< the job's stop was set: nothing to say
};

/// Gets the frames made so far, as each is made, and how many are likely.
using FrameCounter = std::function<void(long made, long expected)>;

/// Makes the frame images 0.bmp, 1.bmp, ... of the part of the video in
/// `job.folder`, deinterlaced, fitted and dithered as the settings say
/// (PictureFilters, LumaGrey), at most `job.most_frames` of them, then the
/// ten spare images as copies of the last; each pixel holds the grey of its
/// level, 17 x L. Makes audio.wav beside them with exactly the bytes the
/// frames take: the sound a player plays with those pictures, from the
/// time of the first (from its start, when it comes from another file),
/// through SoundFilters at the level LevelFor finds, cut or filled with
/// silence, and faded in and out unless the settings say not; its loudness
/// is measured and the sound made on a thread of their own while the frames
/// are made. Tells `counted` of each frame made, on the calling thread.
/// A video cut short, whose frames fall well short of the `expected_frames`
/// its length declares, fails unless the settings allow it.
MediaResult MakeMedia(const MediaJob& job, const FrameCounter& counted, Frames* frames, std::string* err);

}  // namespace zezoreduz
