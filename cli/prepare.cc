// razi prepare: a workspace from any video, made with ffmpeg.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/prepare_media.h"
#include "cli/replace_folder.h"
#include "cli/scratch_folder.h"
#include "track/convert_track.h"
#include "workspace/files.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {


std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HoldsInputs(const std::string& files) {
  std::vector<std::string> names = FolderEntries(files);
  return std::any_of(names.begin(), names.end(), IsInputName);
}

// What `info` describes when it is not a regular file, for "it is a ...".
const char* KindOfEntry(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(info.st_mode)) return "a character device";
  if (S_ISBLK(info.st_mode)) return "a block device";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "no regular file";
}

// A regular file that can be read: prepare reads it more than once, so a pipe
// or a device cannot do.
bool CheckReadableFile(const std::string& path, std::string* err) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    const int failure = errno;
    *err = "cannot read " + path + ": " + ErrorText(failure);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *err = "cannot read " + path + ": it is " + KindOfEntry(info) + ", not a file";
    return false;
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    const int failure = errno;
    *err = "cannot read " + path + ": " + ErrorText(failure);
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
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  bool Make(const std::string& path, std::string* err) {
    if (::mkdir(path.c_str(), 0777) != 0) {
      const int failure = errno;
      *err = "cannot make " + path + ": " + ErrorText(failure);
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
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) {
    *exists = true;
    if (S_ISDIR(info.st_mode)) return true;
    *err = folder + " is not a folder";
    return false;
  }
  const int error = errno;
  *exists = false;
  if (error != ENOENT && error != ENOTDIR) {
    *err = "cannot use " + folder + ": " + ErrorText(error);
    return false;
  }
  // Like mkdir, prepare makes the folder itself but not the ones above it, so
  // that a mistyped path does not grow a tree of folders.
  const std::string parent = Parent(folder);
  if (::stat(parent.c_str(), &info) != 0) {
    const int failure = errno;
    *err = "cannot make " + folder + ": " + parent +
           (failure == ENOENT ? " does not exist" : ": " + ErrorText(failure));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *err = "cannot make " + folder + ": " + parent + " is not a folder";
    return false;
  }
  return true;
}

// The Files folder in any case of its name, as the converter finds it: the
// exact name first, then the other cases in their order.
std::string FindFilesFolder(const std::string& program_folder) {
  const std::string exact = program_folder + "/" + kFilesFolderName;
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
    if (IsInputName(name) && IsFolder(place.files + "/" + name)) {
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
  const std::string exact = request.program_folder + "/" + kFilesFolderName;
  place->files = place->program_folder_exists ? FindFilesFolder(request.program_folder) : "";
  if (place->files.empty()) {
    place->files = exact;
    struct stat info;
    if (::lstat(exact.c_str(), &info) == 0) {
      *err = "cannot make " + exact + ": " + (S_ISLNK(info.st_mode) ? "a symbolic link" : "a file") +
             " of that name is in the way";
      return false;
    }
    return true;
  }
  char* real = ::realpath(place->files.c_str(), nullptr);
  if (real == nullptr) {
    const int failure = errno;
    *err = "cannot use " + place->files + ": " + ErrorText(failure);
    return false;
  }
  place->real_files = real;
  ::free(real);
  place->scratch_parent = Parent(place->real_files);
  struct stat files_info, parent_info;
  if (::stat(place->real_files.c_str(), &files_info) != 0 ||
      ::stat(place->scratch_parent.c_str(), &parent_info) != 0) {
    const int failure = errno;
    *err = "cannot use " + place->files + ": " + ErrorText(failure);
    return false;
  }
  return CheckOldFiles(request, *place, files_info.st_dev != parent_info.st_dev, err);
}

// Gives the new Files folder the old one's permissions.
void CopyPermissions(const std::string& from, const std::string& to) {
  struct stat info;
  if (::stat(from.c_str(), &info) == 0) ::chmod(to.c_str(), info.st_mode & 07777);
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
                   ScratchFolder* scratch, Frames* frames, std::string* err) {
  if (!scratch->Create(place.scratch_parent, err) ||
      !MakeFrames(request.video, request.fit, video, scratch->NewFiles(), place.files, frames, err) ||
      !MakeAudio(request.audio, has_audio, scratch->NewFiles(), place.files, frames->count, err)) {
    *err = request.video + ": " + *err;
    return false;
  }
  if (!place.real_files.empty()) CopyPermissions(place.real_files, scratch->NewFiles());
  if (::syncfs(scratch->fd()) != 0) {
    const int failure = errno;
    *err = "cannot write the new " + place.files + ": " + ErrorText(failure);
    return false;
  }
  return true;
}

void PrintPrepared(const Request& request, const Place& place, const MediaInfo& video, bool has_audio,
                   const Frames& frames) {
  if (frames.cut) std::fputs(CutNote(video).c_str(), stdout);
  std::string audio_note = !has_audio                       ? ", silent"
                           : request.audio != request.video ? " from " + BaseName(request.audio)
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
  RemoveStaleScratchFolders(place.scratch_parent, files_target);
  if (place.scratch_parent != request.program_folder && place.program_folder_exists) {
    RemoveStaleScratchFolders(request.program_folder, files_target);
  }
  ScratchFolder scratch;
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
        "if missing, but not the folders above it. Needs ffmpeg and ffprobe (Debian\n"
        "package ffmpeg).\n",
    .exit_status = "0 when the workspace was made, 1 when not (the old Files as it was)",
    .run = RunPrepare,
};

}  // namespace zezoreduz
