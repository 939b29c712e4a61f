#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "services/window_services.h"
#include "system/files.h"
#include "system/pending_file.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

/// Why a track's frames could not be made.
struct FramesFailure {
  /// What went wrong, naming the file: an image or the audio that cannot be
  /// read or ends early, or the track that cannot be written.
  std::string reason;
  /// For an image of a form no frame can have: the whole message to show,
  /// which says how to make frames, in place of the reason.
  std::optional<Message> unusable_image;
};

/// "Frame image not usable!": the frame image at `path` is `what` (as
/// ReadFrameImageHeader says), no frame; the message says how to make one.
Message UnusableImageMessage(const std::string& path, const std::string& what);

/// The frames of a track of `frames` frames, made one after the other from
/// the frame images and the audio of a workspace: for frame k (from 0) the
/// header block, the picture of frame image k and the trailer block, each
/// group with the next byte of the audio file after its first 43. The audio
/// is read in order, in large blocks, never past what the track needs.
class TrackFrameSource {
 public:
  TrackFrameSource(Workspace workspace, int frames);
  TrackFrameSource(const TrackFrameSource&) = delete;
  TrackFrameSource& operator=(const TrackFrameSource&) = delete;
  ~TrackFrameSource();

  /// Opens the audio file and skips its first 43 bytes. False and
  /// *failure when it cannot be opened or is shorter.
  bool Open(FramesFailure* failure);
  /// Makes the next frame into `out`, after Open, at most `frames` times.
  /// The Convert caption counts the frames still to come. False and
  /// *failure as WriteTrackFrames says.
  bool NextFrame(WindowServices& window, std::span<std::uint8_t, kFrameSize> out, FramesFailure* failure);

 private:
  struct Stream;
  Workspace workspace_;
  int frames_;
  int made_ = 0;
  std::unique_ptr<Stream> stream_;
};

/// Writes a whole track of `frames` frames into `track`, a pending file: for
/// each frame k (from 0) the header block, the picture of frame image k and
/// the trailer block, each group with the next byte of the audio file after
/// its first 43; then the closing run. The Convert caption counts the frames
/// still to come. `track_path` names the track in messages. False and
/// *failure on the first failure.
bool WriteTrackFrames(WindowServices& window, const Workspace& workspace, int frames,
                      PendingFile* track, const std::string& track_path, FramesFailure* failure);

}  // namespace zezoreduz
