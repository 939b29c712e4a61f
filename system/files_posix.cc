#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <locale>
#include <string_view>

namespace zezoreduz {

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails, so it is never retried.
  int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

std::string ErrorText(int error_number) { return std::strerror(error_number); }

int ReadFull(int fd, void* buffer, std::size_t size, std::size_t* got) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  *got = 0;
  while (*got < size) {
    ssize_t read = ::read(fd, bytes + *got, size - *got);
    if (read < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (read == 0) break;
    *got += static_cast<std::size_t>(read);
  }
  return 0;
}

int WriteAll(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return 0;
}

std::int64_t FirstNonZero(int fd, std::int64_t size, int* error) {
  std::vector<std::uint8_t> buffer(1 << 16);
  std::int64_t at = 0;
  while (at < size) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) return -1;  // only a hole is left
    if (data < 0) data = at;                    // no hole support: read everything
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    for (at = data; at < hole;) {
      auto want = static_cast<std::size_t>(std::min<std::int64_t>(hole - at, buffer.size()));
      ssize_t got = ::pread(fd, buffer.data(), want, at);
      if (got <= 0) {
        *error = got < 0 ? errno : EIO;
        return -2;
      }
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[static_cast<std::size_t>(i)] != 0) return at + i;
      }
      at += got;
    }
  }
  return -1;
}

namespace {

EntryInfo EntryOfStat(const struct stat& info) {
  EntryInfo entry;
  if (S_ISREG(info.st_mode)) {
    entry.kind = EntryKind::kFile;
  } else if (S_ISDIR(info.st_mode)) {
    entry.kind = EntryKind::kFolder;
  } else if (S_ISLNK(info.st_mode)) {
    entry.kind = EntryKind::kLink;
  } else if (S_ISFIFO(info.st_mode)) {
    entry.kind = EntryKind::kFifo;
  } else if (S_ISCHR(info.st_mode)) {
    entry.kind = EntryKind::kCharacterDevice;
  } else if (S_ISBLK(info.st_mode)) {
    entry.kind = EntryKind::kBlockDevice;
  } else if (S_ISSOCK(info.st_mode)) {
    entry.kind = EntryKind::kSocket;
  } else {
    entry.kind = EntryKind::kOther;
  }
  entry.size = info.st_size;
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  entry.modified = info.st_mtime;
  return entry;
}

}  // namespace

EntryInfo Entry(const std::string& path, Links links, int* error) {
  struct stat info;
  int result = links == Links::kFollow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) {
    if (error != nullptr) *error = errno;
    return EntryInfo{};
  }
  return EntryOfStat(info);
}

EntryInfo OpenFileEntry(int fd, int* error) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    if (error != nullptr) *error = errno;
    return EntryInfo{};
  }
  return EntryOfStat(info);
}

int ListFolder(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return errno;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

int HardLink(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0 ? 0 : errno;
}

int Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
  // The file system cannot refuse for us. A file takes its new name as a
  // second link, which refuses a name taken at that moment; a folder cannot
  // be linked, so there the name is looked at first.
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return Rename(from, to);
}

int ExchangeEntries(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int MakeUniqueFolder(const std::string& parent, const std::string& prefix, std::string* path) {
  std::string pattern = JoinPath(parent, prefix + "XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return errno;
  *path = std::move(pattern);
  return 0;
}

int RealPath(const std::string& path, std::string* real) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  *real = resolved;
  ::free(resolved);
  return 0;
}

void CopyFolderPermissions(const std::string& from, const std::string& to) {
  struct stat info;
  if (::stat(from.c_str(), &info) == 0) ::chmod(to.c_str(), info.st_mode & 07777);
}

int CreateNewFile(const std::string& path, UniqueFd* fd) {
  UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created.valid()) return errno;
  *fd = std::move(created);
  return 0;
}

int FlushFolderToDisk(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return ::syncfs(dir.get()) == 0 ? 0 : errno;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size, std::size_t* got) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  *got = 0;
  while (*got < size) {
    ssize_t read = ::pread(fd, bytes + *got, size - *got, static_cast<off_t>(offset) + static_cast<off_t>(*got));
    if (read < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (read == 0) break;
    *got += static_cast<std::size_t>(read);
  }
  return 0;
}

char SystemDecimalSeparator() {
  try {
    return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
  } catch (const std::exception&) {
    return '.';  // The environment names a locale this system does not have.
  }
}

std::string ExecutableFolder() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(length));
  return FolderPart(exe);
}

int OpenRegularFile(const std::string& path, OpenedFile* file) {
  // O_NONBLOCK keeps a FIFO of that name from blocking.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return errno;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  file->fd = std::move(fd);
  file->size = info.st_size;
  file->path = path;
  return 0;
}

void SyncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

namespace {

constexpr char kTemporaryPrefix[] = ".zezoreduz-";
constexpr char kTemporarySuffix[] = ".tmp";

std::string RandomSuffix() {
  std::uint8_t bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // getrandom only fails before the kernel's pool is ready; fall back to
    // something that still differs between processes.
    auto pid = static_cast<unsigned>(::getpid());
    std::memcpy(bytes, &pid, sizeof pid);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (std::uint8_t b : bytes) {
    suffix += kHex[b >> 4];
    suffix += kHex[b & 15];
  }
  return suffix;
}

// A name an unnamed file is linked under for a moment: its file was locked
// before it had any name, so a cleaner may take it for stale at once.
constexpr char kLinkedInfix[] = "link-";

std::string TemporaryPath(const std::string& folder, const char* infix = "") {
  return JoinPath(folder, kTemporaryPrefix + std::string(infix) + RandomSuffix() + kTemporarySuffix);
}

// The named temporaries of this process, for a signal handler to remove: fixed
// slots, so that the handler reads them without locks or allocation.
struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[4096] = {};
};
TemporarySlot g_temporaries[16];

void RegisterTemporary(const std::string& path) {
  if (path.size() >= sizeof g_temporaries[0].path) return;
  for (TemporarySlot& slot : g_temporaries) {
    bool expected = false;
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    if (slot.used.compare_exchange_strong(expected, true, std::memory_order_release)) return;
  }
}

void UnregisterTemporary(const std::string& path) {
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.used.load(std::memory_order_acquire) && path == slot.path) {
      slot.used.store(false, std::memory_order_release);
      return;
    }
  }
}

// Creates a new file of a temporary name, locked so that cleaners leave it
// alone; registered for removal on a signal.
int CreateNamedTemporary(const std::string& folder, UniqueFd* fd, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryPath(folder);
    UniqueFd created(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!created.valid()) {
      if (errno == EEXIST) continue;
      return errno;
    }
    ::flock(created.get(), LOCK_EX | LOCK_NB);  // no one else knows the name yet
    RegisterTemporary(candidate);
    *fd = std::move(created);
    *path = std::move(candidate);
    return 0;
  }
  return EEXIST;
}

}  // namespace

namespace {

// Gives the unnamed file `fd` the name `to`; EEXIST when the name is taken.
int LinkUnnamed(int fd, const std::string& to) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return errno;
  // No /proc: linking by descriptor needs a privilege, but try.
  if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

bool IsTemporaryName(const std::string& name) {
  return name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

// A writer that died lost its lock at once, but one that has only just
// created its file has not taken it yet; files this young are left for later.
constexpr int kStaleAfterSeconds = 10;

}  // namespace

int WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Written unnamed and linked in when complete, so that it is never seen
  // half-written, even after a kill; not flushed to disk, for it is one of
  // many small files that may be made again.
  std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  const bool unnamed = fd.valid();
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return errno;
  }
  int error = WriteAll(fd.get(), bytes);
  if (error == 0 && unnamed) error = LinkUnnamed(fd.get(), path);
  if (int close_error = fd.Close(); error == 0) error = close_error;
  if (error != 0 && !unnamed) ::unlink(path.c_str());
  return error;
}

bool PendingFile::Create(const std::string& folder, std::string* err, Naming naming) {
  Discard();
  int fd = -1;
  if (naming == Naming::kNamed) {
    errno = EOPNOTSUPP;
  } else {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  }
  if (fd >= 0) {
    fd_ = UniqueFd(fd);
    ::flock(fd, LOCK_EX | LOCK_NB);
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    // The file system cannot make unnamed files: use a temporary name.
    if (int error = CreateNamedTemporary(folder, &fd_, &temporary_path_); error != 0) {
      *err = ErrorText(error);
      return false;
    }
  } else {
    *err = ErrorText(errno);
    return false;
  }
  folder_ = folder;
  flushed_ = false;
  return true;
}

bool PendingFile::Resize(std::int64_t length, std::string* err) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
    *err = ErrorText(errno);
    return false;
  }
  flushed_ = false;
  return true;
}

bool PendingFile::MakeExecutable(std::string* err) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_.get(), 0777 & ~mask) != 0) {
    *err = ErrorText(errno);
    return false;
  }
  return true;
}

bool PendingFile::Flush(std::string* err) {
  if (!flushed_ && ::fsync(fd_.get()) != 0) {
    *err = ErrorText(errno);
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
  if (replace == Replace::kNever) {
    *error = MoveNoReplace(temporary_path_, target);
  } else if (::rename(temporary_path_.c_str(), target.c_str()) != 0) {
    *error = errno;
  }
  if (*error != 0) return false;
  UnregisterTemporary(temporary_path_);
  temporary_path_.clear();
  return true;
}

bool PendingFile::CommitUnnamed(const std::string& target, Replace replace, int* error) {
  if (replace == Replace::kNever) {
    *error = LinkUnnamed(fd_.get(), target);
  } else {
    // A name can only be replaced by a rename: link under a temporary name
    // first. Should the program die in between, the file is still locked, so
    // that the next cleaner sees whose it was.
    // The name is registered before it exists, so that a signal between the
    // link and the rename removes it too.
    std::string temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary = TemporaryPath(folder_, kLinkedInfix);
      RegisterTemporary(temporary);
      *error = LinkUnnamed(fd_.get(), temporary);
      if (*error == 0) break;
      UnregisterTemporary(temporary);
      if (*error != EEXIST) break;
    }
    if (*error == 0) {
      if (::rename(temporary.c_str(), target.c_str()) != 0) {
        *error = errno;
        ::unlink(temporary.c_str());
      }
      UnregisterTemporary(temporary);
    }
  }
  if (*error != 0) return false;
  if (int close_error = fd_.Close(); close_error != 0) {
    // The data were flushed, so this hardly happens; the name is already given.
    *error = close_error;
    ::unlink(target.c_str());
    return false;
  }
  return true;
}

void PendingFile::Discard() {
  fd_.Close();
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
    UnregisterTemporary(temporary_path_);
    temporary_path_.clear();
  }
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder) {
  std::vector<std::string> left;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return left;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    std::string path = folder + "/" + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info;
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const bool locked_from_birth = name.starts_with(std::string(kTemporaryPrefix) + kLinkedInfix);
    if (!locked_from_birth && now - info.st_mtime < kStaleAfterSeconds) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    if (::unlink(path.c_str()) != 0) left.push_back(name);
  }
  ::closedir(dir);
  return left;
}

void RemovePendingFilesOnSignal() noexcept {
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
}

// A signal's handler interrupts the thread it runs on; razi makes its files
// on that one thread.
void RemovePendingFilesBeforeExit() noexcept { RemovePendingFilesOnSignal(); }

int FolderLock::Acquire(const std::string& folder, int wait_ms) {
  fd_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.valid()) return errno;
  constexpr int kStepMs = 20;
  for (int waited = 0;; waited += kStepMs) {
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (waited >= wait_ms) return EWOULDBLOCK;
    ::usleep(kStepMs * 1000);
  }
}

void FolderLock::Release() { fd_.Close(); }

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

}  // namespace zezoreduz
