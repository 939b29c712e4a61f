#pragma once

#include <functional>
#include <string>
#include <vector>

#include "system/files.h"
#include "system/folder_lock.h"

// Scratch folders: where a run makes its files beside what they replace, so
// that what they replace changes whole or not at all. Each run locks its
// own, so that the next run can tell one whose run was killed.

namespace zezoreduz {

/// Says what could not be removed of a scratch folder: a warning for the user.
using ScratchWarning = std::function<void(const std::string& message)>;

/// True when `path` is a folder of its own, no link to one, owned by the
/// user razi runs as: one that a run may have made, and a cleaner may look
/// into. A link, or a folder that came from elsewhere (another user's, one
/// unpacked or synced into place), is never cleaned through.
bool IsOwnFolder(const std::string& path);

/// True when `path` is a regular file or a link, which RemoveFile removes
/// by its name alone: a file a run made in a scratch folder is one.
bool IsFileOrLink(const std::string& path);

/// Removes `path` when it is a symbolic link (on Windows a link or a
/// junction), the link alone and never what it leads to. True when it was
/// one and is gone.
bool RemoveIfLink(const std::string& path);

/// Calls `clean` for each folder in `parent` whose name starts with `prefix`
/// and that no run holds any more, as a killed run leaves it, with its lock
/// held. Only folders of razi's own count (see IsOwnFolder): an entry of
/// that name that is a link or came from elsewhere is left as it is. An
/// empty one only just made is passed over: its run may not have locked it
/// yet.
void ForEachAbandonedFolder(const std::string& parent, const std::string& prefix,
                            const std::function<void(const std::string& path, FolderLock* lock)>& clean);

/// Removes from the scratch folder `scratch` what its run made there, and
/// nothing else; returns the paths it left.
using ScratchCleaner = std::function<std::vector<std::string>(const std::string& scratch)>;

/// Removes the scratch folder `scratch`, held with `lock`: `clean` first
/// removes what its run made in it, then the folder goes unless something
/// is left in it. Returns the paths left.
std::vector<std::string> RemoveScratchFolder(const std::string& scratch, FolderLock* lock,
                                             const ScratchCleaner& clean);

/// `paths` as one list for a message: "a, b, c".
std::string JoinPaths(const std::vector<std::string>& paths);

/// A run's own scratch folder, locked for as long as the run holds it, and
/// removed with what the run made in it.
class ScratchFolder {
 public:
  explicit ScratchFolder(ScratchCleaner clean) : clean_(std::move(clean)) {}
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { Remove(); }

  /// Makes a new folder in `parent` named `prefix` and six random letters
  /// or digits, a name no entry had (never one a link or a leftover has).
  /// Returns 0, or the errno of making it.
  int Make(const std::string& parent, const std::string& prefix);
  /// Takes the folder's lock, once it is made. Returns 0, or an errno value.
  int Lock();
  /// Removes it, as RemoveScratchFolder does; returns the paths left.
  std::vector<std::string> Remove();

  std::string Path(const std::string& name) const { return JoinPath(path_, name); }
  const std::string& path() const { return path_; }

 private:
  ScratchCleaner clean_;
  std::string path_;
  FolderLock lock_;
};

/// A folder of new files that appears in its place only complete: the files
/// are made in a scratch folder, and Commit puts them in place whole. Where
/// the folder is missing, they are made in a folder inside a scratch folder
/// beside it, which is renamed into its place in one step; where it is an
/// empty folder, they are made in a scratch folder inside it and move out
/// into it at the end. A failure, an interrupt (see DeferredInterrupt) or a
/// PendingFolder destroyed uncommitted leaves nothing behind; a killed run
/// leaves its scratch folder, which the next one removes.
class PendingFolder {
 public:
  /// `prefix` names the scratch folders (".razi-extract-"); `made` tells the
  /// names of the files a run makes from any other, which are never removed.
  PendingFolder(std::string prefix, std::function<bool(const std::string& name)> made);
  PendingFolder(const PendingFolder&) = delete;
  PendingFolder& operator=(const PendingFolder&) = delete;
  ~PendingFolder();

  /// Starts the folder `target`. It must be missing, in a folder that exists
  /// (only its last part is made, as mkdir does), or an empty folder, where
  /// scratch folders of this prefix do not count. Removes the scratch
  /// folders that killed runs left there first, and warns through `warn` of
  /// what had to stay. kNotEmpty and kFailed with *err saying why ("PATH is
  /// not empty", "cannot make PATH: PARENT does not exist").
  FolderResult Create(const std::string& target, const ScratchWarning& warn, std::string* err);
  /// Where the file `name` is made.
  std::string Path(const std::string& name) const { return JoinPath(inner_, name); }
  /// Flushes the files to disk and puts them in place. False and *err, with
  /// nothing put in place, on failure, or "interrupted" after an interrupt.
  bool Commit(std::string* err);

 private:
  std::vector<std::string> RemoveMade(const std::string& scratch);

  std::string prefix_;
  std::function<bool(const std::string& name)> made_;
  ScratchFolder scratch_;
  std::string target_;
  std::string inner_;  // where the files are made
  bool target_exists_ = false;
};

}  // namespace zezoreduz
