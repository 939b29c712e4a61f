#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace zezoreduz {

/// Owns one open file descriptor and closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Closes the descriptor; returns 0, or the errno of a failed close.
  int Close();

 private:
  int fd_ = -1;
};

/// The operating system's text for an errno value ("No such file or directory").
std::string ErrorText(int error_number);

/// Reads up to `size` bytes, retrying partial reads until `size` or the end of
/// the file. Returns the count read, or -1 with errno set.
std::int64_t ReadFull(int fd, void* buffer, std::size_t size);

/// Writes all of `data`. A write that stores nothing counts as a failure.
/// Returns 0, or an errno value.
int WriteAll(int fd, std::span<const std::uint8_t> data);

/// Creates the file `path`, which must not exist yet, with `bytes` in it. On
/// failure removes what it made. Returns 0, or an errno value (EEXIST when
/// the name is taken).
int WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

/// Flushes a folder's entries to disk, so that a rename in it survives a crash.
/// Best effort: some file systems cannot sync a folder, and the files' own data
/// were synced before.
void SyncFolder(const std::string& folder);

/// A new file written under a temporary name in a folder and given its real
/// name only by Commit, so that no one ever sees it half-written under that
/// name. Destroying it uncommitted removes the temporary file.
///
/// The temporary name starts with a dot and ends in ".tmp", so it can never be
/// taken for a track, an image or a cue sheet.
class PendingFile {
 public:
  enum class Replace { kNever, kAllowed };

  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { Discard(); }

  /// Creates the temporary file in `folder`. False and *err on failure.
  bool Create(const std::string& folder, std::string* err);
  /// Appends `data`. False and *err on failure, a short write included.
  bool Write(std::span<const std::uint8_t> data, std::string* err);
  /// Sets the file's length; new bytes read as zero and need no disk space
  /// where the file system supports sparse files.
  bool Resize(std::int64_t length, std::string* err);
  /// Flushes the data to disk, closes the file and renames it to `name` in the
  /// folder. With Replace::kNever an existing file of that name is left alone
  /// and the commit fails with EEXIST's text. On failure the temporary file is
  /// removed and nothing of that name is created.
  bool Commit(const std::string& name, Replace replace, std::string* err);
  /// Removes the temporary file, if any.
  void Discard();

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  std::string folder_;
  std::string temporary_path_;
  UniqueFd fd_;
};

}  // namespace zezoreduz
