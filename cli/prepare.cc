// razi prepare: a workspace from any video, made with ffmpeg.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "cli/commands.h"
#include "cli/subprocess.h"
#include "samples/wav.h"
#include "track/convert_track.h"
#include "track/track_encoder.h"
#include "workspace/files.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

namespace fs = std::filesystem;

constexpr char kPrepareUsage[] =
    "Usage: razi prepare VIDEO FOLDER [--fit crop|pad|stretch] [--force]\n"
    "\n"
    "Makes the workspace FOLDER/Files from a video (any file ffmpeg can read):\n"
    "its pictures at 15 frames a second, in grey, scaled to 80 x 80, as 24-bit\n"
    "BMP files 0.bmp, 1.bmp, ... plus ten more after the last frame (the\n"
    "converter never uses the last ten), and its sound as audio.wav, 8-bit mono\n"
    "44,100 Hz, as long as the frames need (silence when the video has none).\n"
    "\n"
    "  --fit pad       keep the whole picture, with black bars (the default)\n"
    "  --fit crop      fill the frame, cutting the picture's edges off\n"
    "  --fit stretch   fill the frame, distorting the picture\n"
    "  --force         replace the images and audio already in FOLDER/Files\n"
    "\n"
    "Needs ffmpeg and ffprobe (Debian package ffmpeg).\n";

constexpr char kNoFfmpeg[] =
    "razi prepare needs ffmpeg and ffprobe to read videos; install the Debian package ffmpeg "
    "(sudo apt-get install ffmpeg)";

constexpr int kMaxFrames = kMaxImages - kUnusedImages;
constexpr std::uint8_t kSilence = 128;  // the middle of 8-bit unsigned samples

// The picture filters for each way of fitting a picture into 80 x 80. The grey
// conversion puts the picture's brightness into the green byte the converter
// reads.
const char* FitFilter(const std::string& fit) {
  if (fit == "pad") {
    return "fps=15,scale=80:80:force_original_aspect_ratio=decrease,"
           "pad=80:80:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,format=gray,format=bgr24";
  }
  if (fit == "crop") {
    return "fps=15,scale=80:80:force_original_aspect_ratio=increase,crop=80:80,setsar=1,"
           "format=gray,format=bgr24";
  }
  if (fit == "stretch") return "fps=15,scale=80:80,setsar=1,format=gray,format=bgr24";
  return nullptr;
}

// The last line ffmpeg wrote on stderr, to say why it failed.
std::string LastLine(const std::string& text) {
  std::string trimmed = text.substr(0, text.find_last_not_of("\r\n") + 1);
  std::size_t start = trimmed.find_last_of('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// The images and audio a Files folder holds, which a new workspace replaces.
std::vector<fs::path> WorkspaceInputs(const fs::path& files) {
  static const std::regex kInput(R"(([0-9]+\.bmp|audio\.wav))", std::regex::icase);
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(files, error)) {
    if (std::regex_match(entry.path().filename().string(), kInput)) found.push_back(entry.path());
  }
  return found;
}

// A temporary folder beside Files, removed with all it holds unless kept.
class ScratchFolder {
 public:
  bool Create(const std::string& parent, std::string* err) {
    std::string pattern = parent + "/.razi-prepare-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      *err = "cannot make a folder in " + parent + ": " + ErrorText(errno);
      return false;
    }
    path_ = pattern;
    return true;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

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

struct VideoInfo {
  bool has_video = false;
  bool has_audio = false;
  double seconds = 0;
};

bool Probe(const std::string& input, VideoInfo* info, std::string* err) {
  ProgramResult probe = RunProgram(
      {"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-show_entries",
       "format=duration:stream=codec_type", "-of", "default=noprint_wrappers=1", "-i", input},
      [&](std::string_view line) {
        if (line == "codec_type=video") info->has_video = true;
        if (line == "codec_type=audio") info->has_audio = true;
        if (line.starts_with("duration=")) info->seconds = std::atof(std::string(line.substr(9)).c_str());
      });
  if (!probe.started) {
    *err = probe.start_error == ENOENT ? kNoFfmpeg : "cannot start ffprobe: " + ErrorText(probe.start_error);
    return false;
  }
  if (probe.exit_status != 0) {
    *err = "ffprobe cannot read the video: " + LastLine(probe.errors);
    return false;
  }
  if (!info->has_video) {
    *err = "the file holds no pictures";
    return false;
  }
  return true;
}

bool RunFfmpeg(std::vector<std::string> args, const std::function<void(std::string_view)>& on_line,
               std::string* err) {
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"});
  ProgramResult run = RunProgram(args, on_line);
  if (!run.started) {
    *err = run.start_error == ENOENT ? kNoFfmpeg : "cannot start ffmpeg: " + ErrorText(run.start_error);
    return false;
  }
  if (run.exit_status != 0) {
    *err = "ffmpeg failed: " + LastLine(run.errors);
    return false;
  }
  return true;
}

bool MakeFrames(const std::string& input, const std::string& fit, const VideoInfo& info,
                const ScratchFolder& scratch, int* frames, std::string* err) {
  Progress progress;
  const long expected = std::lround(info.seconds * 15);
  bool made = RunFfmpeg(
      {"-protocol_whitelist", "file", "-i", input, "-an", "-sn", "-dn", "-vf", FitFilter(fit),
       "-frames:v", std::to_string(kMaxFrames), "-start_number", "0", "-c:v", "bmp", "-progress",
       "pipe:1", "-nostats", scratch.Path("%d.bmp")},
      [&](std::string_view line) {
        if (line.starts_with("frame=")) {
          progress.Show("Making frames: " + std::string(line.substr(6)) + " of about " +
                        std::to_string(expected));
        }
      },
      err);
  progress.Clear();
  if (!made) return false;
  *frames = 0;
  while (*frames < kMaxFrames && fs::exists(scratch.Path(ImageName(*frames)))) ++*frames;
  if (*frames == 0) {
    *err = "ffmpeg made no frames from the video";
    return false;
  }
  // The converter never uses the last ten images: repeat the last frame.
  for (int k = *frames; k < *frames + kUnusedImages; ++k) {
    std::error_code error;
    fs::copy_file(scratch.Path(ImageName(*frames - 1)), scratch.Path(ImageName(k)), error);
    if (error) {
      *err = "cannot copy a frame image: " + error.message();
      return false;
    }
  }
  return true;
}

// audio.wav with exactly the 2,940 bytes that each frame takes: the video's
// sound, cut or filled with silence, or only silence when it has none.
bool MakeAudio(const std::string& input, const VideoInfo& info, const ScratchFolder& scratch,
               int frames, std::string* err) {
  const std::string raw = scratch.Path("audio.raw");
  if (info.has_audio &&
      !RunFfmpeg({"-protocol_whitelist", "file", "-i", input, "-vn", "-sn", "-dn", "-ac", "1", "-ar",
                  "44100", "-c:a", "pcm_u8", "-f", "u8", raw},
                 {}, err)) {
    return false;
  }
  const std::size_t needed = kAudioBytesPerFrame * static_cast<std::size_t>(frames);
  const std::string path = scratch.Path(kAudioFileName);
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  UniqueFd in;
  if (info.has_audio) in = UniqueFd(::open(raw.c_str(), O_RDONLY | O_CLOEXEC));
  if (!out.valid() || (info.has_audio && !in.valid())) {
    *err = "cannot make audio.wav: " + ErrorText(errno);
    return false;
  }
  int error = WriteAll(out.get(), WavHeader(static_cast<std::uint32_t>(needed)));
  std::vector<std::uint8_t> block(1 << 16);
  for (std::size_t written = 0; error == 0 && written < needed;) {
    std::size_t want = std::min(block.size(), needed - written);
    std::size_t got = 0;
    if (in.valid() && (error = ReadFull(in.get(), block.data(), want, &got)) != 0) break;
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.begin() + static_cast<std::ptrdiff_t>(want), kSilence);
    error = WriteAll(out.get(), {block.data(), want});
    written += want;
  }
  if (int close_error = out.Close(); error == 0) error = close_error;
  if (error != 0) {
    *err = "cannot make audio.wav: " + ErrorText(error);
    return false;
  }
  return true;
}

// Moves the new images and audio into Files, removing the old ones first.
bool MoveIntoPlace(const ScratchFolder& scratch, const fs::path& files, int images, std::string* err) {
  std::error_code error;
  fs::create_directories(files, error);
  for (const fs::path& old : WorkspaceInputs(files)) fs::remove(old, error);
  std::vector<std::string> names{kAudioFileName};
  for (int k = 0; k < images; ++k) names.push_back(ImageName(k));
  for (const std::string& name : names) {
    fs::rename(scratch.Path(name), files / name, error);
    if (error) {
      *err = "cannot move " + name + " into " + files.string() + ": " + error.message();
      return false;
    }
  }
  return true;
}

int RunPrepare(const Args& args) {
  ParsedArgs parsed;
  std::string err;
  if (!ParseArgs(args, {"--force"}, {"--fit"}, &parsed, &err)) return UsageError(err, kPrepareUsage);
  if (parsed.help) return ShowUsage(kPrepareUsage);
  if (parsed.positional.size() != 2) return UsageError("give a VIDEO and a FOLDER", kPrepareUsage);
  const std::string fit = parsed.values.count("--fit") ? parsed.values["--fit"] : "pad";
  if (FitFilter(fit) == nullptr) {
    return UsageError("--fit takes crop, pad or stretch, not " + fit, kPrepareUsage);
  }
  const std::string video = NormalizeFolder(parsed.positional[0]);
  const Workspace workspace{NormalizeFolder(parsed.positional[1])};
  const fs::path files = workspace.FilesFolder();

  std::error_code error;
  if (!fs::is_regular_file(video, error) || ::access(video.c_str(), R_OK) != 0) {
    return Fail("cannot read " + video + ": " + (error ? error.message() : ErrorText(errno)));
  }
  if (!parsed.flags.count("--force") && !WorkspaceInputs(files).empty()) {
    return Fail(files.string() + " already holds frame images or audio; give --force to replace them");
  }
  // "file:" keeps ffmpeg from taking a name such as "http://..." as an address,
  // and the protocol list keeps a playlist from reaching beyond local files.
  const std::string input = "file:" + video;
  VideoInfo info;
  if (!Probe(input, &info, &err)) return Fail(video + ": " + err);
  fs::create_directories(workspace.program_folder, error);
  if (error) return Fail("cannot make " + workspace.program_folder + ": " + error.message());
  ScratchFolder scratch;
  int frames = 0;
  if (!scratch.Create(workspace.program_folder, &err) ||
      !MakeFrames(input, fit, info, scratch, &frames, &err) ||
      !MakeAudio(input, info, scratch, frames, &err) ||
      !MoveIntoPlace(scratch, files, frames + kUnusedImages, &err)) {
    return Fail(video + ": " + err);
  }
  std::printf("Workspace prepared: %s (%d frames, %s at 15 frames a second; %d images and %s%s)\n",
              files.c_str(), frames, PlayingTime(frames).c_str(), frames + kUnusedImages, kAudioFileName,
              info.has_audio ? "" : ", silent");
  return kExitDone;
}

}  // namespace

const Command kPrepareCommand{"prepare", kPrepareUsage, RunPrepare};

}  // namespace zezoreduz
