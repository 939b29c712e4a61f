#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/window_services.h"

namespace zezoreduz {

/// Track files a conversion probes to number the next track: 0.BIN ... 98.BIN.
inline constexpr int kTrackSlots = 99;

/// What a conversion that wrote a track did, for callers that report it.
struct ConvertReport {
  int track_number = 0;
  std::string track_path;
  std::int64_t frames = 0;
  /// The kilobyte total of the tracks so far that its message gave.
  std::int64_t kilobyte_total = 0;
  /// The image number whose absence ended the count, and how many images
  /// numbered after it were therefore not used.
  int first_missing_image = 0;
  int images_after_gap = 0;
  /// The filler and cue sheet of an earlier finalization that the new track
  /// replaced: the disc must be finalized again.
  std::vector<std::string> removed;
};

/// The Convert button's operation. Counts the frame images in the Files folder
/// of `program_folder`, checks every input, and writes images 0 ... n - 11 with
/// the audio interleaved as the next track file, n.BIN, where n is the number
/// of track files 0.BIN ... 98.BIN present. Then reports the kilobyte total of
/// the tracks from 0.bin on and ends the program. On a finalized disc the new
/// track takes the filler's place: the filler and the cue sheet naming it are
/// removed once the track is complete, just before it is named.
///
/// Missing or unfit inputs, a track that could never be on the disc, a track
/// number that names an existing file, another conversion or finalization at
/// work in the folder, and any failure while writing are shown as a message;
/// then no track file is left behind and the program stays
/// (Outcome::kStopped). When a track was written (Outcome::kCompleted) and
/// `report` is given, it says what was done.
///
/// `files_folder`, when given, holds the frame images and the audio in place
/// of the program folder's Files.
Outcome ConvertTrack(WindowServices& window, const std::string& program_folder,
                     ConvertReport* report = nullptr, const std::string& files_folder = "");

}  // namespace zezoreduz
