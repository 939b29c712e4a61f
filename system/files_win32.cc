// The file helpers on Windows.
// Paths are UTF-8 text inside the program and UTF-16 at the system's door.

#include <windows.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "system/files.h"
#include "system/utf16.h"
#include "system/win32_io.h"
#include "system/windows_path.h"

namespace zezoreduz {

// The errno value that stands for a Windows error, so that every helper
// answers in one currency.
int ErrnoOf(DWORD error) {
  // Errors that share a cause share one errno. The caller can't get the Windows code back from it,
  // so code that must tell two of them apart, as VisitFolder does, has to look at GetLastError
  // first.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    // ERROR_SUCCESS lands here too, so a failed call that set no error still answers EIO and not
    // 0, which the helpers use for success.
    default:
      return EIO;
  }
}

// Call it straight after the failure: a CloseHandle or another system call in between may replace
// the thread's last error.
int LastErrno() { return ErrnoOf(::GetLastError()); }

// The handle is borrowed. The descriptor still owns it, so it must not go to CloseHandle.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Wraps a Windows handle as a descriptor; the descriptor owns it.
int DescriptorOf(HANDLE handle, int flags) {
  // _O_BINARY keeps the C runtime from translating line ends and from taking Ctrl-Z as the end of
  // the file.
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  // The handle is given up on failure too, so a caller has nothing to close whichever way this
  // ends.
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}


// Gives 12 hex digits from the low 48 bits of one random number, lowest digit first: bits ending
// in 0x1a2b start the suffix with "b2a1".
std::string RandomSuffix() {
  // One generator per thread needs no lock. The process id and the clock are mixed in so that two
  // processes differ even if random_device gave both the same number.
  static thread_local std::mt19937_64 random(
      std::random_device{}() ^ static_cast<std::uint64_t>(::GetCurrentProcessId()) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t bits = random();
  std::string suffix;
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix += kHex[bits & 15];
  return suffix;
}

// FILETIME counts 100 ns steps from 1601, Unix time counts seconds from 1970. 116444736000000000
// steps are 11644473600 seconds and give 0; half a second earlier gives -1, as the division cuts
// off the fraction before the shift.
std::int64_t FileTimeSeconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<std::int64_t>(value.QuadPart / 10000000ULL) - 11644473600LL;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // fd_ is cleared before the result is known, so a failed close is not tried again on a number
  // that may by then belong to another file.
  int result = ::_close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

std::string ErrorText(int error_number) {
  // EBUSY stands for a sharing or lock violation here: another program holds
  // the file. The C library's own text for it does not say so.
  if (error_number == EBUSY) return "File in use by another program";
  // The C library knows the POSIX additions to errno only as numbers.
  switch (error_number) {
    // These are two different numbers in this C library, so both need a label; where they are
    // equal, the pair would not compile.
    case ENOTSUP:
    case EOPNOTSUPP:
      return "Operation not supported";
    case EWOULDBLOCK:
      return "Operation would block";
    case ELOOP:
      return "Too many levels of symbolic links";
    case ETIMEDOUT:
      return "Connection timed out";
    default:
      return std::strerror(error_number);
  }
}

// Reads until the buffer is full or the file ends. The end is no error: the answer is 0 with *got
// below size, so callers must look at *got. After a failure *got still counts what was read before
// it.
int ReadFull(int fd, void* buffer, std::size_t size, std::size_t* got) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  *got = 0;
  while (*got < size) {
    // _read takes an unsigned count but answers with an int, so one call asks for at most 1 GiB; a
    // 3 GiB read takes at least three calls.
    const auto want = static_cast<unsigned>(std::min<std::size_t>(size - *got, 1u << 30));
    int read = ::_read(fd, bytes + *got, want);
    if (read < 0) return errno;
    if (read == 0) break;
    *got += static_cast<std::size_t>(read);
  }
  return 0;
}

// Reads by moving the descriptor's one file position and putting it back afterwards, even when the
// read failed. Other threads must not use the same descriptor meanwhile, as they would see the
// moved position.
int ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size, std::size_t* got) {
  const std::int64_t position = ::_telli64(fd);
  if (position < 0 || ::_lseeki64(fd, offset, SEEK_SET) < 0) return errno;
  int error = ReadFull(fd, buffer, size, got);
  ::_lseeki64(fd, position, SEEK_SET);
  return error;
}

// Borrows and restores the file position as ReadAt does, with the same rule about other threads.
int WriteAt(int fd, std::int64_t offset, std::span<const std::uint8_t> data) {
  const std::int64_t position = ::_telli64(fd);
  if (position < 0 || ::_lseeki64(fd, offset, SEEK_SET) < 0) return errno;
  int error = WriteAll(fd, data);
  ::_lseeki64(fd, position, SEEK_SET);
  return error;
}

// _chsize_s returns the error number itself, 0 on success, so errno is not consulted.
int ResizeOpenFile(int fd, std::int64_t length) { return ::_chsize_s(fd, length); }

// Loops because _write may take less than it was given. On an error, part of the data may already
// be in the file.
int WriteAll(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const auto want = static_cast<unsigned>(std::min<std::size_t>(data.size(), 1u << 30));
    int put = ::_write(fd, data.data(), want);
    if (put < 0) return errno;
    // Without this, a write that takes nothing would repeat forever.
    if (put == 0) return EIO;
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return 0;
}

// Answers the offset of the first byte that is not zero, -1 when there is none (also for size 0),
// or -2 with *error set. *error is left alone in the first two cases.
std::int64_t FirstNonZero(int fd, std::int64_t size, int* error) {
  // A sparse file tells the ranges that hold data; the rest reads as zero.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.Length.QuadPart = size;
  FILE_ALLOCATED_RANGE_BUFFER found[64];
  DWORD returned = 0;
  if (size > 0 && ::DeviceIoControl(HandleOf(fd), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query,
                                    found, sizeof found, &returned, nullptr)) {
    // The system fills in as many ranges as fit and says how many bytes it wrote, so the division
    // gives their count. They come in ascending order, which makes the first hit below the lowest
    // one.
    for (DWORD i = 0; i < returned / sizeof found[0]; ++i) {
      ranges.emplace_back(found[i].FileOffset.QuadPart, found[i].FileOffset.QuadPart + found[i].Length.QuadPart);
    }
  } else {
    ranges.emplace_back(0, size);  // more ranges than asked for, or no sparse files: read it all
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  for (auto [start, end] : ranges) {
    // A range may reach past the end of the file, so it is cut at size. With size 70000 and a
    // range from 0 to 131072, the reads are 65536 and then 4464 bytes.
    for (std::int64_t at = start; at < std::min(end, size);) {
      auto want = static_cast<std::size_t>(std::min<std::int64_t>(std::min(end, size) - at, buffer.size()));
      std::size_t got = 0;
      // Reading nothing before size means the file is shorter than the caller said; it counts as
      // EIO, since the loop could not advance.
      if (int failure = ReadAt(fd, at, buffer.data(), want, &got); failure != 0 || got == 0) {
        *error = failure != 0 ? failure : EIO;
        return -2;
      }
      for (std::size_t i = 0; i < got; ++i) {
        if (buffer[i] != 0) return at + static_cast<std::int64_t>(i);
      }
      at += static_cast<std::int64_t>(got);
    }
  }
  return -1;
}

// Asks twice: by path for the attributes of the entry itself, then through a handle for size,
// identity and, when links are followed, the target's attributes.
EntryInfo Entry(const std::string& path, Links links, int* error) {
  EntryInfo entry;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
    if (error != nullptr) *error = LastErrno();
    return entry;
  }
  const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses to open a folder.
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself instead of what it points to.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::kDoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Access 0 asks for metadata alone, so the open does not clash with a program that holds the
  // file without sharing.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
  entry.modified = FileTimeSeconds(data.ftLastWriteTime);
  if (handle == INVALID_HANDLE_VALUE) {
    // The entry exists but can't be opened. It still gets a kind and a time from its attributes
    // and *error stays untouched; size, device and inode keep their initial values.
    if (links == Links::kDoNotFollow || !link) {
      entry.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kFolder : EntryKind::kFile;
      return entry;
    }
    if (error != nullptr) *error = LastErrno();  // a link to nothing
    return entry;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  // For a followed link, info describes the target while data still describes the link.
  const DWORD attributes = known ? info.dwFileAttributes : data.dwFileAttributes;
  if (links == Links::kDoNotFollow && link) {
    entry.kind = EntryKind::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = EntryKind::kFolder;
  } else if (type == FILE_TYPE_CHAR) {
    entry.kind = EntryKind::kCharacterDevice;
  } else if (type == FILE_TYPE_PIPE) {
    entry.kind = EntryKind::kFifo;
  } else {
    entry.kind = EntryKind::kFile;
  }
  if (known) {
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Widening before the
    // shift keeps the high half from being lost.
    entry.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    entry.device = info.dwVolumeSerialNumber;
    // Together with the volume's serial number this tells whether two paths name the same file, as
    // hard links do.
    entry.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    entry.modified = FileTimeSeconds(info.ftLastWriteTime);
  }
  return entry;
}

EntryInfo OpenFileEntry(int fd, int* error) {
  EntryInfo entry;
  // A negative descriptor is caught here because _get_osfhandle would hand it to the C runtime's
  // invalid-parameter handler.
  const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) {
    // A bad descriptor sets no Windows error worth reading, hence the fixed EBADF.
    if (error != nullptr) *error = handle == INVALID_HANDLE_VALUE ? EBADF : LastErrno();
    return entry;
  }
  const DWORD type = ::GetFileType(handle);
  entry.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kFolder
               : type == FILE_TYPE_CHAR                           ? EntryKind::kCharacterDevice
               : type == FILE_TYPE_PIPE                           ? EntryKind::kFifo
                                                                  : EntryKind::kFile;
  entry.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  entry.device = info.dwVolumeSerialNumber;
  entry.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  entry.modified = FileTimeSeconds(info.ftLastWriteTime);
  return entry;
}

int VisitFolder(const std::string& folder, const std::function<bool(const std::string& name)>& visit) {
  // The pattern "*" is no name: it goes after the folder's system path.
  std::wstring pattern = SystemPath(folder);
  if (pattern.empty()) return ENOENT;
  pattern += pattern.back() == L'\\' ? L"*" : L"\\*";
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : ErrnoOf(error);
  }
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L".." && !visit(Utf8(name))) break;
  } while (::FindNextFileW(search, &found) || (error = ::GetLastError(), false));
  ::FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : ErrnoOf(error);
}

int MakeFolder(const std::string& path) {
  return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) ? 0 : LastErrno();
}

int RemoveFile(const std::string& path) { return ::DeleteFileW(SystemPath(path).c_str()) ? 0 : LastErrno(); }

int HardLink(const std::string& existing, const std::string& link) {
  // CreateHardLinkW wants the new name first, the reverse of this function's order.
  return ::CreateHardLinkW(SystemPath(link).c_str(), SystemPath(existing).c_str(), nullptr) ? 0 : LastErrno();
}

int RemoveFolder(const std::string& path) {
  // Windows removes empty folders only; one with entries gives ENOTEMPTY.
  return ::RemoveDirectoryW(SystemPath(path).c_str()) ? 0 : LastErrno();
}

namespace {

// A folder is moved only when no one has a file in it open without sharing;
// a virus scanner or an indexer may hold one for a moment, so a refusal is
// tried again for a while before it counts.
int MoveEntry(const std::string& from, const std::string& to, DWORD flags) {
  const std::wstring wide_from = SystemPath(from), wide_to = SystemPath(to);
  constexpr int kAttempts = 20;
  constexpr auto kPause = std::chrono::milliseconds(50);
  for (int attempt = 1;; ++attempt) {
    // MOVEFILE_COPY_ALLOWED is not passed, so a move to another volume fails with EXDEV and does
    // not turn into a copy.
    if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = ::GetLastError();
    // The error must be saved before this call, which may overwrite it.
    const DWORD attributes = ::GetFileAttributesW(wide_from.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A file fails at once; only a folder refused for access or sharing is tried again. Twenty
    // attempts have 19 pauses of 50 ms, so a lasting refusal takes about 950 ms to report.
    if (!folder || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kAttempts) {
      return ErrnoOf(error);
    }
    std::this_thread::sleep_for(kPause);
  }
}

// The path that GetFinalPathNameByHandleW gives, without its "\\?\" prefix.
std::string WithoutLongPathPrefix(const std::wstring& path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\", kLong = L"\\\\?\\";
  // The UNC form is tested first because it begins with the shorter prefix too:
  // "\\?\UNC\srv\share" must become "\\srv\share", not "UNC\srv\share".
  if (path.starts_with(kUnc)) return Utf8(L"\\\\" + path.substr(kUnc.size()));
  if (path.starts_with(kLong)) return Utf8(path.substr(kLong.size()));
  return Utf8(path);
}

}  // namespace

int Rename(const std::string& from, const std::string& to) {
  return MoveEntry(from, to, MOVEFILE_REPLACE_EXISTING);
}

// Without the replace flag an existing target makes the move fail with EEXIST.
int MoveNoReplace(const std::string& from, const std::string& to) { return MoveEntry(from, to, 0); }

int ExchangeEntries(const std::string&, const std::string&) { return ENOTSUP; }

int MakeUniqueFolder(const std::string& parent, const std::string& prefix, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Six hex digits give 16777216 names. Creating the folder is itself the test for a free name,
    // so no other process can take it between a check and the creation.
    std::string candidate = JoinPath(parent, prefix + RandomSuffix().substr(0, 6));
    if (::CreateDirectoryW(SystemPath(candidate).c_str(), nullptr)) {
      *path = std::move(candidate);
      return 0;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return LastErrno();
  }
  return EEXIST;
}

// Opens the entry, following links, and asks the system for the name of what it reached, so the
// path must exist. *real is set only on success.
int RealPath(const std::string& path, std::string* real) {
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrno();
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      const int error = LastErrno();
      ::CloseHandle(handle);
      return error;
    }
    // A result below the buffer size is the length without the closing null. Otherwise it is the
    // size needed, and the loop asks again with more room.
    if (length < final_path.size()) {
      final_path.resize(length);
      break;
    }
    final_path.resize(length + 1);
  }
  ::CloseHandle(handle);
  *real = WithoutLongPathPrefix(final_path);
  return 0;
}

void CopyFolderPermissions(const std::string&, const std::string&) {}

int CreateNewFile(const std::string& path, UniqueFd* fd) {
  // CREATE_NEW refuses an existing file with EEXIST. The sharing mode lets others read, rename or
  // delete the file while it is open, but not write to it.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrno();
  *fd = UniqueFd(DescriptorOf(handle, _O_WRONLY));
  return fd->valid() ? 0 : EMFILE;
}

// Flushes the files directly in the folder, not those in its subfolders, and stops at the first
// failure.
int FlushFolderToDisk(const std::string& folder) {
  std::vector<std::string> names;
  if (int error = ListFolder(folder, &names); error != 0) return error;
  for (const std::string& name : names) {
    const std::wstring path = SystemPath(JoinPath(folder, name));
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A file that vanished since the listing is passed over.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    // FlushFileBuffers needs a handle with write access, though nothing is written here.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrno();
    const bool flushed = ::FlushFileBuffers(handle) != 0;
    const int error = flushed ? 0 : LastErrno();
    ::CloseHandle(handle);
    if (error != 0) return error;
  }
  return 0;
}

int FreeSpace(const std::string& folder, SpaceInfo* space) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(SystemPath(folder).c_str(), &available, nullptr, nullptr)) return LastErrno();
  space->free_bytes = static_cast<std::int64_t>(available.QuadPart);
  return 0;
}

// Windows has no execute permission bit like POSIX, so being a file is enough; the extension is
// not looked at.
bool IsExecutableFile(const std::string& path) { return Entry(path).kind == EntryKind::kFile; }

char SystemDecimalSeparator() {
  wchar_t separator[8] = {};
  // Only an ASCII separator fits the char result; for others, or when the call fails, the answer
  // is '.'. A German locale gives ','.
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 0 && separator[0] < 128) {
    return static_cast<char>(separator[0]);
  }
  return '.';
}

// Makes the path full, checks it, then trims it. A relative path depends on the current folder at
// the time of the call. *absolute is written only on success.
bool AbsolutePath(const std::string& path, std::string* absolute, std::string* why) {
  std::string full;
  if (IsVerbatimWindowsPath(path)) {
    // Taken as it stands: GetFullPathNameW would resolve what Windows will not.
    full = path;
  } else {
    // GetFullPathNameW fails on an empty path, so an empty one stands for the current folder.
    const std::wstring given = Utf16(path.empty() ? std::string(".") : path);
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(resolved.size()), resolved.data(), nullptr);
      if (length == 0) {
        *why = ErrorText(LastErrno());
        return false;
      }
      if (length < resolved.size()) {
        resolved.resize(length);
        break;
      }
      resolved.resize(length);
    }
    full = Utf8(resolved);
  }
  // The check comes after resolving, because a plain-looking name such as "nul" can resolve to a
  // device.
  if (!CheckWindowsPath(full, why)) return false;
  *absolute = TrimWindowsPath(full);
  return true;
}

std::wstring SystemPath(const std::string& path) {
  std::string absolute, why;
  // A device or another unusable form becomes no path at all, which every
  // call refuses, rather than the device itself.
  if (!AbsolutePath(path, &absolute, &why)) return {};
  return Utf16(VerbatimWindowsPath(absolute));
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // On truncation the call returns just the buffer size, not the length needed, so the buffer
    // doubles: 260, 520, 1040.
    path.resize(path.size() * 2);
  }
  // Wine gives a program started from a share as "UNC\server\share\...",
  // where Windows gives "\\server\share\...": no full path starts so.
  if (path.starts_with(L"UNC\\")) path.replace(0, 3, L"\\");
  return Utf8(path);
}

std::string ExecutableFolder() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? exe : FolderPart(exe);
}

int OpenRegularFile(const std::string& path, OpenedFile* file) {
  const std::wstring wide = SystemPath(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // Asked first because CreateFileW would refuse a folder with a plain access error, which would
  // read as EACCES.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrno();
  // Pipes and devices have no fixed size, so they are turned away before the size is asked.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return EINVAL;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size)) {
    int error = LastErrno();
    ::CloseHandle(handle);
    return error;
  }
  // From here the descriptor owns the handle, so the later return needs no CloseHandle.
  UniqueFd fd(DescriptorOf(handle, _O_RDONLY));
  if (!fd.valid()) return EMFILE;
  file->fd = std::move(fd);
  // The size at opening time: others may still write to the file, as the sharing mode allows it.
  file->size = size.QuadPart;
  file->path = path;
  return 0;
}

void SyncFolder(const std::string&) {
  // Windows writes a folder's entries through with MOVEFILE_WRITE_THROUGH.
}

}  // namespace zezoreduz
