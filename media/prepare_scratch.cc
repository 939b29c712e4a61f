#include "media/prepare_scratch.h"

#include <vector>

#include "system/folder_lock.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kScratchPrefix[] = ".razi-prepare-";

// Removes what razi makes in a scratch folder, frame images and audio in its
// folders Files and old, but never anything else: should a run have died
// while the old Files was in it, the user's own files stay. Returns the
// paths left.
std::vector<std::string> RemovePrepareContents(const std::string& scratch) {
  std::vector<std::string> left;
  for (const std::string& name : FolderEntries(scratch)) {
    if (IsFolderLockFile(name)) continue;
    const std::string path = JoinPath(scratch, name);
    const bool made_name = name == kFilesFolderName || name == kOldFolderName;
    if (!made_name || !IsOwnFolder(path)) {
      // A run makes folders of these names: a link is none of its own, and
      // goes without being followed.
      if (!made_name || !RemoveIfLink(path)) left.push_back(path);
      continue;
    }
    const std::size_t left_before = left.size();
    VisitFolder(path, [&](const std::string& entry) {
      const std::string inner = JoinPath(path, entry);
      const EntryKind kind = Entry(inner, Links::kDoNotFollow).kind;
      if (!IsInputName(entry) || kind == EntryKind::kNone || kind == EntryKind::kFolder || RemoveFile(inner) != 0) {
        left.push_back(inner);
      }
      return true;
    });
    if (RemoveFolder(path) != 0 && left.size() == left_before) left.push_back(path);
  }
  return left;
}

}  // namespace

void RemoveStalePrepareFolders(const std::string& parent, const std::string& files,
                               const ScratchWarning& warn) {
  ForEachAbandonedFolder(parent, kScratchPrefix, [&](const std::string& path, FolderLock* lock) {
    // A run killed after the swap left the old Files here with the user's own
    // entries in it: frame images and audio are all a new Files held.
    for (const char* inner : {kFilesFolderName, kOldFolderName}) {
      const std::string old_files = JoinPath(path, inner);
      // Only out of a folder the run made: never through a link to one
      // elsewhere, whose files are no leftovers.
      if (!IsOwnFolder(old_files)) continue;
      VisitFolder(old_files, [&](const std::string& entry) {
        if (IsInputName(entry)) return true;
        const std::string from = JoinPath(old_files, entry), to = JoinPath(files, entry);
        // A second name of a file the Files folder holds already goes.
        if (SameFile(from, to)) {
          RemoveFile(from);
        } else {
          MoveNoReplace(from, to);
        }
        return true;
      });
    }
    std::vector<std::string> left = RemoveScratchFolder(path, lock, RemovePrepareContents);
    if (!left.empty()) {
      warn(path + " is left over from an interrupted prepare; razi removed its frame images and audio, "
           "but not " + JoinPaths(left) + ": look through it and remove it");
    }
  });
}

PrepareScratch::PrepareScratch(ScratchWarning warn)
    : warn_(std::move(warn)), folder_(RemovePrepareContents) {}

bool PrepareScratch::Create(const std::string& parent, std::string* err) {
  if (int error = folder_.Make(parent, kScratchPrefix); error != 0) {
    *err = "cannot make a scratch folder in " + parent + ": " + ErrorText(error);
    return false;
  }
  if (int error = folder_.Lock(); error != 0) {
    *err = "cannot lock the scratch folder " + folder_.path() + ": " + ErrorText(error);
    return false;
  }
  if (int error = MakeFolder(Path(kFilesFolderName)); error != 0) {
    *err = "cannot make a folder in " + folder_.path() + ": " + ErrorText(error);
    return false;
  }
  return true;
}

void PrepareScratch::Remove() {
  const std::string path = folder_.path();
  if (std::vector<std::string> left = folder_.Remove(); !left.empty()) {
    warn_("could not remove all of " + path + ": " + JoinPaths(left) + " stayed");
  }
}

std::string PrepareScratch::NewFiles() const { return Path(kFilesFolderName); }

}  // namespace zezoreduz
