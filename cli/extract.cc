// razi extract: a track's frames and audio back out as files.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "pictures/picture.h"
#include "samples/wav.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "system/scratch_folder.h"
#include "track/audio_format.h"
#include "track/track_reader.h"
#include "workspace/lookup.h"

namespace zezoreduz {

namespace {

constexpr char kScratchPrefix[] = ".razi-extract-";
constexpr char kAudioName[] = "audio.wav";

// What an extraction makes: the frames' pictures and the audio.
bool IsExtractedName(const std::string& name) {
  return NumberedName(name, ".png") >= 0 || name == kAudioName;
}

// The files of an extraction, made in a scratch folder and put in OUTDIR
// only once all are whole.
class Output {
 public:
  Output() : folder_(kScratchPrefix, IsExtractedName) {}

  // Starts OUTDIR `path`: missing, or an empty folder. False and *err.
  bool Create(const std::string& path, std::string* err) {
    path_ = path;
    std::string reason;
    switch (folder_.Create(path, Warn, &reason)) {
      case FolderResult::kNotEmpty:
        *err = reason + "; extract into a new folder";
        return false;
      case FolderResult::kFailed:
        *err = reason;
        return false;
      case FolderResult::kMade:
      case FolderResult::kUsed:
        return true;
    }
    return true;
  }

  bool WriteFrame(std::int64_t frame, const FrameBuffer& picture, std::string* err) {
    const std::string name = std::to_string(frame) + ".png";
    std::vector<std::uint8_t> png = EncodePng(FramePicture(picture), err);
    if (png.empty()) return false;
    if (int error = CreateFileWith(folder_.Path(name), png); error != 0) {
      *err = "cannot write " + JoinPath(path_, name) + ": " + ErrorText(error);
      return false;
    }
    return true;
  }

  // The audio holds `bytes` of sound after its header.
  bool StartAudio(std::int64_t bytes, std::string* err) {
    if (int error = CreateNewFile(folder_.Path(kAudioName), &audio_); error != 0) {
      *err = "cannot write " + JoinPath(path_, kAudioName) + ": " + ErrorText(error);
      return false;
    }
    return AppendAudio(WavHeader(static_cast<std::uint32_t>(bytes)), err);
  }

  bool AppendAudio(std::span<const std::uint8_t> bytes, std::string* err) {
    if (int error = WriteAll(audio_.get(), bytes); error != 0) {
      *err = "cannot write " + JoinPath(path_, kAudioName) + ": " + ErrorText(error);
      return false;
    }
    return true;
  }

  // Puts every file in OUTDIR. False and *err, with nothing there.
  bool Keep(std::string* err) {
    if (int error = audio_.Close(); error != 0) {
      *err = "cannot write " + JoinPath(path_, kAudioName) + ": " + ErrorText(error);
      return false;
    }
    return folder_.Commit(err);
  }

 private:
  std::string path_;
  PendingFolder folder_;
  UniqueFd audio_;
};

int RunExtract(const Arguments& args) {
  if (args.positional().size() != 2) return args.UsageError("give a TRACK and an OUTDIR");
  const std::string& track = args.positional()[0];
  std::string folder = args.positional()[1];
  std::string err;
  while (folder.size() > 1 && std::string_view(kPathSeparators).find(folder.back()) != std::string_view::npos &&
         !(folder.size() == 3 && folder[1] == ':')) {  // "C:\" stays whole
    folder.pop_back();
  }
  // Its files are named with one kind of separator, the system's own: on
  // Windows "C:/out" is shown as C:\out, and its pictures as C:\out\0.png.
  std::replace_if(
      folder.begin(), folder.end(),
      [](char c) { return std::string_view(kPathSeparators).find(c) != std::string_view::npos; },
      kPathSeparator[0]);

  std::int64_t frames = 0;
  if (!TrackFramesOrProblem(track, &frames, &err)) return Fail(err);

  // From here on a signal lets the run clean up first: the files made so far
  // are removed, and then razi ends as the signal would have it.
  DeferredInterrupt defer;
  // A fault found on the way leaves nothing behind: Output removes what it wrote.
  Output output;
  if (!output.Create(folder, &err)) return Fail(err);
  // The converter carries an audio file from its byte 43 on, and a WAV
  // file's sound starts after its 44-byte header: the track's first sound
  // byte is the header's last, which plays as silence. The samples of the
  // WAV file are all the others, so that converting it gives the track back.
  const std::int64_t carried = frames * static_cast<std::int64_t>(kAudioBytesPerFrame);
  const std::int64_t sound = std::max<std::int64_t>(carried - 1, 0);
  int first_byte = kSilentByte;
  if (!output.StartAudio(sound, &err)) return Fail(err);
  TrackCheck read = ReadTrack(track, [&](std::int64_t frame, const FrameBuffer& picture,
                                         std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
    if (PendingInterrupt() != 0) return false;
    std::span<const std::uint8_t> samples = audio;
    if (frame == 0) {
      first_byte = audio[0];
      samples = samples.subspan(1);
    }
    return output.WriteFrame(frame, picture, &err) && output.AppendAudio(samples, &err);
  });
  if (PendingInterrupt() != 0) return kExitStopped;
  if (read.result == TrackCheck::Result::kStopped) return Fail(err);
  if (read.result != TrackCheck::Result::kWellFormed) {
    return Fail(track + " is not a well-formed track: " + read.problem);
  }
  if (!output.Keep(&err)) return PendingInterrupt() != 0 ? kExitStopped : Fail(err);

  const std::string audio = JoinPath(folder, "audio.wav");
  if (frames == 0) {
    PrintReportLine(track + " holds no frames; wrote an empty " + audio);
  } else {
    PrintReportLine("Extracted " + std::to_string(frames) + " frames as " + JoinPath(folder, "0.png") +
                    " ... " + std::to_string(frames - 1) + ".png and " + std::to_string(sound) +
                    " audio bytes as " + audio);
  }
  if (first_byte != kSilentByte) {
    PrintReportLine("The track's first sound byte is " + std::to_string(first_byte) + ", not the silence (" +
                    std::to_string(kSilentByte) + ") that a WAV file's header plays as, so converting " +
                    audio + " gives " + std::to_string(kSilentByte) + " there.");
  }
  return kExitDone;
}

}  // namespace

const Command kExtractCommand{
    .name = "extract",
    .arguments = "TRACK OUTDIR",
    .summary = "get a track's frames and audio back as files",
    .group = "Checking it",
    .options = {},
    .description =
        "Writes the frames of the track file TRACK back as 80 x 80 greyscale PNG\n"
        "files OUTDIR/0.png, 1.png, ... (level L as grey 17 x L), and the sound it\n"
        "carries as OUTDIR/audio.wav, 8-bit mono 44,100 Hz: the samples that went\n"
        "in, so that converting the file gives the same sound. (The track's first\n"
        "sound byte is the silence that a WAV file's header plays as; a different\n"
        "one, from audio without a WAV header, is said.) OUTDIR must be an empty\n"
        "folder, or a new one in a folder that exists. The files are made in a\n"
        "scratch folder and put into OUTDIR only once all are whole: a failure or\n"
        "an interrupt leaves nothing behind.\n",
    .exit_status = "0 when extracted, 1 when not (nothing left behind)",
    .run = RunExtract,
};

}  // namespace zezoreduz
