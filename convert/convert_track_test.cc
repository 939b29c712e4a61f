#include "convert/convert_track.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <new>

#include "finalize/finalize_disc.h"
#include "samples/bmp.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "tests/test_support.h"
#include "track/audio_format.h"
#include "track/frame_image.h"
#include "track/track_encoder.h"
#include "workspace/size_text.h"
#include "workspace/workspace.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::FakeWindow;
using testing::FirstDifference;
using testing::MakeAudio;
using testing::MakeImage;
using testing::ReadFile;
using testing::ReferenceTrack;
using testing::TrackOf;
using testing::UniformImage;
using testing::WriteFile;

// Neighbours such as 16 and 17 or 240 and 241 lie on the two sides of an edge, so a level boundary
// that is off by one changes the track.
constexpr std::uint8_t kLevelEdges[] = {0, 16, 17, 32, 33, 240, 241, 255};

// Image k: a bright stored bottom row when k is even, and the level edges
// everywhere else, shifted by k so that every frame differs.
Bytes PatternImage(int k) {
  return MakeImage([k](int p) -> std::uint8_t {
    // p counts pixels in stored order, so the first 80 are the bottom row of the picture.
    if (p < 80 && k % 2 == 0) return 255;
    return kLevelEdges[static_cast<std::size_t>(p + k) % 8];
  });
}

class ConvertTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::MakeFolder(Path("Files"));
  }

  // Returns the bytes of the images as written, in order, for building the expected track.
  std::vector<Bytes> AddImages(int count) {
    std::vector<Bytes> images;
    for (int k = 0; k < count; ++k) {
      images.push_back(PatternImage(k));
      WriteFile(Path("Files/" + ImageName(k)), images.back());
    }
    return images;
  }

  // An audio file needs 43 bytes that are skipped and then 2,940 for each frame, which is why the
  // sizes in these tests read 43 + 2940 * n.
  Bytes AddAudio(std::size_t size) {
    Bytes audio = MakeAudio(size);
    WriteFile(Path("Files/audio.wav"), audio);
    return audio;
  }

  Outcome Convert() { return ConvertTrack(window_, folder_); }

  // The run stopped with exactly this message, wrote nothing and left the
  // program running.
  void ExpectRefused(Outcome outcome, const std::vector<std::string>& listing_before,
                     const std::string& title, const std::string& prompt) {
    testing::ExpectStoppedWith(window_, outcome, title, prompt);
    // The listing holds names only. A test that cares about a file's contents must compare them
    // itself.
    EXPECT_EQ(Listing(), listing_before) << "nothing may be written";
  }

  FakeWindow window_;
};

TEST_F(ConvertTest, WritesTheTrackByteForByte) {
  // Fourteen images less the ten unused make 4 frames.
  std::vector<Bytes> images = AddImages(14);
  Bytes audio = AddAudio(43 + 2940 * 4);

  EXPECT_EQ(Convert(), Outcome::kCompleted);

  Bytes track = ReadFile(Path("0.BIN"));
  Bytes expected = ReferenceTrack(images, audio, 4);
  ASSERT_EQ(FirstDifference(track, expected), "");
  // The same facts, checked directly: image 0's bright bottom row fills
  // pixel groups 1,580 ... 1,599 of frame 1, and the audio is in place.
  for (std::size_t j = 1580; j < 1600; ++j) {
    // A group is 4 bytes, three from the image and one of audio. Each of a frame's 1,600 picture
    // groups covers 4 of the 6,400 pixels, so a row of 80 fills 20 groups, and the row stored
    // first comes last.
    std::size_t group = (670 + j) * 4;
    EXPECT_EQ(track[group], 0xFF);
    EXPECT_EQ(track[group + 1], 0xFF);
    EXPECT_EQ(track[group + 2], 90);
  }
  // The first 43 audio bytes are skipped, so byte 43 is the first one in the track.
  EXPECT_EQ(track[3], audio[43]);
  // The last byte of the fourth frame takes the last audio byte: exactly as much audio is used as
  // the check demands.
  EXPECT_EQ(track[4 * 11760 - 1], audio.back());

  // 128,660 bytes are 125.6 KB.
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].title, "RAZI track complete!");
  EXPECT_EQ(window_.messages[0].prompt, "Total file size of all tracks created so far is: 125KB");
  EXPECT_TRUE(window_.ended);
  EXPECT_EQ(window_.calls_after_end, 0);
}

TEST_F(ConvertTest, CaptionsCountTheImagesUpThenTheFramesDown) {
  AddImages(13);
  AddAudio(43 + 2940 * 3);
  Convert();
  std::vector<std::string> expected;
  // The count starts at 0, before any image is found, so 13 images give 14 captions.
  for (int n = 0; n <= 13; ++n) expected.push_back(CountCaption(n));
  // Three frames count down from 2, not 3.
  for (const char* caption : {" 2", " 1", " 0", "Done!"}) expected.push_back(caption);
  EXPECT_EQ(window_.convert_captions, expected);
  EXPECT_EQ(CountCaption(0), " 0");
  EXPECT_EQ(CountCaption(12), " 12");
}

TEST_F(ConvertTest, ElevenImagesMakeOneFrameFromImageZero) {
  // Only image 0 is bright. Were any other image used for the frame, the bytes checked below would
  // not be 0xFF.
  WriteFile(Path("Files/0.bmp"), UniformImage(255));
  for (int k = 1; k < 11; ++k) WriteFile(Path("Files/" + ImageName(k)), UniformImage(0));
  AddAudio(43 + 2940);
  Convert();
  Bytes track = ReadFile(Path("0.BIN"));
  // One frame of 11,760 bytes and the closing run of 81,620.
  ASSERT_EQ(track.size(), 93380u);
  // The first and the last picture group of the frame, so the image is known to fill it from end
  // to end.
  EXPECT_EQ(track[670 * 4], 0xFF);
  EXPECT_EQ(track[(670 + 1599) * 4 + 1], 0xFF);
}

TEST_F(ConvertTest, TenImagesOrFewerMakeOnlyTheClosingRun) {
  for (int images : {1, 10}) {
    testing::RemoveTree(Path("Files"));
    testing::MakeFolder(Path("Files"));
    // If the first round's track stayed, the second round would write 1.BIN and the check would
    // read the old file.
    testing::RemovePath(Path("0.BIN"));
    AddImages(images);
    AddAudio(43);  // just the skipped bytes
    window_ = FakeWindow();
    EXPECT_EQ(Convert(), Outcome::kCompleted) << images << " images";
    // With no frames the track is the closing run alone, 81,620 zero bytes.
    EXPECT_EQ(ReadFile(Path("0.BIN")), Bytes(81620, 0)) << images << " images";
  }
}

TEST_F(ConvertTest, CountingStopsAtTheFirstMissingImage) {
  AddImages(3);
  WriteFile(Path("Files/4.bmp"), Bytes(5));  // never looked at, so never refused
  AddAudio(43);
  EXPECT_EQ(Convert(), Outcome::kCompleted);
  // Captions run from " 0", so the entry at index 3 is the count after the third image, where
  // 3.bmp is missing.
  EXPECT_EQ(window_.convert_captions[3], " 3");
  EXPECT_EQ(ReadFile(Path("0.BIN")).size(), 81620u);
}

TEST_F(ConvertTest, NumbersTheTrackByCountingAndReportsTheRunFromTrackZero) {
  WriteFile(Path("0.BIN"), TrackOf(1));
  // The lower-case name must count as track 1, or the new track would not be number 2.
  WriteFile(Path("1.bin"), TrackOf(1));
  AddImages(11);
  AddAudio(43 + 2940);
  EXPECT_EQ(Convert(), Outcome::kCompleted);
  EXPECT_EQ(ReadFile(Path("2.BIN")).size(), 93380u);
  // Three tracks of 93,380 bytes at 91 KB each.
  EXPECT_EQ(window_.messages.at(0).prompt, "Total file size of all tracks created so far is: 273KB");
}

TEST_F(ConvertTest, ButtonReadingDoneEndsTheProgramWithoutLookingAtFiles) {
  // The Files folder is empty here, so a run that did look would show the message about missing
  // images.
  window_.convert = "Done!";
  std::vector<std::string> before = Listing();
  EXPECT_EQ(Convert(), Outcome::kEnded);
  EXPECT_TRUE(window_.ended);
  EXPECT_TRUE(window_.convert_captions.empty());
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_EQ(Listing(), before);
}

// Each refusal says why, keeps the window open, and writes nothing.
TEST_F(ConvertTest, RefusalsSayWhyAndWriteNothing) {
  // Made with another value than the default, so that the contents can be recognised after the
  // refusal.
  const Bytes old_track = TrackOf(1, 7);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* title;
    // A function, so that the text is put together while its case runs.
    std::function<std::string()> prompt;
    const char* caption = nullptr;      // the Convert caption it leaves, if checked
    std::function<void()> after = [] {};  // anything else that must hold
  };
  const Case cases[] = {
      {"no images", [&] { AddAudio(1000); }, "BMP files not found!",
       [&] {
         return "I couldn't find .bmp files in " + Path("Files/") +
                " please read user guide and try again.";
       },
       " 0"},
      {"no audio", [&] { AddImages(12); }, "BIN file not found!",
       [&] {
         // The caption left behind is " 12": the images are counted before the audio is looked
         // for.
         return "I couldn't find " + Path("Files/Audio.wav") +
                " please read user guide and try again.";
       },
       " 12"},
      {"audio too short",
       [&] {
         AddImages(13);
         // One byte short of the 8,863 that 3 frames need.
         AddAudio(43 + 2940 * 3 - 1);
       },
       "Audio file too short!",
       [&] {
         return "The audio file " + Path("Files/audio.wav") + " holds 8862 bytes, but 3 frames "
                "need 8863 (43 + 2940 per frame). Nothing was written. Use a longer audio file or "
                "fewer frame images, then try again.";
       }},
      {"audio shorter than the skip, even without frames",
       [&] {
         AddImages(4);
         // Four images make no frames, but the 43 skipped bytes must be there all the same.
         AddAudio(42);
       },
       "Audio file too short!",
       [&] {
         return "The audio file " + Path("Files/audio.wav") + " holds 42 bytes, but even a track "
                "without frames needs 43. Nothing was written. Use a longer audio file or fewer "
                "frame images, then try again.";
       }},
      {"a track number naming an existing track",
       [&] {
         WriteFile(Path("0.BIN"), TrackOf(1));
         // Two files are present, so the new track would be number 2, which is taken.
         WriteFile(Path("2.BIN"), old_track);
         AddImages(11);
         AddAudio(43 + 2940);
       },
       "Track file already exists!",
       [&] {
         return Path("2.BIN") + " already exists, and converting would write over it. A new track "
                "is numbered by counting the track files present, 2 here, and the numbering has a "
                "gap at 1.BIN. Nothing was written. Fill the gap, or move the track files after it "
                "to another folder, then try again.";
       },
       nullptr, [&] { EXPECT_EQ(ReadFile(Path("2.BIN")), old_track); }},
      {"a folder named like the track",
       [&] {
         // A folder is not counted as a track, so the number stays 0, yet it holds the name, here
         // in another case.
         testing::MakeFolder(Path("0.bin"));
         AddImages(11);
         AddAudio(43 + 2940);
       },
       "Track file already exists!",
       [&] {
         return Path("0.BIN") + " already exists, and converting would write over it. It is not "
                "a track file that can be read (a folder, perhaps), but the new track needs its "
                "name. Nothing was written. Rename or move it, then try again.";
       }},
      {"a track number past the last a disc holds",
       [&] {
         // Tracks 0 to 97 exist, so the next would be number 98, and the filler could not follow
         // it within 99 tracks.
         for (int n = 0; n < 98; ++n) testing::MakeSparseTrack(Path(TrackName(n)), 0);
         AddImages(11);
         AddAudio(43 + 2940);
       },
       "Too many tracks for one disc!",
       [&] {
         return folder_ + " holds 98 track files, 0.BIN to 97.BIN, and a disc holds at most 99 "
                "tracks, the filler track among them, so 98.BIN could never be on it. Nothing was "
                "written. Finalize this disc, and make the next tracks in another program folder.";
       }},
      {"a track that would make the disc too large",
       [&] {
         // Sparse, so a track of more than 300 MB need not be written out in full.
         testing::MakeSparseTrack(Path("0.BIN"), 27000);  // 310,157 KB
         AddImages(1000);                                  // 990 frames, 11,449 KB more
         AddAudio(43 + 2940 * 990);
       },
       "Tracks too large for one disc!",
       [&] {
         // 414 frames are 4,834 KB and bring the total to 314,991. One more frame makes it
         // 315,002, past the limit of 315,000.
         return "The new track " + Path("1.BIN") + " would hold 990 frames, 11449 KB, and with "
                "the 310157 KB of the tracks before it the disc's tracks would add up to 321606 "
                "KB, but they must stay under 315000 KB to leave room for the filler track. "
                "Nothing was written. Use at most 424 frame images (414 frames), then try again.";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a folder with nothing but an empty Files, so no file of the case
    // before it can cause the refusal.
    testing::RemoveTree(folder_);
    testing::MakeFolder(Path("Files"));
    c.make();
    const std::vector<std::string> before = Listing();
    window_ = FakeWindow();
    ExpectRefused(Convert(), before, c.title, c.prompt());
    if (c.caption != nullptr) {
      EXPECT_EQ(window_.convert, c.caption);
    }
    c.after();
  }
}

// The tracks of a disc must count fewer than 315,000 KB together: a new
// track that brings them to 314,999 is written, one that brings them to
// exactly 315,000, or one kilobyte more, is refused.
TEST_F(ConvertTest, TheDiscsLimitIsTheFirstKilobyteNoTrackMayReach) {
  struct Case {
    std::vector<std::int64_t> frames_present;  // sparse tracks, their counted kilobytes summed
    std::int64_t total;                        // with the new track's 251 KB
  };
  const Case cases[] = {
      {{27000, 0, 386}, 314999},
      {{27000, 1, 385}, 315000},
      {{27009, 13, 364}, 315001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    testing::RemoveTree(folder_);
    testing::MakeFolder(Path("Files"));
    std::int64_t kilobytes = 0;
    for (std::size_t n = 0; n < c.frames_present.size(); ++n) {
      testing::MakeSparseTrack(Path(TrackName(static_cast<int>(n))), c.frames_present[n]);
      kilobytes += CountedKilobytes(TrackLength(c.frames_present[n]));
    }
    AddImages(25);  // 15 frames, 251 KB
    AddAudio(43 + 2940 * 15);
    ASSERT_EQ(kilobytes + CountedKilobytes(TrackLength(15)), c.total);
    const std::vector<std::string> before = Listing();
    window_ = FakeWindow();
    const Outcome outcome = Convert();
    if (c.total < 315000) {
      EXPECT_EQ(outcome, Outcome::kCompleted);
      EXPECT_EQ(testing::FileSize(Path("3.BIN")), TrackLength(15));
      ASSERT_EQ(window_.messages.size(), 1u);
      EXPECT_EQ(window_.messages[0].prompt, "Total file size of all tracks created so far is: 314999KB");
    } else {
      ExpectRefused(outcome, before, "Tracks too large for one disc!",
                    "The new track " + Path("3.BIN") + " would hold 15 frames, 251 KB, and with the " +
                        std::to_string(c.total - 251) + " KB of the tracks before it the disc's tracks would add up to " +
                        std::to_string(c.total) + " KB, but they must stay under 315000 KB to leave room for the filler "
                        "track. Nothing was written. Use at most 24 frame images (14 frames), then try again.");
    }
  }
}

// A WAV file's header with the given format, then `data` bytes of sound.
Bytes WavFile(int channels, int rate, int bits, std::size_t data) {
  Bytes wav;
  auto put = [&](std::uint32_t value, int bytes) {
    // Lowest byte first, as numbers are stored in a WAV file: 44100, which is 0xAC44, becomes 44
    // AC.
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  auto text = [&](const char* chars) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(chars[i]));
  };
  // The bytes of one sample over all channels: 4 for 16-bit stereo, 1 for 8-bit mono.
  const int block = channels * bits / 8;
  text("RIFF");
  // The RIFF length leaves out the first 8 bytes of the 44-byte header, hence 36 plus the data.
  put(static_cast<std::uint32_t>(36 + data), 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(static_cast<std::uint32_t>(channels), 2);
  put(static_cast<std::uint32_t>(rate), 4);
  put(static_cast<std::uint32_t>(rate * block), 4);
  put(static_cast<std::uint32_t>(block), 2);
  put(static_cast<std::uint32_t>(bits), 2);
  text("data");
  put(static_cast<std::uint32_t>(data), 4);
  // 128 is the middle of the unsigned 8-bit range, which is silence in 8-bit PCM.
  wav.resize(wav.size() + data, 128);
  return wav;
}

TEST_F(ConvertTest, AudioOfAFormatTheDiscCannotPlayIsRefused) {
  AddImages(12);
  struct Case {
    int channels, rate, bits;
    const char* found;
  };
  for (Case c : {Case{2, 48000, 16, "16-bit stereo PCM at 48000 Hz"},
                 Case{1, 22050, 8, "8-bit mono PCM at 22050 Hz"}}) {
    SCOPED_TRACE(c.found);
    // Long enough for the 2 frames of 12 images, so only the format can be the reason for the
    // refusal.
    WriteFile(Path("Files/audio.wav"), WavFile(c.channels, c.rate, c.bits, 2940 * 4));
    std::vector<std::string> before = Listing();
    window_ = FakeWindow();
    ExpectRefused(Convert(), before, "Audio file not playable!",
                  "The audio file " + Path("Files/audio.wav") + " is " + c.found + ", but a disc "
                  "plays its bytes as 8-bit mono PCM at 44100 Hz: any other format comes out as "
                  "noise or at the wrong speed. Nothing was written. Make it with razi prepare, or "
                  "convert it with ffmpeg (ffmpeg -i IN -ac 1 -ar 44100 -c:a pcm_u8 audio.wav), "
                  "then try again.");
  }
  // The same file in the right format passes, which shows that having a header is not what was
  // refused.
  WriteFile(Path("Files/audio.wav"), WavFile(1, 44100, 8, 2940 * 2));
  window_ = FakeWindow();
  EXPECT_EQ(Convert(), Outcome::kCompleted) << "8-bit mono at 44100 Hz plays";
}

// Some editors write their metadata first: a LIST chunk larger than the
// start of the file that holds most headers, before the format. The file
// plays, the metadata as silence.
TEST_F(ConvertTest, AWavFileWithALargeChunkBeforeItsFormatPlays) {
  // The samples start at byte 70,052, which falls in the 24th frame. Thirty frames therefore take
  // in both the metadata and real sound.
  constexpr std::size_t kList = 70000, kFrames = 30;
  const Bytes plain = WavFile(1, 44100, 8, 2940 * kFrames);
  Bytes wav(plain.begin(), plain.begin() + 12);  // RIFF, its length, WAVE
  for (std::uint8_t b : {'L', 'I', 'S', 'T'}) wav.push_back(b);
  for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(kList >> (8 * i)));
  wav.insert(wav.end(), kList, 'x');
  const std::size_t samples_at = wav.size() + 24 + 8;  // after the format and data headers
  // Bytes 12 to 43 of the plain file are its format chunk and the header of its data chunk.
  wav.insert(wav.end(), plain.begin() + 12, plain.begin() + 44);
  // The samples change from byte to byte, so sound that is shifted in the track does not match.
  for (std::size_t k = 0; k < 2940 * kFrames; ++k) wav.push_back(static_cast<std::uint8_t>(k * 7));
  WriteFile(Path("Files/audio.wav"), wav);
  std::vector<Bytes> images = AddImages(kFrames + 10);
  ASSERT_EQ(Convert(), Outcome::kCompleted) << window_.messages.at(0).prompt;

  // The expected sound is silence up to the first sample. Offsets in the file stay the same, so
  // the metadata takes up time and is not cut out.
  Bytes sound(wav.size(), kSilentByte);
  std::copy(wav.begin() + static_cast<std::ptrdiff_t>(samples_at), wav.end(),
            sound.begin() + static_cast<std::ptrdiff_t>(samples_at));
  EXPECT_EQ(FirstDifference(ReadFile(Path("0.BIN")), ReferenceTrack(images, sound, kFrames)), "");
}

TEST_F(ConvertTest, ImageTooShortIsRefusedButOnlyAmongTheImagesUsed) {
  AddImages(13);
  AddAudio(43 + 2940 * 3);
  // Thirteen images make 3 frames, from images 0, 1 and 2.
  WriteFile(Path("Files/3.bmp"), Bytes(10));  // the first of the ten unused: fine
  // This file is all zeros and so no BMP either, but the message must be about its length, which
  // shows that the length is judged first.
  WriteFile(Path("Files/2.bmp"), Bytes(19252));
  std::vector<std::string> before = Listing();
  ExpectRefused(Convert(), before, "Frame image too short!",
                "The frame image " + Path("Files/2.bmp") + " holds 19252 bytes, but a frame image "
                "needs at least 19253 (80 x 80 pixels of 24 bits after a 54-byte header). Nothing "
                "was written. Replace it, then try again.");

  Bytes cut = UniformImage(0);
  // A full image is 54 + 80 * 80 * 3 = 19,254 bytes, and one less is still accepted.
  cut.resize(19253);  // exactly what is read: the last pixel's red byte is missing
  WriteFile(Path("Files/2.bmp"), cut);
  window_ = FakeWindow();
  EXPECT_EQ(Convert(), Outcome::kCompleted);
}

TEST_F(ConvertTest, FindsEveryNameWithoutRegardToCase) {
  // Removed first, since a file system that ignores case would not hold both names.
  testing::RemovePath(Path("Files"));
  testing::MakeFolder(Path("files"));
  std::vector<Bytes> images;
  for (int k = 0; k < 12; ++k) {
    images.push_back(PatternImage(k));
    WriteFile(Path("files/" + std::to_string(k) + ".BMP"), images.back());
  }
  Bytes audio = MakeAudio(43 + 2940 * 2);
  WriteFile(Path("files/Audio.WAV"), audio);
  WriteFile(Path("0.bin"), TrackOf(2));

  EXPECT_EQ(Convert(), Outcome::kCompleted);
  EXPECT_EQ(FirstDifference(ReadFile(Path("1.BIN")), ReferenceTrack(images, audio, 2)), "");
  // Each track is 105,140 bytes, 102.7 KB, and is rounded down before adding: 102 + 102 = 204,
  // where rounding the sum would give 205.
  EXPECT_EQ(window_.messages.at(0).prompt, "Total file size of all tracks created so far is: 204KB");
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(ConvertTest, OnePictureSetInEveryCommonBmpFormGivesTheSameTrack) {
  // A picture per image that differs from row to row and frame to frame.
  auto grey = [](int k) {
    // The three factors differ, so swapped rows and columns, a picture upside down or a wrong
    // frame all change the bytes.
    return [k](int row, int col) { return static_cast<std::uint8_t>((row * 7 + col * 3 + k * 11) % 256); };
  };
  Bytes audio = AddAudio(43 + 2940 * 3);
  Bytes classic_track;
  // The classic form must come first: its track is checked against the reference and then serves
  // as the measure for the others.
  for (BmpForm form : {BmpForm::kClassic, BmpForm::kV5, BmpForm::kV4Masks32, BmpForm::kRgb32,
                       BmpForm::kTopRowFirst}) {
    SCOPED_TRACE(static_cast<int>(form));
    // Without this each form after the first would be written as the next track, and 0.BIN would
    // still be the classic one.
    testing::RemovePath(Path("0.BIN"));
    for (int k = 0; k < 13; ++k) WriteFile(Path("Files/" + ImageName(k)), GreyBmp(grey(k), form));
    window_ = FakeWindow();
    ASSERT_EQ(Convert(), Outcome::kCompleted) << window_.messages.at(0).prompt;
    Bytes track = ReadFile(Path("0.BIN"));
    if (form == BmpForm::kClassic) {
      std::vector<Bytes> images;
      for (int k = 0; k < 13; ++k) images.push_back(GreyBmp(grey(k), form));
      ASSERT_EQ(FirstDifference(track, ReferenceTrack(images, audio, 3)), "");
      classic_track = track;
    } else {
      EXPECT_EQ(FirstDifference(track, classic_track), "");
    }
  }
}

TEST_F(ConvertTest, PixelsStoredFarAfterTheHeaderAreReadToo) {
  // A classic image whose pixels start at `offset`, beyond the first read.
  auto far = [](const Bytes& classic, std::uint32_t offset) {
    // The space between header and pixels holds 0x33, so reading pixels from the usual place gives
    // a wrong picture instead of a black one.
    Bytes image(offset + classic.size() - 54, 0x33);
    std::copy_n(classic.begin(), 54, image.begin());
    std::copy(classic.begin() + 54, classic.end(), image.begin() + offset);
    const auto size = static_cast<std::uint32_t>(image.size());
    for (int i = 0; i < 4; ++i) {
      // Bytes 2 to 5 of a BMP hold the file size and bytes 10 to 13 the place where the pixels
      // start, both lowest byte first.
      image[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
      image[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    return image;
  };
  std::vector<Bytes> images = AddImages(12);
  Bytes audio = AddAudio(43 + 2940 * 2);
  WriteFile(Path("Files/0.bmp"), far(images[0], 40000));
  // The largest offset allowed must itself still work.
  WriteFile(Path("Files/1.bmp"), far(images[1], kLargestPixelOffset));
  ASSERT_EQ(Convert(), Outcome::kCompleted) << window_.messages.at(0).prompt;
  // The reference uses the classic images, since moving the pixels must not change the track.
  EXPECT_EQ(FirstDifference(ReadFile(Path("0.BIN")), ReferenceTrack(images, audio, 2)), "");
}

TEST_F(ConvertTest, AnImageOfAFormNoFrameHasIsRefused) {
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    const char* shown;
  };
  const Case cases[] = {
      {"another size",
       [] {
         Bytes image = UniformImage(0);
         // Width and height are stored lowest byte first: 0x0280 is 640 and 0x01E0 is 480.
         image[18] = 0x80;  // 640 wide
         image[19] = 0x02;
         image[22] = 0xE0;  // 480 high
         image[23] = 0x01;
         return image;
       },
       "640 × 480"},
      {"a palette",
       [] {
         Bytes image = UniformImage(0);
         // Byte 28 begins the number of bits per pixel, 24 in a frame image.
         image[28] = 8;
         return image;
       },
       "8-bit palette"},
      {"no BMP at all", [] { return Bytes(19254, 0); }, "not a BMP image"},
      {"pixels said to start at 4 GB",
       [] {
         Bytes image = UniformImage(0);
         // The bytes 00 00 FF FF, lowest first, make 4,294,901,760. The offset must be refused as
         // it stands, not wrapped to a negative number.
         image[12] = image[13] = 0xFF;  // 0xFFFF0000
         image[10] = image[11] = 0;
         return image;
       },
       "a damaged BMP whose pixels start at byte 4294901760, far past where an 80 × 80 image keeps them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RemoveTree(Path("Files"));
    testing::MakeFolder(Path("Files"));
    AddImages(14);
    AddAudio(43 + 2940 * 4);
    // Fourteen images make 4 frames, so image 2 is one of those used.
    WriteFile(Path("Files/2.bmp"), c.image());
    std::vector<std::string> before = Listing();
    window_ = FakeWindow();
    ExpectRefused(Convert(), before, "Frame image not usable!",
                  "The frame image " + Path("Files/2.bmp") + " cannot be a frame: it is " +
                      c.shown + ". A frame image must be an uncompressed 80 × 80 BMP of 24 or 32 "
                      "bits. Nothing was written. Make the frames with razi prepare, or convert "
                      "each picture with ImageMagick (convert IN -resize 80x80! -type TrueColor "
                      "BMP3:2.bmp) or ffmpeg (ffmpeg -i IN -vf scale=80:80 -pix_fmt bgr24 2.bmp), "
                      "then try again.");
  }
}

TEST_F(ConvertTest, ConvertingAfterFinalizingTakesTheFillersPlace) {
  WriteFile(Path("0.BIN"), TrackOf(1));
  // Makes the filler 1.BIN and RAZI.cue, the state this test starts from.
  ASSERT_EQ(FinalizeDisc(window_, folder_), Outcome::kCompleted);
  AddImages(12);
  AddAudio(43 + 2940 * 2);

  window_ = FakeWindow();
  ConvertReport report;
  ASSERT_EQ(ConvertTrack(window_, folder_, &report), Outcome::kCompleted);
  EXPECT_EQ(report.track_path, Path("1.BIN"));
  // The size of a track with 2 frames, far less than the filler that had this name.
  EXPECT_EQ(ReadFile(Path("1.BIN")).size(), 11760u * 2 + 81620) << "the filler was replaced";
  // The filler comes before the sheet, the order in which they are removed.
  EXPECT_EQ(report.removed, (std::vector<std::string>{Path("1.BIN"), Path("RAZI.cue")}));
  // 91 + 102 KB: the total counts tracks only.
  EXPECT_EQ(window_.messages.at(0).prompt, "Total file size of all tracks created so far is: 193KB");

  window_ = FakeWindow();
  ASSERT_EQ(FinalizeDisc(window_, folder_), Outcome::kCompleted);
  EXPECT_EQ(testing::ParseSheet(Text(ReadFile(Path("RAZI.cue")))),
            (std::vector<testing::SheetTrack>{{"0.BIN", 0}, {"1.BIN", 150}, {"2.BIN", 150}}));
  // The filler shrinks by 1,000 bytes for each KB of the tracks before it, here 91 + 102 = 193.
  EXPECT_EQ(testing::FileSize(Path("2.BIN")), 315000000 - 1000 * 193);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"0.BIN", "1.BIN", "2.BIN", "Files/", "Files/0.bmp",
                                                 "Files/1.bmp", "Files/10.bmp", "Files/11.bmp",
                                                 "Files/2.bmp", "Files/3.bmp", "Files/4.bmp",
                                                 "Files/5.bmp", "Files/6.bmp", "Files/7.bmp",
                                                 "Files/8.bmp", "Files/9.bmp", "Files/audio.wav",
                                                 "RAZI.cue"}));
}

TEST_F(ConvertTest, AFailureAfterTheFillerWasRemovedSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "1.bin is the filler's own name here: another program writing it writes into "
                  "the filler";
#endif
  WriteFile(Path("0.BIN"), TrackOf(1));
  ASSERT_EQ(FinalizeDisc(window_, folder_), Outcome::kCompleted);
  AddImages(12);
  AddAudio(43 + 2940 * 2);
  window_ = FakeWindow();
  // Another program makes a file of the track's name in another case meanwhile.
  window_.on_convert_caption = [this](const std::string& text) {
    // " 0" is shown twice. Counting 12 images takes 13 captions, so only the " 0" that ends the
    // countdown gets past this test, when the track has its frames but not yet its name.
    if (text == " 0" && window_.convert_captions.size() > 13) WriteFile(Path("1.bin"), {1});
  };
  testing::ExpectStoppedWith(window_, Convert(), "Track not written!",
                             Path("1.BIN") + " appeared while the track was being written, so it "
                             "was left as it is. No track was written, but " + Path("1.BIN") +
                             " and " + Path("RAZI.cue") + ", left by the last finalization, were "
                             "removed: finalize the disc again.");
  // The other program's file must keep its one byte.
  EXPECT_EQ(ReadFile(Path("1.bin")), Bytes{1});
  EXPECT_FALSE(testing::PathExists(Path("RAZI.cue")));
}

// A filler whose sheet is gone must not be counted as a track, which would put the next track
// after it.
TEST_F(ConvertTest, AFileInTheRunThatIsNoTrackIsRefused) {
  WriteFile(Path("0.BIN"), TrackOf(1));
  ASSERT_EQ(FinalizeDisc(window_, folder_), Outcome::kCompleted);
  testing::RemovePath(Path("RAZI.cue"));  // the filler 1.BIN is now an orphan
  AddImages(11);
  AddAudio(43 + 2940);
  std::vector<std::string> before = Listing();
  window_ = FakeWindow();
  // The length in the message is 315,000,000 less 1,000 for each of the 91 KB of 0.BIN.
  ExpectRefused(Convert(), before, "Not a track file!",
                Path("1.BIN") + " holds only zero bytes and has no track's length (314909000 "
                "bytes): it is a filler track that the cue sheet no longer names. Nothing was "
                "written. Delete it (Finalize Disc makes a new filler), then try again.");
}

TEST_F(ConvertTest, AnImageThatIsThereButCannotBeReadIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a folder", [](const std::string& path) { testing::MakeFolder(path); }, "it is a folder"},
  };
#ifdef _WIN32
  // No FIFOs in folders, and no permission bits; but a file may be held open
  // by another program that shares it with no one.
  std::unique_ptr<testing::HeldWithoutSharing> held;
  cases.push_back({"held by another program",
                   [&](const std::string& path) {
                     WriteFile(path, UniformImage(0));
                     held = std::make_unique<testing::HeldWithoutSharing>(path);
                   },
                   "File in use by another program"});
#else
  // Opening a FIFO to read normally waits for a writer, so a conversion that did not look at the
  // file type first could hang here.
  cases.push_back({"a FIFO",
                   [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
                   "it is a FIFO (named pipe), not a file"});
  if (::geteuid() != 0) {  // root reads anything
    cases.push_back({"no permission",
                     [](const std::string& path) {
                       WriteFile(path, UniformImage(0));
                       ASSERT_EQ(::chmod(path.c_str(), 0), 0);
                     },
                     "Permission denied"});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RemoveTree(Path("Files"));
    testing::MakeFolder(Path("Files"));
    // Twenty images make 10 frames, so image 5 is needed and counting must not treat it as a gap.
    AddImages(20);
    AddAudio(43 + 2940 * 10);
    // The good image has to go first, since a folder or FIFO cannot be made under a name in use.
    testing::RemovePath(Path("Files/5.bmp"));
    c.make(Path("Files/5.bmp"));
    std::vector<std::string> before = Listing();
    window_ = FakeWindow();
    ExpectRefused(Convert(), before, "Frame image not readable!",
                  "The frame image " + Path("Files/5.bmp") + " cannot be read: " + c.reason +
                      ". Nothing was written. Replace it with a frame image, or remove it and the "
                      "images after it, then try again.");
#ifdef _WIN32
    // Lets go of the file, so that the folder can be removed afterwards.
    held.reset();
#endif
  }
}

TEST_F(ConvertTest, TheReportSaysWhatWasWrittenAndWhichImagesWereNotUsed) {
  AddImages(14);
  // Neither file is used: the 4 frames come from images 0 to 3, and the count ends at 14. The
  // second name also checks that case is ignored here.
  WriteFile(Path("Files/15.bmp"), UniformImage(0));  // after the gap at 14.bmp
  WriteFile(Path("Files/20.BMP"), UniformImage(0));
  AddAudio(43 + 2940 * 4);
  ConvertReport report;
  ASSERT_EQ(ConvertTrack(window_, folder_, &report), Outcome::kCompleted);
  EXPECT_EQ(report.track_path, Path("0.BIN"));
  EXPECT_EQ(report.frames, 4);
  // The images are numbered 0 to 13, so the first missing number equals the count.
  EXPECT_EQ(report.first_missing_image, 14);
  EXPECT_EQ(report.images_after_gap, 2);
  EXPECT_TRUE(report.removed.empty());
}

TEST_F(ConvertTest, AnotherWriterInTheFolderIsWaitedForThenRefused) {
  AddImages(11);
  AddAudio(43 + 2940);
  FolderLock other;
  // The lock is held in this same process, and the conversion must be refused all the same.
  ASSERT_EQ(other.Acquire(folder_, 0), 0);
  std::vector<std::string> before = Listing();
  ExpectRefused(Convert(), before, "Program folder in use!",
                "Another conversion or finalization is running in " + folder_ +
                    ". Nothing was written. Wait for it to end, then try again.");
}

// Failures in the middle of the run: the message says what failed, and no
// track or temporary file is left; earlier tracks stay as they were.
class ConvertFailureTest : public ConvertTest {
 protected:
  static constexpr int kImages = 30;  // 20 frames

  void SetUp() override {
    ConvertTest::SetUp();
    // Takes number 0, so the track under test is 1.BIN throughout.
    WriteFile(Path("0.BIN"), earlier_track_);
    AddImages(kImages);
    audio_ = AddAudio(43 + 2940 * 20);
    // Taken once everything is set up, so a later difference can only come from the run or from
    // the action of the test.
    before_ = Listing();
  }

  // Runs `action` when the countdown shows `caption` (not when the count of
  // images passes the same number).
  void AtCountdown(const std::string& caption, std::function<void()> action) {
    window_.on_convert_caption = [this, caption, action](const std::string& text) {
      // Counting 30 images takes 31 captions, " 0" to " 30". The countdown begins with the 32nd, "
      // 19", so more than 31 captions means that frames are being written.
      if (window_.convert_captions.size() > kImages + 1 && text == caption) action();
    };
  }

  void ExpectFailed(Outcome outcome, const std::string& reason) {
    testing::ExpectStoppedWith(window_, outcome, "Track not written!",
                               reason + " Nothing was written, and the tracks made before are untouched.");
    // Equal listings would not show damage to the earlier track, so its bytes are compared.
    EXPECT_EQ(ReadFile(Path("0.BIN")), earlier_track_);
  }

  Bytes earlier_track_ = TrackOf(1, 5);
  Bytes audio_;
  std::vector<std::string> before_;
};

TEST_F(ConvertFailureTest, AFileSizeLimitLeavesNoTrack) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of the files a process writes";
#else
  // The limit lasts only as long as the lambda, so it no longer applies when the checks run.
  Outcome outcome = [&] {
    // Twenty frames make a track of 316,820 bytes, so writing fails partway through.
    testing::FileSizeLimit limit(100000);
    return Convert();
  }();

  ExpectFailed(outcome, "Could not write the track file " + Path("1.BIN") + ": File too large.");
  EXPECT_EQ(Listing(), before_);
#endif
}

TEST_F(ConvertFailureTest, AnImageThatShrinksDuringTheRun) {
  // At " 15" the frame of image 5 is still to come. The image was long enough when the inputs were
  // checked, so this shows that its length is looked at again on reading.
  AtCountdown(" 15", [&] { WriteFile(Path("Files/5.bmp"), Bytes(100)); });
  ExpectFailed(Convert(), "The frame image " + Path("Files/5.bmp") + " now holds only 100 bytes, "
                          "but a frame image needs at least 19253.");
  EXPECT_EQ(Listing(), before_);
}

TEST_F(ConvertFailureTest, AnImageThatVanishesDuringTheRun) {
  // The image existed when it was counted, so the error has to come from opening it for its frame.
  AtCountdown(" 15", [&] { testing::RemovePath(Path("Files/6.bmp")); });
  ExpectFailed(Convert(), "Could not open the frame image " + Path("Files/6.bmp") +
                              ": No such file or directory.");
}

TEST_F(ConvertFailureTest, AudioThatShrinksDuringTheRun) {
  // 50,000 bytes last for 16 whole frames after the 43 skipped, so the audio ends within the 17th.
  AtCountdown(" 19", [&] { testing::ResizeFile(Path("Files/audio.wav"), 50000); });
  ExpectFailed(Convert(), "The audio file " + Path("Files/audio.wav") + " ended after 50000 bytes, "
                          "before the track was complete.");
  EXPECT_EQ(Listing(), before_);
}

TEST_F(ConvertFailureTest, ATrackOfTheSameNameMadeMeanwhileIsKept) {
  Bytes other(500, 9);
  // The conversion has already found the name free by then, so only the check just before naming
  // can notice this file.
  AtCountdown(" 10", [&] { WriteFile(Path("1.bin"), other); });
  ExpectFailed(Convert(), Path("1.BIN") + " appeared while the track was being written, so it "
                                    "was left as it is.");
  EXPECT_EQ(ReadFile(Path("1.bin")), other);
  std::vector<std::string> expected = before_;
  expected.push_back("1.bin");
  // The listing is in order, and the name was added at the end.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(), expected) << "only the other program's file is new";
#ifndef _WIN32  // where case counts; on Windows 1.BIN names 1.bin too
  EXPECT_FALSE(testing::PathExists(Path("1.BIN")));
#endif
}

// Memory that cannot be had in the middle of a run: the operation says so,
// leaves no track or temporary file, and no exception leaves it.
TEST_F(ConvertFailureTest, MemoryThatRunsOutStopsWithAMessage) {
  // Thrown from the window's caption call, so it passes through the middle of writing the track
  // while the pending file is open.
  AtCountdown(" 12", [] { throw std::bad_alloc(); });
  // Starts as the wrong answer, so a run that throws and assigns nothing fails the next check as
  // well.
  Outcome outcome = Outcome::kCompleted;
  EXPECT_NO_THROW(outcome = Convert());
  testing::ExpectStoppedWith(window_, outcome, "Not enough memory!",
                             "There was not enough memory to go on, so the work stopped, and no "
                             "file it was writing was left behind. Close other programs, then try "
                             "again.");
  EXPECT_EQ(Listing(), before_);
  EXPECT_EQ(ReadFile(Path("0.BIN")), earlier_track_);
}

}  // namespace
}  // namespace zezoreduz
