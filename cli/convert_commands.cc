// razi convert, razi finalize and razi sample: the window's operations on a
// terminal, and a workspace to try them on.

#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_services.h"
#include "convert/convert_track.h"
#include "convert/files_check.h"
#include "convert/notices.h"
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

// What to do after one of the window's messages that send the user to the
// user guide, which a terminal has not; empty after any other message.
std::string WhatToDo(const std::string& folder, const Message& shown) {
  const auto is = [&shown](const Message& message) {
    return shown.prompt == message.prompt && shown.title == message.title;
  };
  const Workspace workspace{folder};
  const std::string quoted = ShellQuoted(folder);
  if (is(NoImagesMessage(folder))) {
    return "make the frame images and " + std::string(kAudioFileName) + " from a video with: " +
           RaziCommand("prepare VIDEO " + quoted) + " (what Files must hold: " +
           RaziCommand("help convert") + ")";
  }
  if (is(NoAudioMessage(folder))) {
    return "make " + std::string(kAudioFileName) + " from a sound file with: ffmpeg -i SOUND -ac 1 -ar " +
           std::to_string(kAudioSampleRate) + " -c:a pcm_u8 " + ShellQuoted(workspace.AudioPath()) +
           ", or Files anew from a video with: " + RaziCommand("prepare --force VIDEO " + quoted);
  }
  if (is(NoTracksMessage(folder))) {
    return "make a track first with: " + RaziCommand("convert " + quoted) + ", from the frame images and " +
           kAudioFileName + " in " + workspace.FilesFolder() + " (" + RaziCommand("prepare VIDEO " + quoted) +
           " makes them from a video)";
  }
  return "";
}

// Puts the results of an operation on `folder` on the terminal: the messages
// of a finished operation on stdout, those of a stopped one on stderr, one
// line each, and what to do where a message leaves that to a user guide.
int Report(TerminalServices& services, Outcome outcome, const std::string& folder) {
  services.ClearProgress();
  if (outcome == Outcome::kStopped) {
    services.PrintErrors(stderr);
    if (!services.messages().empty()) {
      if (const std::string what = WhatToDo(folder, services.messages().back()); !what.empty()) {
        PrintLine(stderr, "razi: " + what);
      }
    }
    return kExitStopped;
  }
  services.PrintMessages(stdout);
  return kExitDone;
}

void PrintConvertReport(const ConvertReport& report) {
  if (std::optional<std::string> undone = FinalizationUndoneText(report)) PrintReportLine(*undone);
  if (std::optional<std::string> unused = ImagesNotUsedText(report)) PrintReportLine(*unused);
  PrintReportLine(TrackWrittenText(report));
}

// A warning on stderr, after what stdout was given.
void WarnAfterTheReport(const std::optional<std::string>& warning) {
  if (!warning) return;
  std::fflush(stdout);
  Warn(*warning);
}

int RunConvert(const Arguments& args) {
  std::string folder;
  if (int status = ProgramFolderArgument(args, &folder); status != kExitDone) return status;
  TerminalServices services(1, IsTerminal(stderr) ? stderr : nullptr);
  ConvertReport report;
  Outcome outcome = ConvertTrack(services, folder, &report);
  int status = Report(services, outcome, folder);
  if (outcome == Outcome::kCompleted) {
    PrintConvertReport(report);
    // A track the same as the one before it: most likely Files was not
    // refilled. A track too short for a burner is written as the window
    // writes it; razi says that the burner will refuse it.
    WarnAfterTheReport(RepeatText(folder, report));
    WarnAfterTheReport(TooShortTrackText(report));
  }
  return status;
}

constexpr Option kNoPregap{"--no-pregap", "", "no 2-second pregap before the tracks after the first"};
constexpr Option kFinalizeOptions[] = {kNoPregap};

}  // namespace

std::string AfterFinalizing(const std::string& folder) {
  return AfterFinalizingText(RaziCommand(BurnArguments(folder)));
}

namespace {

int RunFinalize(const Arguments& args) {
  std::string folder;
  if (int status = ProgramFolderArgument(args, &folder); status != kExitDone) return status;
  // The pregap is on unless turned off, as the window's check box starts ticked.
  TerminalServices services(args.Has(kNoPregap) ? 0 : 1, nullptr);
  Outcome outcome = FinalizeDisc(services, folder);
  int status = Report(services, outcome, folder);
  if (outcome == Outcome::kCompleted) {
    PrintReportLine("Cue sheet written: " + Workspace{folder}.CueSheetPath());
    const std::vector<std::string> too_short = TooShortToBurn(folder);
    for (const std::string& warning : too_short) WarnAfterTheReport(warning);
    // A disc the burner would refuse gets no command to burn it.
    if (too_short.empty()) PrintReportLine(AfterFinalizing(folder));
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
  PrintReportLine("Sample workspace written: " + Workspace{NormalizeFolder(folder)}.FilesFolder() + " (" +
                  std::to_string(frames) + " frames, " + std::to_string(frames + kUnusedImages) +
                  " images and " + kAudioFileName + ")");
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
    .summary = "write the cue sheet RAZI.cue and the filler",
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
