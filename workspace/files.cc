/*
 * Wraps POSIX descriptors and writes files that get their final name only once they are complete.
 * A PendingFile goes through Create, then Write and Resize as needed, then Commit or Discard, and
 * can start again with Create. The free functions report errno values, which PendingFile turns
 * into text with ErrorText.
 */
#include "workspace/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zezoreduz {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check, moving an object onto itself would close the descriptor it should keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() { Close(); }

// `fd_` becomes -1 as the descriptor is closed, so a second call, or the destructor afterwards,
// does nothing and returns 0.
int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails, so it is never retried.
  int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

std::string ErrorText(int error_number) { return std::strerror(error_number); }

std::int64_t ReadFull(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, bytes + done, size - done);
    if (got < 0) {
      // A signal came before any byte was read, so nothing is lost by asking again.
      if (errno == EINTR) continue;
      return -1;
    }
    // The end of the file: a pipe that held 3 bytes and was then closed gives 3 for a `size` of
    // 10.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

int WriteAll(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, `data` would never shrink and the loop would not end.
    if (put == 0) return EIO;
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return 0;
}

int WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // O_EXCL fails when the name is taken, and that returns before the unlink below, so an existing
  // file is never removed.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno;
  int error = WriteAll(fd.get(), bytes);
  // Closing happens in either case, but its error is kept only when writing went well, so the
  // first failure is the one reported.
  if (int close_error = fd.Close(); error == 0) error = close_error;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

void SyncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

namespace {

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
  // The high half comes first, so 0x3F gives "3f" and the six bytes make twelve digits.
  for (std::uint8_t b : bytes) {
    suffix += kHex[b >> 4];
    suffix += kHex[b & 15];
  }
  return suffix;
}

// Renames without ever replacing an existing file. Falls back to link and
// unlink where the file system does not offer an exclusive rename.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // These errors mean that the exclusive rename is not supported here. Others, EEXIST among them,
  // are its real answer and must not lead to the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // link fails when `to` exists, so this way replaces nothing either. Until the unlink, the file
  // has both names.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

bool PendingFile::Create(const std::string& folder, std::string* err) {
  // An object used again first drops the file it had not committed.
  Discard();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + "/.zezoreduz-" + RandomSuffix() + ".tmp";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      folder_ = folder;
      temporary_path_ = path;
      fd_ = UniqueFd(fd);
      return true;
    }
    // EEXIST only means that this random name is taken, so another is tried; other errors would
    // come back on every attempt.
    if (errno != EEXIST) {
      *err = ErrorText(errno);
      return false;
    }
  }
  *err = "no free temporary file name";
  return false;
}

bool PendingFile::Write(std::span<const std::uint8_t> data, std::string* err) {
  if (int error = WriteAll(fd_.get(), data); error != 0) {
    *err = ErrorText(error);
    return false;
  }
  return true;
}

bool PendingFile::Resize(std::int64_t length, std::string* err) {
  // The write position does not move, so a later Write goes on where the last one ended, not at
  // the new length.
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
    *err = ErrorText(errno);
    return false;
  }
  return true;
}

bool PendingFile::Commit(const std::string& name, Replace replace, std::string* err) {
  int error = 0;
  // Must come before the rename, or a crash could leave the final name on a file whose data never
  // reached the disk.
  if (::fsync(fd_.get()) != 0) error = errno;
  if (int close_error = fd_.Close(); error == 0) error = close_error;
  if (error == 0) {
    std::string target = folder_ + "/" + name;
    if (replace == Replace::kNever) {
      error = RenameNoReplace(temporary_path_, target);
    } else if (::rename(temporary_path_.c_str(), target.c_str()) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    *err = ErrorText(error);
    Discard();
    return false;
  }
  // The temporary name is gone now. Forgetting it keeps the destructor's Discard from unlinking
  // whatever may have that name later.
  temporary_path_.clear();
  SyncFolder(folder_);
  return true;
}

void PendingFile::Discard() {
  fd_.Close();
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
}

}  // namespace zezoreduz
