#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_plan.h"
#include "services/window_services.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "track/track_encoder.h"
#include "workspace/size_text.h"
#include "workspace/workspace.h"

namespace zezoreduz {

/// A track file of the program folder as it is stored.
struct StoredTrack {
  int number = 0;
  /// Its name as stored: "0.BIN" as this program writes it, or "0.bin" and
  /// other cases for files copied from elsewhere.
  std::string name;
  std::string path;
  std::int64_t size = 0;
};

/// The disc that a program folder holds: its run of tracks from track 0 and
/// what a finalization left beside them.
struct DiscFolder {
  /// The tracks 0, 1, ... up to the first number missing, or up to the filler.
  std::vector<StoredTrack> tracks;
  /// Their counted kilobytes summed.
  std::int64_t kilobytes = 0;
  /// The filler of the current cue sheet: the last file the sheet names, of
  /// no track's length and all zero, ending the run.
  std::optional<StoredTrack> filler;
  /// The cue sheet as stored, when there is one.
  std::optional<std::string> sheet_path;
  /// The sheet is one this program wrote, but the filler it names last is
  /// gone: it describes a disc that no longer is.
  bool sheet_is_stale = false;
};

/// Scans the program folder's run of track files, numbers 0 ... limit - 1 at
/// most, and recognises the filler of its cue sheet. Returns nothing and
/// *refusal, a message to show, when a file in the run cannot be part of a
/// disc: two different files whose names differ only in case, a file that is
/// no track (a length of no track's form, or a first frame without its header
/// marker), or a filler with tracks after it.
std::optional<DiscFolder> ScanDiscFolder(const Workspace& workspace, int limit, Message* refusal);

/// Takes the lock that lets one conversion or finalization at a time work in
/// the program folder of `workspace`, waiting briefly for another to end, and
/// removes what killed runs left there. Where a ProgramFolderHold of this
/// process holds the folder, the operation works under that hold instead.
/// Nothing, or the message to show when the lock cannot be had.
std::optional<Message> LockProgramFolder(const Workspace& workspace, FolderLock* lock);

/// Takes the same lock for a run that only reads the disc, as razi burn
/// does, so that no conversion or finalization changes it meanwhile. A
/// folder that lets no file be made in it (a read-only share, a folder of
/// another user's) cannot be changed by this user's runs either, and where
/// its lock cannot be had for that reason it is read without it. Nothing,
/// or the message to show when the lock cannot be had.
std::optional<Message> LockProgramFolderToRead(const Workspace& workspace, FolderLock* lock);

/// Holds the lock of a program folder across a run of operations, as razi
/// disc holds it for a whole disc: the conversions and the finalization of
/// this process, which each lock the folder (LockProgramFolder), take it as
/// theirs while it is held, and every other process waits for the whole run
/// as for one conversion.
class ProgramFolderHold {
 public:
  ProgramFolderHold() = default;
  ProgramFolderHold(const ProgramFolderHold&) = delete;
  ProgramFolderHold& operator=(const ProgramFolderHold&) = delete;
  ~ProgramFolderHold() { Release(); }

  /// Takes the lock of the folder `program_folder`, which must exist,
  /// waiting briefly for another holder to let go, as a conversion does.
  /// False and *err, a line that names the folder and says why.
  bool Take(const std::string& program_folder, std::string* err);
  /// Lets go of it, if held.
  void Release();
  bool held() const { return held_; }

 private:
  FolderLock lock_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool held_ = false;
};

/// The last file a cue sheet of this program in `workspace` names, as the
/// sheet spells it; nothing when there is no such sheet or it cannot be read.
std::optional<std::string> CueSheetFiller(const Workspace& workspace, std::string* sheet_path);

/// True when the open file holds a filler: no track's length, every byte zero.
bool LooksLikeFiller(const OpenedFile& file);

}  // namespace zezoreduz
