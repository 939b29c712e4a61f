// The page's C API, natively: what the page's worker gets in the browser.

#include "web/web_api.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "convert/convert_track.h"
#include "samples/sample.h"
#include "samples/wav.h"
#include "signal/levels.h"
#include "tests/test_support.h"
#include "track/frame_image.h"
#include "web/pushed_track.h"
#include "workspace/workspace.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::FakeWindow;
using testing::ReadFile;
using testing::WriteFile;

class WebApiTest : public testing::TempFolderTest {
 protected:
  // The whole track of a Files folder, taken `batch` frames at a time.
  Bytes FilesTrack(const std::string& folder, int batch) {
    const int handle = razi_files_open(folder.c_str());
    EXPECT_GT(handle, 0) << razi_result();
    Bytes track;
    std::vector<std::uint8_t> out(std::max<std::size_t>(kFrameSize * static_cast<std::size_t>(batch), kClosingRunSize));
    for (int made; (made = razi_files_take(handle, out.data(), batch)) > 0;) {
      track.insert(track.end(), out.begin(), out.begin() + made);
    }
    razi_close(handle);
    return track;
  }

  // What the Convert operation writes for the same folder.
  Bytes Converted(const std::string& program_folder) {
    FakeWindow window;
    EXPECT_EQ(ConvertTrack(window, program_folder), Outcome::kCompleted);
    return ReadFile(Path("disc/0.BIN"));
  }
};

// The page's track of a Files folder is Convert's, byte for byte, in any
// batch size, given the program folder or the Files folder itself.
TEST_F(WebApiTest, AFilesFolderGivesConvertsTrack) {
  std::string err;
  ASSERT_TRUE(WriteSample(Path("disc"), 40, &err)) << err;
  const Bytes expected = Converted(Path("disc"));
  ASSERT_EQ(expected.size(), TrackLength(40));
  for (int batch : {1, 7, 64}) {
    EXPECT_EQ(testing::FirstDifference(FilesTrack(Path("disc"), batch), expected), "") << batch;
  }
  EXPECT_EQ(testing::FirstDifference(FilesTrack(Path("disc/Files"), 16), expected), "");
}

// Refusals are the desktop's messages, and leave no handle.
TEST_F(WebApiTest, AFilesFolderThatCannotMakeATrackIsRefusedWithConvertsMessage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    const char* title;
  } cases[] = {
      {"no images", {{"audio.wav", SampleAudio(1)}}, "BMP files not found!"},
      {"no audio", {{"0.bmp", SampleImage(0)}}, "BIN file not found!"},
      {"16-bit WAV", {{"0.bmp", SampleImage(0)}, {"audio.wav", [] {
         Bytes wav = WavHeader(100);
         wav[34] = 16;  // bits per sample
         wav.resize(200, 0);
         return wav;
       }()}}, "Audio file not playable!"},
      {"audio too short", {{"audio.wav", Bytes(100, 128)}}, "Audio file too short!"},
      {"a PNG among the images", {{"audio.wav", SampleAudio(2)}}, "Frame image too short!"},
  };
  for (const Case& c : cases) {
    const std::string folder = Path(std::string("files-") + c.what);
    testing::MakeFolder(folder);
    for (const auto& [name, bytes] : c.files) WriteFile(folder + "/" + name, bytes);
    if (std::string(c.what) == "audio too short") {
      for (int k = 0; k < 12; ++k) WriteFile(folder + "/" + ImageName(k), SampleImage(k));
    }
    if (std::string(c.what) == "a PNG among the images") {
      for (int k = 0; k < 12; ++k) WriteFile(folder + "/" + ImageName(k), k == 1 ? Bytes{0x89, 'P', 'N', 'G'} : SampleImage(k));
    }
    EXPECT_EQ(razi_files_open(folder.c_str()), 0) << c.what;
    const std::string result = razi_result();
    EXPECT_NE(result.find(std::string("\"title\":\"") + c.title + "\""), std::string::npos) << c.what << ": " << result;
  }
}

// A video's track: the frames and sound that prepare would write into a
// Files folder (each level as grey 17 x L, the sound after a WAV header)
// converted, whatever order and pieces they come in.
TEST_F(WebApiTest, PushedPicturesAndSoundMakeTheTrackThatPrepareAndConvertWould) {
  constexpr int kFrames = 12;
  std::vector<std::array<std::uint8_t, kGreyFrameBytes>> pictures(kFrames);
  for (int k = 0; k < kFrames; ++k) {
    for (std::size_t p = 0; p < kGreyFrameBytes; ++p) pictures[static_cast<std::size_t>(k)][p] = static_cast<std::uint8_t>((p * 7 + static_cast<std::size_t>(k) * 31) % 256);
  }
  Bytes sound(kAudioBytesPerFrame * kFrames - 1000);  // ends early: filled with silence
  for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(i * 13 % 256);

  // The desktop's way, through files.
  testing::MakeFolder(Path("disc"));
  testing::MakeFolder(Path("disc/Files"));
  std::array<std::uint8_t, kGreyFrameBytes> levels{};
  for (int k = 0; k < kFrames + kUnusedImages; ++k) {
    QuantizeFrame(pictures[static_cast<std::size_t>(std::min(k, kFrames - 1))], Dither::kOrdered, levels);
    for (std::uint8_t& level : levels) level = LevelGrey(level);
    WriteFile(Path("disc/Files/" + ImageName(k)), ClassicFrameImage(levels));
  }
  Bytes audio = WavHeader(static_cast<std::uint32_t>(kAudioBytesPerFrame * kFrames));
  audio.insert(audio.end(), sound.begin(), sound.end());
  audio.resize(kWavHeaderSize + kAudioBytesPerFrame * kFrames, kSilentByte);
  WriteFile(Path("disc/Files/audio.wav"), audio);
  const Bytes expected = Converted(Path("disc"));

  const int handle = razi_pushed_open(kFrames + 5, "ordered");  // the video ends before the plan's frames
  ASSERT_GT(handle, 0);
  Bytes track;
  std::vector<std::uint8_t> out(kFrameSize * 4 + kClosingRunSize);
  auto take = [&](bool finishing) {
    for (int made; (made = razi_pushed_take(handle, out.data(), 4, finishing ? 1 : 0)) > 0;) {
      track.insert(track.end(), out.begin(), out.begin() + made);
    }
  };
  std::size_t sound_at = 0;
  for (int k = 0; k < kFrames; ++k) {
    razi_pushed_picture(handle, pictures[static_cast<std::size_t>(k)].data());
    const std::size_t piece = std::min<std::size_t>(sound.size() - sound_at, 2000 + static_cast<std::size_t>(k) * 500);
    razi_pushed_sound(handle, sound.data() + sound_at, static_cast<int>(piece));
    sound_at += piece;
    take(false);
  }
  take(true);
  razi_close(handle);
  EXPECT_EQ(testing::FirstDifference(track, expected), "");
}

TEST_F(WebApiTest, ThePlanTheSheetAndTheFillerAreTheDesktops) {
  const double frames[] = {1800, 675};
  const std::string plan = razi_plan(frames, 2, 0, 0, "refuse");
  EXPECT_NE(plan.find("\"fits\":true"), std::string::npos) << plan;
  EXPECT_NE(plan.find("\"kilobytes\":20751,\"room_left\":293545"), std::string::npos) << plan;
  EXPECT_NE(plan.find("\"kilobytes\":7831,\"room_left\":285714"), std::string::npos) << plan;
  const double too_long[] = {20000, 20000};
  const std::string refused = razi_plan(too_long, 2, 0, 0, "refuse");
  EXPECT_NE(refused.find("\"fits\":false"), std::string::npos) << refused;
  EXPECT_EQ(std::string(razi_cue_sheet(2, 1)),
            "FILE 0.BIN BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
            "FILE 1.BIN BINARY\r\nTRACK 02 AUDIO\r\nPREGAP 00:02:00\r\nINDEX 01 00:00:00\r\n");
  EXPECT_EQ(razi_filler_length(182), 314818000);
  EXPECT_EQ(razi_track_kilobytes(1), 91);
}

// A frame taken apart gives back its levels and sound; a wrong marker is a fault.
TEST_F(WebApiTest, ReadsAFrameBack) {
  Bytes track = testing::TrackOf(1, 7);
  std::vector<std::uint8_t> levels(kGreyFrameBytes), audio(kAudioBytesPerFrame);
  ASSERT_EQ(razi_read_frame(track.data(), 0, levels.data(), audio.data()), 0) << razi_result();
  const Bytes blank = BlankTrack(1);
  track[kHeaderGroups * kGroupSize + 2] = 91;
  EXPECT_EQ(razi_read_frame(track.data(), 0, levels.data(), audio.data()), -1);
  EXPECT_NE(std::string(razi_result()).find("expected 90, found 91"), std::string::npos) << razi_result();
  EXPECT_EQ(razi_read_frame(blank.data(), 0, levels.data(), audio.data()), 0);
  EXPECT_EQ(levels, std::vector<std::uint8_t>(kGreyFrameBytes, 0));
}

}  // namespace
}  // namespace zezoreduz
