#pragma once

#include <functional>
#include <string>

#include "system/files.h"

// Scratch folders: where a run makes its files beside what they replace, so
// that what they replace changes whole or not at all. razi prepare makes a
// new Files in one, beside the old one.

namespace zezoreduz {

/// Calls `clean` for each folder in `parent` whose name starts with `prefix`
/// and that no run holds any more, as a killed run leaves it, with its lock
/// held. An empty one only just made is passed over: its run may not have
/// locked it yet.
void ForEachAbandonedFolder(const std::string& parent, const std::string& prefix,
                            const std::function<void(const std::string& path, FolderLock* lock)>& clean);

/// In a scratch folder: where the old Files goes while the new one takes its
/// place, where the file system cannot swap them in one step.
inline constexpr char kOldFolderName[] = "old";

/// True for the name of a frame image or the audio: what a new workspace
/// replaces.
bool IsInputName(const std::string& name);

/// Removes the scratch folders in `parent` that no run holds any more, those
/// of a run that was killed. A user's own files that such a run had not yet
/// carried over from the old Files go back into `files`, the Files folder in
/// its place. Warns on stderr of what had to stay.
void RemoveStaleScratchFolders(const std::string& parent, const std::string& files);

/// A scratch folder beside a Files folder, locked for as long as this run
/// holds it, and removed with what razi made in it.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { Remove(); }

  /// Makes, locks and fills it with an empty Files folder in `parent`. False
  /// and *err on failure.
  bool Create(const std::string& parent, std::string* err);
  /// Removes it; warns of anything that had to stay.
  void Remove();

  std::string Path(const std::string& name) const { return JoinPath(path_, name); }
  std::string NewFiles() const;

 private:
  std::string path_;
  FolderLock lock_;
};

}  // namespace zezoreduz
