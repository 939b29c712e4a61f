#include "list/track_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace zezoreduz {

namespace {

// The whole of `text` as a whole number.
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The whole of `text` as a number of digits with at most one point in
// them ("0.25", "1", ".5" is none), as C writes it whatever the locale.
std::optional<double> DecimalNumber(std::string_view text) {
  constexpr std::size_t kMostDigits = 15;
  const std::size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point < text.size() ? text.substr(point + 1) : std::string_view();
  if (whole.empty() || (point < text.size() && fraction.empty()) || whole.size() + fraction.size() > kMostDigits ||
      whole.find_first_not_of("0123456789") != std::string_view::npos ||
      fraction.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t number = 0;
  double scale = 1;
  for (char c : whole) number = number * 10 + (c - '0');
  for (char c : fraction) {
    number = number * 10 + (c - '0');
    scale *= 10;
  }
  return static_cast<double>(number) / scale;
}

// `value` with at most six decimals, the zeros after the last left out,
// as C writes it whatever the locale: "80.5", "0.125", "45".
std::string Shortest(double value) {
  constexpr std::int64_t kMillionths = 1000000;
  if (!(value >= 0 && value < 1e12)) return value < 0 ? "-" + Shortest(-value) : "0";
  const auto all = static_cast<std::int64_t>(std::llround(value * kMillionths));
  std::string text = std::to_string(all / kMillionths);
  std::string fraction = std::to_string(all % kMillionths + kMillionths).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

struct NamedPoint {
  const char* name;
  CropPoint point;
};
constexpr NamedPoint kNamedPoints[] = {
    {"middle", {0.5, 0.5}}, {"top", {0.5, 0}}, {"bottom", {0.5, 1}}, {"left", {0, 0.5}}, {"right", {1, 0.5}},
};

std::optional<CropPoint> CropNamed(std::string_view text) {
  for (const NamedPoint& named : kNamedPoints) {
    if (text == named.name) return named.point;
  }
  if (text == "center" || text == "centre") return CropPoint{};
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<double> x = DecimalNumber(text.substr(0, comma));
  const std::optional<double> y = DecimalNumber(text.substr(comma + 1));
  if (!x || !y || !(*x >= 0 && *x <= 1) || !(*y >= 0 && *y <= 1)) return std::nullopt;
  return CropPoint{*x, *y};
}

std::string CropWord(const CropPoint& crop) {
  for (const NamedPoint& named : kNamedPoints) {
    if (crop == named.point) return named.name;
  }
  return Shortest(crop.x) + "," + Shortest(crop.y);
}

std::optional<bool> OnOff(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

const char* FitWord(PictureFit fit) {
  switch (fit) {
    case PictureFit::kCrop: return "crop";
    case PictureFit::kStretch: return "stretch";
    case PictureFit::kPad: break;
  }
  return "pad";
}

const char* DeinterlaceWord(Deinterlace deinterlace) {
  switch (deinterlace) {
    case Deinterlace::kOn: return "on";
    case Deinterlace::kOff: return "off";
    case Deinterlace::kAuto: break;
  }
  return "auto";
}

const char* LevelsWord(Levels levels) {
  switch (levels) {
    case Levels::kFull: return "full";
    case Levels::kAuto: return "auto";
    case Levels::kAsIs: break;
  }
  return "as-is";
}

const char* DitherWord(Dither dither) {
  switch (dither) {
    case Dither::kNone: return "none";
    case Dither::kDiffusion: return "diffusion";
    case Dither::kOrdered: break;
  }
  return "ordered";
}

const char* SoundDitherWord(SoundDither dither) {
  switch (dither) {
    case SoundDither::kShaped: return "shaped";
    case SoundDither::kNone: return "none";
    case SoundDither::kTriangular: break;
  }
  return "triangular";
}

// "takes a, b or c, not VALUE".
template <typename T>
bool Take(const std::optional<T>& named, std::string_view value, const char* takes, std::optional<T>* slot,
          std::string* err) {
  if (!named) {
    *err = std::string("takes ") + takes + ", not " + std::string(value);
    return false;
  }
  *slot = named;
  return true;
}

}  // namespace

const std::vector<std::string_view>& SettingNames() {
  static const std::vector<std::string_view> names = {"fit",          "crop",     "deinterlace", "levels", "sharpen",
                                                      "dither",       "audio-dither", "loudness", "fade",   "audio"};
  return names;
}

bool IsSettingName(std::string_view name) {
  const std::vector<std::string_view>& names = SettingNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ParseSetting(std::string_view name, std::string_view value, VideoSettings* settings, std::string* err) {
  const std::string text(value);
  if (name == "fit") return Take(PictureFitNamed(text), value, "pad, crop or stretch", &settings->fit, err);
  if (name == "crop") {
    return Take(CropNamed(value), value,
                "top, bottom, left, right, middle or a point X,Y of the picture, each from 0 to 1", &settings->crop,
                err);
  }
  if (name == "deinterlace") return Take(DeinterlaceNamed(text), value, "auto, on or off", &settings->deinterlace, err);
  if (name == "levels") return Take(LevelsNamed(text), value, "auto, full or as-is", &settings->levels, err);
  if (name == "sharpen") return Take(OnOff(value), value, "on or off", &settings->sharpen, err);
  if (name == "dither") return Take(DitherNamed(text), value, "ordered, diffusion or none", &settings->dither, err);
  if (name == "audio-dither") {
    return Take(SoundDitherNamed(text), value, "triangular, shaped or none", &settings->audio_dither, err);
  }
  if (name == "fade") return Take(OnOff(value), value, "on or off", &settings->fade, err);
  if (name == "loudness") {
    if (value == "off") {
      settings->loudness.emplace(std::nullopt);
      return true;
    }
    const std::optional<int> lufs = WholeNumber(value);
    if (!lufs || *lufs < kQuietestLoudness || *lufs > kLoudestLoudness) {
      *err = "takes a loudness from " + std::to_string(kQuietestLoudness) + " to " +
             std::to_string(kLoudestLoudness) + " LUFS, or off, not " + text;
      return false;
    }
    settings->loudness.emplace(static_cast<double>(*lufs));
    return true;
  }
  if (name == "audio") {
    if (value.empty()) {
      *err = "takes a FILE, or none for silence, not an empty name";
      return false;
    }
    settings->audio = value == "none" ? "" : text;
    return true;
  }
  *err = "is no setting";
  return false;
}

bool ParseSettingWord(std::string_view word, VideoSettings* settings, std::string* err) {
  err->clear();
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos || !IsSettingName(word.substr(0, equals))) return false;
  if (ParseSetting(word.substr(0, equals), word.substr(equals + 1), settings, err)) return true;
  *err = std::string(word) + ": " + std::string(word.substr(0, equals)) + " " + *err;
  return false;
}

TrackSettings SettingsOver(const TrackSettings& track, const VideoSettings& video) {
  TrackSettings settings = track;
  if (video.crop) {
    settings.crop = *video.crop;
    if (!video.fit) settings.fit = PictureFit::kCrop;
  }
  if (video.fit) settings.fit = *video.fit;
  if (video.deinterlace) settings.deinterlace = *video.deinterlace;
  if (video.levels) settings.levels = *video.levels;
  if (video.sharpen) settings.sharpen = *video.sharpen;
  if (video.dither) settings.dither = *video.dither;
  if (video.audio_dither) settings.audio_dither = *video.audio_dither;
  if (video.loudness) settings.loudness = *video.loudness;
  if (video.fade) settings.fade = *video.fade;
  return settings;
}

VideoSettings SettingsBeside(const TrackSettings& settings, const TrackSettings& base) {
  VideoSettings video;
  if (settings.fit != base.fit) video.fit = settings.fit;
  if (settings.crop != base.crop && settings.fit == PictureFit::kCrop) video.crop = settings.crop;
  if (settings.deinterlace != base.deinterlace) video.deinterlace = settings.deinterlace;
  if (settings.levels != base.levels) video.levels = settings.levels;
  if (settings.sharpen != base.sharpen) video.sharpen = settings.sharpen;
  if (settings.dither != base.dither) video.dither = settings.dither;
  if (settings.audio_dither != base.audio_dither) video.audio_dither = settings.audio_dither;
  if (settings.loudness != base.loudness) video.loudness = settings.loudness;
  if (settings.fade != base.fade) video.fade = settings.fade;
  return video;
}

std::string ListQuoted(std::string_view text) {
  if (!text.empty() && text.find_first_of(" \t\"#") == std::string_view::npos) return std::string(text);
  return AlwaysQuoted(text);
}

std::string AlwaysQuoted(std::string_view text) {
  // A backslash stays as it is, but for one before a quote or at the end,
  // which is doubled.
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted += "\\\"";
      continue;
    }
    quoted += text[i];
    if (text[i] == '\\' && (i + 1 == text.size() || text[i + 1] == '"' || text[i + 1] == '\\')) quoted += '\\';
  }
  return quoted + "\"";
}

std::vector<std::string> SettingWords(const VideoSettings& settings) {
  std::vector<std::string> words;
  auto add = [&](const char* name, const std::string& value) { words.push_back(std::string(name) + "=" + value); };
  if (settings.fit) add("fit", FitWord(*settings.fit));
  if (settings.crop) add("crop", CropWord(*settings.crop));
  if (settings.deinterlace) add("deinterlace", DeinterlaceWord(*settings.deinterlace));
  if (settings.levels) add("levels", LevelsWord(*settings.levels));
  if (settings.sharpen) add("sharpen", *settings.sharpen ? "on" : "off");
  if (settings.dither) add("dither", DitherWord(*settings.dither));
  if (settings.audio_dither) add("audio-dither", SoundDitherWord(*settings.audio_dither));
  if (settings.loudness) add("loudness", *settings.loudness ? Shortest(**settings.loudness) : "off");
  if (settings.fade) add("fade", *settings.fade ? "on" : "off");
  if (settings.audio) add("audio", settings.audio->empty() ? "none" : ListQuoted(*settings.audio));
  return words;
}

std::string TimeWord(double seconds) { return Shortest(seconds); }

}  // namespace zezoreduz
