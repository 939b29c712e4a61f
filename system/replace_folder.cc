#include "system/replace_folder.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "system/files.h"

namespace zezoreduz {

namespace {

// What ExchangeEntries answers where the system or the file system cannot.
bool FlagUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool Exists(const std::string& path) { return Entry(path, Links::kDoNotFollow).kind != EntryKind::kNone; }

// The new folder in the old one's place, and the way back.
class Swapper {
 public:
  Swapper(const std::string& replacement, const std::string& target, const std::string& aside,
          FolderSwap swap)
      : replacement_(replacement), target_(target), aside_(aside), swap_(swap) {}

  // Puts the replacement in place; the old folder is then at old_folder().
  int SwapIn() {
    if (swap_ == FolderSwap::kExchange) {
      const int error = ExchangeEntries(replacement_, target_);
      if (error == 0 || !FlagUnsupported(error)) return error;
      swap_ = FolderSwap::kTwoRenames;
    }
    if (int error = Rename(target_, aside_); error != 0) return error;
    if (int error = Rename(replacement_, target_); error != 0) {
      if (Rename(aside_, target_) != 0) stranded_ = true;
      return error;
    }
    return 0;
  }

  // Puts the old folder back in place. Returns 0 or an errno.
  int SwapBack() {
    if (swap_ == FolderSwap::kExchange) return ExchangeEntries(replacement_, target_);
    if (int error = Rename(target_, replacement_); error != 0) return error;
    return Rename(aside_, target_);
  }

  const std::string& old_folder() const { return swap_ == FolderSwap::kExchange ? replacement_ : aside_; }
  // True when the old folder could not be put back after a failed SwapIn.
  bool stranded() const { return stranded_; }

 private:
  std::string replacement_, target_, aside_;
  FolderSwap swap_;
  bool stranded_ = false;
};

}  // namespace

bool ReplaceFolder(const std::string& replacement, const std::string& target, const std::string& aside,
                   const std::function<bool(const std::string& name)>& carry_over, FolderSwap swap,
                   std::string* old_folder, std::string* err) {
  old_folder->clear();
  if (!Exists(target)) {
    if (int error = MoveNoReplace(replacement, target); error != 0) {
      *err = "cannot make " + target + ": " + ErrorText(error);
      return false;
    }
    SyncFolder(FolderPart(target));
    return true;
  }
  // The old folder's files to carry over go into the new one before the swap,
  // as second names of the same files, so that whatever stands in the
  // target's place holds them at every moment, even if the program is
  // killed. What cannot be linked (a folder) moves over after the swap.
  // Which names were linked is not kept but seen again: a name that stands
  // for one and the same file in both folders, so that a folder of a million
  // files costs no memory and each step is one pass over it.
  VisitFolder(target, [&](const std::string& name) {
    if (carry_over(name) && Entry(JoinPath(target, name), Links::kDoNotFollow).kind == EntryKind::kFile) {
      HardLink(JoinPath(target, name), JoinPath(replacement, name));  // else it moves over after the swap
    }
    return true;
  });
  // Removes from `folder` the names of the linked files, those that `other`
  // has for the same files.
  auto unlink_linked = [&](const std::string& folder, const std::string& other) {
    VisitFolder(folder, [&](const std::string& name) {
      if (carry_over(name) && SameFile(JoinPath(folder, name), JoinPath(other, name))) {
        RemoveFile(JoinPath(folder, name));
      }
      return true;
    });
  };
  Swapper swapper(replacement, target, aside, swap);
  if (int error = swapper.SwapIn(); error != 0) {
    if (!swapper.stranded()) unlink_linked(replacement, target);
    *err = "cannot replace " + target + ": " + ErrorText(error);
    *err += swapper.stranded() ? "; its old contents are now in " + aside : "; it is as it was";
    return false;
  }

  // Carry the other entries over, or, should one refuse, everything back.
  const std::string old = swapper.old_folder();
  std::vector<std::string> unlinked, moved;
  int error = VisitFolder(old, [&](const std::string& name) {
    if (carry_over(name) && !SameFile(JoinPath(old, name), JoinPath(target, name))) unlinked.push_back(name);
    return true;
  });
  std::string failed = error != 0 ? "cannot read the old " + target + ": " + ErrorText(error) : "";
  for (const std::string& name : unlinked) {
    if (!failed.empty()) break;
    error = MoveNoReplace(JoinPath(old, name), JoinPath(target, name));
    if (error == 0) {
      moved.push_back(name);
    } else {
      failed = "cannot move " + name + " over into the new " + target + ": " + ErrorText(error);
    }
  }
  if (failed.empty()) {
    // The old folder's names of the linked files are the extra ones now.
    unlink_linked(old, target);
    *old_folder = old;
    SyncFolder(FolderPart(target));
    return true;
  }
  std::vector<std::string> stuck;
  for (const std::string& name : moved) {
    if (MoveNoReplace(JoinPath(target, name), JoinPath(old, name)) != 0) stuck.push_back(name);
  }
  if (stuck.empty() && swapper.SwapBack() == 0) {
    unlink_linked(replacement, target);
    *err = failed + "; " + target + " is as it was";
    return false;
  }
  *err = failed + "; could not put the old " + target + " back: it is now in " + old;
  for (std::size_t k = 0; k < stuck.size(); ++k) {
    *err += (k == 0 ? ", but for " : ", ") + stuck[k];
  }
  if (!stuck.empty()) *err += ", which stayed in " + target;
  return false;
}

}  // namespace zezoreduz
