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
constexpr Option kForce{"--force", "",
                        "replace the images and audio in FOLDER/Files; its\n"
                        "other files stay"};
constexpr Option kPrepareOptions[] = {kAudio, kFit, kForce};

int RunPrepare(const Arguments& args) {
  if (args.positional().size() != 2) return args.UsageError("give a VIDEO and a FOLDER");
  std::string err;
  PrepareRequest request;
  request.fit = args.Value(kFit).value_or("pad");
  if (!FitFilter(request.fit)) {
    return args.UsageError("--fit takes pad, crop or stretch, not " + request.fit);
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
        "its pictures at 15 frames a second, in grey, scaled to 80 x 80, as 24-bit\n"
        "BMP files 0.bmp, 1.bmp, ... plus ten more after the last frame (the\n"
        "converter never uses the last ten), and its sound as audio.wav, 8-bit mono\n"
        "44,100 Hz, as long as the frames need (silence when the video has none).\n"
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
