#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_folder.h"
#include "disc/disc_plan.h"
#include "list/track_settings.h"
#include "media/prepare_media.h"
#include "system/scratch_folder.h"

// A whole disc from videos in one step: the plan first, then for each video
// its frames and sound and its track, the next videos decoded while a track
// is written, then the cue sheet and the filler, and the check before
// burning.

namespace zezoreduz {

/// A file of a track and the part of it that is used.
struct DiscPart {
  std::string path;
  MediaPart part;
};

/// A video of a disc and the part of it that is used, or a picture, or the
/// pictures of a slide show, with the settings it gives of its own.
struct DiscVideo {
  std::string path;
  MediaPart part;
  std::vector<DiscPart> more_pictures;  ///< a slide show: the pictures after the first
  VideoSettings settings;               ///< over the disc's; its `audio` over the disc's sound
};

/// What a disc is asked to be.
struct DiscRequest {
  std::string folder;  ///< the program folder, absolute
  std::vector<DiscVideo> videos;
  std::string audio;  ///< the sound of every video, or "" for each video's own
  /// A song that plays on from track to track, over the videos that give
  /// no sound of their own, or "".
  std::string audio_across;
  MediaSettings settings;
  PlanFit fit = PlanFit::kRefuse;
  bool pregap = true;
  bool append = false;  ///< after the tracks the folder holds, which it may
};

/// A video as the plan has it.
struct PlannedVideo {
  DiscVideo video;
  MediaInfo info;
  /// A still or a slide show: its pictures and the frames of each.
  std::vector<JobPicture> pictures;
  long part_frames = 0;  ///< about how many frames its part holds
  PlannedTrack track;
  /// Where its sound comes from: the video, another file, or none.
  std::string sound;
  bool silent = false;       ///< its track plays silence: the video has no sound, and none is given
  bool across = false;       ///< its sound is the song across tracks
  double sound_from = 0;     ///< where its sound starts in the song across tracks, in seconds
  MediaSettings settings;    ///< the disc's and its own
};

/// The plan of a disc, and the folder it is made in.
struct DiscRun {
  std::vector<PlannedVideo> videos;
  DiscPlan plan;
  bool folder_exists = false;
  int tracks_present = 0;
  std::int64_t kilobytes_present = 0;
  bool finalized = false;  ///< the tracks present are a finished disc, with a filler and a cue sheet
};

/// Probes every video and reads the folder, when it exists, and plans the
/// disc. False and *err when a video cannot be read or used, or the folder
/// holds tracks without `append`; a plan that does not fit is no error
/// here (see run->plan.fits). A plan to be made holds the folder first
/// (see ProgramFolderHold), so that no other run changes it meanwhile.
bool PlanDiscRun(const DiscRequest& request, DiscRun* run, std::string* err);

/// The room the disc of `run` takes on its disk while it is made, at most:
/// its tracks and, beside them in the scratch folder, the frame images and
/// sound of the videos made at once, each file counted in whole blocks of
/// `block` bytes. The filler takes none: it is written as a sparse file.
struct DiscRoom {
  std::int64_t tracks = 0;
  std::int64_t scratch = 0;
};
DiscRoom RoomForDisc(const DiscRun& run, std::int64_t block);

/// Where a disc's making has come.
struct DiscState {
  int video = 0;     ///< the video the disc waits for, counted from 0; -1 for the disc's own steps
  std::string step;  ///< what it does: "making frames", "writing the track", ...
  double done = 0;   ///< the share of the work done, 0 ... 1
  double seconds_left = -1;  ///< an estimate; -1 while there is none
};

/// What MakeDisc tells whoever runs it, on the thread that called it.
struct DiscEvents {
  /// Where it has come, a few times a second.
  std::function<void(const DiscState& state)> state;
  /// A step done, in a line: a video made into frames, a track written, ...
  std::function<void(const std::string& line)> step;
  /// Each line of the check before burning.
  std::function<void(const std::string& line)> report;
  ScratchWarning warn;
};

/// What MakeDisc did, also when it stopped.
struct DiscDone {
  bool made_folder = false;  ///< it made the program folder
  bool began = false;        ///< it passed its checks and began to make the tracks
  int tracks_written = 0;    ///< of the planned videos, in order
  bool finalized = false;
  /// Stopped after its tracks took the place of a finished disc's filler,
  /// it finalized that disc again with them.
  bool finalized_again = false;
  bool inspected_ok = false;
};

/// Makes the disc of `run`, planned and fitting, in the program folder:
/// made, with the window program in it, by `make_folder` when missing. The
/// folder is held for the whole disc by `hold`, which the caller took before
/// the plan (or MakeDisc takes, and then checks that the plan still holds).
/// First it checks that the disk has room for the disc. Each video's frames
/// and sound are made in a scratch folder of its own inside the program
/// folder (never in its Files), several at once on the other cores, and each
/// becomes the next track as soon as it is ready, in order. Then it
/// finalizes the disc and checks it. A failure or an interrupt (see
/// DeferredInterrupt) stops it with the tracks written so far whole and
/// nothing else left, and a finished disc whose filler a new track took
/// finalized again; *err then says why ("interrupted" for an interrupt).
bool MakeDisc(const DiscRequest& request, const DiscRun& run,
              const std::function<bool(std::string* err)>& make_folder, ProgramFolderHold* hold,
              const DiscEvents& events, DiscDone* done, std::string* err);

}  // namespace zezoreduz
