// razi convert, razi finalize and razi sample: the window's operations on a
// terminal, and a workspace to try them on.

#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "samples/sample.h"
#include "cli/terminal_services.h"
#include "finalize/finalize_disc.h"
#include "track/convert_track.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kConvertUsage[] =
    "Usage: razi convert [FOLDER]\n"
    "\n"
    "Converts the frame images FOLDER/Files/0.bmp, 1.bmp, ... (all but the last\n"
    "ten) and FOLDER/Files/audio.wav into the next track file FOLDER/N.BIN, where\n"
    "N is the number of track files 0.BIN ... 98.BIN present, then reports the\n"
    "kilobytes of the tracks made so far. FOLDER defaults to the current folder.\n"
    "\n"
    "Exit status: 0 when a track was written, 1 when it stopped with a message\n"
    "(nothing written), 2 for wrong usage.\n";

constexpr char kFinalizeUsage[] =
    "Usage: razi finalize [--no-pregap] [FOLDER]\n"
    "\n"
    "Finishes the disc in FOLDER: lists the track files 0.BIN, 1.BIN, ... up to\n"
    "the first missing one in the cue sheet FOLDER/RAZI.cue, with one more track\n"
    "after them, and writes that track as the all-zero filler that completes the\n"
    "disc. Then burn the disc from RAZI.cue. FOLDER defaults to the current folder.\n"
    "\n"
    "  --no-pregap   no 2-second pregap before the tracks after the first\n"
    "\n"
    "Exit status: 0 when finalized, 1 when it stopped with a message (nothing\n"
    "written), 2 for wrong usage.\n";

constexpr char kSampleUsage[] =
    "Usage: razi sample FOLDER [--frames N]\n"
    "\n"
    "Writes a ready workspace into FOLDER: N frames of a moving test picture as\n"
    "FOLDER/Files/0.bmp ... plus the ten spare images the converter never uses,\n"
    "and an 8-bit mono 44,100 Hz tone as FOLDER/Files/audio.wav. N is a number\n"
    "from 0 to 99990 and defaults to 150 (ten seconds). FOLDER/Files must be\n"
    "empty or missing; FOLDER is made if missing, in a folder that exists.\n";

// Puts an operation's results on the terminal: the messages of a finished
// operation on stdout, those of a stopped one on stderr.
int Report(TerminalServices& services, Outcome outcome) {
  services.ClearProgress();
  if (outcome == Outcome::kStopped) {
    services.PrintMessages(stderr, "razi: ");
    return kExitStopped;
  }
  services.PrintMessages(stdout, "");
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
  std::printf("Track written: %s (%lld frames, %s at 15 frames a second)\n", report.track_path.c_str(),
              static_cast<long long>(report.frames), PlayingTime(report.frames).c_str());
}

int RunConvert(const Args& args) {
  ParsedArgs parsed;
  std::string folder, err;
  if (!ParseArgs(args, {}, {}, &parsed, &err)) return UsageError(err, kConvertUsage);
  if (parsed.help) return ShowUsage(kConvertUsage);
  if (!ProgramFolderArgument(parsed.positional, &folder, &err)) return UsageError(err, kConvertUsage);
  TerminalServices services(1, ::isatty(STDERR_FILENO) ? stderr : nullptr);
  ConvertReport report;
  Outcome outcome = ConvertTrack(services, folder, &report);
  int status = Report(services, outcome);
  if (outcome == Outcome::kCompleted) PrintConvertReport(report);
  return status;
}

int RunFinalize(const Args& args) {
  ParsedArgs parsed;
  std::string folder, err;
  if (!ParseArgs(args, {"--no-pregap"}, {}, &parsed, &err)) return UsageError(err, kFinalizeUsage);
  if (parsed.help) return ShowUsage(kFinalizeUsage);
  if (!ProgramFolderArgument(parsed.positional, &folder, &err)) {
    return UsageError(err, kFinalizeUsage);
  }
  // The pregap is on unless turned off, as the window's check box starts ticked.
  TerminalServices services(parsed.flags.count("--no-pregap") ? 0 : 1, nullptr);
  Outcome outcome = FinalizeDisc(services, folder);
  int status = Report(services, outcome);
  if (outcome == Outcome::kCompleted) {
    std::printf("Cue sheet written: %s\n", Workspace{folder}.CueSheetPath().c_str());
    std::printf("Burn it on Linux with: razi burn %s\n", ShellQuoted(folder).c_str());
  }
  return status;
}

int RunSample(const Args& args) {
  ParsedArgs parsed;
  std::string err;
  if (!ParseArgs(args, {}, {"--frames"}, &parsed, &err)) return UsageError(err, kSampleUsage);
  if (parsed.help) return ShowUsage(kSampleUsage);
  int frames = kSampleDefaultFrames;
  if (auto given = parsed.values.find("--frames"); given != parsed.values.end() &&
      !ParseNumber(given->second, 0, kMaxImages - kUnusedImages, &frames)) {
    return UsageError("--frames takes a number from 0 to 99990, not " + given->second, kSampleUsage);
  }
  if (parsed.positional.size() != 1) return UsageError("give one FOLDER", kSampleUsage);
  const std::string& folder = parsed.positional[0];
  if (!WriteSample(folder, frames, &err)) return Fail(err);
  std::printf("Sample workspace written: %s (%d frames, %d images and %s)\n",
              Workspace{NormalizeFolder(folder)}.FilesFolder().c_str(), frames,
              frames + kUnusedImages, kAudioFileName);
  return kExitDone;
}

}  // namespace

const Command kConvertCommand{"convert", kConvertUsage, RunConvert};
const Command kFinalizeCommand{"finalize", kFinalizeUsage, RunFinalize};
const Command kSampleCommand{"sample", kSampleUsage, RunSample};

}  // namespace zezoreduz
