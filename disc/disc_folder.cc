#include "disc/disc_folder.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "disc/cue_sheet.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/pending_file.h"
#include "track/track_encoder.h"
#include "track/track_reader.h"
#include "workspace/lookup.h"
#include "workspace/size_text.h"

namespace zezoreduz {

namespace {

constexpr char kNothingWritten[] = " Nothing was written.";

Message TwoFilesMessage(const std::string& first, const std::string& second, int number) {
  return {first + " and " + second + " are two different files for track " + std::to_string(number) +
              ", and which one is meant cannot be told." + kNothingWritten +
              " Move one of them to another folder, then try again.",
          "Two files for one track!"};
}

Message NoTrackMessage(const StoredTrack& file, const std::string& problem, bool all_zero) {
  std::string what =
      all_zero ? " holds only zero bytes and has no track's length (" + std::to_string(file.size) +
                     " bytes): it is a filler track that the cue sheet no longer names." +
                     kNothingWritten + " Delete it (Finalize Disc makes a new filler), then try again."
               : " is not a track file: " + problem + "." + kNothingWritten +
                     " Move it to another folder, then try again.";
  return {file.path + what, "Not a track file!"};
}

Message FillerNotLastMessage(const StoredTrack& filler, const std::string& next) {
  return {filler.path + " is the filler track of the cue sheet " + kCueSheetName + ", but " + next +
              " comes after it. A track converted after finalizing takes the filler's place, so " +
              next + " was put there by other means." + kNothingWritten + " Delete " + filler.name +
              " and " + kCueSheetName + " and number the tracks after it from " + filler.name +
              ", or move " + next + " to another folder, then try again.",
          "Filler track is not last!"};
}

// The file of track `number` as stored, when there is one to read; false and
// *refusal when two different files claim the number.
bool FindStoredTrack(const Workspace& workspace, int number, std::optional<StoredTrack>* found,
                     Message* refusal) {
  // Several spellings may lead to one and the same file, which is no conflict: then the exact
  // spelling of TrackPath wins over the first one found.
  std::vector<std::string> variants = AllCaseVariants(workspace.TrackPath(number));
  // True with *found left empty tells the scan that the run ends here, not that it failed.
  if (variants.empty()) return true;
  std::string chosen = variants.front();
  for (const std::string& variant : variants) {
    if (!SameFile(variant, variants.front())) {
      *refusal = TwoFilesMessage(variants.front(), variant, number);
      return false;
    }
    if (variant == workspace.TrackPath(number)) chosen = variant;
  }
  NameProbe probe = ProbeName(chosen);
  if (probe.found != NameProbe::Found::kFile) return true;  // a folder of that name ends the run
  *found = StoredTrack{number, NamePart(probe.path), probe.path, probe.size};
  return true;
}

// Long enough for a finalization to end, short enough not to leave a user
// wondering why nothing happens.
constexpr int kLockWaitMs = 3000;

// The folders a ProgramFolderHold of this process holds, by device and inode.
using FolderIdentity = std::pair<std::uint64_t, std::uint64_t>;
std::mutex held_folders_mutex;
std::vector<FolderIdentity> held_folders;

bool HeldInThisProcess(const std::string& folder) {
  const EntryInfo entry = Entry(folder);
  if (entry.kind != EntryKind::kFolder) return false;
  std::lock_guard<std::mutex> hold(held_folders_mutex);
  return std::find(held_folders.begin(), held_folders.end(), FolderIdentity{entry.device, entry.inode}) !=
         held_folders.end();
}

}  // namespace

bool ProgramFolderHold::Take(const std::string& program_folder, std::string* err) {
  Release();
  const EntryInfo entry = Entry(program_folder);
  int error = entry.kind == EntryKind::kFolder ? lock_.Acquire(program_folder, kLockWaitMs) : ENOTDIR;
  if (error == EWOULDBLOCK) {
    *err = program_folder +
           " is in use: another disc, a conversion, a finalization or a prepare is at work in it; wait "
           "for it to end, then try again";
    return false;
  }
  if (error != 0) {
    *err = "cannot lock " + program_folder + ": " + ErrorText(error);
    return false;
  }
  device_ = entry.device;
  inode_ = entry.inode;
  std::lock_guard<std::mutex> hold(held_folders_mutex);
  held_folders.emplace_back(device_, inode_);
  held_ = true;
  return true;
}

void ProgramFolderHold::Release() {
  if (!held_) return;
  {
    std::lock_guard<std::mutex> hold(held_folders_mutex);
    auto found = std::find(held_folders.begin(), held_folders.end(), FolderIdentity{device_, inode_});
    if (found != held_folders.end()) held_folders.erase(found);
  }
  lock_.Release();
  held_ = false;
}

namespace {

bool RefusedByPermission(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::optional<Message> LockRefusal(const std::string& folder, int error) {
  if (error == EWOULDBLOCK) {
    return Message{"Another conversion or finalization is running in " + folder +
                       ". Nothing was written. Wait for it to end, then try again.",
                   "Program folder in use!"};
  }
  if (RefusedByPermission(error)) {
    return Message{"Could not work in the program folder " + folder + ": " + ErrorText(error) +
                       ". Nothing was written. Copy the folder to one you may write in, then work there.",
                   "Program folder not writable!"};
  }
  if (error != 0) {
    return Message{"Could not open the program folder " + folder + ": " + ErrorText(error) +
                       ". Nothing was written.",
                   "Program folder not found!"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Message> LockProgramFolder(const Workspace& workspace, FolderLock* lock) {
  const std::string& folder = workspace.program_folder;
  if (HeldInThisProcess(folder)) {
    RemoveStaleTemporaries(folder);
    return std::nullopt;
  }
  if (std::optional<Message> refusal = LockRefusal(folder, lock->Acquire(folder, kLockWaitMs))) {
    return refusal;
  }
  RemoveStaleTemporaries(folder);
  return std::nullopt;
}

std::optional<Message> LockProgramFolderToRead(const Workspace& workspace, FolderLock* lock) {
  const std::string& folder = workspace.program_folder;
  if (HeldInThisProcess(folder)) return std::nullopt;
  const int error = lock->Acquire(folder, kLockWaitMs);
  if (RefusedByPermission(error)) return std::nullopt;
  return LockRefusal(folder, error);
}

bool LooksLikeFiller(const OpenedFile& file) {
  int error = 0;
  // The length is tested first, which spares reading through a file of a track's length. -1 means
  // that no non-zero byte was found; a failed read gives another value, so an unreadable file does
  // not pass for a filler.
  return !TrackFrames(file.size) && FirstNonZero(file.fd.get(), file.size, &error) == -1;
}

std::optional<std::string> CueSheetFiller(const Workspace& workspace, std::string* sheet_path) {
  OpenedFile sheet;
  if (OpenForReading(workspace.CueSheetPath(), &sheet) != 0) return std::nullopt;
  *sheet_path = sheet.path;
  // *sheet_path is already set, so a sheet that is too large or does not parse still counts as
  // present, only without a filler name.
  if (sheet.size > kLargestCueSheet) return std::nullopt;
  std::string text(static_cast<std::size_t>(sheet.size), '\0');
  std::size_t got = 0;
  // A short read counts as a failure, since half a sheet could still parse and give the wrong last
  // file.
  if (ReadFull(sheet.fd.get(), text.data(), text.size(), &got) != 0 || got != text.size()) {
    return std::nullopt;
  }
  std::vector<CueSheetEntry> entries;
  std::string ignored;
  if (!ParseCueSheet(text, &entries, &ignored)) return std::nullopt;
  return entries.back().file;
}

std::optional<DiscFolder> ScanDiscFolder(const Workspace& workspace, int limit, Message* refusal) {
  DiscFolder disc;
  std::string sheet_path;
  std::optional<std::string> filler_name = CueSheetFiller(workspace, &sheet_path);
  if (!sheet_path.empty()) disc.sheet_path = sheet_path;
  for (int number = 0; number < limit; ++number) {
    std::optional<StoredTrack> stored;
    if (!FindStoredTrack(workspace, number, &stored, refusal)) return std::nullopt;
    // With 0, 1 and 3 stored, the scan ends at number 2 and the disc has two tracks.
    if (!stored) break;
    if (disc.filler) {
      *refusal = FillerNotLastMessage(*disc.filler, stored->name);
      return std::nullopt;
    }
    OpenedFile file;
    if (OpenForReading(stored->path, &file) != 0) break;
    if (std::optional<std::string> problem = TrackShapeProblem(file)) {
      bool all_zero = LooksLikeFiller(file);
      // Zero bytes alone are not enough: unless the sheet names this file last, it is refused as a
      // leftover filler.
      if (all_zero && filler_name && SameNameWithoutCase(*filler_name, stored->name)) {
        disc.filler = stored;
        continue;  // only to see whether anything follows it
      }
      *refusal = NoTrackMessage(*stored, *problem, all_zero);
      return std::nullopt;
    }
    disc.kilobytes += CountedKilobytes(stored->size);
    disc.tracks.push_back(*stored);
  }
  // For a sheet that names 2.BIN last, this is true when nothing of that name is left, and false
  // when a track has since taken the name.
  disc.sheet_is_stale =
      filler_name && !disc.filler && !NameTaken(JoinPath(workspace.program_folder, *filler_name));
  return disc;
}

}  // namespace zezoreduz
