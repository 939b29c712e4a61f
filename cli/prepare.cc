// razi prepare: a workspace from any video, made with ffmpeg.

#include <cstdio>
#include <optional>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "media/prepare_workspace.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

void PrintPrepared(const PrepareRequest& request, const PreparedWorkspace& made) {
  if (made.frames.cut) std::fputs(CutNote(made.video).c_str(), stdout);
  std::string audio_note = !made.has_audio                  ? ", silent"
                           : request.audio != request.video ? " from " + NamePart(request.audio)
                                                            : "";
  std::printf("Workspace prepared: %s (%d frames, %s at %d frames a second; %d images and %s%s)\n",
              made.files.c_str(), made.frames.count, PlayingTime(made.frames.count).c_str(),
              kFramesPerSecond, made.frames.count + kUnusedImages, kAudioFileName, audio_note.c_str());
}

constexpr Option kAudio{"--audio", "FILE",
                        "take the sound from FILE (any file ffmpeg reads)\n"
                        "instead, cut or filled with silence to the frames"};
constexpr Option kFit{"--fit", "pad|crop|stretch",
                      "how the picture fills 80 x 80: pad keeps it whole\n"
                      "with black bars (the default), crop cuts its edges\n"
                      "off, stretch distorts it"};
constexpr Option kDither{"--dither", "ordered|diffusion|none",
                         "how greys between the 16 levels are drawn: ordered\n"
                         "mixes the two nearest in a fixed pattern that stays\n"
                         "still from frame to frame (the default), diffusion\n"
                         "spreads each pixel's error to its neighbours, for\n"
                         "still pictures and slides, none takes the nearest"};
constexpr Option kAudioDither{"--audio-dither", "triangular|shaped|none",
                              "how the sound's step to 8 bits is dithered: triangular\n"
                              "turns its error into a steady hiss (the default),\n"
                              "shaped moves that hiss above what a small speaker\n"
                              "plays, none only rounds"};
// The loudness range ffmpeg's loudnorm matches to.
constexpr int kQuietestLoudness = -70;
constexpr int kLoudestLoudness = -5;
constexpr Option kLoudness{"--loudness", "LUFS|off",
                           "match the sound to this loudness, -70 to -5 (default\n"
                           "-16), never above -1 dB true peak, so that every\n"
                           "track of a disc plays at one level; off keeps the\n"
                           "source's own"};
constexpr Option kForce{"--force", "",
                        "replace the images and audio in FOLDER/Files; its\n"
                        "other files stay"};
constexpr Option kPrepareOptions[] = {kAudio, kFit, kDither, kAudioDither, kLoudness, kForce};

int RunPrepare(const Arguments& args) {
  if (args.positional().size() != 2) return args.UsageError("give a VIDEO and a FOLDER");
  std::string err;
  PrepareRequest request;
  request.settings.fit = args.Value(kFit).value_or("pad");
  if (!FitFilter(request.settings.fit)) {
    return args.UsageError("--fit takes pad, crop or stretch, not " + request.settings.fit);
  }
  const std::string dither = args.Value(kDither).value_or("ordered");
  std::optional<Dither> named = DitherNamed(dither);
  if (!named) return args.UsageError("--dither takes ordered, diffusion or none, not " + dither);
  request.settings.dither = *named;
  const std::string audio_dither = args.Value(kAudioDither).value_or("triangular");
  std::optional<AudioDither> audio_named = AudioDitherNamed(audio_dither);
  if (!audio_named) {
    return args.UsageError("--audio-dither takes triangular, shaped or none, not " + audio_dither);
  }
  request.settings.audio_dither = *audio_named;
  if (std::optional<std::string> loudness = args.Value(kLoudness)) {
    int lufs = 0;
    if (*loudness == "off") {
      request.settings.loudness.reset();
    } else if (ParseNumber(*loudness, kQuietestLoudness, kLoudestLoudness, &lufs)) {
      request.settings.loudness = lufs;
    } else {
      return args.UsageError("--loudness takes a loudness from " + std::to_string(kQuietestLoudness) + " to " +
                             std::to_string(kLoudestLoudness) + " LUFS, or off, not " + *loudness);
    }
  }
  request.video = NormalizeFolder(args.positional()[0]);
  std::optional<std::string> audio = args.Value(kAudio);
  request.audio = audio ? NormalizeFolder(*audio) : request.video;
  request.force = args.Has(kForce);
  request.program_folder = NormalizeFolder(args.positional()[1]);
  if (!CheckReadableFile(request.video, &err)) return Fail(err);
  if (request.audio != request.video && !CheckReadableFile(request.audio, &err)) return Fail(err);

  // From here on a signal lets the run clean up first: ffmpeg is ended, the
  // scratch folder removed, and then razi ends as the signal would have it.
  DeferredInterrupt defer;
  ProgressLine progress = ProgressLine::OnTerminal();
  PreparedWorkspace made;
  if (!PrepareWorkspace(request, &progress, Warn, &made, &err)) {
    return PendingInterrupt() != 0 ? kExitStopped : Fail(err);
  }
  PrintPrepared(request, made);
  return kExitDone;
}

}  // namespace

const Command kPrepareCommand{
    .name = "prepare",
    .arguments = "VIDEO FOLDER",
    .summary = "make FOLDER/Files from a video, with ffmpeg",
    .group = "Making a disc",
    .options = kPrepareOptions,
    .description =
        "Makes the workspace FOLDER/Files from a video (any file ffmpeg can read):\n"
        "its pictures at 15 frames a second, in grey, scaled to 80 x 80 and drawn\n"
        "in the disc's 16 levels (each pixel holds its level's grey, 17 x L), as\n"
        "24-bit BMP files 0.bmp, 1.bmp, ... plus ten more after the last frame (the\n"
        "converter never uses the last ten), and its sound as audio.wav, 8-bit mono\n"
        "44,100 Hz, matched to one loudness, as long as the frames need (silence\n"
        "when the video has none).\n"
        "A disc holds about 30 minutes: a longer video is cut there. FOLDER is made\n"
#ifdef _WIN32
        "if missing, but not the folders above it. Needs ffmpeg.exe and ffprobe.exe\n"
        "in a folder on PATH.\n",
#else
        "if missing, but not the folders above it. Needs ffmpeg and ffprobe (Debian\n"
        "package ffmpeg).\n",
#endif
    .exit_status = "0 when the workspace was made, 1 when not (the old Files as it was)",
    .run = RunPrepare,
};

}  // namespace zezoreduz
