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

/// Calls `clean` for each folder in `parent` whose name starts with `prefix`
/// and that no run holds any more, as a killed run leaves it, with its lock
/// held. An empty one only just made is passed over: its run may not have
/// locked it yet.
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
  /// or digits. Returns 0, or the errno of making it.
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

}  // namespace zezoreduz
