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
/// removes what killed runs left there. Nothing, or the message to show when
/// the lock cannot be had.
std::optional<Message> LockProgramFolder(const Workspace& workspace, FolderLock* lock);

/// The last file a cue sheet of this program in `workspace` names, as the
/// sheet spells it; nothing when there is no such sheet or it cannot be read.
std::optional<std::string> CueSheetFiller(const Workspace& workspace, std::string* sheet_path);

/// True when the open file holds a filler: no track's length, every byte zero.
bool LooksLikeFiller(const OpenedFile& file);

}  // namespace zezoreduz
