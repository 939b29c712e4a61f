#include "media/prepare_media.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "disc/disc_folder.h"
#include "media/ffmpeg.h"
#include "samples/wav.h"
#include "system/files.h"
#include "system/pending_file.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr std::uint8_t kSilence = 128;  // the middle of 8-bit unsigned samples
// ffmpeg's 24-bit BMP of a frame: a 54-byte header and 80 rows of 240 bytes.
constexpr std::int64_t kFrameImageSize = 54 + 3 * kFrameWidth * kFrameHeight;

// Counts the frame images ffmpeg wrote, each of which must be whole.
bool CountFrames(const std::string& folder, int most, int* count, std::string* err) {
  for (*count = 0; *count < most; ++*count) {
    const EntryInfo info = Entry(JoinPath(folder, ImageName(*count)));
    if (info.kind == EntryKind::kNone) break;
    if (info.size != kFrameImageSize) {
      *err = "ffmpeg wrote " + ImageName(*count) + " with " + std::to_string(info.size) + " bytes, not " +
             std::to_string(kFrameImageSize);
      return false;
    }
  }
  return true;
}

}  // namespace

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

// Makes the frame images in `folder`, for `files`.
bool MakeFrames(const std::string& video, const std::string& fit, const MediaInfo& info,
                const std::string& folder, const std::string& files, Progress* progress, Frames* frames,
                std::string* err) {
  const long expected = std::min<long>(std::lround(info.seconds * kFramesPerSecond), kMostPreparedFrames);
  // One frame more than a disc holds tells a video that is too long. ffmpeg
  // runs in the folder with a pattern of a plain name, so that no "%" in the
  // folder's path is read as part of the pattern.
  ProgramOptions options;
  options.working_folder = folder;
  options.on_line = [&](std::string_view line) {
    if (line.starts_with("frame=")) {
      progress->Show("Making frames: " + std::string(line.substr(6)) + " of about " + std::to_string(expected));
    }
  };
  ProgramResult run = RunProgram(
      FfmpegArgs({"-protocol_whitelist", "file", "-i", "file:" + video, "-an", "-sn", "-dn", "-vf",
                  *FitFilter(fit), "-frames:v", std::to_string(kMostPreparedFrames + 1), "-start_number", "0",
                  "-c:v", "bmp", "-f", "image2", "-progress", "pipe:1", "-nostats", "%d.bmp"}),
      options);
  progress->Clear();
  if (RunFailed(run, "ffmpeg", err)) return false;
  if (!CountFrames(folder, kMostPreparedFrames + 1, &frames->count, err)) return false;
  if (frames->count == 0) {
    *err = "ffmpeg made no frames from the video";
    return false;
  }
  if (frames->count > kMostPreparedFrames) {
    frames->count = kMostPreparedFrames;
    frames->cut = true;
    RemoveFile(JoinPath(folder, ImageName(kMostPreparedFrames)));
  }
  // The converter never uses the last ten images: repeat the last frame.
  std::vector<std::uint8_t> last(kFrameImageSize);
  OpenedFile in;
  std::size_t got = 0;
  int error = OpenRegularFile(JoinPath(folder, ImageName(frames->count - 1)), &in);
  if (error == 0) error = ReadFull(in.fd.get(), last.data(), last.size(), &got);
  if (error == 0 && got != kFrameImageSize) error = EIO;
  for (int k = frames->count; error == 0 && k < frames->count + kUnusedImages; ++k) {
    error = WriteNewFile(JoinPath(folder, ImageName(k)), last);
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
bool MakeAudio(const std::string& sound, bool has_audio, const std::string& folder,
               const std::string& files, int frames, std::string* err) {
  const std::size_t needed = kAudioBytesPerFrame * static_cast<std::size_t>(frames);
  UniqueFd out;
  int error = CreateNewFile(JoinPath(folder, kAudioFileName), &out);
  if (error != 0) {
    *err = std::string("cannot write ") + kAudioFileName + " for " + files + ": " + ErrorText(error);
    return false;
  }
  error = WriteAll(out.get(), WavHeader(static_cast<std::uint32_t>(needed)));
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
        FfmpegArgs({"-protocol_whitelist", "file", "-i", "file:" + sound, "-vn", "-sn", "-dn", "-ac", "1",
                    "-ar", std::to_string(kAudioSampleRate), "-c:a", "pcm_u8", "-t", seconds, "-f", "u8", "pipe:1"}),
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

std::string CutNote(const MediaInfo& info) {
  const long total = std::lround(info.seconds * kFramesPerSecond);
  std::string note = "The video";
  if (total > kMostPreparedFrames) note += " runs " + PlayingTime(total) + ",";
  note += " longer than a disc holds (at most about " + std::to_string(kMostPreparedFrames / kFramesPerSecond / 60) +
          " minutes of tracks): kept its first " + std::to_string(kMostPreparedFrames) + " frames (" +
          PlayingTime(kMostPreparedFrames) + ")";
  if (total > kMostPreparedFrames) note += " and cut " + std::to_string(total - kMostPreparedFrames) + " frames";
  return note + ".\n";
}

}  // namespace zezoreduz
