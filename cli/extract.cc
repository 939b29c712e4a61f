// razi extract: a track's frames and audio back out as files.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "pictures/picture.h"
#include "samples/wav.h"
#include "system/files.h"
#include "system/pending_file.h"
#include "track/audio_format.h"
#include "track/track_reader.h"

namespace zezoreduz {

namespace {

// The files written so far, removed again unless the extraction completes.
class Output {
 public:
  Output(std::string folder, bool made_folder)
      : folder_(std::move(folder)), made_folder_(made_folder) {}
  ~Output() {
    if (!kept_) {
      audio_.Discard();
      for (const std::string& path : written_) RemoveFile(path);
      if (made_folder_) RemoveFolder(folder_);
    }
  }

  bool WriteFrame(std::int64_t frame, const FrameBuffer& picture, std::string* err) {
    std::string path = JoinPath(folder_, std::to_string(frame) + ".png");
    std::vector<std::uint8_t> png = EncodePng(FramePicture(picture), err);
    if (png.empty()) return false;
    if (int error = WriteNewFile(path, png); error != 0) {
      *err = "cannot write " + path + ": " + ErrorText(error);
      return false;
    }
    written_.push_back(path);
    return true;
  }

  // The audio is written as a pending file, named only when Keep is called.
  // It holds `bytes` of sound.
  bool StartAudio(std::int64_t bytes, std::string* err) {
    audio_path_ = JoinPath(folder_, kAudioName);
    std::string reason;
    if (!audio_.Create(folder_, &reason)) {
      *err = "cannot write " + audio_path_ + ": " + reason;
      return false;
    }
    return AppendAudio(WavHeader(static_cast<std::uint32_t>(bytes)), err);
  }

  bool AppendAudio(std::span<const std::uint8_t> bytes, std::string* err) {
    std::string reason;
    if (!audio_.Write(bytes, &reason)) {
      *err = "cannot write " + audio_path_ + ": " + reason;
      return false;
    }
    return true;
  }

  bool Keep(std::string* err) {
    std::string reason;
    if (!audio_.Commit(kAudioName, PendingFile::Replace::kNever, &reason)) {
      *err = "cannot write " + audio_path_ + ": " + reason;
      return false;
    }
    kept_ = true;
    return true;
  }

 private:
  std::string folder_;
  bool made_folder_;
  std::vector<std::string> written_;
  static constexpr char kAudioName[] = "audio.wav";
  std::string audio_path_;
  PendingFile audio_;
  bool kept_ = false;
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

  std::int64_t frames = 0;
  if (!TrackFramesOrProblem(track, &frames, &err)) return Fail(err);
  const FolderResult use = UseOrMakeFolder(folder, FolderUse::kMustBeEmpty, &err);
  if (use == FolderResult::kNotEmpty) return Fail(err + "; extract into a new folder");
  if (use == FolderResult::kFailed) return Fail(err);
  const bool made_folder = use == FolderResult::kMade;

  // A fault found on the way leaves nothing behind: Output removes what it wrote.
  Output output(folder, made_folder);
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
    std::span<const std::uint8_t> samples = audio;
    if (frame == 0) {
      first_byte = audio[0];
      samples = samples.subspan(1);
    }
    return output.WriteFrame(frame, picture, &err) && output.AppendAudio(samples, &err);
  });
  if (read.result == TrackCheck::Result::kStopped) return Fail(err);
  if (read.result != TrackCheck::Result::kWellFormed) {
    return Fail(track + " is not a well-formed track: " + read.problem);
  }
  if (!output.Keep(&err)) return Fail(err);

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
        "folder, or a new one in a folder that exists; a folder made for the\n"
        "extraction is removed again if it fails.\n",
    .exit_status = "0 when extracted, 1 when not (nothing left behind)",
    .run = RunExtract,
};

}  // namespace zezoreduz
