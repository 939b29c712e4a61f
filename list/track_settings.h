#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal/grey_picture.h"
#include "signal/levels.h"
#include "signal/sound.h"

// How a track's pictures and sound are made, and the settings of one video
// that change some of that, as words "fit=crop", "crop=top", "levels=auto":
// the words razi disc takes after a video and a disc list holds on its
// line, and the values razi's options take. Plain functions on text.

namespace zezoreduz {

/// The loudness every track of a disc is matched to, in LUFS, and the
/// range a loudness may be given in: from the meter's gate up.
inline constexpr double kDefaultLoudness = -16.0;
inline constexpr int kQuietestLoudness = -70;
inline constexpr int kLoudestLoudness = -5;

/// How a track's pictures and sound are made.
struct TrackSettings {
  PictureFit fit = PictureFit::kPad;  ///< how the picture fills the frame
  CropPoint crop;                     ///< what a cropped picture keeps in view
  Deinterlace deinterlace = Deinterlace::kAuto;
  Levels levels = Levels::kAsIs;
  bool sharpen = false;  ///< a mild unsharp mask after the picture is scaled down by areas
  Dither dither = Dither::kOrdered;
  SoundDither audio_dither = SoundDither::kTriangular;
  /// The loudness the sound is matched to, in LUFS; nothing keeps the
  /// source's levels.
  std::optional<double> loudness = kDefaultLoudness;
  /// Fade the sound in at the start of the track and out at its end, over
  /// kFadeSamples, so that a part cut while sound plays does not click.
  bool fade = true;
  bool operator==(const TrackSettings&) const = default;
};

/// The settings one video gives of its own; each one it does not give is
/// the disc's.
struct VideoSettings {
  std::optional<PictureFit> fit;
  std::optional<CropPoint> crop;
  std::optional<Deinterlace> deinterlace;
  std::optional<Levels> levels;
  std::optional<bool> sharpen;
  std::optional<Dither> dither;
  std::optional<SoundDither> audio_dither;
  std::optional<std::optional<double>> loudness;  ///< an empty one: off
  std::optional<bool> fade;
  /// The file its sound comes from; "" for silence.
  std::optional<std::string> audio;
  bool operator==(const VideoSettings&) const = default;
};

/// The names of the settings, in the order they are written: "fit",
/// "crop", "deinterlace", "levels", "sharpen", "dither", "audio-dither",
/// "loudness", "fade", "audio". Each is also an option of razi's, with
/// "--" before it.
const std::vector<std::string_view>& SettingNames();
bool IsSettingName(std::string_view name);

/// Takes the value of setting `name` into *settings. False and *err, what
/// the setting takes ("takes pad, crop or stretch, not wide"), for a value
/// it does not; "is no setting" for a name that is none. "audio=none" is
/// silence.
bool ParseSetting(std::string_view name, std::string_view value, VideoSettings* settings, std::string* err);

/// A word "NAME=VALUE" taken as ParseSetting takes it; *err then says
/// "NAME=VALUE: ...". False with *err empty for a word that is no setting.
bool ParseSettingWord(std::string_view word, VideoSettings* settings, std::string* err);

/// The settings of a video over `track`: those it gives replace the disc's.
/// A crop point given without a fit crops the picture.
TrackSettings SettingsOver(const TrackSettings& track, const VideoSettings& video);

/// Each of `settings` that differs from `base`, as a video would give it.
VideoSettings SettingsBeside(const TrackSettings& settings, const TrackSettings& base = {});

/// The settings given, as words "NAME=VALUE" in the order of SettingNames,
/// each as ParseSetting reads it back; a value with a space or a quote in
/// double quotes, as a disc list writes it.
std::vector<std::string> SettingWords(const VideoSettings& settings);

/// `text` as a word of a disc list: as it is, or in double quotes when it
/// holds a space, a quote, a # or nothing (see ListWords).
std::string ListQuoted(std::string_view text);
/// `text` in double quotes, as ListQuoted quotes it.
std::string AlwaysQuoted(std::string_view text);

/// A time in seconds with at most six decimals, as ParseTime reads it:
/// "45", "7.5", "4.066667".
std::string TimeWord(double seconds);

}  // namespace zezoreduz
