// Pending files on Windows: always a temporary name, locked while it is
// written and moved to its own name when complete.

#include <windows.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "system/pending_file.h"
#include "system/utf16.h"
#include "system/win32_io.h"

namespace zezoreduz {

namespace {

constexpr char kTemporaryPrefix[] = ".zezoreduz-";
constexpr char kTemporarySuffix[] = ".tmp";
// A writer that died lost its hold at once, but one that has only just made
// its file has not taken it yet; files this young are left for later.
constexpr int kStaleAfterSeconds = 10;

std::string TemporaryPath(const std::string& folder) {
  return JoinPath(folder, kTemporaryPrefix + RandomSuffix() + kTemporarySuffix);
}

// The named temporaries of this process, for a console handler to remove:
// fixed slots, so that it reads them without locks or allocation.
struct TemporarySlot {
  std::atomic<bool> used{false};
  wchar_t path[MAX_PATH * 2] = {};
};
TemporarySlot g_temporaries[16];

void RegisterTemporary(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  if (wide.size() >= std::size(g_temporaries[0].path)) return;
  for (TemporarySlot& slot : g_temporaries) {
    bool expected = false;
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::copy(wide.begin(), wide.end(), slot.path);
    slot.path[wide.size()] = L'\0';
    if (slot.used.compare_exchange_strong(expected, true, std::memory_order_release)) return;
  }
}

void UnregisterTemporary(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.used.load(std::memory_order_acquire) && wide == slot.path) {
      slot.used.store(false, std::memory_order_release);
      return;
    }
  }
}

// A new file that others may read and delete (a console handler deletes it
// on Ctrl-C) but not open for writing; a byte range far past its end is
// locked for as long as it is written, which is how cleaners tell whether
// its writer lives.
constexpr DWORD kLiveLockOffsetHigh = 0x40000000;

bool HoldLiveLock(HANDLE handle) {
  OVERLAPPED where{};
  where.OffsetHigh = kLiveLockOffsetHigh;
  return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

// Held while a temporary file is made and registered, so that a console
// handler on its own thread never misses one made at that moment; taken for
// good by one that ends the process.
SRWLOCK g_making_temporary = SRWLOCK_INIT;

int CreateNamedTemporary(const std::string& folder, UniqueFd* fd, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryPath(folder);
    ::AcquireSRWLockExclusive(&g_making_temporary);
    HANDLE handle = ::CreateFileW(SystemPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      ::ReleaseSRWLockExclusive(&g_making_temporary);
      if (error == ERROR_FILE_EXISTS) continue;
      return ErrnoOf(error);
    }
    HoldLiveLock(handle);
    RegisterTemporary(candidate);
    ::ReleaseSRWLockExclusive(&g_making_temporary);
    *fd = UniqueFd(DescriptorOf(handle, 0));
    *path = std::move(candidate);
    return fd->valid() ? 0 : EMFILE;
  }
  return EEXIST;
}

bool IsTemporaryName(const std::string& name) {
  return name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

}  // namespace

int WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Written under a temporary name and moved to its own only when complete.
  UniqueFd fd;
  std::string temporary;
  if (int error = CreateNamedTemporary(FolderPart(path), &fd, &temporary); error != 0) return error;
  int error = WriteAll(fd.get(), bytes);
  if (int close_error = fd.Close(); error == 0) error = close_error;
  if (error == 0 && !::MoveFileExW(SystemPath(temporary).c_str(), SystemPath(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    error = LastErrno();
  }
  if (error != 0) ::DeleteFileW(SystemPath(temporary).c_str());
  UnregisterTemporary(temporary);
  return error;
}

bool PendingFile::Create(const std::string& folder, std::string* err, Naming) {
  Discard();
  // Windows has no unnamed files: always a temporary name.
  if (int error = CreateNamedTemporary(folder, &fd_, &temporary_path_); error != 0) {
    *err = ErrorText(error);
    return false;
  }
  folder_ = folder;
  flushed_ = false;
  return true;
}

bool PendingFile::Resize(std::int64_t length, std::string* err) {
  HANDLE handle = HandleOf(fd_.get());
  DWORD returned = 0;
  // Sparse where the file system allows, so that a filler takes no room.
  ::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = length;
  if (!::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
    *err = ErrorText(LastErrno());
    return false;
  }
  flushed_ = false;
  return true;
}

bool PendingFile::MakeExecutable(std::string*) { return true; }

bool PendingFile::Flush(std::string* err) {
  if (!flushed_ && !::FlushFileBuffers(HandleOf(fd_.get()))) {
    *err = ErrorText(LastErrno());
    return false;
  }
  flushed_ = true;
  return true;
}

bool PendingFile::CommitNamed(const std::string& target, Replace replace, int* error) {
  if (int close_error = fd_.Close(); close_error != 0) {
    *error = close_error;
    return false;
  }
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace == Replace::kAllowed ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(SystemPath(temporary_path_).c_str(), SystemPath(target).c_str(), flags)) {
    const DWORD failure = ::GetLastError();
    // Moving over a folder is refused as access denied; say what is there.
    const bool onto_folder =
        failure == ERROR_ACCESS_DENIED && Entry(target).kind == EntryKind::kFolder;
    *error = onto_folder ? EISDIR : ErrnoOf(failure);
    return false;
  }
  UnregisterTemporary(temporary_path_);
  temporary_path_.clear();
  return true;
}

bool PendingFile::CommitUnnamed(const std::string&, Replace, int* error) {
  *error = ENOTSUP;  // there are no unnamed files here
  return false;
}

void PendingFile::Discard() {
  fd_.Close();
  if (!temporary_path_.empty()) {
    ::DeleteFileW(SystemPath(temporary_path_).c_str());
    UnregisterTemporary(temporary_path_);
    temporary_path_.clear();
  }
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder) {
  std::vector<std::string> left;
  std::vector<std::string> names;
  ListFolder(folder, &names);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    const std::string path = JoinPath(folder, name);
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) continue;
    FILETIME written;
    const bool old = ::GetFileTime(handle, nullptr, nullptr, &written) &&
                     now - FileTimeSeconds(written) >= kStaleAfterSeconds;
    const bool writer_gone = old && HoldLiveLock(handle);  // its writer holds this while at work
    ::CloseHandle(handle);
    if (writer_gone && !::DeleteFileW(SystemPath(path).c_str())) left.push_back(name);
  }
  return left;
}

void RemovePendingFilesOnSignal() noexcept {
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.used.load(std::memory_order_acquire)) ::DeleteFileW(slot.path);
  }
}

void RemovePendingFilesBeforeExit() noexcept {
  // Never let go of: the process ends next, and a thread that would make a
  // temporary file waits until then.
  ::AcquireSRWLockExclusive(&g_making_temporary);
  RemovePendingFilesOnSignal();
}

}  // namespace zezoreduz
