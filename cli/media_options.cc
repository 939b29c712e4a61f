#include "cli/media_options.h"

#include <optional>
#include <string>

namespace zezoreduz {

namespace {

// The loudnesses --loudness takes, from the meter's gate up.
constexpr int kQuietestLoudness = -70;
constexpr int kLoudestLoudness = -5;

}  // namespace

int ReadMediaSettings(const Arguments& args, MediaSettings* settings) {
  const std::string deinterlace = args.Value(kDeinterlaceOption).value_or("auto");
  std::optional<Deinterlace> deinterlace_named = DeinterlaceNamed(deinterlace);
  if (!deinterlace_named) return args.UsageError("--deinterlace takes auto, on or off, not " + deinterlace);
  settings->deinterlace = *deinterlace_named;
  const std::string dither = args.Value(kDitherOption).value_or("ordered");
  std::optional<Dither> named = DitherNamed(dither);
  if (!named) return args.UsageError("--dither takes ordered, diffusion or none, not " + dither);
  settings->dither = *named;
  const std::string audio_dither = args.Value(kAudioDitherOption).value_or("triangular");
  std::optional<AudioDither> audio_named = AudioDitherNamed(audio_dither);
  if (!audio_named) {
    return args.UsageError("--audio-dither takes triangular, shaped or none, not " + audio_dither);
  }
  settings->audio_dither = *audio_named;
  if (std::optional<std::string> loudness = args.Value(kLoudnessOption)) {
    int lufs = 0;
    if (*loudness == "off") {
      settings->loudness.reset();
    } else if (ParseNumber(*loudness, kQuietestLoudness, kLoudestLoudness, &lufs)) {
      settings->loudness = lufs;
    } else {
      return args.UsageError("--loudness takes a loudness from " +
                             std::to_string(kQuietestLoudness) + " to " +
                             std::to_string(kLoudestLoudness) + " LUFS, or off, not " + *loudness);
    }
  }
  const std::string fade = args.Value(kFadeOption).value_or("on");
  if (fade != "on" && fade != "off") return args.UsageError("--fade takes on or off, not " + fade);
  settings->fade = fade == "on";
  settings->allow_short = args.Has(kAllowShortOption);
  return kExitDone;
}

}  // namespace zezoreduz
