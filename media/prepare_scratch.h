#pragma once

#include <string>

#include "system/scratch_folder.h"

// razi prepare's scratch folder: where the new Files is made, beside the old
// one, and where the old one goes while the new one takes its place.

namespace zezoreduz {

/// In a scratch folder: where the old Files goes while the new one takes its
/// place, where the file system cannot swap them in one step.
inline constexpr char kOldFolderName[] = "old";

/// Removes the scratch folders in `parent` that no run holds any more, those
/// of a run that was killed. A user's own files that such a run had not yet
/// carried over from the old Files go back into `files`, the Files folder in
/// its place. Warns of what had to stay.
void RemoveStalePrepareFolders(const std::string& parent, const std::string& files,
                               const ScratchWarning& warn);

/// A scratch folder beside a Files folder, locked for as long as this run
/// holds it, and removed with the frame images and audio razi made in it.
class PrepareScratch {
 public:
  explicit PrepareScratch(ScratchWarning warn);
  PrepareScratch(const PrepareScratch&) = delete;
  PrepareScratch& operator=(const PrepareScratch&) = delete;
  ~PrepareScratch() { Remove(); }

  /// Makes, locks and fills it with an empty Files folder in `parent`. False
  /// and *err on failure.
  bool Create(const std::string& parent, std::string* err);
  /// Removes it; warns of anything that had to stay.
  void Remove();

  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::string NewFiles() const;

 private:
  ScratchWarning warn_;
  ScratchFolder folder_;
};

}  // namespace zezoreduz
