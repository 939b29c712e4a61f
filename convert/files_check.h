#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/window_services.h"
#include "track/track_encoder.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

// The checks of a Files folder that a conversion makes before it writes a
// track, each with the message it shows when the folder fails it.

namespace zezoreduz {

/// The images counted from 0.bmp up to the first missing one, and the first
/// of them too short to be a frame, if any.
struct ImageCount {
  int count = 0;
  int first_missing = kMaxImages;
  int first_short = -1;
  std::int64_t first_short_size = 0;
  std::string folder;  ///< where image 0 is stored
};

/// Counts the images of `workspace`, showing the count on the Convert
/// button. An image that is there but cannot be read stops the count with
/// the message to show: it is not the end of the numbering.
std::optional<Message> CountImages(WindowServices& window, const Workspace& workspace,
                                   ImageCount* images);

/// The frames a track of the counted images holds: all but the last ten, so
/// ten images or fewer make a track of no frames.
inline int TrackFramesOf(const ImageCount& images) {
  return images.count > kUnusedImages ? images.count - kUnusedImages : 0;
}

/// "BMP files not found!": no image 0 in the Files folder of `program_folder`.
Message NoImagesMessage(const std::string& program_folder);

/// "BIN file not found!": no audio file in the Files folder of `program_folder`.
Message NoAudioMessage(const std::string& program_folder);

/// The message for an audio file that is missing ("BIN file not found!") or
/// cannot be read as a file, as `audio` found it; nothing when it is a file.
std::optional<Message> AudioPresence(const std::string& program_folder, const NameProbe& audio);

/// The audio file `audio` against a track of `frames` frames: a WAV file of
/// a format the disc cannot play, or too few bytes. Nothing when it fits.
std::optional<Message> CheckAudio(const Workspace& workspace, const NameProbe& audio, int frames);

/// The first counted image too short to be a frame, among those the track
/// of `frames` frames uses. Nothing when there is none.
std::optional<Message> CheckImageSizes(const Workspace& workspace, const ImageCount& images, int frames);

}  // namespace zezoreduz
