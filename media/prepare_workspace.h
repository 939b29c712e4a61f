#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media/prepare_media.h"
#include "media/prepare_scratch.h"

// razi prepare: a workspace, the frame images and the audio in a program
// folder's Files, made from any video with ffmpeg and put in place whole.

namespace zezoreduz {

/// What a prepare is asked to make.
struct PrepareRequest {
  std::string video;
  /// A slide show: the pictures shown after `video`, a picture too, each
  /// for the part's duration.
  std::vector<std::string> more_pictures;
  std::string audio;     ///< the file the sound comes from: the video, or another
  MediaSettings settings;
  MediaPart part;                 ///< of the video
  std::optional<int> most_frames;  ///< the frames made at most, when asked
  bool force = false;       ///< replace the frame images and audio already in Files
  std::string program_folder;
};

/// What held a video to fewer frames than its part has.
enum class CutBy {
  kDisc,   ///< what one track on an empty disc holds
  kRoom,   ///< the room left on the disc beside the tracks present
  kAsked,  ///< the most frames the command line asked for
};

/// What a prepare made.
struct PreparedWorkspace {
  std::string files;  ///< the Files folder, as the converter finds it
  MediaInfo video;
  std::vector<JobPicture> pictures;  ///< of a still or a slide show
  bool has_audio = false;  ///< the sound came from the file, not silence
  Frames frames;
  long part_frames = 0;    ///< about how many frames the part of the video held
  int most_frames = 0;     ///< how many frames the track may have
  CutBy cut_by = CutBy::kDisc;  ///< what set that number
  int tracks_present = 0;  ///< in the program folder
};

/// True when `path` is a regular file that can be read: prepare reads a
/// video more than once, so a pipe or a device cannot do. False and *err.
bool CheckReadableFile(const std::string& path, std::string* err);

/// How a message names the two ends of a video's part: as prepare's options
/// (--start, --duration) or as razi disc's VIDEO@START+DURATION.
enum class PartNaming { kOptions, kVideoWord };

/// Why the part of the video of `info` holds no frame (PartFrames gives
/// 0), to follow the video's name in a message: pictures shorter than one
/// frame (a still picture), a start at or after their end or less than a
/// frame before it, an end before they start, or a duration shorter than a
/// frame.
std::string EmptyPartReason(const MediaInfo& info, const MediaPart& part, PartNaming naming);

/// Makes the Files folder of `request.program_folder` from the part of the
/// video: as many frames as the disc still has room for beside the tracks
/// the folder holds (a filler does not count), so that converting them
/// always fits, and no more than asked. The new Files is made in a scratch
/// folder beside the old one and swapped in whole, carrying over the user's
/// files that are no frame images or audio. The program folder is made when
/// missing (not the folders above it). Tells `counted` of each frame made
/// and warns through `warn` of what a killed run left. False and *err when
/// it did not, and the old Files is as it was; after an interrupt (see
/// DeferredInterrupt) *err is "interrupted".
bool PrepareWorkspace(const PrepareRequest& request, const FrameCounter& counted, const ScratchWarning& warn,
                      PreparedWorkspace* made, std::string* err);

/// What prepare says of a video it cut, in the program folder
/// `program_folder`: how long it ran, what held it and what it kept; ""
/// when it kept all of it.
std::string CutNote(const PreparedWorkspace& made, const std::string& program_folder);

}  // namespace zezoreduz
