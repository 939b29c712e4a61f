// razi prepare: a workspace from any video, made with ffmpeg.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/media_options.h"
#include "cli/progress_line.h"
#include "media/prepare_workspace.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

void PrintPrepared(const PrepareRequest& request, const PreparedWorkspace& made) {
  // The note of a cut is one line, with its line end.
  if (const std::string note = CutNote(made, request.program_folder); !note.empty()) {
    PrintReportLine(note.substr(0, note.size() - 1));
  }
  if (const std::string shortfall = ShortfallNote(made.frames.count, std::min<long>(made.part_frames, made.most_frames));
      !shortfall.empty()) {
    PrintReportLine("Made " + std::to_string(made.frames.count) + " frames, " + shortfall + ".");
  }
  if (const std::vector<std::string> notes = MediaNotes(made.frames, request.settings); !notes.empty()) {
    std::string line = "The video:";
    for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " " : "; ") + notes[i];
    PrintReportLine(line + ".");
  }
  std::string audio_note = !made.has_audio                  ? ", silent"
                           : request.audio != request.video ? " from " + NamePart(request.audio)
                                                            : "";
  PrintReportLine("Workspace prepared: " + made.files + " (" + std::to_string(made.frames.count) + " frames, " +
                  PlayingTime(made.frames.count) + " at " + std::to_string(kFramesPerSecond) +
                  " frames a second; " + std::to_string(made.frames.count + kUnusedImages) + " images and " +
                  kAudioFileName + audio_note + ")");
}

constexpr Option kFit{"--fit", "pad|crop|stretch",
                      "how the picture fills 80 x 80: pad keeps it whole\n"
                      "with black bars (the default), crop cuts its edges\n"
                      "off, stretch distorts it"};
constexpr Option kStart{"--start", "TIME",
                        "take the video from TIME on, in seconds or [h:]mm:ss[.ff]\n"
                        "(default: its start)"};
constexpr Option kDuration{"--duration", "TIME",
                           "take TIME of the video at most (default: all of it);\n"
                           "show a picture for TIME (default: 5 seconds)"};
constexpr Option kFrames{"--frames", "N", "make N frames at most"};
constexpr Option kForce{"--force", "",
                        "replace the images and audio in FOLDER/Files; its\n"
                        "other files stay"};
constexpr Option kPrepareOptions[] = {kAudioOption,    kFit,         kCropOption,  kDeinterlaceOption, kLevelsOption,
                                      kSharpenOption,  kDitherOption, kAudioDitherOption, kLoudnessOption,
                                      kFadeOption,     kStart,       kDuration,    kFrames,            kForce,
                                      kAllowShortOption};

// The part of the video and the most frames, as the command line asks.
int ReadPart(const Arguments& args, PrepareRequest* request) {
  // Both options share one parser and are told apart by address, so the loop has to hold pointers
  // to the constants themselves, not to copies of them.
  for (const Option* option : {&kStart, &kDuration}) {
    std::optional<std::string> given = args.Value(*option);
    if (!given) continue;
    double seconds = 0;
    // A start of 0 is accepted, being the video's beginning, but a duration of 0 would leave
    // nothing to prepare.
    if (!ParseTime(*given, &seconds) || (option == &kDuration && seconds <= 0)) {
      return args.UsageError(std::string(option->name) + " takes a time in seconds or [h:]mm:ss[.ff]" +
                             (option == &kDuration ? ", above zero" : "") + ", not " + *given);
    }
    (option == &kStart ? request->part.start : request->part.duration.emplace()) = seconds;
  }
  // Without --frames, most_frames keeps the value PrepareRequest starts with. A given 0 is
  // refused, as the range begins at 1.
  if (std::optional<std::string> given = args.Value(kFrames)) {
    int frames = 0;
    if (!ParseNumber(*given, 1, kMostPreparedFrames, &frames)) {
      return args.UsageError("--frames takes a number from 1 to " + std::to_string(kMostPreparedFrames) +
                             ", not " + *given);
    }
    request->most_frames = frames;
  }
  return kExitDone;
}

int RunPrepare(const Arguments& args) {
  const std::vector<std::string>& words = args.positional();
  if (words.size() < 2) return args.UsageError("give a VIDEO and a FOLDER");
  if (words.back().empty()) return args.UsageError("the FOLDER is an empty name, which names none");
  std::string err;
  PrepareRequest request;
  if (int status = ReadMediaSettings(args, args.Value(kFit), &request.settings); status != kExitDone) return status;
  if (int status = ReadPart(args, &request); status != kExitDone) return status;
  request.video = NormalizeFolder(words[0]);
  for (std::size_t i = 1; i + 1 < words.size(); ++i) request.more_pictures.push_back(NormalizeFolder(words[i]));
  std::optional<std::string> audio = args.Value(kAudioOption);
  request.audio = audio ? NormalizeFolder(*audio) : request.video;
  request.force = args.Has(kForce);
  request.program_folder = NormalizeFolder(words.back());
  if (!CheckReadableFile(request.video, &err)) return Fail(err);
  if (request.audio != request.video && !CheckReadableFile(request.audio, &err)) return Fail(err);

  // From here on a signal lets the run clean up first: ffmpeg is ended, the
  // scratch folder removed, and then razi ends as the signal would have it.
  DeferredInterrupt defer;
  ProgressLine progress = ProgressLine::OnTerminal();
  auto counted = [&progress](long made, long expected) {
    progress.Show("Making frames: " + std::to_string(made) + " of about " + std::to_string(expected));
  };
  PreparedWorkspace made;
  const bool prepared = PrepareWorkspace(request, counted, Warn, &made, &err);
  progress.Clear();
  if (!prepared) return PendingInterrupt() != 0 ? kExitStopped : Fail(err);
  PrintPrepared(request, made);
  return kExitDone;
}

}  // namespace

const Command kPrepareCommand{
    .name = "prepare",
    .arguments = "VIDEO|PICTURE... FOLDER",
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
        "A picture (PNG, JPEG, ...) is shown for --duration, 5 seconds by default;\n"
        "several pictures make a slide show, each shown for that time, silent\n"
        "unless --audio gives a sound.\n"
        "A video that ends well before its length says, cut short, is refused\n"
        "unless --allow-short is given.\n"
        "A disc holds about 30 minutes: a longer video is cut to what still fits\n"
        "beside the tracks FOLDER holds, so that converting it always fits. FOLDER\n"
#ifdef _WIN32
        "is made if missing, but not the folders above it. Needs ffmpeg.exe and\n"
        "ffprobe.exe in a folder on PATH.\n",
#else
        "is made if missing, but not the folders above it. Needs ffmpeg and ffprobe\n"
        "(Debian package ffmpeg).\n",
#endif
    .exit_status = "0 when the workspace was made, 1 when not (the old Files as it was)",
    .run = RunPrepare,
};

}  // namespace zezoreduz
