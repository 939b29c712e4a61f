// razi extract: a track's frames and audio back out as files.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/picture.h"
#include "samples/wav.h"
#include "track/track_reader.h"
#include "workspace/files.h"

namespace zezoreduz {

namespace {

constexpr char kExtractUsage[] =
    "Usage: razi extract TRACK OUTDIR\n"
    "\n"
    "Writes the frames of the track file TRACK back as 80 x 80 greyscale PNG\n"
    "files OUTDIR/0.png, 1.png, ... (level L as grey 17 x L), and the audio bytes\n"
    "it carries as OUTDIR/audio.wav, 8-bit mono 44,100 Hz: exactly the bytes that\n"
    "went in. OUTDIR must be an empty folder, or a new one in a folder that\n"
    "exists; a folder made for the extraction is removed again if it fails.\n";

// True when the folder `folder` holds no entries; false and *err when it
// holds some or cannot be listed.
bool FolderIsEmpty(const std::string& folder, std::string* err) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *err = folder + " cannot be listed: " + ErrorText(errno);
    return false;
  }
  bool empty = true;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  const int error = errno;
  ::closedir(dir);
  if (empty && error != 0) {
    *err = folder + " cannot be listed: " + ErrorText(error);
    return false;
  }
  if (!empty) *err = folder + " is not empty; extract into a new folder";
  return empty;
}

// Checks that `folder` is an empty folder, or makes it. Only the last part of
// the path is made, as mkdir does, so that a mistyped path does not grow a
// tree of folders; *made says whether it was. `folder` ends in no separator.
bool UseOrMakeFolder(const std::string& folder, bool* made, std::string* err) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      *err = folder + " is not a folder: it is " + FileKind(info.st_mode);
      return false;
    }
    *made = false;
    return FolderIsEmpty(folder, err);
  }
  if (errno == ENOENT && ::lstat(folder.c_str(), &info) == 0) {
    *err = folder + " is not a folder: it is a symbolic link to nothing";
    return false;
  }
  if (::mkdir(folder.c_str(), 0777) != 0) {
    const int error = errno;
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    *err = "cannot make " + folder + ": " +
           (error == ENOENT ? (parent.empty() ? "." : parent) + " does not exist" : ErrorText(error));
    return false;
  }
  *made = true;
  return true;
}

// The files written so far, removed again unless the extraction completes.
class Output {
 public:
  Output(std::string folder, bool made_folder)
      : folder_(std::move(folder)), made_folder_(made_folder) {}
  ~Output() {
    if (!kept_) {
      audio_.Close();
      for (const std::string& path : written_) ::unlink(path.c_str());
      if (made_folder_) ::rmdir(folder_.c_str());
    }
  }

  bool WriteFrame(std::int64_t frame, const FrameBuffer& picture, std::string* err) {
    std::string path = folder_ + "/" + std::to_string(frame) + ".png";
    std::vector<std::uint8_t> png = EncodePng(FramePicture(picture), err);
    if (png.empty()) return false;
    if (int error = WriteNewFile(path, png); error != 0) {
      *err = "cannot write " + path + ": " + ErrorText(error);
      return false;
    }
    written_.push_back(path);
    return true;
  }

  bool StartAudio(std::int64_t bytes, std::string* err) {
    audio_path_ = folder_ + "/audio.wav";
    audio_ = UniqueFd(::open(audio_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!audio_.valid()) {
      *err = "cannot write " + audio_path_ + ": " + ErrorText(errno);
      return false;
    }
    written_.push_back(audio_path_);
    return AppendAudio(WavHeader(static_cast<std::uint32_t>(bytes)), err);
  }

  bool AppendAudio(std::span<const std::uint8_t> bytes, std::string* err) {
    if (int error = WriteAll(audio_.get(), bytes); error != 0) {
      *err = "cannot write " + audio_path_ + ": " + ErrorText(error);
      return false;
    }
    return true;
  }

  bool Keep(std::string* err) {
    if (int error = audio_.Close(); error != 0) {
      *err = "cannot write " + audio_path_ + ": " + ErrorText(error);
      return false;
    }
    kept_ = true;
    return true;
  }

 private:
  std::string folder_;
  bool made_folder_;
  std::vector<std::string> written_;
  std::string audio_path_;
  UniqueFd audio_;
  bool kept_ = false;
};

int RunExtract(const Args& args) {
  ParsedArgs parsed;
  std::string err;
  if (!ParseArgs(args, {}, {}, &parsed, &err)) return UsageError(err, kExtractUsage);
  if (parsed.help) return ShowUsage(kExtractUsage);
  if (parsed.positional.size() != 2) return UsageError("give a TRACK and an OUTDIR", kExtractUsage);
  const std::string& track = parsed.positional[0];
  std::string folder = parsed.positional[1];
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  std::int64_t frames = 0;
  if (!TrackFramesOrProblem(track, &frames, &err)) return Fail(err);
  bool made_folder = false;
  if (!UseOrMakeFolder(folder, &made_folder, &err)) return Fail(err);

  // A fault found on the way leaves nothing behind: Output removes what it wrote.
  Output output(folder, made_folder);
  if (!output.StartAudio(frames * kAudioBytesPerFrame, &err)) return Fail(err);
  TrackCheck read = ReadTrack(track, [&](std::int64_t frame, const FrameBuffer& picture,
                                         std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
    return output.WriteFrame(frame, picture, &err) && output.AppendAudio(audio, &err);
  });
  if (read.result == TrackCheck::Result::kStopped) return Fail(err);
  if (read.result != TrackCheck::Result::kSound) return Fail(track + " is not a sound track: " + read.problem);
  if (!output.Keep(&err)) return Fail(err);

  if (frames == 0) {
    std::printf("%s holds no frames; wrote an empty %s/audio.wav\n", track.c_str(), folder.c_str());
  } else {
    std::printf("Extracted %lld frames as %s/0.png ... %lld.png and %lld audio bytes as %s/audio.wav\n",
                static_cast<long long>(frames), folder.c_str(),
                static_cast<long long>(frames - 1),
                static_cast<long long>(frames * kAudioBytesPerFrame), folder.c_str());
  }
  return kExitDone;
}

}  // namespace

const Command kExtractCommand{"extract", kExtractUsage, RunExtract};

}  // namespace zezoreduz
