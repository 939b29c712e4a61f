#include "system/scratch_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <vector>

#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kScratchPrefix[] = ".razi-prepare-";
// A scratch folder is locked by its run, but only just after it is made: an
// empty one this young may be one whose run has not locked it yet.
constexpr int kScratchLockGraceSeconds = 10;


void Warn(const std::string& message) { std::fprintf(stderr, "razi: warning: %s\n", message.c_str()); }

// Removes what razi makes in a scratch folder (frame images and audio, in
// its folders Files and old), lets go of its lock and removes the folder,
// but never anything else: should a run have died while the old Files was
// in it, the user's own files stay. Returns the paths left.
std::vector<std::string> RemoveScratchContents(const std::string& scratch, FolderLock* lock) {
  std::vector<std::string> left;
  for (const std::string& name : FolderEntries(scratch)) {
    if (IsFolderLockFile(name)) continue;
    const std::string path = JoinPath(scratch, name);
    if ((name != kFilesFolderName && name != kOldFolderName) ||
        Entry(path, Links::kDoNotFollow).kind != EntryKind::kFolder) {
      left.push_back(path);
      continue;
    }
    const std::size_t left_before = left.size();
    for (const std::string& entry : FolderEntries(path)) {
      const std::string inner = JoinPath(path, entry);
      const EntryKind kind = Entry(inner, Links::kDoNotFollow).kind;
      if (!IsInputName(entry) || kind == EntryKind::kNone || kind == EntryKind::kFolder || RemoveFile(inner) != 0) {
        left.push_back(inner);
      }
    }
    if (RemoveFolder(path) != 0 && left.size() == left_before) left.push_back(path);
  }
  // Windows keeps the lock as a file in the folder, gone once let go of.
  if (kFolderLockFileName[0] != '\0') lock->Release();
  // A run that cleans up at the same moment may have removed it first.
  if (int error = RemoveFolder(scratch); error != 0 && error != ENOENT && left.empty()) left.push_back(scratch);
  return left;
}

std::string JoinNames(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

}  // namespace

// A frame image or the audio: what a new workspace replaces.
bool IsInputName(const std::string& name) {
  static const std::regex kInput(R"(([0-9]+\.bmp|audio\.wav))", std::regex::icase);
  return std::regex_match(name, kInput);
}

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

// Removes the scratch folders in `parent` that no run holds any more: those
// of a run that was killed.
void RemoveStaleScratchFolders(const std::string& parent, const std::string& files) {
  ForEachAbandonedFolder(parent, kScratchPrefix, [&](const std::string& path, FolderLock* lock) {
    // A run killed after the swap left the old Files here with the user's own
    // entries in it: frame images and audio are all a new Files held.
    for (const char* inner : {kFilesFolderName, kOldFolderName}) {
      const std::string old_files = JoinPath(path, inner);
      for (const std::string& entry : FolderEntries(old_files)) {
        if (IsInputName(entry)) continue;
        const std::string from = JoinPath(old_files, entry), to = JoinPath(files, entry);
        // A second name of a file the Files folder holds already goes.
        if (SameFile(from, to)) {
          RemoveFile(from);
        } else {
          MoveNoReplace(from, to);
        }
      }
    }
    std::vector<std::string> left = RemoveScratchContents(path, lock);
    if (!left.empty()) {
      Warn(path + " is left over from an interrupted prepare; razi removed its frame images and audio, "
           "but not " + JoinNames(left) + ": look through it and remove it");
    }
  });
}

bool ScratchFolder::Create(const std::string& parent, std::string* err) {
  if (int error = MakeUniqueFolder(parent, kScratchPrefix, &path_); error != 0) {
    *err = "cannot make a scratch folder in " + parent + ": " + ErrorText(error);
    return false;
  }
  if (int error = lock_.Acquire(path_, 0); error != 0) {
    *err = "cannot lock the scratch folder " + path_ + ": " + ErrorText(error);
    return false;
  }
  if (int error = MakeFolder(Path(kFilesFolderName)); error != 0) {
    *err = "cannot make a folder in " + path_ + ": " + ErrorText(error);
    return false;
  }
  return true;
}

void ScratchFolder::Remove() {
  if (path_.empty()) return;
  std::vector<std::string> left = RemoveScratchContents(path_, &lock_);
  if (!left.empty()) Warn("could not remove all of " + path_ + ": " + JoinNames(left) + " stayed");
  path_.clear();
  lock_.Release();
}

std::string ScratchFolder::NewFiles() const { return Path(kFilesFolderName); }

}  // namespace zezoreduz
