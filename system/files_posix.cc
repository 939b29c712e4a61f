#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <string_view>

namespace zezoreduz {

namespace {

// Linux's calls that other C libraries may lack (the browser's POSIX layer
// has neither): where they are missing, each fails with ENOSYS, and the
// callers take the way that works everywhere.
off_t SeekData(int fd, off_t at, bool hole) {
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
  return ::lseek(fd, at, hole ? SEEK_HOLE : SEEK_DATA);
#else
  (void)fd, (void)at, (void)hole;
  errno = ENOSYS;
  return -1;
#endif
}

// The kernel checks the name and renames in one step, so an entry created at the last moment is
// refused with EEXIST, not replaced.
int RenameNoReplace(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from, (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

int RenameExchange(const char* a, const char* b) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#else
  (void)a, (void)b;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

// The member becomes -1 before the result is known, so a second Close returns 0 and cannot close a
// number that the system has since given to another file.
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
  // With size 10 and a pipe that holds 3 bytes and has no writer left, the first read gives 3, the
  // second asks for 7 and gives 0, and the result is 0 with *got at 3.
  while (*got < size) {
    ssize_t read = ::read(fd, bytes + *got, size - *got);
    if (read < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The end of the file is no error, so a caller that needs exactly `size` bytes must compare
    // *got with it.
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
    // A write of zero bytes sets no errno and would make this loop spin forever, so it gets an
    // error of its own.
    if (put == 0) return EIO;
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return 0;
}

// Jumps from one run of data to the next and reads only the runs. *error is written only together
// with -2, so the caller must set it beforehand if it looks at it otherwise.
std::int64_t FirstNonZero(int fd, std::int64_t size, int* error) {
  std::vector<std::uint8_t> buffer(1 << 16);
  std::int64_t at = 0;
  while (at < size) {
    off_t data = SeekData(fd, at, false);
    if (data < 0 && errno == ENXIO) return -1;  // only a hole is left
    // Without hole support the second query fails as well, so `hole` becomes `size` and one pass
    // reads everything from `at` on.
    if (data < 0) data = at;                    // no hole support: read everything
    off_t hole = SeekData(fd, data, true);
    // The run may reach past `size` when the file has grown since it was measured; the scan stays
    // within the size it was given.
    if (hole < 0 || hole > size) hole = size;
    for (at = data; at < hole;) {
      auto want = static_cast<std::size_t>(std::min<std::int64_t>(hole - at, buffer.size()));
      ssize_t got = ::pread(fd, buffer.data(), want, at);
      // Reading nothing before `hole` means that the file is now shorter than `size`. Taking that
      // for zeros would give a false answer, so it is an error.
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
  entry.owned = info.st_uid == ::geteuid();
  return entry;
}

}  // namespace

EntryInfo Entry(const std::string& path, Links links, int* error) {
  struct stat info;
  // A link whose target is gone is kNone when followed, but kLink when not.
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

int VisitFolder(const std::string& folder, const std::function<bool(const std::string& name)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return errno;
  std::string name;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call because `visit` may have left a value there.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    // The entry belongs to the directory stream and a later readdir may overwrite it, so `visit`
    // gets a copy.
    name = entry->d_name;
    if (name != "." && name != ".." && !visit(name)) break;
  }
  ::closedir(dir);
  return error;
}

// The process's umask takes its bits away from 0777.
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
  if (RenameNoReplace(from.c_str(), to.c_str()) == 0) return 0;
  // These values can mean that the flag is not supported. Others, such as EEXIST or ENOENT, are
  // the real answer and are returned.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
  // The file system cannot refuse for us. A file takes its new name as a
  // second link, which refuses a name taken at that moment; a folder cannot
  // be linked, so there the name is looked at first.
  struct stat info;
  // lstat keeps a link to a folder from counting as a folder: the link itself is what moves.
  if (::lstat(from.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }
  // lstat also finds a link that leads nowhere, which takes the name just as well. Without this
  // look, rename would replace an empty folder.
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return Rename(from, to);
}

int ExchangeEntries(const std::string& a, const std::string& b) {
  return RenameExchange(a.c_str(), b.c_str()) == 0 ? 0 : errno;
}

int MakeUniqueFolder(const std::string& parent, const std::string& prefix, std::string* path) {
  // mkdtemp overwrites the six X's in place, so it needs this string's own buffer. The folder it
  // makes is open to its owner only (mode 0700).
  std::string pattern = JoinPath(parent, prefix + "XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return errno;
  *path = std::move(pattern);
  return 0;
}

int RealPath(const std::string& path, std::string* real) {
  // Given a null buffer, realpath allocates the result, which must be freed once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  *real = resolved;
  ::free(resolved);
  return 0;
}

void CopyFolderPermissions(const std::string& from, const std::string& to) {
  struct stat info;
  // The mask drops the file type and keeps the permission, set-ID and sticky bits: 040755 becomes
  // 0755.
  if (::stat(from.c_str(), &info) == 0) ::chmod(to.c_str(), info.st_mode & 07777);
}

int CreateNewFile(const std::string& path, UniqueFd* fd) {
  // O_EXCL makes an existing name fail with EEXIST, even when it is a symbolic link. *fd changes
  // only on success.
  UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created.valid()) return errno;
  *fd = std::move(created);
  return 0;
}

int FlushFolderToDisk(const std::string& folder) {
  // syncfs finds the file system through an open descriptor, and the folder provides one.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return ::syncfs(dir.get()) == 0 ? 0 : errno;
}

int FreeSpace(const std::string& folder, SpaceInfo* space) {
  struct statvfs info;
  if (::statvfs(folder.c_str(), &info) != 0) return errno;
  const auto block = static_cast<std::int64_t>(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
  space->free_bytes = static_cast<std::int64_t>(info.f_bavail) * block;
  space->block_size = block;
  return 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  // Folders pass the X_OK check too, where it means the right to enter them, so the regular-file
  // test is needed.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size, std::size_t* got) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  *got = 0;
  while (*got < size) {
    // Each round starts after what is already read: from offset 100, a first read of 4 bytes makes
    // the next start at 104.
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

int WriteAt(int fd, std::int64_t offset, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t put = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;
    data = data.subspan(static_cast<std::size_t>(put));
    // pwrite leaves the file's position alone, so the offset must advance in step with `data`.
    offset += put;
  }
  return 0;
}

int ResizeOpenFile(int fd, std::int64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

char SystemDecimalSeparator() {
  try {
    // The locale is built from the environment for this question alone; the program's global
    // locale stays as it is.
    return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
  } catch (const std::exception&) {
    return '.';  // The environment names a locale this system does not have.
  }
}

// Never refuses a path here, so the reason parameter goes unused.
bool AbsolutePath(const std::string& path, std::string* absolute, std::string*) {
  const std::filesystem::path given(path);
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(given, error);
  if (error) full = given;
  // Works on the text alone, so the path need not exist: "/a/./b/../c/" becomes "/a/c/", and the
  // loop below drops the last slash but spares a lone "/".
  std::string text = full.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  *absolute = std::move(text);
  return true;
}

std::string ExecutablePath() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

std::string ExecutableFolder() {
  const std::string exe = ExecutablePath();
  // FolderPart answers "." for a path without a folder, which would hide that the executable is
  // unknown.
  return exe.empty() ? exe : FolderPart(exe);
}

int OpenRegularFile(const std::string& path, OpenedFile* file) {
  // O_NONBLOCK keeps a FIFO of that name from blocking.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return errno;
  struct stat info;
  // Asking the descriptor, not the path, makes sure that the entry checked is the one opened.
  if (::fstat(fd.get(), &info) != 0) return errno;
  // Opening a folder read-only succeeds, so EISDIR has to be produced here. *file is filled only
  // after these checks.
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

}  // namespace zezoreduz
