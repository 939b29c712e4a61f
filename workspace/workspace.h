#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/files.h"

namespace zezoreduz {

inline constexpr char kFilesFolderName[] = "Files";
inline constexpr char kAudioFileName[] = "audio.wav";
inline constexpr char kCueSheetName[] = "RAZI.cue";
/// The window program's name, without the ".exe" it has on Windows.
inline constexpr char kWindowProgramName[] = "zezoreduz";

/// "k.bmp": frame image number k in the Files folder.
std::string ImageName(int k);
/// "n.BIN": a track file as a conversion probes for it, writes it, and as the
/// cue sheet lists it.
std::string TrackName(int n);
/// "n.bin": the same track file as the totals and the finalization scan name it.
std::string TrackNameLower(int n);
/// True for the name of a frame image or the audio, in any case: what a new
/// workspace replaces.
bool IsInputName(const std::string& name);

/// The paths of one program folder: its track files and cue sheet, and the
/// Files folder with the frame images and the audio.
struct Workspace {
  Workspace() = default;
  explicit Workspace(std::string program, std::string files = {})
      : program_folder(std::move(program)), files_folder(std::move(files)) {}

  /// Absolute, without a trailing separator.
  std::string program_folder;
  /// Where the frame images and the audio are: the program folder's own
  /// Files folder when empty, or another folder.
  std::string files_folder;

  std::string FilesFolder() const {
    return files_folder.empty() ? JoinPath(program_folder, kFilesFolderName) : files_folder;
  }
  std::string ImagePath(int k) const { return JoinPath(FilesFolder(), ImageName(k)); }
  std::string AudioPath() const { return JoinPath(FilesFolder(), kAudioFileName); }
  std::string TrackPath(int n) const { return JoinPath(program_folder, TrackName(n)); }
  std::string CueSheetPath() const { return JoinPath(program_folder, kCueSheetName); }
};

/// The folder holding the running executable, absolute and without a trailing
/// separator; empty when the system cannot tell.
std::string ProgramFolder();

/// `folder` made absolute and normal, without a trailing separator; as it
/// is when the system cannot take it (see AbsolutePath).
std::string NormalizeFolder(const std::string& folder);

}  // namespace zezoreduz
