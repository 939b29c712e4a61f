#include "finalize/finalize_disc.h"

#include <optional>
#include <span>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc_folder.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/pending_file.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kNotFinalizedTitle[] = "Disc not finalized!";
constexpr char kNothingChanged[] =
    " Nothing was changed: the previous cue sheet, if any, is as it was.";

std::string Count(std::int64_t value) { return std::to_string(value); }

// "The track file 0.bin" or "The track files 0.bin to 4.bin".
std::string TracksText(int count) {
  if (count == 1) return "The track file " + TrackNameLower(0);
  return "The track files " + TrackNameLower(0) + " to " + TrackNameLower(count - 1);
}

// Everything that would make a disc that cannot exist, or make writing it
// fail, is checked before anything is written.
std::optional<Message> CheckDisc(const Workspace& workspace, const DiscFolder& disc) {
  const int count = static_cast<int>(disc.tracks.size());
  if (count > kMaxDiscTracks) {
    return Message{workspace.program_folder + " holds " + Count(count) + " track files in a row, " +
                       TrackNameLower(0) + " to " + TrackNameLower(count - 1) +
                       ", but a disc holds at most " + Count(kMaxDiscTracks + 1) +
                       " tracks and the filler track needs one of them, so at most " +
                       Count(kMaxDiscTracks) + " track files can be finalized. Nothing was "
                       "written. Move the tracks after " + TrackNameLower(kMaxDiscTracks - 1) +
                       " to another folder, then try again.",
                   "Too many tracks for one disc!"};
  }
  if (disc.kilobytes >= kMaxDiscKilobytes) {
    return Message{TracksText(count) + " in " + workspace.program_folder + " add up to " +
                       Count(disc.kilobytes) + " KB, but the tracks of one disc must stay under " +
                       Count(kMaxDiscKilobytes) + " KB to leave room for the filler track (" +
                       Count(kFillerBase) + " bytes less " + Count(kFillerBytesPerKilobyte) +
                       " per KB). Nothing was written. Move the last tracks to another folder, "
                       "then try again.",
                   "Tracks too large for one disc!"};
  }
  if (std::string filler = workspace.TrackPath(count); !disc.filler && NameTaken(filler)) {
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

// Writes the sheet and the filler. Both are made complete under no name
// first; then the sheet takes its name, then the filler. A failure before
// that leaves the previous sheet; a stop between the two leaves a sheet that
// names a missing filler, which the next finalization simply redoes. The
// filler of the previous sheet, when it already has the right length, stays.
// *sheet_replaced tells whether a failure came after the sheet took its name.
bool WriteDisc(const Workspace& workspace, const DiscFolder& disc, const std::string& sheet,
               std::int64_t filler_size, bool* sheet_replaced, std::string* err) {
  const std::string sheet_path = workspace.CueSheetPath();
  const int filler_number = static_cast<int>(disc.tracks.size());
  const std::string filler_path = workspace.TrackPath(filler_number);
  std::string reason;
  auto fail = [&](const std::string& what, const std::string& path) {
    *err = "Could not write the " + what + " " + path + ": " + reason + ".";
    return false;
  };

  PendingFile cue;
  if (!cue.Create(workspace.program_folder, &reason) || !cue.Write(AsBytes(sheet), &reason) ||
      !cue.Flush(&reason)) {
    return fail("cue sheet", sheet_path);
  }
  const bool keep_filler = disc.filler && disc.filler->size == filler_size;
  PendingFile filler;
  if (!keep_filler && (!filler.Create(workspace.program_folder, &reason) ||
                       !filler.Resize(filler_size, &reason) || !filler.Flush(&reason))) {
    return fail("filler track", filler_path);
  }
  std::vector<std::string> old_sheets = AllCaseVariants(sheet_path);
  if (!cue.Commit(kCueSheetName, PendingFile::Replace::kAllowed, &reason)) {
    return fail("cue sheet", sheet_path);
  }
  *sheet_replaced = true;
  // The old sheet may have had another case; the new one replaces it. Where
  // case does not count, that name is the new sheet's own and must stay.
  for (const std::string& old_sheet : old_sheets) {
    if (old_sheet != sheet_path && !SameFile(old_sheet, sheet_path)) RemoveFile(old_sheet);
  }
  if (keep_filler) return true;
  // The previous filler, of another length, is replaced under its own name.
  const bool replace = disc.filler.has_value();
  const std::string filler_name = replace ? disc.filler->name : TrackName(filler_number);
  if (!filler.Commit(filler_name, replace ? PendingFile::Replace::kAllowed : PendingFile::Replace::kNever,
                     &reason)) {
    *err = "The cue sheet " + sheet_path + " was written, but the filler track " + filler_path +
           " it names could not be: " + reason + ". Finalize the disc again once that is mended.";
    return false;
  }
  return true;
}

}  // namespace

Message NoTracksMessage(const std::string& program_folder) {
  return {"I couldn't find a .bin file in " + program_folder + " please read user guide and try again.",
          "BIN file not found!"};
}

namespace {

Outcome Finalize(WindowServices& window, const std::string& program_folder) {
  if (window.GetCaption(Button::kFinalize) == kFinishedCaption) return EndAtOnce(window);
  const Workspace workspace{program_folder};
  FolderLock lock;
  if (std::optional<Message> refusal = LockProgramFolder(workspace, &lock)) {
    return StopWithMessage(window, *refusal);
  }

  Message refusal;
  std::optional<DiscFolder> disc = ScanDiscFolder(workspace, kFinalizeSlots, &refusal);
  if (!disc) return StopWithMessage(window, refusal);
  if (disc->tracks.empty()) return StopWithMessage(window, NoTracksMessage(program_folder));
  if (std::optional<Message> impossible = CheckDisc(workspace, *disc)) {
    return StopWithMessage(window, *impossible);
  }

  // The sheet names every track as it is stored, so that a burner on a
  // case-sensitive file system finds it; the filler is this program's own.
  std::vector<std::string> files;
  for (const StoredTrack& track : disc->tracks) files.push_back(track.name);
  files.push_back(disc->filler ? disc->filler->name : TrackName(static_cast<int>(disc->tracks.size())));
  const std::string sheet = CueSheetText(files, window);
  const std::int64_t filler_size = FillerLength(disc->kilobytes);
  std::string failure;
  bool sheet_replaced = false;
  if (!WriteDisc(workspace, *disc, sheet, filler_size, &sheet_replaced, &failure)) {
    return StopWithMessage(window,
                           {failure + (sheet_replaced ? "" : kNothingChanged), kNotFinalizedTitle});
  }

  window.MessageBox("Exit this program and use CDRWIN to burn.", "RAZI ready to be written by CDRWIN!");
  window.SetCaption(Button::kConvert, kDoneCaption);
  window.SetCaption(Button::kFinalize, kFinishedCaption);
  return Outcome::kCompleted;
}

}  // namespace

Outcome FinalizeDisc(WindowServices& window, const std::string& program_folder) {
  return RunGuarded(window, [&] { return Finalize(window, program_folder); });
}

}  // namespace zezoreduz
