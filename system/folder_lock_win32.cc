#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "system/folder_lock.h"
#include "system/utf16.h"
#include "system/win32_io.h"

namespace zezoreduz {

namespace {

// What the folder's listing says of the lock file, which it shows without
// opening it: a lock file that its last holder is still removing is listed
// until it is gone.
enum class Listed { kNone, kFile, kReadOnly, kFolder, kUnknown };

Listed ListedLockFile(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Listed::kNone
                                                                          : Listed::kUnknown;
  }
  ::FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Listed::kFolder;
  return (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? Listed::kReadOnly
                                                                 : Listed::kFile;
}

}  // namespace

int FolderLock::Acquire(const std::string& folder, int wait_ms) {
  // A lock file that no one else may open, gone when its holder closes it or
  // ends, however it ends.
  const std::wstring path = SystemPath(JoinPath(folder, kFolderLockFileName));
  constexpr int kStepMs = 20;
  bool seen_absent = false, made_writable = false;
  for (int waited = 0;; waited += kStepMs) {
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      fd_ = UniqueFd(DescriptorOf(handle, 0));
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      // Another process holds it.
      if (waited >= wait_ms) return EWOULDBLOCK;
    } else if (error == ERROR_ACCESS_DENIED) {
      // Refused, not held. Where no lock file is there, the folder lets no
      // file be made, which no wait changes; it may have been one that its
      // last holder was still removing, gone since, so an absent one counts
      // on the second try. A lock file left read-only (copied from a disc,
      // say) is no one's, and is made writable again if the folder allows.
      const Listed listed = ListedLockFile(path);
      if (listed == Listed::kNone) {
        if (seen_absent) return EACCES;
        seen_absent = true;
        continue;
      }
      if (listed == Listed::kReadOnly && !made_writable) {
        made_writable = true;
        if (::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN)) continue;
        return EACCES;
      }
      if (listed != Listed::kFile || waited >= wait_ms) return EACCES;
    } else {
      return ErrnoOf(error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

void FolderLock::Release() { fd_.Close(); }

}  // namespace zezoreduz
