#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/disc_video.h"
#include "media/preview_output.h"
#include "media/progress.h"
#include "system/scratch_folder.h"

// A video of what a track or a finished disc holds, its pictures and its
// sound, made with ffmpeg beside where it goes and named only when whole.

namespace zezoreduz {

/// What a video is of: a track file, or the finished disc in the program
/// folder `path`.
struct VideoSource {
  std::string path;
  bool disc = false;
};

/// What `given` names for a video: a track file, or a finished disc given as
/// its program folder, its Files folder or its cue sheet, whichever a user
/// has at hand.
VideoSource FindVideoSource(const std::string& given);

/// Why the name `out` says another kind of file than the video (lossless:
/// Matroska; else MP4) would be, or is the window program's, or "".
std::string VideoNameProblem(const std::string& out, bool lossless);

/// Why the name `out` says another kind of file than a contact sheet, a PNG
/// picture, would be (a video, or one of a disc's or a workspace's files), or
/// is the window program's, or "".
std::string SheetNameProblem(const std::string& out);

/// What a video is asked to be.
struct VideoRequest {
  std::string out;
  VideoSource source;
  FillerShown filler = FillerShown::kSkip;
  bool lossless = false;
  bool replace = false;  ///< an existing regular file at `out` may be replaced
};

/// A video checked and ready to make: what it shows, and the files it is
/// made from, which `out` must never replace.
struct VideoPlan {
  VideoRequest request;
  std::vector<VideoPart> parts;
  std::vector<PreviewInput> inputs;
  std::int64_t frames = 0;
};

/// The report's words for the encoding: "H.264 and AAC in MP4", ...
const char* VideoEncodingWords(bool lossless);

/// The chapters among the parts.
int ChapterCount(const std::vector<VideoPart>& parts);

/// Plans the video and checks, before any work, that it can be made: the
/// track or disc is read, `out` may be written, ffmpeg is there. False and
/// *err when not.
bool PlanVideo(const VideoRequest& request, VideoPlan* plan, std::string* err);

/// Says what is done where no progress line is drawn: a track's frames.
using VideoNote = std::function<void(const std::string& line)>;

/// Makes the video of `plan` at its `out`: the sound and the chapters are
/// written into a scratch folder beside it, the pictures fed to ffmpeg
/// through a pipe, and the video named `out` once whole; a failure or an
/// interrupt leaves nothing behind. Shows its progress on `progress`, or
/// notes each track done where that draws nothing; warns through `warn` of
/// what a killed run left. False and *err when not made; after an interrupt
/// (see DeferredInterrupt) *err is "interrupted".
bool MakeVideo(const VideoPlan& plan, Progress* progress, const VideoNote& note,
               const ScratchWarning& warn, std::string* err);

}  // namespace zezoreduz
