#pragma once

#include <string>

#include "services/window_services.h"

namespace zezoreduz {

/// Frame images counted at most: 0.bmp ... 99999.bmp.
inline constexpr int kMaxImages = 100000;
/// The last images found are never converted.
inline constexpr int kUnusedImages = 10;
/// Track files a conversion probes to number the next track: 0.BIN ... 98.BIN.
inline constexpr int kTrackSlots = 99;

/// A count as a caption shows it: a space, then the number (" 0", " 12").
std::string CountCaption(int count);

/// The Convert button's operation. Counts the frame images in the Files folder
/// of `program_folder`, checks every input, and writes images 0 ... n - 11 with
/// the audio interleaved as the next track file, n.BIN, where n is the number
/// of track files 0.BIN ... 98.BIN present. Then reports the kilobyte total of
/// the tracks from 0.bin on and ends the program.
///
/// Missing or unfit inputs, a track number that names an existing file, and any
/// failure while writing are shown as a message; then no track file is left
/// behind and the program stays (Outcome::kStopped). When a track was written
/// (Outcome::kCompleted) and `track_path` is given, it receives the track's path.
Outcome ConvertTrack(WindowServices& window, const std::string& program_folder,
                     std::string* track_path = nullptr);

}  // namespace zezoreduz
