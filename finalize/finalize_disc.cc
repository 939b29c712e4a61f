#include "finalize/finalize_disc.h"

#include <unistd.h>

#include <optional>
#include <span>
#include <vector>

#include "workspace/files.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kNotFinalizedTitle[] = "Disc not finalized!";
constexpr char kNothingChanged[] =
    " Nothing was changed: the previous cue sheet, if any, is as it was.";
constexpr char kCrLf[] = "\r\n";

// A track number with at least two digits: 1 gives 01, 101 gives 101.
std::string TwoDigits(int number) {
  std::string digits = std::to_string(number);
  return digits.size() < 2 ? "0" + digits : digits;
}

// "The track file 0.bin" or "The track files 0.bin to 4.bin".
std::string TracksText(int count) {
  if (count == 1) return "The track file " + TrackNameLower(0);
  return "The track files " + TrackNameLower(0) + " to " + TrackNameLower(count - 1);
}

// Everything that would make a disc that cannot exist, or make writing it
// fail, is checked before anything is written.
std::optional<Message> CheckDisc(const Workspace& workspace, const TrackRun& run) {
  if (run.count > kMaxDiscTracks) {
    return Message{workspace.program_folder + " holds " + std::to_string(run.count) +
                       " track files in a row, " + TrackNameLower(0) + " to " +
                       TrackNameLower(run.count - 1) + ", but a disc holds at most 99 tracks and "
                       "the filler track needs one of them, so at most " +
                       std::to_string(kMaxDiscTracks) + " track files can be finalized. Nothing "
                       "was written. Move the tracks after " + TrackNameLower(kMaxDiscTracks - 1) +
                       " to another folder, then try again.",
                   "Too many tracks for one disc!"};
  }
  if (run.kilobytes * kFillerBytesPerKilobyte >= kFillerBase) {
    return Message{TracksText(run.count) + " in " + workspace.program_folder + " add up to " +
                       std::to_string(run.kilobytes) + " KB, but the tracks of one disc must stay "
                       "under " + std::to_string(kFillerBase / kFillerBytesPerKilobyte) +
                       " KB to leave room for the filler track (" + std::to_string(kFillerBase) +
                       " bytes less " + std::to_string(kFillerBytesPerKilobyte) +
                       " per KB). Nothing was written. Move the last tracks to another folder, "
                       "then try again.",
                   "Tracks too large for one disc!"};
  }
  if (std::string filler = workspace.TrackPath(run.count); NameTaken(filler)) {
    return Message{filler + " exists but is not a track file that can be read (a folder, "
                       "perhaps), and the filler track needs its name. Nothing was written. "
                       "Rename or move it, then try again.",
                   "Filler track name taken!"};
  }
  return std::nullopt;
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes the sheet and the filler under temporary names, the sheet complete
// first; then puts the filler in place, then the sheet, so that a failure at
// any step leaves the previous sheet and no filler. On failure *err says why.
bool WriteDisc(const Workspace& workspace, const std::string& sheet, int filler_number,
               std::int64_t filler_size, std::string* err) {
  const std::string sheet_path = workspace.CueSheetPath();
  const std::string filler_path = workspace.TrackPath(filler_number);
  std::string reason;
  auto fail = [&](const std::string& what, const std::string& path) {
    *err = "Could not write the " + what + " " + path + ": " + reason + ".";
    return false;
  };

  PendingFile cue;
  if (!cue.Create(workspace.program_folder, &reason) || !cue.Write(AsBytes(sheet), &reason)) {
    return fail("cue sheet", sheet_path);
  }
  PendingFile filler;
  if (!filler.Create(workspace.program_folder, &reason) || !filler.Resize(filler_size, &reason)) {
    return fail("filler track", filler_path);
  }
  if (!filler.Commit(TrackName(filler_number), PendingFile::Replace::kNever, &reason)) {
    return fail("filler track", filler_path);
  }
  std::vector<std::string> old_sheets = AllCaseVariants(sheet_path);
  if (!cue.Commit(kCueSheetName, PendingFile::Replace::kAllowed, &reason)) {
    ::unlink(filler_path.c_str());
    return fail("cue sheet", sheet_path);
  }
  // The old sheet may have had another case; the new one replaces it.
  for (const std::string& old_sheet : old_sheets) {
    if (old_sheet != sheet_path) ::unlink(old_sheet.c_str());
  }
  return true;
}

}  // namespace

std::string CueSheetText(int tracks, WindowServices& window) {
  std::string sheet;
  for (int i = 0; i <= tracks; ++i) {
    sheet += "FILE " + TrackName(i) + " BINARY" + kCrLf;
    sheet += "TRACK " + TwoDigits(i + 1) + " AUDIO" + kCrLf;
    if (window.CheckBoxState() == 1 && i > 0) sheet += std::string("PREGAP 00:02:00") + kCrLf;
    sheet += std::string("INDEX 01 00:00:00") + kCrLf;
  }
  return sheet;
}

Outcome FinalizeDisc(WindowServices& window, const std::string& program_folder) {
  if (window.GetCaption(Button::kFinalize) == kFinishedCaption) return EndAtOnce(window);
  const Workspace workspace{program_folder};

  TrackRun run = ScanTrackRun(workspace, kFinalizeSlots);
  if (run.count == 0) {
    return StopWithMessage(window, {"I couldn't find a .bin file in " + program_folder +
                                        " please read user guide and try again.",
                                    "BIN file not found!"});
  }
  if (std::optional<Message> refusal = CheckDisc(workspace, run)) {
    return StopWithMessage(window, *refusal);
  }

  std::string sheet = CueSheetText(run.count, window);
  std::int64_t KilobyteTotal = run.kilobytes;
  std::int64_t filler_size = kFillerBase - kFillerBytesPerKilobyte * KilobyteTotal;
  std::string failure;
  if (!WriteDisc(workspace, sheet, run.count, filler_size, &failure)) {
    return StopWithMessage(window, {failure + kNothingChanged, kNotFinalizedTitle});
  }

  window.MessageBox("Exit this program and use CDRWIN to burn.", "RAZI ready to be written by CDRWIN!");
  window.SetCaption(Button::kConvert, kDoneCaption);
  window.SetCaption(Button::kFinalize, kFinishedCaption);
  return Outcome::kCompleted;
}

}  // namespace zezoreduz
