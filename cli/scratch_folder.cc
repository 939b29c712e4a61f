#include "cli/scratch_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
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
// its folders Files and old) and then the folder, but never anything else:
// should a run have died while the old Files was in it, the user's own files
// stay. Returns the paths left.
std::vector<std::string> RemoveScratchContents(const std::string& scratch) {
  std::vector<std::string> left;
  for (const std::string& name : FolderEntries(scratch)) {
    const std::string path = scratch + "/" + name;
    struct stat info;
    if ((name != kFilesFolderName && name != kOldFolderName) || ::lstat(path.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      left.push_back(path);
      continue;
    }
    const std::size_t left_before = left.size();
    for (const std::string& entry : FolderEntries(path)) {
      const std::string inner = path + "/" + entry;
      struct stat entry_info;
      if (!IsInputName(entry) || ::lstat(inner.c_str(), &entry_info) != 0 || S_ISDIR(entry_info.st_mode) ||
          ::unlink(inner.c_str()) != 0) {
        left.push_back(inner);
      }
    }
    if (::rmdir(path.c_str()) != 0 && left.size() == left_before) left.push_back(path);
  }
  if (::rmdir(scratch.c_str()) != 0 && left.empty()) left.push_back(scratch);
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

// Removes the scratch folders in `parent` that no run holds any more: those
// of a run that was killed.
void RemoveStaleScratchFolders(const std::string& parent, const std::string& files) {
  const time_t now = ::time(nullptr);
  for (const std::string& name : FolderEntries(parent)) {
    if (!name.starts_with(kScratchPrefix)) continue;
    const std::string path = parent + "/" + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is at work
    if (FolderEntries(path).empty() && now - info.st_mtime < kScratchLockGraceSeconds) continue;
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
          RenameNoReplace(from, to);
        }
      }
    }
    std::vector<std::string> left = RemoveScratchContents(path);
    if (!left.empty()) {
      Warn(path + " is left over from an interrupted prepare; razi removed its frame images and audio, "
           "but not " + JoinNames(left) + ": look through it and remove it");
    }
  }
}

bool ScratchFolder::Create(const std::string& parent, std::string* err) {
  std::string pattern = parent + "/" + kScratchPrefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int failure = errno;
    *err = "cannot make a scratch folder in " + parent + ": " + ErrorText(failure);
    return false;
  }
  path_ = pattern;
  lock_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    *err = "cannot lock the scratch folder " + path_ + ": " + ErrorText(failure);
    return false;
  }
  if (::mkdir(Path(kFilesFolderName).c_str(), 0777) != 0) {
    const int failure = errno;
    *err = "cannot make a folder in " + path_ + ": " + ErrorText(failure);
    return false;
  }
  return true;
}

void ScratchFolder::Remove() {
  if (path_.empty()) return;
  std::vector<std::string> left = RemoveScratchContents(path_);
  if (!left.empty()) Warn("could not remove all of " + path_ + ": " + JoinNames(left) + " stayed");
  path_.clear();
  lock_.Close();
}

std::string ScratchFolder::NewFiles() const { return Path(kFilesFolderName); }

}  // namespace zezoreduz
