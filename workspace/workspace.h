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

/// True when anything at all has the name `path` names, without regard to case:
/// a file of any kind or a folder, readable or not.
bool NameTaken(const std::string& path);

/// Every entry of any kind whose name equals the one `path` names without
/// regard to case, the exact name included if present, from a fresh listing.
std::vector<std::string> AllCaseVariants(const std::string& path);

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

/// The unbroken run of track files 0.bin, 1.bin, ... from track 0, at most
/// `limit` of them: how many there are, and the integer parts of their
/// GetFileSize summed, as the kilobyte total.
struct TrackRun {
  int count = 0;
  std::int64_t kilobytes = 0;
};
TrackRun ScanTrackRun(const Workspace& workspace, int limit);

}  // namespace zezoreduz
