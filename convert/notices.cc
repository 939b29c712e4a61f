#include "convert/notices.h"

#include "disc/cue_sheet.h"
#include "disc/disc_folder.h"
#include "disc/disc_plan.h"
#include "system/files.h"
#include "system/process.h"
#include "track/track_encoder.h"
#include "workspace/lookup.h"
#include "workspace/printable.h"
#include "workspace/workspace.h"

namespace zezoreduz {

std::string TrackWrittenText(const ConvertReport& report) {
  return "Track written: " + report.track_path + " (" + std::to_string(report.frames) + " frames, " +
         PlayingTime(report.frames) + " at " + std::to_string(kFramesPerSecond) + " frames a second)";
}

std::optional<std::string> FinalizationUndoneText(const ConvertReport& report) {
  if (report.removed.empty()) return std::nullopt;
  std::string removed;
  for (const std::string& path : report.removed) removed += (removed.empty() ? "" : " and ") + path;
  return "The new track took the filler's place: " + removed + ", left by the last finalization, " +
         (report.removed.size() == 1 ? "was" : "were") +
         " removed. Finalize the disc again once all its tracks are made.";
}

std::optional<std::string> ImagesNotUsedText(const ConvertReport& report) {
  if (report.images_after_gap <= 0) return std::nullopt;
  const bool one = report.images_after_gap == 1;
  return ImageName(report.first_missing_image) + " is missing, so the " + std::to_string(report.images_after_gap) +
         " frame image" + (one ? "" : "s") + " numbered after it " + (one ? "was" : "were") + " not used.";
}

std::optional<std::string> RepeatText(const std::string& program_folder, const ConvertReport& report) {
  if (report.track_number == 0) return std::nullopt;
  std::optional<std::string> before = FindFile(Workspace{program_folder}.TrackPath(report.track_number - 1));
  bool same = false;
  if (!before || SameContents(report.track_path, *before, &same) != 0 || !same) return std::nullopt;
  return NamePart(report.track_path) + " holds the same frames and sound as " + NamePart(*before) +
         ", the track before it: was Files refilled?";
}

std::optional<std::string> TooShortTrackText(const ConvertReport& report) {
  const std::int64_t length = TrackLength(report.frames);
  if (SectorsOf(length) >= kShortestTrackSectors) return std::nullopt;
  return NamePart(report.track_path) + ": " + TooShortText(length, true);
}

Notice ConvertNotice(const std::string& program_folder, const ConvertReport& report) {
  Notice notice{"Track written", {}};
  // The title names the first that applies, and its paragraph comes first.
  auto add = [&notice](const std::optional<std::string>& text, const char* title) {
    if (!text) return;
    if (notice.paragraphs.empty()) notice.title = title;
    notice.paragraphs.push_back(*text);
  };
  if (std::optional<std::string> repeat = RepeatText(program_folder, report)) {
    add(*repeat + " If it was not, delete " + NamePart(report.track_path) + ", put the next track's frame "
                  "images and " + kAudioFileName + " into Files, and convert again.",
        "Same track as before!");
  }
  add(FinalizationUndoneText(report), "Finalize the disc again!");
  add(TooShortTrackText(report), "Track too short to burn!");
  add(ImagesNotUsedText(report), "Track written");
  notice.paragraphs.push_back(TrackWrittenText(report) + ".");
  notice.paragraphs.push_back(RoomLeftText(report.kilobyte_total) + ".");
  return notice;
}

std::string AfterFinalizingText(const std::string& burn_command) {
#ifdef _WIN32
  constexpr char kWhat[] = "Check it and see how to burn it with: ";
#else
  constexpr char kWhat[] = "Burn it on Linux with: ";
#endif
  return kWhat + burn_command;
}

std::string BurnArguments(const std::string& program_folder) { return "burn " + ShellQuoted(program_folder); }

std::vector<std::string> TooShortToBurn(const std::string& program_folder) {
  std::vector<std::string> lines;
  Message ignored;
  std::optional<DiscFolder> disc = ScanDiscFolder(Workspace{program_folder}, kFinalizeSlots, &ignored);
  if (!disc) return lines;
  for (const StoredTrack& track : disc->tracks) {
    if (SectorsOf(track.size) < kShortestTrackSectors) lines.push_back(track.name + ": " + TooShortText(track.size, true));
  }
  if (disc->filler && SectorsOf(disc->filler->size) < kShortestTrackSectors) {
    lines.push_back(disc->filler->name + ": " + TooShortText(disc->filler->size, false));
  }
  return lines;
}

namespace {

// razi as a command line names it: "razi" when it is on PATH, else razi
// beside this program by its path, else "razi" all the same.
std::string RaziWord() {
#ifdef _WIN32
  constexpr char kRaziProgram[] = "razi.exe";
#else
  constexpr char kRaziProgram[] = "razi";
#endif
  if (FindProgramOnPath("razi")) return "razi";
  if (const std::string folder = ExecutableFolder(); !folder.empty()) {
    const std::string beside = JoinPath(folder, kRaziProgram);
    if (IsExecutableFile(beside)) return ShellQuoted(beside);
  }
  return "razi";
}

}  // namespace

Notice FinalizeNotice(const std::string& program_folder) {
  std::vector<std::string> too_short = TooShortToBurn(program_folder);
  if (!too_short.empty()) return {"Too short to burn!", too_short};
  const std::string burn = RaziWord() + " " + BurnArguments(program_folder);
#ifdef _WIN32
  return {"Burning on Windows",
          {AfterFinalizingText(burn), "It checks the disc as razi inspect does, then says how to burn " +
                                                std::string(kCueSheetName) +
                                                " with a burning program that reads cue sheets."}};
#else
  return {"Burning on Linux",
          {AfterFinalizingText(burn), "It checks the disc as razi inspect does, then burns " +
                                          std::string(kCueSheetName) +
                                          " with cdrdao; add --simulate to try it first with the laser off."}};
#endif
}

}  // namespace zezoreduz
