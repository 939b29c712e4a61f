#include "samples/sample.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "samples/bmp.h"
#include "samples/wav.h"
#include "track/convert_track.h"
#include "track/track_encoder.h"
#include "workspace/files.h"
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
  wav.reserve(kWavHeaderSize + data_size);
  // A tone that steps up a fifth every second, so that the sound's place in
  // the video can be heard.
  for (std::uint32_t i = 0; i < data_size; ++i) {
    double seconds = static_cast<double>(i) / kWavSampleRate;
    double pitch = 220.0 * std::pow(1.5, static_cast<int>(seconds) % 4);
    double wave = std::sin(2 * std::numbers::pi * pitch * seconds);
    wav.push_back(static_cast<std::uint8_t>(std::lround(128 + 80 * wave)));
  }
  return wav;
}

bool WriteSample(const std::string& folder, int frames, std::string* err) {
  namespace fs = std::filesystem;
  const Workspace workspace{NormalizeFolder(folder)};
  const fs::path files = workspace.FilesFolder();
  std::error_code error;
  if (fs::exists(files, error) && !fs::is_empty(files, error)) {
    *err = files.string() + " already holds files; choose a new folder for the sample";
    return false;
  }
  fs::create_directories(files, error);
  if (error) {
    *err = "cannot create " + files.string() + ": " + error.message();
    return false;
  }
  std::vector<std::string> written;
  auto write = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (int failure = WriteNewFile(path, bytes); failure != 0) {
      *err = "cannot write " + path + ": " + ErrorText(failure);
      for (const std::string& done : written) ::unlink(done.c_str());
      return false;
    }
    written.push_back(path);
    return true;
  };
  for (int k = 0; k < frames + kUnusedImages; ++k) {
    if (!write(workspace.ImagePath(k), SampleImage(k))) return false;
  }
  return write(workspace.AudioPath(), SampleAudio(frames));
}

}  // namespace zezoreduz
