#include "system/scratch_folder.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "system/folder_lock.h"
#include "system/interrupt.h"

namespace zezoreduz {

namespace {

// A scratch folder is locked by its run, but only just after it is made: an
// empty one this young may be one whose run has not locked it yet.
constexpr int kScratchLockGraceSeconds = 10;

// The folder inside a PendingFolder's scratch folder where its files are made.
constexpr char kInnerName[] = "new";

}  // namespace

bool IsOwnFolder(const std::string& path) {
  const EntryInfo info = Entry(path, Links::kDoNotFollow);
  return info.kind == EntryKind::kFolder && info.owned;
}

bool IsFileOrLink(const std::string& path) {
  const EntryKind kind = Entry(path, Links::kDoNotFollow).kind;
  return kind == EntryKind::kFile || kind == EntryKind::kLink;
}

bool RemoveIfLink(const std::string& path) {
  // Windows removes a link to a folder, or a junction, as a folder: the
  // link goes, what it leads to stays.
  return Entry(path, Links::kDoNotFollow).kind == EntryKind::kLink &&
         (RemoveFile(path) == 0 || RemoveFolder(path) == 0);
}

void ForEachAbandonedFolder(const std::string& parent, const std::string& prefix,
                            const std::function<void(const std::string& path, FolderLock* lock)>& clean) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const std::string& name : FolderEntries(parent)) {
    if (!name.starts_with(prefix)) continue;
    const std::string path = JoinPath(parent, name);
    // Taken before the lock, which may add its file to the folder.
    const EntryInfo info = Entry(path, Links::kDoNotFollow);
    if (info.kind != EntryKind::kFolder || !info.owned) continue;
    FolderLock lock;
    if (lock.Acquire(path, 0) != 0) continue;  // its run is at work
    std::vector<std::string> names = FolderEntries(path);
    const bool empty = std::all_of(names.begin(), names.end(), IsFolderLockFile);
    if (empty && now - info.modified < kScratchLockGraceSeconds) continue;
    clean(path, &lock);
  }
}

// The cleaner runs with the lock held, so that another run cannot take the folder for abandoned
// meanwhile. The folder's own path is reported only when the cleaner reported nothing, because
// entries that stayed already explain why it could not go.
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

// Needs path_, so Make must have succeeded first.
int ScratchFolder::Lock() { return lock_.Acquire(path_, 0); }

std::vector<std::string> ScratchFolder::Remove() {
  // An empty path_ means there is nothing to remove: not made yet, or removed before. This lets
  // the destructor call Remove again after an explicit call.
  if (path_.empty()) return {};
  std::vector<std::string> left = RemoveScratchFolder(path_, &lock_, clean_);
  path_.clear();
  return left;
}

// The cleaner keeps this, which is why the object must stay where it is and cannot be copied.
// made_ is declared before scratch_, so it outlives it and is still there when the cleaner runs.
PendingFolder::PendingFolder(std::string prefix, std::function<bool(const std::string& name)> made)
    : prefix_(std::move(prefix)),
      made_(std::move(made)),
      scratch_([this](const std::string& scratch) { return RemoveMade(scratch); }) {}

// Does nothing after a successful Commit, which has already removed the scratch folder.
PendingFolder::~PendingFolder() { scratch_.Remove(); }

// Removes the files a run made in the scratch folder `scratch`, and the
// folder they are made in, but nothing else; returns the paths left.
std::vector<std::string> PendingFolder::RemoveMade(const std::string& scratch) {
  std::vector<std::string> left;
  VisitFolder(scratch, [&](const std::string& name) {
    if (IsFolderLockFile(name)) return true;
    const std::string path = JoinPath(scratch, name);
    if (name != kInnerName || !IsOwnFolder(path)) {
      // What a run makes there is a folder: a link of that name is none of
      // its own, and goes without being followed.
      if (name != kInnerName || !RemoveIfLink(path)) left.push_back(path);
      return true;
    }
    const std::size_t left_before = left.size();
    VisitFolder(path, [&](const std::string& entry) {
      const std::string file = JoinPath(path, entry);
      if (!made_(entry) || !IsFileOrLink(file) || RemoveFile(file) != 0) {
        left.push_back(file);
      }
      return true;
    });
    if (RemoveFolder(path) != 0 && left.size() == left_before) left.push_back(path);
    return true;
  });
  return left;
}

FolderResult PendingFolder::Create(const std::string& target, const ScratchWarning& warn, std::string* err) {
  target_ = target;
  const EntryInfo entry = Entry(target);
  target_exists_ = entry.kind != EntryKind::kNone;
  if (target_exists_ && entry.kind != EntryKind::kFolder) {
    *err = target + " is not a folder: it is " + KindText(entry.kind);
    return FolderResult::kFailed;
  }
  // Nothing is found behind the path, yet the path itself is taken by a link, so it must not pass
  // for a missing target.
  if (!target_exists_ && Entry(target, Links::kDoNotFollow).kind == EntryKind::kLink) {
    *err = target + " is not a folder: it is a symbolic link to nothing";
    return FolderResult::kFailed;
  }
  // The scratch folder goes inside an existing target and beside a missing one, so that Commit can
  // put the files in place by renaming.
  const std::string parent = target_exists_ ? target : FolderPart(target);
  if (!target_exists_ && Entry(parent).kind != EntryKind::kFolder) {
    *err = "cannot make " + target + ": " + parent +
           (Entry(parent).kind == EntryKind::kNone ? " does not exist" : " is not a folder");
    return FolderResult::kFailed;
  }
  // Runs before this run's own scratch folder is made, so only those of other runs are met.
  ForEachAbandonedFolder(parent, prefix_, [&](const std::string& path, FolderLock* lock) {
    const std::vector<std::string> left =
        RemoveScratchFolder(path, lock, [this](const std::string& scratch) { return RemoveMade(scratch); });
    if (!left.empty() && warn) {
      warn(path + " is left over from an interrupted run; razi removed what it had made there, but not " +
           JoinPaths(left) + ": look through it and remove it");
    }
  });
  if (target_exists_) {
    bool empty = true;
    // The visit stops at the first entry that counts, which keeps empty false. A folder with the
    // prefix is ignored, as it may be another run's scratch folder; a file or link with the prefix
    // counts.
    if (int error = VisitFolder(target, [&](const std::string& name) {
          empty = name.starts_with(prefix_) && Entry(JoinPath(target, name), Links::kDoNotFollow).kind ==
                                                   EntryKind::kFolder;
          return empty;
        });
        error != 0) {
      *err = target + " cannot be listed: " + ErrorText(error);
      return FolderResult::kFailed;
    }
    if (!empty) {
      *err = target + " is not empty";
      return FolderResult::kNotEmpty;
    }
  }
  if (int error = scratch_.Make(parent, prefix_); error != 0) {
    *err = (target_exists_ ? "cannot write into " : "cannot make ") + target + ": " + ErrorText(error);
    return FolderResult::kFailed;
  }
  // Until this lock is held the folder is empty and unlocked, which is the state
  // ForEachAbandonedFolder spares for a few seconds. Making the inner folder first would end that
  // protection.
  if (int error = scratch_.Lock(); error != 0) {
    *err = "cannot lock the scratch folder " + scratch_.path() + ": " + ErrorText(error);
    return FolderResult::kFailed;
  }
  inner_ = scratch_.Path(kInnerName);
  if (int error = MakeFolder(inner_); error != 0) {
    *err = "cannot make a folder in " + scratch_.path() + ": " + ErrorText(error);
    return FolderResult::kFailed;
  }
  return target_exists_ ? FolderResult::kUsed : FolderResult::kMade;
}

bool PendingFolder::Commit(std::string* err) {
  // Flushed before the move, so that a crash cannot leave names in place whose contents were not
  // yet written.
  if (int error = FlushFolderToDisk(inner_); error != 0) {
    *err = "cannot write " + target_ + ": " + ErrorText(error);
    return false;
  }
  // The last moment to stop without a change.
  if (PendingInterrupt() != 0) {
    *err = "interrupted";
    return false;
  }
  if (!target_exists_) {
    // One rename brings the whole folder into view. If it fails, the files are still in the
    // scratch folder and go with it.
    if (int error = MoveNoReplace(inner_, target_); error != 0) {
      *err = error == EEXIST ? target_ + " appeared meanwhile, so it was left as it is"
                             : "cannot make " + target_ + ": " + ErrorText(error);
      return false;
    }
    SyncFolder(FolderPart(target_));
    scratch_.Remove();
    return true;
  }
  // The files move out one by one, or, should one refuse or an interrupt
  // come, all of them back.
  std::vector<std::string> names, moved;
  // The names are listed in full first, since the moves below change the folder being read.
  if (int error = ListFolder(inner_, &names); error != 0) {
    *err = "cannot read " + inner_ + ": " + ErrorText(error);
    return false;
  }
  for (const std::string& name : names) {
    // An interrupt is turned into EINTR, so that it takes the same way back as a failed move.
    int error = PendingInterrupt() != 0 ? EINTR : MoveNoReplace(JoinPath(inner_, name), JoinPath(target_, name));
    if (error == 0) {
      moved.push_back(name);
      continue;
    }
    *err = error == EINTR ? "interrupted"
           : error == EEXIST ? JoinPath(target_, name) + " appeared meanwhile, so it was left as it is"
                             : "cannot move " + name + " into " + target_ + ": " + ErrorText(error);
    // Back into the inner folder, where RemoveMade looks for them. If a and b have moved and c
    // already exists in the target, a and b return and the target's c is not touched.
    for (const std::string& back : moved) MoveNoReplace(JoinPath(target_, back), JoinPath(inner_, back));
    return false;
  }
  SyncFolder(target_);
  scratch_.Remove();
  return true;
}

}  // namespace zezoreduz
