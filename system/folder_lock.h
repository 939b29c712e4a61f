#pragma once

#include <string>

#include "system/files.h"

namespace zezoreduz {

/// The name of the file a FolderLock keeps in its folder while it is held,
/// to leave alone when listing that folder; empty where it keeps none.
#ifdef _WIN32
inline constexpr char kFolderLockFileName[] = ".zezoreduz-lock";
#else
inline constexpr char kFolderLockFileName[] = "";
#endif

/// True for the name of the file a held FolderLock keeps in its folder.
inline bool IsFolderLockFile(const std::string& name) {
  return kFolderLockFileName[0] != '\0' && name == kFolderLockFileName;
}

/// An exclusive lock on a folder, held from Acquire until it is destroyed,
/// so that one writer at a time works in it. Other processes that ask wait
/// or are refused; the lock ends with the process that holds it, however it
/// ends.
class FolderLock {
 public:
  /// Takes the lock, waiting up to `wait_ms` for another holder to let go.
  /// 0 on success, EWOULDBLOCK when another process still holds it, or the
  /// errno of opening the folder: on Windows, where the lock is a file in
  /// it, EACCES at once for a folder that lets no file be made there.
  int Acquire(const std::string& folder, int wait_ms);
  /// Lets go of the lock, if held.
  void Release();

 private:
  UniqueFd fd_;
};

}  // namespace zezoreduz
