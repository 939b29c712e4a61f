#include "system/scratch_folder.h"
#include "system/folder_lock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace zezoreduz {

namespace {

// A scratch folder is locked by its run, but only just after it is made: an
// empty one this young may be one whose run has not locked it yet.
constexpr int kScratchLockGraceSeconds = 10;

}  // namespace

void ForEachAbandonedFolder(const std::string& parent, const std::string& prefix,
                            const std::function<void(const std::string& path, FolderLock* lock)>& clean) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const std::string& name : FolderEntries(parent)) {
    if (!name.starts_with(prefix)) continue;
    const std::string path = JoinPath(parent, name);
    // Taken before the lock, which may add its file to the folder.
    const EntryInfo info = Entry(path, Links::kDoNotFollow);
    if (info.kind != EntryKind::kFolder) continue;
    FolderLock lock;
    if (lock.Acquire(path, 0) != 0) continue;  // its run is at work
    std::vector<std::string> names = FolderEntries(path);
    const bool empty = std::all_of(names.begin(), names.end(), IsFolderLockFile);
    if (empty && now - info.modified < kScratchLockGraceSeconds) continue;
    clean(path, &lock);
  }
}

std::vector<std::string> RemoveScratchFolder(const std::string& scratch, FolderLock* lock,
                                             const ScratchCleaner& clean) {
  std::vector<std::string> left = clean(scratch);
  // Windows keeps the lock as a file in the folder, gone once let go of.
  if (kFolderLockFileName[0] != '\0') lock->Release();
  // A run that cleans up at the same moment may have removed it first.
  if (int error = RemoveFolder(scratch); error != 0 && error != ENOENT && left.empty()) left.push_back(scratch);
  lock->Release();
  return left;
}

std::string JoinPaths(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

int ScratchFolder::Make(const std::string& parent, const std::string& prefix) {
  return MakeUniqueFolder(parent, prefix, &path_);
}

int ScratchFolder::Lock() { return lock_.Acquire(path_, 0); }

std::vector<std::string> ScratchFolder::Remove() {
  if (path_.empty()) return {};
  std::vector<std::string> left = RemoveScratchFolder(path_, &lock_, clean_);
  path_.clear();
  return left;
}

}  // namespace zezoreduz
