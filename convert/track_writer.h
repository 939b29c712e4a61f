#pragma once

#include <string>

#include "services/window_services.h"
#include "system/files.h"
#include "system/pending_file.h"
#include "workspace/workspace.h"

namespace zezoreduz {

/// Writes a whole track of `frames` frames into `track`, a pending file: for
/// each frame k (from 0) the header block, the picture of frame image k and
/// the trailer block, each group with the next byte of the audio file after
/// its first 43; then the closing run. The Convert caption counts the frames
/// still to come. `track_path` names the track in messages. False and
/// *failure on the first failure: its prompt says why (an image or the audio
/// that cannot be read or ends early, the track that cannot be written); it
/// has a title of its own only for an image of a form no frame can have.
bool WriteTrackFrames(WindowServices& window, const Workspace& workspace, int frames,
                      PendingFile* track, const std::string& track_path, Message* failure);

}  // namespace zezoreduz
