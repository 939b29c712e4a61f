#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/files.h"

// Finding the files a program folder holds by name without regard to letter
// case, as users name them on systems where case does not count.

namespace zezoreduz {

/// Opens the regular file at `path` for reading. The exact name is tried
/// first; when it cannot be opened, the names that differ from it only in
/// letter case (in the folders too), in byte order. Returns 0, or the errno of
/// the attempt on the exact name (EISDIR for a folder).
int OpenForReading(const std::string& path, OpenedFile* file);

/// The file's size when `path` names a regular file that can be opened for
/// reading (without regard to case); nothing otherwise. The file is closed again
/// at once and nothing is read.
std::optional<std::int64_t> ProbeFile(const std::string& path);

/// True when `path` names a regular file that can be opened for reading, without
/// regard to case. False on any failure: missing, a folder, no access.
bool FileExists(const std::string& path);

/// The path of the file that `path` names without regard to case, if any, as
/// FileExists finds it.
std::optional<std::string> FindFile(const std::string& path);

/// What is stored under a name, found without regard to case.
struct NameProbe {
  enum class Found { kNothing, kFile, kUnusable };
  Found found = Found::kNothing;
  /// The name as stored, for kFile and kUnusable.
  std::string path;
  /// For kFile.
  std::int64_t size = 0;
  /// For kUnusable: why it cannot be read as a file ("it is a folder").
  std::string reason;
};

/// Probes `path` without regard to case: a regular file that can be opened
/// for reading, nothing of that name, or something of that name that cannot
/// be read as a file (a folder, a FIFO, a device, no permission, no free file
/// descriptor). Only the probe's instant holds the file open.
NameProbe ProbeName(const std::string& path);

/// True when anything at all has the name `path` names, without regard to case:
/// a file of any kind or a folder, readable or not.
bool NameTaken(const std::string& path);

/// Every entry of any kind whose name equals the one `path` names without
/// regard to case, the exact name included if present, from a fresh listing.
std::vector<std::string> AllCaseVariants(const std::string& path);

/// True when two names are equal without regard to ASCII letter case.
bool SameNameWithoutCase(const std::string& a, const std::string& b);

/// The number n when `name` is n followed by `suffix` (compared without
/// regard to case), n plain decimal without leading zeros; otherwise -1.
int NumberedName(const std::string& name, const std::string& suffix);

/// How many folder listings the case-insensitive lookups have made so far in
/// this process: a measure of their cost, for tests and benchmarks.
std::size_t FolderListingCount();

}  // namespace zezoreduz
