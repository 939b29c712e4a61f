// razi prepare: a workspace from any video, made with ffmpeg.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/replace_folder.h"
#include "cli/subprocess.h"
#include "finalize/disc_folder.h"
#include "samples/wav.h"
#include "track/convert_track.h"
#include "track/track_encoder.h"
#include "workspace/files.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {


constexpr char kNoFfmpeg[] =
    "razi prepare needs ffmpeg and ffprobe to read videos; install the Debian package ffmpeg "
    "(sudo apt-get install ffmpeg)";

constexpr std::uint8_t kSilence = 128;  // the middle of 8-bit unsigned samples
// ffmpeg's 24-bit BMP of a frame: a 54-byte header and 80 rows of 240 bytes.
constexpr std::int64_t kFrameImageSize = 54 + 3 * kFrameWidth * kFrameHeight;

// The most frames that one track on an otherwise empty disc may have.
constexpr int kMaxFrames =
    static_cast<int>(std::min<std::int64_t>(kMaxImages - kUnusedImages, MostFramesBeside(0)));

constexpr char kScratchPrefix[] = ".razi-prepare-";
// In a scratch folder: where the old Files goes while the new one takes its
// place, where the file system cannot swap them in one step.
constexpr char kOldFolderName[] = "old";
// A scratch folder is locked by its run, but only just after it is made: an
// empty one this young may be one whose run has not locked it yet.
constexpr int kScratchLockGraceSeconds = 10;

// The picture filters for each way of fitting a picture into 80 x 80. The grey
// conversion puts the picture's brightness into the green byte the converter
// reads.
// Nothing for a way that is not one of them.
std::optional<std::string> FitFilter(const std::string& fit) {
  const std::string size = std::to_string(kFrameWidth) + ":" + std::to_string(kFrameHeight);
  const std::string rate = "fps=" + std::to_string(kFramesPerSecond) + ",";
  const std::string grey = "setsar=1,format=gray,format=bgr24";
  if (fit == "pad") {
    return rate + "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size +
           ":(ow-iw)/2:(oh-ih)/2:color=black," + grey;
  }
  if (fit == "crop") {
    return rate + "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size + "," + grey;
  }
  if (fit == "stretch") return rate + "scale=" + size + "," + grey;
  return std::nullopt;
}

// The last line ffmpeg wrote on stderr, to say why it failed.
std::string LastLine(const std::string& text) {
  std::string trimmed = text.substr(0, text.find_last_not_of("\r\n") + 1);
  std::size_t start = trimmed.find_last_of('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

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

// A frame image or the audio: what a new workspace replaces.
bool IsInputName(const std::string& name) {
  static const std::regex kInput(R"(([0-9]+\.bmp|audio\.wav))", std::regex::icase);
  return std::regex_match(name, kInput);
}

// The entries of `folder`, or none when it cannot be read.
std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

bool HoldsInputs(const std::string& files) {
  std::vector<std::string> names = ListNames(files);
  return std::any_of(names.begin(), names.end(), IsInputName);
}

void Warn(const std::string& message) { std::fprintf(stderr, "razi: warning: %s\n", message.c_str()); }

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

// Removes what razi makes in a scratch folder (frame images and audio, in
// its folders Files and old) and then the folder, but never anything else:
// should a run have died while the old Files was in it, the user's own files
// stay. Returns the paths left.
std::vector<std::string> RemoveScratchContents(const std::string& scratch) {
  std::vector<std::string> left;
  for (const std::string& name : ListNames(scratch)) {
    const std::string path = scratch + "/" + name;
    struct stat info;
    if ((name != kFilesFolderName && name != kOldFolderName) || ::lstat(path.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      left.push_back(path);
      continue;
    }
    const std::size_t left_before = left.size();
    for (const std::string& entry : ListNames(path)) {
      const std::string inner = path + "/" + entry;
      struct stat entry_info;
      if (!IsInputName(entry) || ::lstat(inner.c_str(), &entry_info) != 0 || S_ISDIR(entry_info.st_mode) ||
          ::unlink(inner.c_str()) != 0) {
        left.push_back(inner);
      }
    }
    if (::rmdir(path.c_str()) != 0 && left.size() == left_before) left.push_back(path);
  }
  if (::rmdir(scratch.c_str()) != 0 && left.empty()) left.push_back(scratch);
  return left;
}

std::string JoinNames(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

// Removes the scratch folders in `parent` that no run holds any more: those
// of a run that was killed.
void RemoveStaleScratchFolders(const std::string& parent) {
  const time_t now = ::time(nullptr);
  for (const std::string& name : ListNames(parent)) {
    if (!name.starts_with(kScratchPrefix)) continue;
    const std::string path = parent + "/" + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is at work
    if (ListNames(path).empty() && now - info.st_mtime < kScratchLockGraceSeconds) continue;
    std::vector<std::string> left = RemoveScratchContents(path);
    if (!left.empty()) {
      Warn(path + " is left over from an interrupted prepare; razi removed its frame images and audio, "
           "but not " + JoinNames(left) + ": look through it and remove it");
    }
  }
}

// A scratch folder beside the Files folder, locked for as long as this run
// holds it, and removed with what razi made in it.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { Remove(); }

  bool Create(const std::string& parent, std::string* err) {
    std::string pattern = parent + "/" + kScratchPrefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int failure = errno;
      *err = "cannot make a scratch folder in " + parent + ": " + ErrorText(failure);
      return false;
    }
    path_ = pattern;
    lock_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
      const int failure = errno;
      *err = "cannot lock the scratch folder " + path_ + ": " + ErrorText(failure);
      return false;
    }
    if (::mkdir(Path(kFilesFolderName).c_str(), 0777) != 0) {
      const int failure = errno;
      *err = "cannot make a folder in " + path_ + ": " + ErrorText(failure);
      return false;
    }
    return true;
  }

  // Removes it; warns of anything that had to stay.
  void Remove() {
    if (path_.empty()) return;
    std::vector<std::string> left = RemoveScratchContents(path_);
    if (!left.empty()) Warn("could not remove all of " + path_ + ": " + JoinNames(left) + " stayed");
    path_.clear();
    lock_.Close();
  }

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  std::string NewFiles() const { return Path(kFilesFolderName); }
  int fd() const { return lock_.get(); }

 private:
  std::string path_;
  UniqueFd lock_;
};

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

// A progress line on stderr when it is a terminal.
class Progress {
 public:
  Progress() : shown_(::isatty(STDERR_FILENO) == 1) {}
  void Show(const std::string& text) {
    auto now = std::chrono::steady_clock::now();
    if (!shown_ || now - last_ < std::chrono::milliseconds(50)) return;
    last_ = now;
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
  }
  void Clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  bool shown_;
  std::chrono::steady_clock::time_point last_{};
};

struct Request {
  std::string video;
  std::string audio;  // the file the sound comes from
  std::string fit;
  bool force = false;
  std::string program_folder;
};

// Where the new Files goes, found before anything is made.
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
  for (const std::string& name : ListNames(place.files)) {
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

struct MediaInfo {
  bool has_video = false;
  bool has_audio = false;
  double seconds = 0;
};

// False when ffmpeg or ffprobe ran to a good end; otherwise true, and *err
// says why not.
bool RunFailed(const ProgramResult& run, const char* program, std::string* err) {
  if (run.interrupted) {
    *err = "interrupted";
    return true;
  }
  if (!run.started) {
    *err = run.start_error == ENOENT ? kNoFfmpeg
                                     : std::string("cannot start ") + program + ": " + ErrorText(run.start_error);
    return true;
  }
  if (run.exit_status == 0) return false;
  std::string reason = LastLine(run.errors);
  if (reason.empty()) {
    reason = run.end_signal != 0 ? std::string("ended by signal ") + ::strsignal(run.end_signal)
                                 : "exit status " + std::to_string(run.exit_status);
  }
  *err = std::string(program) + " failed: " + reason;
  return true;
}

bool Probe(const std::string& path, MediaInfo* info, std::string* err) {
  // "file:" keeps ffmpeg from taking a name such as "http://..." as an address,
  // and the protocol list keeps a playlist from reaching beyond local files.
  ProgramResult probe = RunProgram(
      {"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-show_entries",
       "format=duration:stream=codec_type", "-of", "default=noprint_wrappers=1", "-i", "file:" + path},
      [&](std::string_view line) {
        if (line == "codec_type=video") info->has_video = true;
        if (line == "codec_type=audio") info->has_audio = true;
        if (line.starts_with("duration=")) info->seconds = std::atof(std::string(line.substr(9)).c_str());
      });
  if (probe.interrupted || !probe.started) return !RunFailed(probe, "ffprobe", err);
  if (probe.exit_status != 0) {
    *err = path + ": ffprobe cannot read it: " + LastLine(probe.errors);
    return false;
  }
  return true;
}

std::vector<std::string> FfmpegArgs(std::initializer_list<std::string> args) {
  std::vector<std::string> all{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
  all.insert(all.end(), args);
  return all;
}

// What MakeFrames made.
struct Frames {
  int count = 0;
  bool cut = false;  // the video had more than a disc holds
};

// Counts the frame images ffmpeg wrote, each of which must be whole.
bool CountFrames(const std::string& folder, int most, int* count, std::string* err) {
  for (*count = 0; *count < most; ++*count) {
    struct stat info;
    const std::string path = folder + "/" + ImageName(*count);
    if (::stat(path.c_str(), &info) != 0) break;
    if (info.st_size != kFrameImageSize) {
      *err = "ffmpeg wrote " + ImageName(*count) + " with " + std::to_string(info.st_size) + " bytes, not " +
             std::to_string(kFrameImageSize);
      return false;
    }
  }
  return true;
}

// Makes the frame images in `folder`, for `files`.
bool MakeFrames(const Request& request, const MediaInfo& info, const std::string& folder,
                const std::string& files, Frames* frames, std::string* err) {
  Progress progress;
  const long expected = std::min<long>(std::lround(info.seconds * kFramesPerSecond), kMaxFrames);
  // One frame more than a disc holds tells a video that is too long. ffmpeg
  // runs in the folder with a pattern of a plain name, so that no "%" in the
  // folder's path is read as part of the pattern.
  ProgramOptions options;
  options.working_folder = folder;
  options.on_line = [&](std::string_view line) {
    if (line.starts_with("frame=")) {
      progress.Show("Making frames: " + std::string(line.substr(6)) + " of about " + std::to_string(expected));
    }
  };
  ProgramResult run = RunProgram(
      FfmpegArgs({"-protocol_whitelist", "file", "-i", "file:" + request.video, "-an", "-sn", "-dn", "-vf",
                  *FitFilter(request.fit), "-frames:v", std::to_string(kMaxFrames + 1), "-start_number", "0",
                  "-c:v", "bmp", "-f", "image2", "-progress", "pipe:1", "-nostats", "%d.bmp"}),
      options);
  progress.Clear();
  if (RunFailed(run, "ffmpeg", err)) return false;
  if (!CountFrames(folder, kMaxFrames + 1, &frames->count, err)) return false;
  if (frames->count == 0) {
    *err = "ffmpeg made no frames from the video";
    return false;
  }
  if (frames->count > kMaxFrames) {
    frames->count = kMaxFrames;
    frames->cut = true;
    ::unlink((folder + "/" + ImageName(kMaxFrames)).c_str());
  }
  // The converter never uses the last ten images: repeat the last frame.
  std::vector<std::uint8_t> last(kFrameImageSize);
  UniqueFd in(::open((folder + "/" + ImageName(frames->count - 1)).c_str(), O_RDONLY | O_CLOEXEC));
  std::size_t got = 0;
  int error = !in.valid() ? errno : ReadFull(in.get(), last.data(), last.size(), &got);
  if (error == 0 && got != kFrameImageSize) error = EIO;
  for (int k = frames->count; error == 0 && k < frames->count + kUnusedImages; ++k) {
    error = WriteNewFile(folder + "/" + ImageName(k), last);
  }
  if (error != 0) {
    *err = "cannot copy a frame image for " + files + ": " + ErrorText(error);
    return false;
  }
  return true;
}

// audio.wav with exactly the 2,940 bytes that each frame takes: the sound,
// cut or filled with silence, or only silence when there is none. ffmpeg
// hands the samples over a pipe, so that every write to the file is razi's
// own and checked.
bool MakeAudio(const Request& request, bool has_audio, const std::string& folder, const std::string& files,
               int frames, std::string* err) {
  const std::size_t needed = kAudioBytesPerFrame * static_cast<std::size_t>(frames);
  const std::string path = folder + "/" + kAudioFileName;
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) {
    const int failure = errno;
    *err = std::string("cannot write ") + kAudioFileName + " for " + files + ": " + ErrorText(failure);
    return false;
  }
  int error = WriteAll(out.get(), WavHeader(static_cast<std::uint32_t>(needed)));
  std::size_t written = 0;
  if (error == 0 && has_audio) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", (frames + 1.0) / kFramesPerSecond);
    ProgramOptions options;
    options.on_output = [&](std::span<const std::uint8_t> bytes) {
      bytes = bytes.first(std::min(bytes.size(), needed - written));
      error = WriteAll(out.get(), bytes);
      written += bytes.size();
      return error == 0 && written < needed;
    };
    ProgramResult run = RunProgram(
        FfmpegArgs({"-protocol_whitelist", "file", "-i", "file:" + request.audio, "-vn", "-sn", "-dn", "-ac", "1",
                    "-ar", "44100", "-c:a", "pcm_u8", "-t", seconds, "-f", "u8", "pipe:1"}),
        options);
    // ffmpeg is ended as soon as it has given enough.
    if (error == 0 && written < needed && RunFailed(run, "ffmpeg", err)) return false;
  }
  std::vector<std::uint8_t> silence(std::min<std::size_t>(needed - written, 1 << 16), kSilence);
  while (error == 0 && written < needed) {
    std::size_t part = std::min(silence.size(), needed - written);
    error = WriteAll(out.get(), {silence.data(), part});
    written += part;
  }
  if (int close_error = out.Close(); error == 0) error = close_error;
  if (error != 0) {
    *err = std::string("cannot write ") + kAudioFileName + " for " + files + ": " + ErrorText(error);
    return false;
  }
  return true;
}

// Gives the new Files folder the old one's permissions.
void CopyPermissions(const std::string& from, const std::string& to) {
  struct stat info;
  if (::stat(from.c_str(), &info) == 0) ::chmod(to.c_str(), info.st_mode & 07777);
}

std::string CutNote(const MediaInfo& info) {
  const long total = std::lround(info.seconds * kFramesPerSecond);
  std::string note = "The video";
  if (total > kMaxFrames) note += " runs " + PlayingTime(total) + ",";
  note += " longer than a disc holds (at most about " + std::to_string(kMaxFrames / kFramesPerSecond / 60) +
          " minutes of tracks): kept its first " + std::to_string(kMaxFrames) + " frames (" +
          PlayingTime(kMaxFrames) + ")";
  if (total > kMaxFrames) note += " and cut " + std::to_string(total - kMaxFrames) + " frames";
  return note + ".\n";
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
      !MakeFrames(request, video, scratch->NewFiles(), place.files, frames, err) ||
      !MakeAudio(request, has_audio, scratch->NewFiles(), place.files, frames->count, err)) {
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
  RemoveStaleScratchFolders(place.scratch_parent);
  if (place.scratch_parent != request.program_folder && place.program_folder_exists) {
    RemoveStaleScratchFolders(request.program_folder);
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
  const std::string target = place.real_files.empty() ? place.files : place.real_files;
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
