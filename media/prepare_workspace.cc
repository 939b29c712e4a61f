#include "media/prepare_workspace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "convert/convert_track.h"
#include "disc/disc_folder.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/interrupt.h"
#include "system/replace_folder.h"
#include "track/track_encoder.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

bool IsFolder(const std::string& path) { return Entry(path).kind == EntryKind::kFolder; }

bool HoldsInputs(const std::string& files) {
  bool holds = false;
  VisitFolder(files, [&](const std::string& name) {
    holds = IsInputName(name);
    return !holds;
  });
  return holds;
}

// What an entry of `kind` is when it is not a regular file, for "it is a ...".
const char* KindOfEntry(EntryKind kind) {
  switch (kind) {
    case EntryKind::kFolder: return "a folder";
    case EntryKind::kFifo: return "a FIFO (named pipe)";
    case EntryKind::kCharacterDevice: return "a character device";
    case EntryKind::kBlockDevice: return "a block device";
    case EntryKind::kSocket: return "a socket";
    default: return "no regular file";
  }
}

// A time in seconds as [m]m:ss.ff, in hundredths cut, not rounded, as the
// plan gives times; one too large for that in plain seconds.
std::string ClockText(double seconds) {
  char text[64];
  if (!(seconds < 1e9)) {
    std::snprintf(text, sizeof text, "%.6g seconds", seconds);
    return text;
  }
  const auto hundredths = static_cast<long long>(std::floor(std::max(0.0, seconds) * 100));
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
  return text;
}

// A short time as the seconds it is: "0.0001 seconds".
std::string SecondsText(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g second%s", seconds, seconds == 1 ? "" : "s");
  return text;
}

}  // namespace

std::string EmptyPartReason(const MediaInfo& info, const MediaPart& part, PartNaming naming) {
  const bool options = naming == PartNaming::kOptions;
  const std::string frame = "a frame (1/" + std::to_string(kFramesPerSecond) + " second)";
  if (info.still) {
    return options ? "--start does not apply to a picture, which is shown for --duration"
                   : "a picture is shown from its start: give it a time to show, as PICTURE@+TIME";
  }
  const TimeSpan pictures = PictureSpan(info, {});
  const double seconds = pictures.end;
  if (PartFrames(info, MediaPart{}) == 0) {
    return "its pictures last " + ClockText(std::max(0.0, pictures.end - pictures.start)) + ", less than " + frame +
           ": a still picture or an empty video makes no frames";
  }
  const std::string start = ClockText(part.start), end = ClockText(seconds);
  if (part.start >= seconds) {
    return (options ? "--start " + start + " is" : "its part starts at " + start + ",") + " at or after its end, at " +
           end;
  }
  if (part.duration && part.start + *part.duration <= pictures.start) {
    return (options ? "--start " + start + " and --duration end" : "its part ends") + " before its pictures start, at " +
           ClockText(pictures.start);
  }
  if (part.duration && *part.duration < seconds - part.start) {
    return (options ? "--duration " : "its part of ") + SecondsText(*part.duration) + " is shorter than " + frame;
  }
  return (options ? "--start " + start + " leaves" : "its part starts at " + start + ",") + " less than " + frame +
         " before its end, at " + end;
}

bool CheckReadableFile(const std::string& path, std::string* err) {
  int error = 0;
  const EntryInfo entry = Entry(path, Links::kFollow, &error);
  if (entry.kind == EntryKind::kNone) {
    *err = "cannot read " + path + ": " + ErrorText(error);
    return false;
  }
  if (entry.kind != EntryKind::kFile) {
    *err = "cannot read " + path + ": it is " + KindOfEntry(entry.kind) + ", not a file";
    return false;
  }
  OpenedFile file;
  if (error = OpenRegularFile(path, &file); error != 0) {
    *err = "cannot read " + path + ": " + ErrorText(error);
    return false;
  }
  return true;
}

namespace {

// Where the new Files goes, found before anything is made.
// Long enough for a finalization to end, short enough not to leave a user
// wondering why nothing happens.
constexpr int kLockWaitMs = 3000;

struct Place {
  bool program_folder_exists = false;
  // The Files folder as the converter finds it, in any case of its name.
  std::string files;
  // Its real path, where the new one takes its place; "" when there is none yet.
  std::string real_files;
  // Where the scratch folder goes: beside the real Files, on its file system.
  std::string scratch_parent;
};

bool CheckProgramFolder(const std::string& folder, bool* exists, std::string* err) {
  int error = 0;
  const EntryKind kind = Entry(folder, Links::kFollow, &error).kind;
  if (kind != EntryKind::kNone) {
    *exists = true;
    if (kind == EntryKind::kFolder) return true;
    *err = folder + " is not a folder";
    return false;
  }
  *exists = false;
  if (error != ENOENT && error != ENOTDIR) {
    *err = "cannot use " + folder + ": " + ErrorText(error);
    return false;
  }
  // Like mkdir, prepare makes the folder itself but not the ones above it, so
  // that a mistyped path does not grow a tree of folders.
  const std::string parent = FolderPart(folder);
  int failure = 0;
  const EntryKind parent_kind = Entry(parent, Links::kFollow, &failure).kind;
  if (parent_kind == EntryKind::kNone) {
    *err = "cannot make " + folder + ": " + parent +
           (failure == ENOENT ? " does not exist" : ": " + ErrorText(failure));
    return false;
  }
  if (parent_kind != EntryKind::kFolder) {
    *err = "cannot make " + folder + ": " + parent + " is not a folder";
    return false;
  }
  return true;
}

// The Files folder in any case of its name, as the converter finds it: the
// exact name first, then the other cases in their order.
std::string FindFilesFolder(const std::string& program_folder) {
  const std::string exact = JoinPath(program_folder, kFilesFolderName);
  if (IsFolder(exact)) return exact;
  for (const std::string& variant : AllCaseVariants(exact)) {
    if (IsFolder(variant)) return variant;
  }
  return {};
}

// The old Files folder must be one that a new one can replace whole.
bool CheckOldFiles(const PrepareRequest& request, const Place& place, bool mount_point, std::string* err) {
  if (mount_point) {
    *err = "cannot replace " + place.files + ": it is a mount point; make it a symbolic link to a "
           "folder on that file system instead";
    return false;
  }
  std::string folder_in_the_way;
  VisitFolder(place.files, [&](const std::string& name) {
    if (IsInputName(name) && IsFolder(JoinPath(place.files, name))) folder_in_the_way = name;
    return folder_in_the_way.empty();
  });
  if (!folder_in_the_way.empty()) {
    *err = "cannot replace " + place.files + ": " + folder_in_the_way + " in it is a folder; move it away first";
    return false;
  }
  if (!request.force && HoldsInputs(place.files)) {
    *err = place.files + " already holds frame images or audio; give --force to replace them";
    return false;
  }
  return true;
}

// Finds where the new Files goes, and checks that it may go there.
bool FindPlace(const PrepareRequest& request, Place* place, std::string* err) {
  if (!CheckProgramFolder(request.program_folder, &place->program_folder_exists, err)) return false;
  place->scratch_parent = request.program_folder;
  const std::string exact = JoinPath(request.program_folder, kFilesFolderName);
  place->files = place->program_folder_exists ? FindFilesFolder(request.program_folder) : "";
  if (place->files.empty()) {
    place->files = exact;
    const EntryKind in_the_way = Entry(exact, Links::kDoNotFollow).kind;
    if (in_the_way != EntryKind::kNone) {
      *err = "cannot make " + exact + ": " + (in_the_way == EntryKind::kLink ? "a symbolic link" : "a file") +
             " of that name is in the way";
      return false;
    }
    return true;
  }
  if (int error = RealPath(place->files, &place->real_files); error != 0) {
    *err = "cannot use " + place->files + ": " + ErrorText(error);
    return false;
  }
  place->scratch_parent = FolderPart(place->real_files);
  int error = 0;
  const EntryInfo files_info = Entry(place->real_files, Links::kFollow, &error);
  const EntryInfo parent_info =
      files_info.kind == EntryKind::kNone ? EntryInfo{} : Entry(place->scratch_parent, Links::kFollow, &error);
  if (files_info.kind == EntryKind::kNone || parent_info.kind == EntryKind::kNone) {
    *err = "cannot use " + place->files + ": " + ErrorText(error);
    return false;
  }
  return CheckOldFiles(request, *place, files_info.device != parent_info.device, err);
}

// Probes the video, and the file the sound comes from when it is another.
bool ProbeInputs(const PrepareRequest& request, MediaInfo* video, MediaInfo* sound, std::string* err) {
  if (!Probe(request.video, video, err)) return false;
  if (!video->has_video) {
    *err = request.video + ": the file holds no pictures";
    return false;
  }
  if (request.audio == request.video) {
    *sound = *video;
    return true;
  }
  if (!Probe(request.audio, sound, err)) return false;
  if (!sound->has_audio) {
    *err = request.audio + ": the file holds no sound";
    return false;
  }
  return true;
}

// The pictures of a still or a slide show, each shown for the part's
// duration, into made->pictures, and their frames together. False and
// *err when one is no picture.
bool TakePictures(const PrepareRequest& request, const MediaInfo& video, PreparedWorkspace* made, std::string* err) {
  if (!video.still) {
    if (request.more_pictures.empty()) return true;
    *err = request.video + ": a slide show is made of pictures, and this is a video; make a track of it alone";
    return false;
  }
  made->pictures.push_back({request.video, video, made->part_frames});
  for (const std::string& path : request.more_pictures) {
    JobPicture picture{path, {}, 0};
    if (!CheckReadableFile(path, err) || !Probe(path, &picture.info, err)) return false;
    if (!picture.info.has_video || !picture.info.still) {
      *err = path + ": a slide show is made of pictures, and this is " +
             (picture.info.has_video ? "a video" : "no picture");
      return false;
    }
    picture.frames = PartFrames(picture.info, request.part);
    made->part_frames += picture.frames;
    made->pictures.push_back(picture);
  }
  return true;
}

// Makes the new Files folder in `scratch`, complete and on disk.
bool BuildNewFiles(const PrepareRequest& request, const Place& place, const PreparedWorkspace& made,
                   bool has_audio, const FrameCounter& counted, PrepareScratch* scratch, Frames* frames,
                   std::string* err) {
  if (!scratch->Create(place.scratch_parent, err)) {
    *err = request.video + ": " + *err;
    return false;
  }
  MediaJob job;
  job.video = request.video;
  job.info = made.video;
  job.part = request.part;
  job.sound = request.audio;
  job.has_audio = has_audio;
  job.settings = request.settings;
  job.pictures = made.pictures;
  job.most_frames = made.most_frames;
  job.expected_frames = std::min<long>(made.part_frames, made.most_frames);
  job.folder = scratch->NewFiles();
  job.files = place.files;
  if (MakeMedia(job, counted, frames, err) != MediaResult::kMade) {
    *err = request.video + ": " + *err;
    return false;
  }
  if (!place.real_files.empty()) CopyFolderPermissions(place.real_files, scratch->NewFiles());
  if (int error = FlushFolderToDisk(scratch->NewFiles()); error != 0) {
    *err = "cannot write the new " + place.files + ": " + ErrorText(error);
    return false;
  }
  return true;
}

// How many frames the new track may have: what a disc holds beside the
// tracks the folder has, and no more than the command line asks for.
bool RoomForFrames(const PrepareRequest& request, bool program_folder_exists, PreparedWorkspace* made,
                   std::string* err) {
  made->most_frames = kMostPreparedFrames;
  made->cut_by = CutBy::kDisc;
  if (program_folder_exists) {
    Message refusal;
    std::optional<DiscFolder> disc = ScanDiscFolder(Workspace{request.program_folder}, kTrackSlots, &refusal);
    if (!disc) {
      *err = refusal.prompt;
      return false;
    }
    made->tracks_present = static_cast<int>(disc->tracks.size());
    if (made->tracks_present >= kMaxDiscTracks) {
      *err = request.program_folder + " holds " + std::to_string(made->tracks_present) +
             " tracks, as many as a disc takes: there is no room for another";
      return false;
    }
    const std::int64_t room = MostFramesBeside(disc->kilobytes);
    if (room < 1) {
      *err = "the tracks in " + request.program_folder + " fill the disc: there is no room for another";
      return false;
    }
    if (room < made->most_frames) {
      made->most_frames = static_cast<int>(room);
      made->cut_by = CutBy::kRoom;
    }
  }
  if (request.most_frames && *request.most_frames < made->most_frames) {
    made->most_frames = *request.most_frames;
    made->cut_by = CutBy::kAsked;
  }
  return true;
}

}  // namespace

bool PrepareWorkspace(const PrepareRequest& request, const FrameCounter& counted, const ScratchWarning& warn,
                      PreparedWorkspace* made, std::string* err) {
  Place place;
  MediaInfo& video = made->video;
  MediaInfo sound;
  if (!FindPlace(request, &place, err) || !ProbeInputs(request, &video, &sound, err)) return false;
  made->part_frames = PartFrames(video, request.part);
  if (made->part_frames == 0) {
    *err = request.video + ": " + EmptyPartReason(video, request.part, PartNaming::kOptions);
    return false;
  }
  if (!TakePictures(request, video, made, err)) return false;
  MadeFolder made_program_folder;
  if (!place.program_folder_exists && !made_program_folder.Make(request.program_folder, err)) return false;
  // No conversion may read the images while they are replaced, nor another
  // prepare replace them at the same time.
  FolderLock lock;
  if (int error = lock.Acquire(request.program_folder, kLockWaitMs); error != 0) {
    *err = error == EWOULDBLOCK ? request.program_folder +
                                      " is in use by a conversion, a finalization or another "
                                      "prepare; wait for it to end, then try again"
                                : "cannot lock " + request.program_folder + ": " + ErrorText(error);
    return false;
  }
  if (!RoomForFrames(request, place.program_folder_exists, made, err)) return false;
  const std::string files_target = place.real_files.empty() ? place.files : place.real_files;
  RemoveStalePrepareFolders(place.scratch_parent, files_target, warn);
  if (place.scratch_parent != request.program_folder && place.program_folder_exists) {
    RemoveStalePrepareFolders(request.program_folder, files_target, warn);
  }
  PrepareScratch scratch(warn);
  if (!BuildNewFiles(request, place, *made, sound.has_audio, counted, &scratch, &made->frames, err)) {
    return false;
  }

  // The last moment to stop without a change; after it, the swap is finished.
  if (PendingInterrupt() != 0) {
    *err = "interrupted";
    return false;
  }
  if (!request.force && !place.real_files.empty() && HoldsInputs(place.files)) {
    *err = place.files + " now holds frame images or audio; give --force to replace them";
    return false;
  }
  std::string old_folder;
  const std::string& target = files_target;
  auto carry_over = [](const std::string& name) { return !IsInputName(name); };
  if (!ReplaceFolder(scratch.NewFiles(), target, scratch.Path(kOldFolderName), carry_over, FolderSwap::kExchange,
                     &old_folder, err)) {
    return false;
  }
  made_program_folder.Keep();
  scratch.Remove();
  made->files = place.files;
  made->has_audio = sound.has_audio;
  return true;
}

std::string CutNote(const PreparedWorkspace& made, const std::string& program_folder) {
  if (!made.frames.cut) return "";
  const long total = made.part_frames;
  const int kept = made.most_frames;
  const std::string cut = total > kept ? " and cut " + std::to_string(total - kept) + " frames" : "";
  const std::string runs = total > kept ? " runs " + PlayingTime(total) + "," : "";
  switch (made.cut_by) {
    case CutBy::kDisc:
      return "The video" + runs + " longer than a disc holds (at most about " +
             std::to_string(kMostPreparedFrames / kFramesPerSecond / 60) + " minutes of tracks): kept its first " +
             std::to_string(kept) + " frames (" + PlayingTime(kept) + ")" + cut + ".\n";
    case CutBy::kRoom:
      return "The video" + runs + " longer than the room left on the disc beside the " +
             std::to_string(made.tracks_present) + " track" + (made.tracks_present == 1 ? "" : "s") + " in " +
             program_folder + ": kept its first " + std::to_string(kept) + " frames (" + PlayingTime(kept) + ")" +
             cut + ".\n";
    case CutBy::kAsked:
      return "Kept the video's first " + std::to_string(kept) + " frames (" + PlayingTime(kept) +
             "), as --frames asks" + cut + ".\n";
  }
  return "";
}

}  // namespace zezoreduz

