// The page's C API, natively: what the page's worker gets in the browser.

#include "web/web_api.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "convert/convert_track.h"
#include "disc/part_time.h"
#include "finalize/finalize_disc.h"
#include "samples/sample.h"
#include "samples/wav.h"
#include "signal/grey_picture.h"
#include "signal/levels.h"
#include "signal/sound.h"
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
    return ReadFile(program_folder + "/0.BIN");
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

  // Faded in and out, as prepare fades the sound it writes, or at one end
  // or none, as a song across tracks joined without pregaps is.
  for (auto [fade_in, fade_out] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}}) {
    SCOPED_TRACE(std::to_string(fade_in) + " " + std::to_string(fade_out));
    const std::string disc = "disc" + std::to_string(fade_in) + std::to_string(fade_out);
    // The desktop's way, through files.
    testing::MakeFolder(Path(disc));
    testing::MakeFolder(Path(disc + "/Files"));
    std::array<std::uint8_t, kGreyFrameBytes> levels{};
    for (int k = 0; k < kFrames + kUnusedImages; ++k) {
      QuantizeFrame(pictures[static_cast<std::size_t>(std::min(k, kFrames - 1))], Dither::kOrdered, levels);
      for (std::uint8_t& level : levels) level = LevelGrey(level);
      WriteFile(Path(disc + "/Files/" + ImageName(k)), ClassicFrameImage(levels));
    }
    Bytes audio = WavHeader(static_cast<std::uint32_t>(kAudioBytesPerFrame * kFrames));
    audio.insert(audio.end(), sound.begin(), sound.end());
    audio.resize(kWavHeaderSize + kAudioBytesPerFrame * kFrames, kSilentByte);
    if (fade_in) FadeIn({audio.data() + kWavHeaderSize, kFadeSamples});
    if (fade_out) FadeOut({audio.data() + audio.size() - kFadeSamples, kFadeSamples});
    WriteFile(Path(disc + "/Files/audio.wav"), audio);
    const Bytes expected = Converted(Path(disc));

    const int handle = razi_pushed_open(kFrames + 5, "ordered");  // the video ends before the plan's frames
    ASSERT_GT(handle, 0);
    razi_pushed_fades(handle, fade_in ? 1 : 0, fade_out ? 1 : 0);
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
}

// A song across tracks goes on in each from the sample where the one
// before left it, as razi disc plays it: a track plays one sample fewer
// than its frames carry.
TEST_F(WebApiTest, ASongAcrossTracksStartsWhereTheTrackBeforeLeftIt) {
  const double frames[] = {75, 60, 1};
  double starts[3] = {-1, -1, -1};
  ASSERT_EQ(razi_song_starts(frames, 3, starts), 0);
  EXPECT_EQ(starts[0], 0);
  EXPECT_DOUBLE_EQ(starts[1], (75.0 * 2940 - 1) / 44100);
  EXPECT_DOUBLE_EQ(starts[2], (135.0 * 2940 - 2) / 44100);
  const double none[] = {75, NAN};
  EXPECT_EQ(razi_song_starts(none, 2, starts), -1);
  EXPECT_EQ(razi_song_starts(frames, -1, starts), -1);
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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool Has(const std::string& json, const std::string& part) { return json.find(part) != std::string::npos; }

// The page's times are razi's: the same text is the same time, or no time.
TEST_F(WebApiTest, TimesAndPartsAreRazis) {
  struct Case {
    const char* text;
    double seconds;  // -1: no time
  };
  for (const Case& c : {Case{"75", 75}, Case{"1:15.5", 75.5}, Case{"0:01:15", 75}, Case{"1:75", -1},
                        Case{"1.5:10", -1}, Case{"99999999999999999999999999999", -1}, Case{"", -1},
                        Case{"-3", -1}}) {
    EXPECT_EQ(razi_parse_time(c.text), c.seconds) << c.text;
  }
  EXPECT_EQ(razi_part_frames(125, 80, 45), 675);
  EXPECT_EQ(razi_part_frames(10, 0, -1), 150) << "no duration: to the end";
  EXPECT_EQ(razi_part_frames(10, 0, kNaN), 150);
  EXPECT_EQ(razi_part_frames(kNaN, 0, -1), 0);
  EXPECT_EQ(razi_part_frames(2.7e20, 0, -1), static_cast<double>(kLongestPartFrames));
  EXPECT_EQ(std::string(razi_part_text(80, 675)), "1:20.00-2:05.00");
  EXPECT_EQ(std::string(razi_part_text(0, kNaN)), "0:00.00-0:00.00");
}

// Numbers the page cannot have sent are refused, or held within what a disc
// holds, never cast into numbers they are not.
TEST_F(WebApiTest, NumbersNoDiscHasAreRefusedOrHeldWithinOne) {
  const double huge[] = {2.7e20};
  const std::string plan = razi_plan(huge, 1, 0, 0, "refuse");
  EXPECT_TRUE(Has(plan, "\"fits\":false")) << plan;
  EXPECT_TRUE(Has(plan, "\"frames\":" + std::to_string(kLongestPartFrames))) << plan;
  const double odd[] = {kNaN, -5, 1800, kInfinity};
  const std::string held = razi_plan(odd, 4, 0, 0, "drop");
  EXPECT_TRUE(Has(held, "{\"number\":0,\"name\":\"0.BIN\",\"frames\":0,")) << held;
  EXPECT_TRUE(Has(held, "{\"number\":1,\"name\":\"1.BIN\",\"frames\":0,")) << held;
  EXPECT_TRUE(Has(held, "\"frames\":1800,")) << held;
  EXPECT_TRUE(Has(held, "\"dropped\":true")) << held;
  const double one[] = {1800};
  struct Refused {
    const char* what;
    int count, tracks;
    double kilobytes;
    const char* fit;
  };
  for (const Refused& r : {Refused{"a count below 0", -1, 0, 0, "refuse"}, Refused{"too many parts", INT_MAX, 0, 0, "refuse"},
                           Refused{"tracks below 0", 1, -1, 0, "refuse"}, Refused{"1000 tracks", 1, 1000, 0, "refuse"},
                           Refused{"kilobytes that are no number", 1, 0, kNaN, "refuse"},
                           Refused{"kilobytes below 0", 1, 0, -1, "refuse"},
                           Refused{"infinite kilobytes", 1, 0, kInfinity, "refuse"},
                           Refused{"a way to fit no one knows", 1, 0, 0, "sideways"}}) {
    const std::string answer = razi_plan(one, r.count, r.tracks, r.kilobytes, r.fit);
    EXPECT_TRUE(Has(answer, "\"ok\":false,\"title\":\"Plan not made!\"")) << r.what << ": " << answer;
  }

  for (double kilobytes : {kNaN, -1.0, 315000.0, 1e300, kInfinity}) {
    EXPECT_EQ(razi_filler_length(kilobytes), -1) << kilobytes;
  }
  EXPECT_EQ(razi_filler_length(314999), 1000);
  for (double frames : {kNaN, -1.0, 2.7e20, kInfinity}) {
    EXPECT_EQ(razi_track_length(frames), -1) << frames;
    EXPECT_EQ(razi_track_kilobytes(frames), -1) << frames;
    EXPECT_EQ(std::string(razi_playing_time(frames)), "") << frames;
  }
  EXPECT_EQ(razi_playing_time(1800), std::string("2:00.00"));
  for (double bytes : {kNaN, -1.0, 1e300}) EXPECT_EQ(razi_counted_kilobytes(bytes), -1) << bytes;
  EXPECT_EQ(razi_counted_kilobytes(1023), 1023);
  EXPECT_EQ(razi_counted_kilobytes(2047), 1);
  for (int files : {-5, 0, 100, INT_MAX}) EXPECT_EQ(std::string(razi_cue_sheet(files, 1)), "") << files;
  EXPECT_EQ(std::string(razi_track_name(7)), "7.BIN");
  for (int number : {-1, 100, INT_MIN}) EXPECT_EQ(std::string(razi_track_name(number)), "") << number;
  EXPECT_EQ(razi_image_number("7.BMP"), 7);
  EXPECT_EQ(razi_image_number("007.bmp"), -1);
  EXPECT_EQ(razi_image_number("7.BIN"), -1);
  EXPECT_EQ(razi_track_number("12.bin"), 12);
  EXPECT_EQ(razi_track_number("RAZI.cue"), -1);

  std::vector<std::uint8_t> frame(kFrameSize), levels(kGreyFrameBytes), audio(kAudioBytesPerFrame);
  for (double index : {kNaN, -1.0, 1e300}) {
    EXPECT_EQ(razi_read_frame(frame.data(), index, levels.data(), audio.data()), -1) << index;
  }
  for (int most : {-1, INT_MAX}) EXPECT_EQ(razi_pushed_open(most, "ordered"), 0) << most;
  std::vector<std::uint8_t> luma(64 * 64), grey(kGreyFrameBytes);
  struct Plane {
    int width, height, stride;
  };
  for (const Plane& p : {Plane{0, 64, 64}, Plane{64, 0, 64}, Plane{64, 64, 63}, Plane{-64, 64, 64},
                         Plane{20000, 1, 20000}, Plane{64, INT_MAX, 64}}) {
    EXPECT_EQ(razi_fit_picture(luma.data(), p.width, p.height, p.stride, 1, "pad", grey.data()), -1)
        << p.width << " x " << p.height << ", stride " << p.stride;
  }
  EXPECT_EQ(razi_fit_picture(luma.data(), 64, 64, 64, 1, "pad", grey.data()), 0);
}

// A rate or channels no decoder gives would make the core take memory by
// the rate (a resampler's filter for 2^31 - 1 a second takes 275 GB):
// refused, as a gain or a target that is no number is.
TEST_F(WebApiTest, ASoundNoDecoderGivesIsRefused) {
  struct Case {
    int rate, channels;
    double gain;
  };
  for (const Case& c : {Case{INT_MAX, 1, 0}, Case{0, 1, 0}, Case{-44100, 1, 0}, Case{384001, 2, 0},
                        Case{48000, 0, 0}, Case{48000, 65, 0}, Case{48000, 2, kNaN}, Case{48000, 2, kInfinity},
                        Case{48000, 2, 1e9}}) {
    EXPECT_EQ(razi_sound_open(c.rate, c.channels, c.gain, "triangular"), 0) << c.rate << " " << c.channels << " " << c.gain;
    if (c.gain == 0) {
      EXPECT_EQ(razi_meter_open(c.rate, c.channels), 0) << c.rate << " " << c.channels;
    }
  }
  const int meter = razi_meter_open(384000, 64);
  ASSERT_GT(meter, 0);
  for (double target : {kNaN, 1.0, -71.0}) {
    EXPECT_TRUE(Has(razi_meter_figures(meter, target), "\"ok\":false")) << target;
  }
  EXPECT_TRUE(Has(razi_meter_figures(meter, -16), "\"ok\":true"));
  razi_close(meter);
}

// Samples that are no number, infinite or far beyond full scale play as
// silence or as full scale, and leave the samples around them as they are.
TEST_F(WebApiTest, SamplesThatAreNoNumberPlayAsSilence) {
  constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
  const std::vector<float> samples = {kFloatNaN, kFloatInfinity, -kFloatInfinity, 0.5f, 1e30f, -1e30f, 0};
  const int sound = razi_sound_open(44100, 1, 0, "none");
  ASSERT_GT(sound, 0);
  razi_sound_add(sound, samples.data(), static_cast<int>(samples.size()));
  const int ready = razi_sound_finish(sound);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ready));
  ASSERT_EQ(razi_sound_take(sound, out.data(), ready), ready);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{128, 128, 128, 192, 255, 0, 128}));
  razi_close(sound);

  // Resampled, a sample that is no number spreads nothing over its neighbours.
  std::vector<float> stereo(2 * 48000, 0.0f);
  stereo[2 * 24000] = kFloatNaN;
  stereo[2 * 24000 + 1] = kFloatInfinity;
  const int resampled = razi_sound_open(48000, 2, 0, "none");
  ASSERT_GT(resampled, 0);
  razi_sound_add(resampled, stereo.data(), 48000);
  const int count = razi_sound_finish(resampled);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  razi_sound_take(resampled, bytes.data(), count);
  EXPECT_NEAR(count, 44100, 2);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 128));
  razi_close(resampled);
}

// The tracks a disc folder plays: the run of tracks, each with the pregap
// its sheet gives it, or without a sheet the pregap asked for.
TEST_F(WebApiTest, ADiscPlaysItsTracksWithTheSheetsPregaps) {
  testing::MakeFolder(Path("disc"));
  WriteFile(Path("disc/0.BIN"), testing::TrackOf(2));
  WriteFile(Path("disc/1.bin"), testing::TrackOf(1));
  ASSERT_EQ(razi_disc_tracks(Path("disc").c_str(), 0), 1) << razi_result();
  EXPECT_EQ(std::string(razi_result()),
            "{\"ok\":true,\"tracks\":[{\"name\":\"0.BIN\",\"pregap\":false},{\"name\":\"1.bin\",\"pregap\":false}]}");
  FakeWindow window;
  window.check_box = 1;
  ASSERT_EQ(FinalizeDisc(window, Path("disc")), Outcome::kCompleted);
  ASSERT_EQ(razi_disc_tracks(Path("disc").c_str(), 0), 1) << razi_result();
  EXPECT_EQ(std::string(razi_result()),
            "{\"ok\":true,\"tracks\":[{\"name\":\"0.BIN\",\"pregap\":false},{\"name\":\"1.bin\",\"pregap\":true}]}");
  // A sheet that names a track outside the folder plays nothing, and says so.
  const Bytes sheet = ReadFile(Path("disc/RAZI.cue"));
  std::string text(sheet.begin(), sheet.end());
  text.replace(text.find("FILE 0.BIN"), 10, "FILE ../0.BIN");
  WriteFile(Path("disc/RAZI.cue"), Bytes(text.begin(), text.end()));
  EXPECT_EQ(razi_disc_tracks(Path("disc").c_str(), 1), 0);
  EXPECT_TRUE(Has(razi_result(), "FILE ../0.BIN is not the name of a file in the program folder")) << razi_result();
  WriteFile(Path("disc/RAZI.cue"), sheet);
  WriteFile(Path("disc/3.BIN"), Bytes(50, 1));
  EXPECT_EQ(razi_disc_tracks(Path("disc").c_str(), 1), 0);
  EXPECT_TRUE(Has(razi_result(), "\"ok\":false")) << razi_result();
}

// A picture handed over by a browser's decoder becomes the greys razi makes
// of it: at any bit depth, turned as it is shown, one field of it alone.
TEST_F(WebApiTest, PicturesOfEveryDepthAndTurnFitAsRazisDo) {
  constexpr int kWidth = 64, kHeight = 36;
  std::vector<std::uint8_t> plane(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) plane[static_cast<std::size_t>(y * kWidth + x)] = static_cast<std::uint8_t>(16 + (x * 7 + y * y * 3) % 220);
  }
  std::array<std::uint8_t, kGreyFrameBytes> expected{}, grey{};
  FitPicture({plane.data(), kWidth, kHeight, kWidth, true}, PictureFit::kPad, expected);
  // A 16:9 picture padded: 45 rows from row 17.
  EXPECT_EQ(expected[16 * 80 + 40], 0);
  EXPECT_NE(expected[17 * 80 + 40], 0);
  EXPECT_NE(expected[61 * 80 + 40], 0);
  EXPECT_EQ(expected[62 * 80 + 40], 0);

  // The same picture in 10 and 16 bits, two bytes a sample.
  for (int bits : {10, 16}) {
    std::vector<std::uint8_t> wide(2 * plane.size());
    for (std::size_t i = 0; i < plane.size(); ++i) {
      const int value = plane[i] << (bits - 8);
      wide[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
      wide[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    ASSERT_EQ(razi_fit_luma(wide.data(), kWidth, kHeight, 2 * kWidth, bits, 1, 1, 1, 0, 0, "pad", grey.data()), 0);
    EXPECT_EQ(grey, expected) << bits << " bits";
  }

  // Stored turned the other way round and shown turned back: the same.
  for (int turns : {1, 2, 3}) {
    const bool quarter = turns % 2 == 1;
    const int stored_width = quarter ? kHeight : kWidth, stored_height = quarter ? kWidth : kHeight;
    std::vector<std::uint8_t> stored(plane.size());
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Shown pixel (x, y) of a picture shown turned clockwise.
        int c = x, r = y;
        if (turns == 1) c = y, r = stored_height - 1 - x;
        if (turns == 2) c = stored_width - 1 - x, r = stored_height - 1 - y;
        if (turns == 3) c = stored_width - 1 - y, r = x;
        stored[static_cast<std::size_t>(r * stored_width + c)] = plane[static_cast<std::size_t>(y * kWidth + x)];
      }
    }
    ASSERT_EQ(razi_fit_luma(stored.data(), stored_width, stored_height, stored_width, 8, 1, 1, 1, turns, 0, "pad", grey.data()), 0);
    EXPECT_EQ(grey, expected) << turns << " quarter turns";
  }

  // Anamorphic: 32 x 36 samples twice as wide as high are the 64 x 36 picture's shape.
  std::vector<std::uint8_t> narrow(32 * kHeight, 100);
  ASSERT_EQ(razi_fit_luma(narrow.data(), 32, kHeight, 32, 8, 1, 2, 1, 0, 0, "pad", grey.data()), 0);
  EXPECT_EQ(grey[16 * 80 + 40], 0);
  EXPECT_NE(grey[17 * 80 + 40], 0);

  // One field: the rows between are not looked at (a woven picture of
  // samples twice as wide as high, so that its field is the picture).
  std::vector<std::uint8_t> woven(plane.size() * 2);
  for (int y = 0; y < 2 * kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      woven[static_cast<std::size_t>(y * kWidth + x)] = y % 2 == 0 ? plane[static_cast<std::size_t>(y / 2 * kWidth + x)] : 235;
    }
  }
  ASSERT_EQ(razi_fit_luma(woven.data(), kWidth, 2 * kHeight, kWidth, 8, 1, 2, 1, 0, 1, "pad", grey.data()), 0);
  EXPECT_EQ(grey, expected);

  // A picture larger than the frame, of bright samples whose sums are the
  // largest, at a stride wider than its rows: razi's greys of it.
  constexpr int kLargeWidth = 1283, kLargeHeight = 723, kLargeStride = 1300;
  std::vector<std::uint8_t> large(static_cast<std::size_t>(kLargeStride) * kLargeHeight, 0);
  for (int y = 0; y < kLargeHeight; ++y) {
    for (int x = 0; x < kLargeWidth; ++x) large[static_cast<std::size_t>(y * kLargeStride + x)] = static_cast<std::uint8_t>(200 + (x * 13 + y * 7) % 56);
  }
  for (PictureFit fit : {PictureFit::kPad, PictureFit::kCrop, PictureFit::kStretch}) {
    FitPicture({large.data(), kLargeWidth, kLargeHeight, kLargeStride, true}, fit, expected);
    const char* name = fit == PictureFit::kPad ? "pad" : fit == PictureFit::kCrop ? "crop" : "stretch";
    ASSERT_EQ(razi_fit_luma(large.data(), kLargeWidth, kLargeHeight, kLargeStride, 8, 1, 1, 1, 0, 0, name, grey.data()), 0);
    EXPECT_EQ(grey, expected) << name;
  }

  // Planes no decoder gives are refused.
  for (auto [bits, stride] : {std::pair{7, kWidth}, {17, 2 * kWidth}, {10, kWidth}}) {
    EXPECT_EQ(razi_fit_luma(plane.data(), kWidth, kHeight, stride, bits, 1, 1, 1, 0, 0, "pad", grey.data()), -1) << bits;
  }
}

// The pictures of a track with its own settings, fitted in any order and
// adjusted in the track's: the same greys as razi_picture_fit makes of
// them one after another (a crop point, levels followed over the frames,
// sharpening), and a crop point taken in the picture as it is shown.
TEST_F(WebApiTest, ATracksPicturesAreFittedAtItsCropPointAndAdjustedInOrder) {
  constexpr int kWidth = 96, kHeight = 54;
  std::vector<std::vector<std::uint8_t>> planes;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint8_t> plane(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        plane[static_cast<std::size_t>(y * kWidth + x)] = static_cast<std::uint8_t>(40 + (x * 3 + y + 5 * k) % 60);
      }
    }
    planes.push_back(plane);
  }
  const int whole = razi_picture_open("crop", "0.2,0.5", "auto", 1);
  const int fitted = razi_picture_open("crop", "0.2,0.5", "auto", 1);
  ASSERT_GT(whole, 0);
  ASSERT_GT(fitted, 0);
  // Fitted last to first, as the page's decoders may hand them over.
  std::vector<std::array<std::uint8_t, kGreyFrameBytes>> greys(planes.size());
  for (std::size_t k = planes.size(); k-- > 0;) {
    ASSERT_EQ(razi_picture_luma(fitted, planes[k].data(), kWidth, kHeight, kWidth, 8, 1, 1, 1, 0, 0, greys[k].data()), 0);
  }
  for (std::size_t k = 0; k < planes.size(); ++k) {
    std::array<std::uint8_t, kGreyFrameBytes> expected{};
    ASSERT_EQ(razi_picture_fit(whole, planes[k].data(), kWidth, kHeight, kWidth, 1, 1, 1, k == 0, expected.data()), 0);
    ASSERT_EQ(razi_picture_adjust(fitted, greys[k].data(), kWidth, kHeight, 1, 1, 0, 0, k == 0), 0);
    EXPECT_EQ(greys[k], expected) << "frame " << k;
  }
  razi_close(whole);

  // A landscape picture stored turned: crop=top keeps the top of it as shown.
  std::vector<std::uint8_t> stored(kWidth * kHeight);
  for (int r = 0; r < kWidth; ++r) {
    for (int c = 0; c < kHeight; ++c) stored[static_cast<std::size_t>(r * kHeight + c)] = static_cast<std::uint8_t>(16 + 2 * r);
  }
  const int top = razi_picture_open("crop", "top", "as-is", 0);
  std::array<std::uint8_t, kGreyFrameBytes> shown{};
  // Stored kHeight wide and kWidth high, shown a quarter turn clockwise: a
  // portrait whose stored rows run across, the brightest shown at the left.
  ASSERT_EQ(razi_picture_luma(top, stored.data(), kHeight, kWidth, kHeight, 8, 1, 1, 1, 1, 0, shown.data()), 0);
  std::array<std::uint8_t, kGreyFrameBytes> middle{};
  ASSERT_EQ(razi_fit_luma(stored.data(), kHeight, kWidth, kHeight, 8, 1, 1, 1, 1, 0, "crop", middle.data()), 0);
  EXPECT_EQ(shown, middle) << "a picture wider than high shown turned: its top is cut by no crop";
  ASSERT_EQ(razi_picture_luma(top, stored.data(), kHeight, kWidth, kHeight, 8, 1, 1, 1, 0, 0, shown.data()), 0);
  std::array<std::uint8_t, kGreyFrameBytes> upright{};
  FitPicture({stored.data(), kHeight, kWidth, kHeight, true}, PictureFit::kCrop, upright, CropPoint{0.5, 0});
  EXPECT_EQ(shown, upright) << "upright, a portrait cropped keeps its top";
  EXPECT_LT(shown[40], middle[40 * 80 + 40]) << "its top is darker than its middle";
  EXPECT_EQ(razi_picture_luma(top, stored.data(), kHeight, kWidth, kHeight - 1, 8, 1, 1, 1, 0, 0, shown.data()), -1);
  EXPECT_EQ(razi_picture_adjust(top + 1000, shown.data(), kHeight, kWidth, 1, 1, 0, 0, 0), -1);
  razi_close(top);
  razi_close(fitted);
}

// A part of a video holds what a player shows in that span: no picture
// before the pictures start or after they end.
TEST_F(WebApiTest, AVideosPartHoldsThePicturesAPlayerShowsInIt) {
  struct Case {
    double pictures_start, pictures_end, start, duration;
    double first;
    int frames;
    const char* part;
  } cases[] = {
      {0, 10, 0, -1, 0, 150, "0:00.00-0:10.00"},
      {2, 10, 0, -1, 2, 120, "0:02.00-0:10.00"},     // the pictures start late
      {2, 10, 0, 5, 2, 45, "0:02.00-0:05.00"},       // a part that starts before them
      {0, 8, 6, 5, 6, 30, "0:06.00-0:08.00"},        // and one that runs past their end
      {2, 10, 0, 1, 2, 0, "0:02.00-0:02.00"},        // ends before they start
      {NAN, NAN, 1, 2, 1, 0, "0:01.00-0:01.00"},
  };
  for (const Case& c : cases) {
    const std::string json = razi_video_part(c.pictures_start, c.pictures_end, c.start, c.duration);
    EXPECT_NE(json.find("\"frames\":" + std::to_string(c.frames) + ","), std::string::npos) << json;
    EXPECT_NE(json.find(std::string("\"part\":\"") + c.part + "\""), std::string::npos) << json;
  }
}

TEST_F(WebApiTest, AFrameImageHeadIsCheckedAsConversionChecksIt) {
  std::array<std::uint8_t, kGreyFrameBytes> black{};
  Bytes good = ClassicFrameImage(black);
  EXPECT_EQ(razi_check_frame_image(good.data(), 138, static_cast<double>(good.size()), "/Files/5.bmp"), 1);
  Bytes damaged = good;
  damaged[0] = 'X';
  EXPECT_EQ(razi_check_frame_image(damaged.data(), 138, static_cast<double>(damaged.size()), "/Files/5.bmp"), 0);
  const std::string answer = razi_result();
  EXPECT_NE(answer.find("Frame image not usable!"), std::string::npos) << answer;
  EXPECT_NE(answer.find("/Files/5.bmp"), std::string::npos) << answer;
}

// The page writes a disc list with the core's own writer and reads it
// back with its reader, as razi disc --list and --write-list do: each
// track's parts and settings, the song across, and razi's messages.
TEST_F(WebApiTest, TheDiscListIsReadAndWrittenAsRaziDoes) {
  const int list = razi_list_open();
  ASSERT_GT(list, 0);
  EXPECT_EQ(razi_list_track(list, "my film.mkv", 80, 45), 0);
  EXPECT_EQ(razi_list_setting(list, "fit", "crop"), 0);
  EXPECT_EQ(razi_list_setting(list, "crop", "0.7,0.4"), 0);
  EXPECT_EQ(razi_list_setting(list, "fit", "wide"), -1);
  EXPECT_NE(std::string(razi_result()).find("fit takes pad, crop or stretch, not wide."), std::string::npos)
      << razi_result();
  EXPECT_EQ(razi_list_track(list, "a.jpg", 0, 3), 0);
  EXPECT_EQ(razi_list_picture(list, "b.jpg", std::nan("")), 0);
  EXPECT_EQ(razi_list_setting(list, "audio", "the song.ogg"), 0);
  EXPECT_EQ(razi_list_setting(list, "loudness", "off"), 0);
  EXPECT_EQ(razi_list_track(list, "x.mp4", -1, 5), -1) << "no part starts before a video";
  EXPECT_EQ(razi_list_track(list, "x.mp4", std::nan(""), 5), -1);
  razi_list_across(list, "across.mp3");
  const std::string text = razi_list_text(list);
  razi_close(list);
  EXPECT_EQ(text,
            "# razi disc list: a track a line, VIDEO[@START[+DURATION]] or pictures joined by +,\n"
            "# then its own settings (fit= crop= levels= sharpen= dither= audio= loudness= ...)\n"
            "audio-across=across.mp3\n"
            "\"my film.mkv\"@80+45 fit=crop crop=0.7,0.4\n"
            "a.jpg@+3 + b.jpg loudness=off audio=\"the song.ogg\"\n");
  EXPECT_EQ(razi_list_text(list), std::string()) << "a closed list";

  ASSERT_EQ(razi_list_read(text.c_str(), ""), 1) << razi_result();
  EXPECT_EQ(std::string(razi_result()),
            "{\"ok\":true,\"audio_across\":\"across.mp3\",\"tracks\":["
            "{\"parts\":[{\"path\":\"my film.mkv\",\"start\":80,\"duration\":45}],"
            "\"settings\":{\"fit\":\"crop\",\"crop\":\"0.7,0.4\"},"
            "\"line\":\"\\\"my film.mkv\\\"@80+45 fit=crop crop=0.7,0.4\"},"
            "{\"parts\":[{\"path\":\"a.jpg\",\"start\":0,\"duration\":3},{\"path\":\"b.jpg\",\"start\":0,\"duration\":null}],"
            "\"settings\":{\"loudness\":\"off\",\"audio\":\"the song.ogg\"},"
            "\"line\":\"a.jpg@+3 + b.jpg loudness=off audio=\\\"the song.ogg\\\"\"}]}");
  EXPECT_EQ(razi_list_read("a.mp4\nb.mp4 levels=bright\n", "trip.txt"), 0);
  EXPECT_NE(std::string(razi_result()).find("The disc list trip.txt cannot be read: line 2: levels=bright: levels takes auto, full or as-is, not bright"),
            std::string::npos)
      << razi_result();
  EXPECT_NE(std::string(razi_list_settings()).find("\"levels\":[\"as-is\",\"full\",\"auto\"]"), std::string::npos);
}

// A track's settings are its own over the disc's, as razi disc makes them:
// every one of them for the page to make it with, and those that differ
// from razi's defaults for the list, which razi then reads to the same.
TEST_F(WebApiTest, ATracksSettingsAreItsOwnOverTheDiscs) {
  // A list of one track holds a set of settings.
  auto settings = [](std::initializer_list<std::pair<const char*, const char*>> given) {
    const int held = razi_list_open();
    EXPECT_EQ(razi_list_track(held, "x", 0, -1), 0);
    for (const auto& [name, value] : given) EXPECT_EQ(razi_list_setting(held, name, value), 0) << name;
    return held;
  };
  const int disc = settings({{"fit", "pad"}, {"dither", "diffusion"}, {"loudness", "off"}});
  const int own = settings({{"crop", "0.3,0"}, {"levels", "auto"}, {"audio", "none"}});
  EXPECT_EQ(std::string(razi_track_settings(disc, own)),
            "{\"ok\":true,\"settings\":{\"fit\":\"crop\",\"crop\":\"0.3,0\",\"deinterlace\":\"auto\","
            "\"levels\":\"auto\",\"sharpen\":\"off\",\"dither\":\"diffusion\",\"audio-dither\":\"triangular\","
            "\"loudness\":\"off\",\"fade\":\"on\",\"audio\":\"none\"}}")
      << "a crop point given without a fit crops";
  EXPECT_EQ(std::string(razi_track_settings(disc, own + 1000)), "{\"ok\":false}");

  const int list = razi_list_open();
  const int loud = settings({{"fit", "pad"}, {"dither", "ordered"}, {"loudness", "-16"}});
  ASSERT_EQ(razi_list_track(list, "a.mp4", 0, -1), 0);
  ASSERT_EQ(razi_list_setting(list, "crop", "top"), 0);
  ASSERT_EQ(razi_list_made_with(list, disc), 0);
  ASSERT_EQ(razi_list_track(list, "b c.mp4", 0, -1), 0);
  ASSERT_EQ(razi_list_setting(list, "fit", "stretch"), 0);
  ASSERT_EQ(razi_list_setting(list, "audio", "my song.ogg"), 0);
  ASSERT_EQ(razi_list_made_with(list, loud), 0);
  EXPECT_EQ(razi_list_made_with(list, list + 1000), -1);
  const std::string text = razi_list_text(list);
  EXPECT_NE(text.find("\na.mp4 fit=crop crop=top dither=diffusion loudness=off\n\"b c.mp4\" fit=stretch audio=\"my song.ogg\"\n"),
            std::string::npos)
      << text;
  for (int held : {disc, own, loud, list}) razi_close(held);
}

}  // namespace
}  // namespace zezoreduz
