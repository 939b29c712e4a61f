// Pending files on Linux: unnamed files (O_TMPFILE) linked in when complete,
// or locked temporary names where the file system has no unnamed files.

#include "system/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

namespace zezoreduz {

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

}  // namespace zezoreduz
