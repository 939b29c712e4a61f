#include "cli/media_options.h"

#include <optional>
#include <string>

#include "list/track_settings.h"

namespace zezoreduz {

int ReadMediaSettings(const Arguments& args, const std::optional<std::string>& fit, MediaSettings* settings) {
  VideoSettings given;
  std::string err;
  if (fit && !ParseSetting("fit", *fit, &given, &err)) return args.UsageError("--fit " + err);
  for (const Option* option : {&kCropOption, &kDeinterlaceOption, &kLevelsOption, &kSharpenOption, &kDitherOption,
                               &kAudioDitherOption, &kLoudnessOption, &kFadeOption}) {
    const std::optional<std::string> value = args.Value(*option);
    if (!value) continue;
    const std::string name = std::string(option->name).substr(2);
    if (!ParseSetting(name, *value, &given, &err)) return args.UsageError(std::string(option->name) + " " + err);
  }
  static_cast<TrackSettings&>(*settings) = SettingsOver(*settings, given);
  settings->allow_short = args.Has(kAllowShortOption);
  return kExitDone;
}

}  // namespace zezoreduz
