#pragma once

#include <string>

#include "media/prepare_media.h"
#include "media/prepare_scratch.h"
#include "media/progress.h"

// razi prepare: a workspace, the frame images and the audio in a program
// folder's Files, made from any video with ffmpeg and put in place whole.

namespace zezoreduz {

/// What a prepare is asked to make.
struct PrepareRequest {
  std::string video;
  std::string audio;     ///< the file the sound comes from: the video, or another
  MediaSettings settings;
  bool force = false;       ///< replace the frame images and audio already in Files
  std::string program_folder;
};

/// What a prepare made.
struct PreparedWorkspace {
  std::string files;  ///< the Files folder, as the converter finds it
  MediaInfo video;
  bool has_audio = false;  ///< the sound came from the file, not silence
  Frames frames;
};

/// True when `path` is a regular file that can be read: prepare reads a
/// video more than once, so a pipe or a device cannot do. False and *err.
bool CheckReadableFile(const std::string& path, std::string* err);

/// Makes the Files folder of `request.program_folder` from the video: the
/// new Files is made in a scratch folder beside the old one and swapped in
/// whole, carrying over the user's files that are no frame images or audio.
/// The program folder is made when missing (not the folders above it).
/// Shows its progress on `progress` and warns through `warn` of what a
/// killed run left. False and *err when it did not, and the old Files is as
/// it was; after an interrupt (see DeferredInterrupt) *err is "interrupted".
bool PrepareWorkspace(const PrepareRequest& request, Progress* progress, const ScratchWarning& warn,
                      PreparedWorkspace* made, std::string* err);

}  // namespace zezoreduz
