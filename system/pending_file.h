#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "system/files.h"

// Files that appear under their names only complete: a failure, an
// interruption or a killed program leaves no half-written file behind.

namespace zezoreduz {

/// Creates the file `path`, which must not exist yet, with `bytes` in it; it
/// appears under its name only complete, where the file system allows. On
/// failure nothing of it is left. Returns 0, or an errno value (EEXIST when
/// the name is taken).
int WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

/// A new file that no one sees under its real name until Commit gives it
/// that name complete and on disk. Destroying it uncommitted leaves nothing.
///
/// Where the file system offers unnamed files (O_TMPFILE), the file has no
/// name at all until Commit links it in, so even a killed program leaves
/// nothing behind. Elsewhere it is written under a temporary name that starts
/// with a dot and ends in ".tmp", so it can never be taken for a track, an
/// image or a cue sheet; the file is locked while it is written, so that
/// RemoveStaleTemporaries can tell one whose writer is gone.
class PendingFile {
 public:
  enum class Replace { kNever, kAllowed };
  /// kNamed uses a temporary name even where unnamed files are possible.
  enum class Naming { kUnnamedWherePossible, kNamed };

  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { Discard(); }

  /// Creates the file in `folder`. False and *err on failure.
  bool Create(const std::string& folder, std::string* err,
              Naming naming = Naming::kUnnamedWherePossible);
  /// Appends `data`. False and *err on failure, a short write included.
  bool Write(std::span<const std::uint8_t> data, std::string* err);
  /// Sets the file's length; new bytes read as zero and need no disk space
  /// where the file system supports sparse files.
  bool Resize(std::int64_t length, std::string* err);
  /// Makes the file executable by everyone who may read it, as a program's
  /// copy is. False and *err on failure.
  bool MakeExecutable(std::string* err);
  /// Flushes the data to disk without naming the file yet, so that a later
  /// Commit has only the name left to do. False and *err on failure.
  bool Flush(std::string* err);
  /// Flushes the data to disk, gives the file the name `name` in its folder
  /// and closes it. With Replace::kNever an existing entry of that name is
  /// left alone and the commit fails with EEXIST's text. On failure the file
  /// is discarded and nothing of that name is created.
  bool Commit(const std::string& name, Replace replace, std::string* err);
  /// Removes the file, if any.
  void Discard();

 private:
  bool CommitNamed(const std::string& target, Replace replace, int* error);
  bool CommitUnnamed(const std::string& target, Replace replace, int* error);

  std::string folder_;
  std::string temporary_path_;  // empty for an unnamed file
  UniqueFd fd_;
  bool flushed_ = false;
};

/// Removes the temporary files of PendingFiles in `folder` whose writer is
/// gone: a killed program's leftovers. Files still being written are locked
/// by their writer and stay. Returns the names it could not remove.
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder);

/// Removes the named temporary files of every PendingFile still in progress
/// in this process. For a signal handler: it only calls unlink.
void RemovePendingFilesOnSignal() noexcept;

/// The same, for a handler that runs beside the program's other threads, as
/// a Windows console handler does, and that ends the process next: from here
/// on no thread can make a new temporary file, so none is left behind.
void RemovePendingFilesBeforeExit() noexcept;

}  // namespace zezoreduz
