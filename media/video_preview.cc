#include "media/video_preview.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "media/ffmpeg.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/interrupt.h"
#include "system/pending_file.h"
#include "system/process.h"
#include "system/scratch_folder.h"
#include "track/track_encoder.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// What a run makes beside OUT, in a folder of its own: the sound and the
// chapters ffmpeg reads, and the video it writes until it is renamed to OUT.
constexpr char kScratchPrefix[] = ".razi-video-";
constexpr char kSoundName[] = "sound.u8";
constexpr char kChaptersName[] = "chapters.txt";
constexpr const char* kMadeNames[] = {kSoundName, kChaptersName, "video.mp4", "video.mkv"};
// The sound is written in pieces of about this size.
constexpr std::size_t kSoundBufferBytes = 1 << 20;

// How a video is encoded, and the report's words for it.
struct Encoding {
  const char* words;
  const char* muxer;
  const char* scratch_name;
  std::vector<std::string> codecs;
};

// H.264 in yuv420p with AAC in MP4, its index at the front: what phones and
// browsers play. The pictures are flat blocks of 16 greys, which x264 keeps
// sharp at a low cost even at its faster settings.
Encoding PlayableEncoding() {
  return {"H.264 and AAC in MP4",
          "mp4",
          "video.mp4",
          {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a",
           "aac", "-b:a", "128k", "-movflags", "+faststart"}};
}

// Every picture and every sample exactly as the disc holds them.
Encoding LosslessEncoding() {
  return {"FFV1 and 8-bit PCM in Matroska",
          "matroska",
          "video.mkv",
          {"-c:v", "ffv1", "-c:a", "pcm_u8"}};
}

bool EndsWithWithoutCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         SameNameWithoutCase(text.substr(text.size() - end.size()), end);
}

// Ends of names that say a kind of file other than either video razi makes:
// other videos, and the files of a disc and its workspace, which a video
// must never pass for.
constexpr const char* kOtherKindEnds[] = {".avi", ".webm", ".wmv", ".flv", ".ogv", ".mpg",
                                          ".mpeg", ".ts", ".bin", ".cue", ".wav", ".bmp", ".png"};

// The end of `name` among `ends`, or null.
template <std::size_t N>
const char* NamedAs(const std::string& name, const char* const (&ends)[N]) {
  for (const char* end : ends) {
    if (EndsWithWithoutCase(name, end)) return end;
  }
  return nullptr;
}

}  // namespace

namespace {

constexpr const char* kMp4Ends[] = {".mp4", ".m4v", ".mov"};

// Why `out` would pass for the window program, which a preview must never
// replace, or "".
std::string WindowProgramProblem(const std::string& out, const char* kind, const char* named) {
  const std::string name = NamePart(out);
  for (const std::string& program : {std::string(kWindowProgramName), std::string(kWindowProgramName) + ".exe"}) {
    if (SameNameWithoutCase(name, program)) {
      return std::string(kind) + " cannot be named " + program + ", the window program's name; name it " + named;
    }
  }
  return "";
}

}  // namespace

std::string VideoNameProblem(const std::string& out, bool lossless) {
  if (std::string problem = WindowProgramProblem(out, lossless ? "a --lossless video" : "an MP4 video",
                                                 lossless ? ".mkv" : ".mp4");
      !problem.empty()) {
    return problem;
  }
  if (!lossless) {
    if (EndsWithWithoutCase(out, ".mkv")) {
      return "an MP4 video cannot be named .mkv; name it .mp4, or give --lossless for Matroska";
    }
    if (const char* end = NamedAs(out, kOtherKindEnds)) {
      return std::string("an MP4 video cannot be named ") + end + "; name it .mp4";
    }
    return "";
  }
  const char* end = NamedAs(out, kMp4Ends);
  if (end == nullptr) end = NamedAs(out, kOtherKindEnds);
  if (end == nullptr) return "";
  return std::string("a --lossless video is Matroska and cannot be named ") + end + "; name it .mkv";
}

std::string SheetNameProblem(const std::string& out) {
  if (std::string problem = WindowProgramProblem(out, "a contact sheet", ".png"); !problem.empty()) {
    return problem;
  }
  const char* end = NamedAs(out, kMp4Ends);
  if (end == nullptr && EndsWithWithoutCase(out, ".mkv")) end = ".mkv";
  if (end == nullptr) end = NamedAs(out, kOtherKindEnds);
  if (end == nullptr || std::string_view(end) == ".png") return "";
  return std::string("a contact sheet is a PNG picture and cannot be named ") + end + "; name it .png";
}

namespace {

bool IsMadeName(const std::string& name) {
  return std::any_of(std::begin(kMadeNames), std::end(kMadeNames),
                     [&](const char* made) { return name == made; });
}

// Removes what a run makes in a scratch folder, but never anything else.
// Returns the paths left.
std::vector<std::string> RemoveVideoContents(const std::string& scratch) {
  std::vector<std::string> left;
  for (const std::string& name : FolderEntries(scratch)) {
    if (IsFolderLockFile(name)) continue;
    const std::string path = JoinPath(scratch, name);
    if (!IsMadeName(name) || !IsFileOrLink(path) || RemoveFile(path) != 0) {
      left.push_back(path);
    }
  }
  return left;
}

// Removes the scratch folders in `parent` that no run holds any more: those
// of a run that was killed.
void RemoveStaleScratchFolders(const std::string& parent, const ScratchWarning& warn) {
  ForEachAbandonedFolder(parent, kScratchPrefix, [&](const std::string& path, FolderLock* lock) {
    if (std::vector<std::string> left = RemoveScratchFolder(path, lock, RemoveVideoContents); !left.empty()) {
      warn(
          path +
          " is left over from an interrupted video; razi removed what it had made there, but not " +
          JoinPaths(left) + ": look through it and remove it");
    }
  });
}

// The folder beside OUT where a run makes its files, locked for as long as
// the run holds it, and removed with them.
class Scratch {
 public:
  explicit Scratch(ScratchWarning warn) : warn_(std::move(warn)) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { Remove(); }

  bool Create(const std::string& parent, const std::string& out, std::string* err) {
    if (int error = folder_.Make(parent, kScratchPrefix); error != 0) {
      *err = "cannot write " + out + ": " + ErrorText(error);
      return false;
    }
    if (int error = folder_.Lock(); error != 0) {
      *err = "cannot lock the scratch folder " + folder_.path() + ": " + ErrorText(error);
      return false;
    }
    return true;
  }

  void Remove() {
    const std::string path = folder_.path();
    if (std::vector<std::string> left = folder_.Remove(); !left.empty()) {
      warn_("could not remove all of " + path + ": " + JoinPaths(left) + " stayed");
    }
  }

  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  ScratchWarning warn_;
  ScratchFolder folder_{RemoveVideoContents};
};

// The files the video is made from, which OUT must never replace.
bool CollectInputs(const VideoSource& source, const std::vector<VideoPart>& parts,
                   std::vector<PreviewInput>* inputs, std::string* err) {
  if (source.disc) {
    const Workspace workspace{source.path};
    if (!AddPreviewInput(workspace.CueSheetPath(), "the cue sheet " + workspace.CueSheetPath(),
                         inputs, err)) {
      return false;
    }
  }
  for (const VideoPart& part : parts) {
    if (part.track_path.empty()) continue;
    const std::string what = (part.filler ? "the filler " : "the track ") + part.track_path;
    if (!AddPreviewInput(part.track_path, what, inputs, err)) return false;
  }
  return true;
}

// Shows how far the video has come: a line redrawn where the runner draws
// one, otherwise a note as each track is done.
class VideoProgress {
 public:
  VideoProgress(const std::vector<VideoPart>& parts, Progress* line, const VideoNote& note)
      : parts_(parts), total_(VideoFrames(parts)), line_(*line), note_(note) {}

  void Sound(std::int64_t frame) {
    line_.Show("Reading the sound: " + ProgressBar(frame, total_) + ", " + std::to_string(frame) +
               " of " + std::to_string(total_) + " frames");
  }

  void Picture() {
    ++shown_;
    line_.Show("Making the video:  " + ProgressBar(shown_, total_) + ", " + std::to_string(shown_) +
                   " of " + std::to_string(total_) + " frames",
               shown_ == total_);
    while (part_ < parts_.size() && shown_ >= part_end_ + parts_[part_].frames) {
      const VideoPart& part = parts_[part_];
      if (!part.chapter.empty()) chapter_ = part.chapter;
      if (part.kind == VideoPart::Kind::kTrack && !line_.drawing()) {
        note_(chapter_ + ": " + std::to_string(part.frames) + " frames (" + PlayingTime(part.frames) + ")");
      }
      part_end_ += part.frames;
      ++part_;
    }
  }

  void Clear() { line_.Clear(); }

 private:
  const std::vector<VideoPart>& parts_;
  const std::int64_t total_;
  Progress& line_;
  const VideoNote& note_;
  std::int64_t shown_ = 0;
  std::size_t part_ = 0;       // the part the next frame is of
  std::int64_t part_end_ = 0;  // the frames before it
  std::string chapter_;
};

// Writes the sound of every frame into `path`, as raw 8-bit samples.
bool WriteSound(const std::vector<VideoPart>& parts, const std::string& path, VideoProgress* progress,
                std::string* err) {
  UniqueFd file;
  int error = CreateNewFile(path, &file);
  std::vector<std::uint8_t> buffer;
  buffer.reserve(kSoundBufferBytes + kAudioBytesPerFrame);
  std::int64_t frames = 0;
  auto add = [&](std::span<const std::uint8_t> sound) {
    if (PendingInterrupt() != 0) return false;
    buffer.insert(buffer.end(), sound.begin(), sound.end());
    if (buffer.size() >= kSoundBufferBytes) {
      error = WriteAll(file.get(), buffer);
      buffer.clear();
    }
    progress->Sound(++frames);
    return error == 0;
  };
  std::string render_err;
  const bool rendered = error == 0 && RenderSound(parts, add, &render_err);
  if (rendered) error = WriteAll(file.get(), buffer);
  if (int close_error = file.Close(); error == 0) error = close_error;
  progress->Clear();
  if (error != 0) {
    *err = "cannot write " + path + ": " + ErrorText(error);
  } else if (!rendered) {
    *err = render_err;
  }
  return error == 0 && rendered;
}

// Writes the chapters' metadata for ffmpeg into `path`.
bool WriteChapters(const std::vector<VideoPart>& parts, const std::string& path, std::string* err) {
  const std::string text = ChapterMetadata(parts);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (int error = WriteNewFile(path, bytes); error != 0) {
    *err = "cannot write " + path + ": " + ErrorText(error);
    return false;
  }
  return true;
}

// ffmpeg's command line: the frames from its stdin, the sound and chapters
// from the scratch folder, the video into it. "file:" keeps a name from being
// read as an address or a protocol; -y only ever replaces a file in the
// folder this run made.
std::vector<std::string> FfmpegArguments(const Encoding& encoding, const Scratch& scratch) {
  const std::string size = std::to_string(kVideoWidth) + "x" + std::to_string(kVideoHeight);
  std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-y"};
  auto add = [&args](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
  add({"-f", "rawvideo", "-pix_fmt", "gray", "-video_size", size});
  add({"-framerate", std::to_string(kFramesPerSecond), "-i", "pipe:0"});
  add({"-protocol_whitelist", "file", "-f", "u8", "-ar", std::to_string(kAudioSampleRate)});
  add({"-ac", "1", "-i", "file:" + scratch.Path(kSoundName)});
  add({"-protocol_whitelist", "file", "-f", "ffmetadata", "-i",
       "file:" + scratch.Path(kChaptersName)});
  add({"-map", "0:v", "-map", "1:a", "-map_chapters", "2"});
  args.insert(args.end(), encoding.codecs.begin(), encoding.codecs.end());
  add({"-f", encoding.muxer, "file:" + scratch.Path(encoding.scratch_name)});
  return args;
}

// Runs ffmpeg, feeding it every picture of the parts. False and *err when the
// video could not be made.
bool Encode(const std::vector<VideoPart>& parts, const Encoding& encoding, const Scratch& scratch,
            VideoProgress* progress, std::string* err) {
  std::string render_err;
  bool refused = false;
  ProgramOptions options;
  options.on_input = [&](const InputWriter& write) {
    auto send = [&](std::span<const std::uint8_t> picture, std::span<const std::uint8_t>) {
      if (!write(picture)) {
        refused = true;
        return false;
      }
      progress->Picture();
      return true;
    };
    return RenderVideo(parts, send, &render_err);
  };
  ProgramResult run = RunProgram(FfmpegArguments(encoding, scratch), options);
  progress->Clear();
  if (PendingInterrupt() != 0 || run.interrupted) {
    *err = "interrupted";
    return false;
  }
  if (!run.started) {
    *err =
        run.start_error == ENOENT ? kNoFfmpegForVideo : "cannot start ffmpeg: " + run.start_reason;
    return false;
  }
  // A track that could not be read ended ffmpeg; that is the reason, not how
  // ffmpeg ended.
  if (!render_err.empty() && !refused) {
    *err = render_err;
    return false;
  }
  if (run.exit_status != 0 || run.end_signal != 0) {
    std::string reason = LastLine(run.errors);
    *err = "ffmpeg failed: " + (reason.empty() ? EndText(run) : reason);
    return false;
  }
  if (refused) {
    *err = "ffmpeg stopped reading the frames before the last";
    return false;
  }
  return true;
}

// Gives the finished video the name OUT, looking again at what has that
// name now: the run took a while.
bool Commit(const std::string& video, const std::string& out,
            const std::vector<PreviewInput>& inputs, bool replace, std::string* err) {
  if (Entry(video, Links::kDoNotFollow).kind != EntryKind::kFile) {
    *err = "ffmpeg wrote no video";
    return false;
  }
  if (int error = FlushFolderToDisk(FolderPart(video)); error != 0) {
    *err = "cannot write " + out + ": " + ErrorText(error);
    return false;
  }
  if (std::string problem = OutputProblem(out, inputs, replace); !problem.empty()) {
    *err = problem;
    return false;
  }
  if (int error = replace ? Rename(video, out) : MoveNoReplace(video, out); error != 0) {
    *err = error == EEXIST ? out + " exists; give --force to replace it"
                           : "cannot write " + out + ": " + ErrorText(error);
    return false;
  }
  SyncFolder(FolderPart(out));
  return true;
}

}  // namespace

VideoSource FindVideoSource(const std::string& given) {
  const std::string path = NormalizeFolder(given);
  const EntryKind kind = Entry(path).kind;
  if (kind == EntryKind::kFolder) {
    const std::string parent = FolderPart(path);
    if (!FileExists(JoinPath(path, kCueSheetName)) &&
        SameNameWithoutCase(NamePart(path), kFilesFolderName) &&
        FileExists(JoinPath(parent, kCueSheetName))) {
      return {parent, true};
    }
    return {path, true};
  }
  if (kind == EntryKind::kFile && SameNameWithoutCase(NamePart(path), kCueSheetName)) {
    return {FolderPart(path), true};
  }
  return {path, false};
}

const char* VideoEncodingWords(bool lossless) {
  return (lossless ? LosslessEncoding() : PlayableEncoding()).words;
}

int ChapterCount(const std::vector<VideoPart>& parts) {
  return static_cast<int>(std::count_if(
      parts.begin(), parts.end(), [](const VideoPart& part) { return !part.chapter.empty(); }));
}

bool PlanVideo(const VideoRequest& request, VideoPlan* plan, std::string* err) {
  plan->request = request;
  if (request.source.disc ? !PlanDiscVideo(request.source.path, request.filler, &plan->parts, err)
                          : !PlanTrackVideo(request.source.path, &plan->parts, err)) {
    return false;
  }
  plan->frames = VideoFrames(plan->parts);
  if (plan->frames == 0) {
    *err = request.source.path + " holds no frames to show";
    return false;
  }
  if (!CollectInputs(request.source, plan->parts, &plan->inputs, err)) return false;
  if (std::string problem = OutputProblem(request.out, plan->inputs, request.replace); !problem.empty()) {
    *err = problem;
    return false;
  }
  // Before any work: without ffmpeg there is nothing to make.
  if (ProgramResult probe = RunProgram({"ffmpeg", "-hide_banner", "-version"}); !probe.started) {
    *err = probe.start_error == ENOENT ? kNoFfmpegForVideo : "cannot start ffmpeg: " + probe.start_reason;
    return false;
  }
  return true;
}

bool MakeVideo(const VideoPlan& plan, Progress* progress, const VideoNote& note, const ScratchWarning& warn,
               std::string* err) {
  const VideoRequest& request = plan.request;
  const std::string folder = FolderPart(request.out);
  RemoveStaleScratchFolders(folder, warn);
  const Encoding encoding = request.lossless ? LosslessEncoding() : PlayableEncoding();
  Scratch scratch(warn);
  VideoProgress shown(plan.parts, progress, note);
  if (!scratch.Create(folder, request.out, err) ||
      !WriteSound(plan.parts, scratch.Path(kSoundName), &shown, err) ||
      !WriteChapters(plan.parts, scratch.Path(kChaptersName), err) ||
      !Encode(plan.parts, encoding, scratch, &shown, err)) {
    return false;
  }
  if (PendingInterrupt() != 0) {
    *err = "interrupted";
    return false;
  }
  if (!Commit(scratch.Path(encoding.scratch_name), request.out, plan.inputs, request.replace, err)) {
    return false;
  }
  scratch.Remove();
  return true;
}

}  // namespace zezoreduz
