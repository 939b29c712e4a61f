#pragma once

#include <string>

#include "workspace/files.h"

// The scratch folder in which razi prepare makes a new Files, beside the old
// one, so that the old one is replaced whole or not at all.

namespace zezoreduz {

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
