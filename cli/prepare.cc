// razi prepare: a workspace from any video, made with ffmpeg.

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/prepare_media.h"
#include "cli/prepare_scratch.h"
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
  std::vector<std::string> names = FolderEntries(files);
  return std::any_of(names.begin(), names.end(), IsInputName);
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

// A regular file that can be read: prepare reads it more than once, so a pipe
// or a device cannot do.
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

// The program folder this run made, removed again unless the run succeeds.
class MadeFolder {
 public:
  MadeFolder() = default;
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
  ~MadeFolder() {
    if (!path_.empty()) RemoveFolder(path_);
  }
  bool Make(const std::string& path, std::string* err) {
    if (int error = MakeFolder(path); error != 0) {
      *err = "cannot make " + path + ": " + ErrorText(error);
      return false;
    }
    path_ = path;
    return true;
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

struct Request {
  std::string video;
  std::string audio;  // the file the sound comes from
  std::string fit;
  bool force = false;
  std::string program_folder;
};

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
bool CheckOldFiles(const Request& request, const Place& place, bool mount_point, std::string* err) {
  if (mount_point) {
    *err = "cannot replace " + place.files + ": it is a mount point; make it a symbolic link to a "
           "folder on that file system instead";
    return false;
  }
  for (const std::string& name : FolderEntries(place.files)) {
    if (IsInputName(name) && IsFolder(JoinPath(place.files, name))) {
      *err = "cannot replace " + place.files + ": " + name + " in it is a folder; move it away first";
      return false;
    }
  }
  if (!request.force && HoldsInputs(place.files)) {
    *err = place.files + " already holds frame images or audio; give --force to replace them";
    return false;
  }
  return true;
}

// Finds where the new Files goes, and checks that it may go there.
bool FindPlace(const Request& request, Place* place, std::string* err) {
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
bool ProbeInputs(const Request& request, MediaInfo* video, MediaInfo* sound, std::string* err) {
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

// Makes the new Files folder in `scratch`, complete and on disk.
bool BuildNewFiles(const Request& request, const Place& place, const MediaInfo& video, bool has_audio,
                   PrepareScratch* scratch, Frames* frames, std::string* err) {
  if (!scratch->Create(place.scratch_parent, err) ||
      !MakeFrames(request.video, request.fit, video, scratch->NewFiles(), place.files, frames, err) ||
      !MakeAudio(request.audio, has_audio, scratch->NewFiles(), place.files, frames->count, err)) {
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

void PrintPrepared(const Request& request, const Place& place, const MediaInfo& video, bool has_audio,
                   const Frames& frames) {
  if (frames.cut) std::fputs(CutNote(video).c_str(), stdout);
  std::string audio_note = !has_audio                       ? ", silent"
                           : request.audio != request.video ? " from " + NamePart(request.audio)
                                                            : "";
  std::printf("Workspace prepared: %s (%d frames, %s at %d frames a second; %d images and %s%s)\n",
              place.files.c_str(), frames.count, PlayingTime(frames.count).c_str(), kFramesPerSecond,
              frames.count + kUnusedImages, kAudioFileName, audio_note.c_str());
}

// The steps of a prepare, from the checked request to the new Files in
// place. Returns the exit status; prints nothing when interrupted.
int Prepare(const Request& request) {
  auto failed = [](const std::string& message) {
    return PendingInterrupt() != 0 ? kExitStopped : Fail(message);
  };
  std::string err;
  Place place;
  MediaInfo video, sound;
  if (!FindPlace(request, &place, &err) || !ProbeInputs(request, &video, &sound, &err)) return failed(err);
  MadeFolder made_program_folder;
  if (!place.program_folder_exists && !made_program_folder.Make(request.program_folder, &err)) {
    return failed(err);
  }
  // No conversion may read the images while they are replaced, nor another
  // prepare replace them at the same time.
  FolderLock lock;
  if (int error = lock.Acquire(request.program_folder, kLockWaitMs); error != 0) {
    return failed(error == EWOULDBLOCK ? request.program_folder +
                                             " is in use by a conversion, a finalization or another "
                                             "prepare; wait for it to end, then try again"
                                       : "cannot lock " + request.program_folder + ": " + ErrorText(error));
  }
  const std::string files_target = place.real_files.empty() ? place.files : place.real_files;
  RemoveStalePrepareFolders(place.scratch_parent, files_target, Warn);
  if (place.scratch_parent != request.program_folder && place.program_folder_exists) {
    RemoveStalePrepareFolders(request.program_folder, files_target, Warn);
  }
  PrepareScratch scratch(Warn);
  Frames frames;
  if (!BuildNewFiles(request, place, video, sound.has_audio, &scratch, &frames, &err)) return failed(err);

  // The last moment to stop without a change; after it, the swap is finished.
  if (PendingInterrupt() != 0) return kExitStopped;
  if (!request.force && !place.real_files.empty() && HoldsInputs(place.files)) {
    return failed(place.files + " now holds frame images or audio; give --force to replace them");
  }
  std::string old_folder;
  const std::string& target = files_target;
  auto carry_over = [](const std::string& name) { return !IsInputName(name); };
  if (!ReplaceFolder(scratch.NewFiles(), target, scratch.Path(kOldFolderName), carry_over, FolderSwap::kExchange,
                     &old_folder, &err)) {
    return failed(err);
  }
  made_program_folder.Keep();
  scratch.Remove();
  PrintPrepared(request, place, video, sound.has_audio, frames);
  return kExitDone;
}

constexpr Option kAudio{"--audio", "FILE",
                        "take the sound from FILE (any file ffmpeg reads)\n"
                        "instead, cut or filled with silence to the frames"};
constexpr Option kFit{"--fit", "pad|crop|stretch",
                      "how the picture fills 80 x 80: pad keeps it whole\n"
                      "with black bars (the default), crop cuts its edges\n"
                      "off, stretch distorts it"};
constexpr Option kForce{"--force", "",
                        "replace the images and audio in FOLDER/Files; its\n"
                        "other files stay"};
constexpr Option kPrepareOptions[] = {kAudio, kFit, kForce};

int RunPrepare(const Arguments& args) {
  if (args.positional().size() != 2) return args.UsageError("give a VIDEO and a FOLDER");
  std::string err;
  Request request;
  request.fit = args.Value(kFit).value_or("pad");
  if (!FitFilter(request.fit)) {
    return args.UsageError("--fit takes pad, crop or stretch, not " + request.fit);
  }
  request.video = NormalizeFolder(args.positional()[0]);
  std::optional<std::string> audio = args.Value(kAudio);
  request.audio = audio ? NormalizeFolder(*audio) : request.video;
  request.force = args.Has(kForce);
  request.program_folder = NormalizeFolder(args.positional()[1]);
  if (!CheckReadableFile(request.video, &err)) return Fail(err);
  if (request.audio != request.video && !CheckReadableFile(request.audio, &err)) return Fail(err);

  // From here on a signal lets the run clean up first: ffmpeg is ended, the
  // scratch folder removed, and then razi ends as the signal would have it.
  DeferredInterrupt defer;
  return Prepare(request);
}

}  // namespace

const Command kPrepareCommand{
    .name = "prepare",
    .arguments = "VIDEO FOLDER",
    .summary = "make FOLDER/Files from a video, with ffmpeg",
    .group = "Making a disc",
    .options = kPrepareOptions,
    .description =
        "Makes the workspace FOLDER/Files from a video (any file ffmpeg can read):\n"
        "its pictures at 15 frames a second, in grey, scaled to 80 x 80, as 24-bit\n"
        "BMP files 0.bmp, 1.bmp, ... plus ten more after the last frame (the\n"
        "converter never uses the last ten), and its sound as audio.wav, 8-bit mono\n"
        "44,100 Hz, as long as the frames need (silence when the video has none).\n"
        "A disc holds about 30 minutes: a longer video is cut there. FOLDER is made\n"
#ifdef _WIN32
        "if missing, but not the folders above it. Needs ffmpeg.exe and ffprobe.exe\n"
        "in a folder on PATH.\n",
#else
        "if missing, but not the folders above it. Needs ffmpeg and ffprobe (Debian\n"
        "package ffmpeg).\n",
#endif
    .exit_status = "0 when the workspace was made, 1 when not (the old Files as it was)",
    .run = RunPrepare,
};

}  // namespace zezoreduz
