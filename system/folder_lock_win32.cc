#include <windows.h>

#include <chrono>
#include <thread>

#include "system/folder_lock.h"
#include "system/utf16.h"
#include "system/win32_io.h"

namespace zezoreduz {

int FolderLock::Acquire(const std::string& folder, int wait_ms) {
  // A lock file that no one else may open, gone when its holder closes it or
  // ends, however it ends.
  const std::wstring path = SystemPath(JoinPath(folder, kFolderLockFileName));
  constexpr int kStepMs = 20;
  for (int waited = 0;; waited += kStepMs) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      fd_ = UniqueFd(DescriptorOf(handle, 0));
      return 0;
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return ErrnoOf(error);
    if (waited >= wait_ms) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

void FolderLock::Release() { fd_.Close(); }

}  // namespace zezoreduz
