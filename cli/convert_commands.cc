// razi convert, razi finalize and razi sample: the window's operations on a
// terminal, and a workspace to try them on.

#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_services.h"
#include "convert/convert_track.h"
#include "finalize/finalize_disc.h"
#include "samples/sample.h"
#include "system/console.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "track/track_encoder.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kOperationExitStatus[] =
    "0 when it did its work, 1 when it stopped with a message (nothing written)";

// Puts an operation's results on the terminal: the messages of a finished
// operation on stdout, those of a stopped one on stderr, one line each.
int Report(TerminalServices& services, Outcome outcome) {
  services.ClearProgress();
  if (outcome == Outcome::kStopped) {
    services.PrintErrors(stderr);
    return kExitStopped;
  }
  services.PrintMessages(stdout);
  return kExitDone;
}

void PrintConvertReport(const ConvertReport& report) {
  if (!report.removed.empty()) {
    std::string removed;
    for (const std::string& path : report.removed) removed += (removed.empty() ? "" : " and ") + path;
    std::printf("The new track took the filler's place: %s, left by the last finalization, %s "
                "removed. Finalize the disc again once all its tracks are made.\n",
                removed.c_str(), report.removed.size() == 1 ? "was" : "were");
  }
  if (report.images_after_gap > 0) {
    std::printf("%s is missing, so the %d frame image%s numbered after it %s not used.\n",
                ImageName(report.first_missing_image).c_str(), report.images_after_gap,
                report.images_after_gap == 1 ? "" : "s", report.images_after_gap == 1 ? "was" : "were");
  }
  std::printf("Track written: %s (%lld frames, %s at %d frames a second)\n", report.track_path.c_str(),
              static_cast<long long>(report.frames), PlayingTime(report.frames).c_str(),
              kFramesPerSecond);
}

// A track the same as the one before it: most likely Files was not refilled.
void WarnOfARepeat(const std::string& folder, const ConvertReport& report) {
  if (report.track_number == 0) return;
  std::optional<std::string> before = FindFile(Workspace{folder}.TrackPath(report.track_number - 1));
  bool same = false;
  if (!before || SameContents(report.track_path, *before, &same) != 0 || !same) return;
  std::fflush(stdout);
  Warn(NamePart(report.track_path) + " holds the same frames and sound as " + NamePart(*before) +
       ", the track before it: was Files refilled?");
}

int RunConvert(const Arguments& args) {
  std::string folder;
  if (int status = ProgramFolderArgument(args, &folder); status != kExitDone) return status;
  TerminalServices services(1, IsTerminal(stderr) ? stderr : nullptr);
  ConvertReport report;
  Outcome outcome = ConvertTrack(services, folder, &report);
  int status = Report(services, outcome);
  if (outcome == Outcome::kCompleted) {
    PrintConvertReport(report);
    WarnOfARepeat(folder, report);
  }
  return status;
}

constexpr Option kNoPregap{"--no-pregap", "", "no 2-second pregap before the tracks after the first"};
constexpr Option kFinalizeOptions[] = {kNoPregap};

int RunFinalize(const Arguments& args) {
  std::string folder;
  if (int status = ProgramFolderArgument(args, &folder); status != kExitDone) return status;
  // The pregap is on unless turned off, as the window's check box starts ticked.
  TerminalServices services(args.Has(kNoPregap) ? 0 : 1, nullptr);
  Outcome outcome = FinalizeDisc(services, folder);
  int status = Report(services, outcome);
  if (outcome == Outcome::kCompleted) {
    std::printf("Cue sheet written: %s\n", Workspace{folder}.CueSheetPath().c_str());
    std::printf("%s%s\n", kAfterFinalizing, ShellQuoted(folder).c_str());
  }
  return status;
}

constexpr Option kFrames{"--frames", "N", "the frames of the sample, 0 to 99990 (default 150: ten seconds)"};
constexpr Option kSampleOptions[] = {kFrames};

int RunSample(const Arguments& args) {
  int frames = kSampleDefaultFrames;
  if (std::optional<std::string> given = args.Value(kFrames);
      given && !ParseNumber(*given, 0, kMaxTrackFrames, &frames)) {
    return args.UsageError("--frames takes a number from 0 to " + std::to_string(kMaxTrackFrames) +
                           ", not " + *given);
  }
  if (args.positional().size() != 1) return args.UsageError("give one FOLDER");
  const std::string& folder = args.positional()[0];
  std::string err;
  // From here on a signal lets the run clean up first: the files made so far
  // are removed, and then razi ends as the signal would have it.
  DeferredInterrupt defer;
  if (!WriteSample(folder, frames, &err)) return PendingInterrupt() != 0 ? kExitStopped : Fail(err);
  std::printf("Sample workspace written: %s (%d frames, %d images and %s)\n",
              Workspace{NormalizeFolder(folder)}.FilesFolder().c_str(), frames,
              frames + kUnusedImages, kAudioFileName);
  return kExitDone;
}

}  // namespace

const Command kConvertCommand{
    .name = "convert",
    .arguments = "[FOLDER]",
    .summary = "make the next track from FOLDER/Files",
    .group = "Making a disc",
    .options = {},
    .description =
        "Converts the frame images FOLDER/Files/0.bmp, 1.bmp, ... (all but the last\n"
        "ten) and FOLDER/Files/audio.wav into the next track file FOLDER/N.BIN, where\n"
        "N is the number of track files 0.BIN ... 98.BIN present, then reports the\n"
        "kilobytes of the tracks made so far. On a finalized disc the new track takes\n"
        "the filler's place; finalize again afterwards. FOLDER defaults to the\n"
        "current folder.\n",
    .exit_status = "0 when a track was written, 1 when it stopped with a message (nothing written)",
    .run = RunConvert,
};

const Command kFinalizeCommand{
    .name = "finalize",
    .arguments = "[FOLDER]",
    .summary = "write the cue sheet RAZI.cue and the filler track",
    .group = "Making a disc",
    .options = kFinalizeOptions,
    .description =
        "Finishes the disc in FOLDER: lists the track files 0.BIN, 1.BIN, ... up to\n"
        "the first missing one in the cue sheet FOLDER/RAZI.cue, with one more track\n"
        "after them, and writes that track as the all-zero filler that completes the\n"
        "disc. Then burn the disc from RAZI.cue. FOLDER defaults to the current folder.\n",
    .exit_status = "0 when finalized, 1 when it stopped with a message (nothing written)",
    .run = RunFinalize,
};

const Command kSampleCommand{
    .name = "sample",
    .arguments = "FOLDER",
    .summary = "write a ready workspace with a test video",
    .group = "",
    .options = kSampleOptions,
    .description =
        "Writes a ready workspace into FOLDER: N frames of a moving test picture as\n"
        "FOLDER/Files/0.bmp ... plus the ten spare images the converter never uses,\n"
        "and an 8-bit mono 44,100 Hz tone as FOLDER/Files/audio.wav. FOLDER/Files\n"
        "must be empty or missing; FOLDER is made if missing, in a folder that exists.\n"
        "The files are made in a scratch folder and put into FOLDER/Files only once\n"
        "all are whole: a failure or an interrupt leaves nothing behind.\n",
    .exit_status = kOperationExitStatus,
    .run = RunSample,
};

}  // namespace zezoreduz
