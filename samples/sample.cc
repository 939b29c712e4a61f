#include "samples/sample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "samples/bmp.h"
#include "samples/wav.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "system/scratch_folder.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

static_assert(kFrameWidth == kFrameHeight, "the test picture is square");
constexpr int kSize = kFrameWidth;

// Bounces 0, 1, ... `span`, span - 1, ... 0, ...
int Bounce(int step, int span) {
  int phase = step % (2 * span);
  return phase <= span ? phase : 2 * span - phase;
}

// The test picture: a grey ramp of all sixteen levels scrolling left, and a
// ball in the opposite shade bouncing across it.
std::uint8_t SampleGrey(int frame, int row, int col) {
  int level = ((col + frame) % kSize) * 16 / kSize;
  int ball_x = 10 + Bounce(frame * 2, kSize - 20);
  int ball_y = 10 + Bounce(frame * 3, kSize - 20);
  int dx = col - ball_x;
  int dy = row - ball_y;
  if (dx * dx + dy * dy < 81) level = level < 8 ? 15 : 0;
  return static_cast<std::uint8_t>(level * 17);
}

}  // namespace

std::vector<std::uint8_t> SampleImage(int frame) {
  return MakeBmp(
      [frame](int row, int col) {
        const std::uint8_t grey = SampleGrey(frame, row, col);
        return BmpPixel{grey, grey, grey};
      },
      BmpForm::kClassic);
}

std::vector<std::uint8_t> SampleAudio(int frames) {
  const auto data_size = static_cast<std::uint32_t>(kAudioBytesPerFrame * static_cast<std::size_t>(frames));
  std::vector<std::uint8_t> wav = WavHeader(data_size);
  wav.resize(kWavHeaderSize + data_size);
  SampleTone(0, std::span(wav).subspan(kWavHeaderSize));
  return wav;
}

void SampleTone(std::uint32_t first, std::span<std::uint8_t> out) {
  // A tone that steps up a fifth every second, so that the sound's place in
  // the video can be heard.
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto i = static_cast<std::uint32_t>(first + k);
    double seconds = static_cast<double>(i) / kAudioSampleRate;
    double pitch = 220.0 * std::pow(1.5, static_cast<int>(seconds) % 4);
    double wave = std::sin(2 * std::numbers::pi * pitch * seconds);
    out[k] = static_cast<std::uint8_t>(std::lround(128 + 80 * wave));
  }
}

std::vector<std::uint8_t> BlankTrack(int frames) {
  std::vector<std::uint8_t> track;
  track.reserve(kFrameSize * static_cast<std::size_t>(std::max(frames, 0)) + kClosingRunSize);
  for (int k = 0; k < frames; ++k) {
    for (std::size_t g = 0; g < kHeaderGroups; ++g)
      track.insert(track.end(), {kHeaderMarker, kHeaderMarker, kHeaderMarker, 0});
    for (std::size_t g = 0; g < kPixelGroups; ++g)
      track.insert(track.end(), {0, 0, kPixelMarker, 0});
    for (std::size_t g = 0; g < kTrailerGroups; ++g)
      track.insert(track.end(), {kTrailerMarker, kTrailerMarker, kTrailerMarker, 0});
  }
  track.insert(track.end(), kClosingRunSize, 0);
  return track;
}

namespace {

// Bytes of tone computed and written at a time.
constexpr std::size_t kToneBlockSize = 64 * 1024;

// Writes the sample's audio for `frames` frames as `path`, a block at a
// time. Returns 0, or an errno value.
int WriteSampleAudio(const std::string& path, int frames) {
  const auto data_size = static_cast<std::uint32_t>(kAudioBytesPerFrame * static_cast<std::size_t>(frames));
  UniqueFd audio;
  int error = CreateNewFile(path, &audio);
  if (error == 0) error = WriteAll(audio.get(), WavHeader(data_size));
  std::vector<std::uint8_t> block(kToneBlockSize);
  for (std::uint32_t done = 0; error == 0 && done < data_size;) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(kToneBlockSize, data_size - done));
    SampleTone(done, std::span(block).first(size));
    error = WriteAll(audio.get(), std::span(block).first(size));
    done += size;
  }
  if (int close_error = audio.Close(); error == 0) error = close_error;
  return error;
}

// What a sample is made of: frame images and the audio.
bool IsSampleName(const std::string& name) { return IsInputName(name); }

}  // namespace

bool WriteSample(const std::string& folder, int frames, std::string* err) {
  const Workspace workspace{NormalizeFolder(folder)};
  const std::string files = workspace.FilesFolder();
  // The program folder is made if missing, but never its parent, so that a
  // mistyped path does not grow a tree of folders.
  MadeFolder program_folder;
  const FolderResult made = program_folder.UseOrMake(workspace.program_folder, FolderUse::kMayHoldFiles, err);
  if (made != FolderResult::kMade && made != FolderResult::kUsed) return false;
  PendingFolder sample(".razi-sample-", IsSampleName);
  switch (sample.Create(files, {}, err)) {
    case FolderResult::kNotEmpty:
      *err = files + " already holds files; choose a new folder for the sample";
      return false;
    case FolderResult::kFailed:
      return false;
    case FolderResult::kMade:
    case FolderResult::kUsed:
      break;
  }
  auto failed = [&](const std::string& name, int failure) {
    *err = "cannot write " + JoinPath(files, name) + ": " + ErrorText(failure);
    return false;
  };
  for (int k = 0; k < frames + kUnusedImages; ++k) {
    if (PendingInterrupt() != 0) {
      *err = "interrupted";
      return false;
    }
    if (int failure = CreateFileWith(sample.Path(ImageName(k)), SampleImage(k)); failure != 0) {
      return failed(ImageName(k), failure);
    }
  }
  if (int failure = WriteSampleAudio(sample.Path(kAudioFileName), frames); failure != 0) {
    return failed(kAudioFileName, failure);
  }
  if (!sample.Commit(err)) return false;
  program_folder.Keep();
  return true;
}

}  // namespace zezoreduz
