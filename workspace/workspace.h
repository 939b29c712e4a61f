#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workspace/files.h"

namespace zezoreduz {

inline constexpr char kFilesFolderName[] = "Files";
inline constexpr char kAudioFileName[] = "audio.wav";
inline constexpr char kCueSheetName[] = "RAZI.cue";

/// "k.bmp": frame image number k in the Files folder.
std::string ImageName(int k);
/// "n.BIN": a track file as a conversion probes for it, writes it, and as the
/// cue sheet lists it.
std::string TrackName(int n);
/// "n.bin": the same track file as the totals and the finalization scan name it.
std::string TrackNameLower(int n);

/// The paths of one program folder: its track files and cue sheet, and the
/// Files folder with the frame images and the audio.
struct Workspace {
  /// Absolute, without a trailing separator.
  std::string program_folder;

  std::string FilesFolder() const { return program_folder + "/" + kFilesFolderName; }
  std::string ImagePath(int k) const { return FilesFolder() + "/" + ImageName(k); }
  std::string AudioPath() const { return FilesFolder() + "/" + kAudioFileName; }
  std::string TrackPath(int n) const { return program_folder + "/" + TrackName(n); }
  std::string TrackPathLower(int n) const { return program_folder + "/" + TrackNameLower(n); }
  std::string CueSheetPath() const { return program_folder + "/" + kCueSheetName; }
};

/// The folder holding the running executable, absolute and without a trailing
/// separator; empty when the system cannot tell.
std::string ProgramFolder();

/// `folder` made absolute and normal, without a trailing separator.
std::string NormalizeFolder(const std::string& folder);

/// A regular file opened for reading.
struct OpenedFile {
  UniqueFd fd;
  std::int64_t size = 0;
  /// The path actually opened, which may differ from the one asked for in case.
  std::string path;
};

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

/// Why the entry at `path` cannot be read as a file, given the errno of
/// opening it: "it is a folder", "it is a FIFO (named pipe), not a file", ...,
/// or the system's text for `error`.
std::string UnreadableReason(const std::string& path, int error);

/// True when anything at all has the name `path` names, without regard to case:
/// a file of any kind or a folder, readable or not.
bool NameTaken(const std::string& path);

/// Every entry of any kind whose name equals the one `path` names without
/// regard to case, the exact name included if present, from a fresh listing.
std::vector<std::string> AllCaseVariants(const std::string& path);

/// True when two names are equal without regard to ASCII letter case.
bool SameNameWithoutCase(const std::string& a, const std::string& b);

/// The names in `folder`, "." and ".." aside, in no particular order; none
/// when it cannot be listed.
std::vector<std::string> FolderEntries(const std::string& folder);

/// The number n when `name` is n followed by `suffix` (compared without
/// regard to case), n plain decimal without leading zeros; otherwise -1.
int NumberedName(const std::string& name, const std::string& suffix);

/// How many folder listings the case-insensitive lookups have made so far in
/// this process: a measure of their cost, for tests and benchmarks.
std::size_t FolderListingCount();

/// The length of the file at `FileName` as text: bytes below 1024, kilobytes
/// from 1024 on (four decimals, ties to even, shortest form, the user's decimal
/// separator). "0" when the length cannot be read.
std::string GetFileSize(const std::string& FileName);

/// GetFileSize's text for a length, with the given decimal separator.
std::string FormatFileSize(std::int64_t length, char decimal_separator);

/// The decimal separator of the user's number format.
char UserDecimalSeparator();

/// The number before the decimal point of a size text ("79.707" gives 79).
std::int64_t IntegerPart(const std::string& size_text);

/// The kilobytes a file of `length` bytes counts for in the totals: the
/// integer part of its GetFileSize text, so bytes below 1024.
constexpr std::int64_t CountedKilobytes(std::int64_t length) {
  return length < 1024 ? length : length / 1024;
}

/// The separator this system's paths use, as messages show it.
inline constexpr char kPathSeparator[] = "/";

}  // namespace zezoreduz
