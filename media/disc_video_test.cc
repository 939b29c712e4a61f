/*
 * Checks the planning and rendering of videos against tracks and discs built in a temporary
 * folder. Samples are converted to tracks and finalized into a disc; PlanDiscVideo or
 * PlanTrackVideo then gives the parts that VideoFrames, ChapterMetadata and RenderVideo work on.
 * The expected numbers rest on 15 frames and 75 sectors a second, so five sectors to a frame. The
 * wording of the filler card is tested apart, from sector counts alone.
 */
#include "media/disc_video.h"

#include <algorithm>
#include <filesystem>

#include "convert/convert_track.h"
#include "disc/cue_sheet.h"
#include "disc/disc_plan.h"
#include "finalize/finalize_disc.h"
#include "pictures/picture.h"
#include "samples/sample.h"
#include "tests/test_support.h"
#include "track/track_reader.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::FakeWindow;
using testing::WriteFile;

// Builds real discs through ConvertTrack and FinalizeDisc. A failed ASSERT inside MakeDisc only
// leaves MakeDisc, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
class DiscVideoTest : public testing::TempFolderTest {
 protected:
  // A finished disc of tracks of the given frames, each from the sample.
  void MakeDisc(const std::vector<int>& frames, int pregap) {
    for (int count : frames) {
      // Each round starts without what the one before left in Files; remove_all does nothing when
      // the folder is missing.
      std::filesystem::remove_all(Path("Files"));
      std::string err;
      ASSERT_TRUE(WriteSample(folder_, count, &err)) << err;
      FakeWindow window;
      ASSERT_EQ(ConvertTrack(window, folder_), Outcome::kCompleted);
    }
    FakeWindow window;
    // 1 asks for pregaps and 0 for none.
    window.check_box = pregap;
    ASSERT_EQ(FinalizeDisc(window, folder_), Outcome::kCompleted);
  }
};

TEST_F(DiscVideoTest, ADiscPlaysItsTracksInTheSheetsOrderWithPregapsAndAFillerCard) {
  ASSERT_NO_FATAL_FAILURE(MakeDisc({20, 35}, 1));
  std::vector<VideoPart> parts;
  std::string err;
  ASSERT_TRUE(PlanDiscVideo(folder_, FillerShown::kSkip, &parts, &err)) << err;
  // Track, pregap, track, card: the first track has no silence before it, and the filler's own
  // pregap is not shown when a card stands in for the filler.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].kind, VideoPart::Kind::kTrack);
  EXPECT_EQ(parts[0].frames, 20);
  EXPECT_EQ(parts[0].chapter, "Track 01");
  EXPECT_EQ(parts[1].kind, VideoPart::Kind::kSilence) << "the pregap of track 02";
  EXPECT_EQ(parts[1].frames, 2 * kFramesPerSecond);
  EXPECT_EQ(parts[1].chapter, "Track 02");
  EXPECT_EQ(parts[2].frames, 35);
  EXPECT_EQ(parts[2].chapter, "");
  EXPECT_EQ(parts[3].kind, VideoPart::Kind::kCard);
  EXPECT_TRUE(parts[3].filler);
  // The two tracks are 0.BIN and 1.BIN, so the filler is the next number.
  const std::int64_t filler_bytes = static_cast<std::int64_t>(std::filesystem::file_size(Path("2.BIN")));
  // Rounded up, so that a last sector only partly filled counts as a whole one.
  EXPECT_EQ(parts[3].card_text, FillerCardText((filler_bytes + kSectorSize - 1) / kSectorSize));
  // The card's text stands whole inside its picture, clear of every edge.
  std::vector<Bytes> cards;
  // The second picture makes the sink return false, which RenderVideo reports as failure; two
  // cards collected therefore count as success too. Stopping there spares drawing the rest of the
  // card's frames.
  ASSERT_TRUE(RenderVideo({parts[3]}, [&](std::span<const std::uint8_t> picture, std::span<const std::uint8_t>) {
    cards.emplace_back(picture.begin(), picture.end());
    return cards.size() < 2;
  }, &err) || cards.size() == 2) << err;
  const Bytes& card = cards.at(0);
  int lit_left = kVideoWidth, lit_right = -1, lit_top = kVideoHeight, lit_bottom = -1;
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = 0; x < kVideoWidth; ++x) {
      if (card[static_cast<std::size_t>(y) * kVideoWidth + static_cast<std::size_t>(x)] == 0) continue;
      lit_left = std::min(lit_left, x), lit_right = std::max(lit_right, x);
      lit_top = std::min(lit_top, y), lit_bottom = std::max(lit_bottom, y);
    }
  }
  EXPECT_GT(lit_left, 0);
  EXPECT_LT(lit_right, kVideoWidth - 1);
  EXPECT_GT(lit_top, 0);
  EXPECT_LT(lit_bottom, kVideoHeight - 1);
  // The left and right margins may differ by one pixel of the unscaled frame, which is kVideoScale
  // pixels here.
  EXPECT_NEAR(lit_left, kVideoWidth - 1 - lit_right, kVideoScale) << "centred";
  // A pregap belongs to the chapter of the track after it: track 02 starts at frame 20, 1333 ms,
  // and ends at frame 20 + 30 + 35 = 85, 5666 ms, both rounded down. The card adds no chapter and
  // does not lengthen the last one.
  EXPECT_EQ(ChapterMetadata(parts),
            ";FFMETADATA1\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1333\ntitle=Track 01\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1333\nEND=5666\ntitle=Track 02\n");

  // As black, the filler lasts as long as it plays, its pregap first.
  parts.clear();
  ASSERT_TRUE(PlanDiscVideo(folder_, FillerShown::kBlack, &parts, &err)) << err;
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[3].frames, 2 * kFramesPerSecond);
  // Whole sectors of 2352 bytes, divided by the 11760 bytes that one frame takes; a remainder too
  // short for a frame is dropped.
  EXPECT_EQ(parts[4].frames, (filler_bytes + 2351) / 2352 * 2352 / 11760);
}

TEST_F(DiscVideoTest, WithoutThePregapTheTracksFollowEachOther) {
  ASSERT_NO_FATAL_FAILURE(MakeDisc({15, 15}, 0));
  std::vector<VideoPart> parts;
  std::string err;
  ASSERT_TRUE(PlanDiscVideo(folder_, FillerShown::kSkip, &parts, &err)) << err;
  ASSERT_EQ(parts.size(), 3u);
  // Taking off the card at the end leaves 15 + 15 frames, with no silence between them.
  EXPECT_EQ(VideoFrames(parts) - parts.back().frames, 30);
}

TEST_F(DiscVideoTest, WhatCannotBeShownIsSaid) {
  std::vector<VideoPart> parts;
  std::string err;
  EXPECT_FALSE(PlanDiscVideo(folder_, FillerShown::kSkip, &parts, &err));
  EXPECT_NE(err.find("finalize the disc first"), std::string::npos) << err;
  WriteFile(Path("0.BIN"), Bytes(100, 1));
  EXPECT_FALSE(PlanTrackVideo(Path("0.BIN"), &parts, &err));
  EXPECT_NE(err.find("is not a well-formed track"), std::string::npos) << err;
  // A track longer than a disc holds (its length is all that is read).
  std::filesystem::resize_file(Path("0.BIN"), static_cast<std::uintmax_t>(TrackLength(30000)));
  EXPECT_FALSE(PlanTrackVideo(Path("0.BIN"), &parts, &err));
  EXPECT_NE(err.find("counts 344610 KB, and the tracks of one disc count fewer than 315000"), std::string::npos)
      << err;
}

// Every frame comes out scaled up, level L as grey 17 x L, with the audio
// bytes the track carries.
TEST_F(DiscVideoTest, RenderingGivesTheTracksPicturesScaledUpAndItsSound) {
  std::string err;
  ASSERT_TRUE(WriteSample(folder_, 12, &err)) << err;
  FakeWindow window;
  ASSERT_EQ(ConvertTrack(window, folder_), Outcome::kCompleted);
  std::vector<VideoPart> parts;
  ASSERT_TRUE(PlanTrackVideo(Path("0.BIN"), &parts, &err)) << err;

  std::vector<FrameBuffer> frames;
  Bytes carried;
  // Reads the same track directly, as the reference for the pictures and sound that RenderVideo
  // hands over.
  ReadTrack(Path("0.BIN"), [&](std::int64_t, const FrameBuffer& frame,
                               std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
    frames.push_back(frame);
    carried.insert(carried.end(), audio.begin(), audio.end());
    return true;
  });
  std::size_t shown = 0;
  Bytes sound;
  ASSERT_TRUE(RenderVideo(parts, [&](std::span<const std::uint8_t> picture, std::span<const std::uint8_t> audio) {
    const FrameBuffer& frame = frames.at(shown);
    for (int y = 0; y < kVideoHeight; ++y) {
      for (int x = 0; x < kVideoWidth; ++x) {
        // A byte holds two pixels, the left one in its high four bits, and each pixel is 4 wide in
        // the video. For x = 13 the byte is 13 / 8 = 1 and the pixel 13 / 4 = 3, which is odd, so
        // the low four bits count.
        const std::uint8_t pair = frame[static_cast<std::size_t>(y / 4) * kRowBytes + static_cast<std::size_t>(x / 8)];
        const int level = (x / 4) % 2 == 0 ? pair >> 4 : pair & 15;
        if (picture[static_cast<std::size_t>(y) * kVideoWidth + static_cast<std::size_t>(x)] != level * 17) {
          ADD_FAILURE() << "frame " << shown << " at " << x << "," << y;
          // Stops at the first wrong pixel, so that one bad frame does not report thousands.
          return false;
        }
      }
    }
    sound.insert(sound.end(), audio.begin(), audio.end());
    ++shown;
    return true;
  }, &err)) << err;
  EXPECT_EQ(shown, 12u);
  EXPECT_EQ(sound, carried);
}

// The card says how long the filler plays, in words its font can draw, each
// line within the 13 letters a frame holds across.
TEST(FillerCard, SaysHowLongTheFillerPlaysInMinutesAndSeconds) {
  struct Case {
    std::int64_t sectors;
    const char* text;
  };
  constexpr std::int64_t kSecond = kSectorsPerSecond;
  // The time is rounded before it is split into minutes and seconds, so 59.51 s becomes "1 min 0
  // s" and not "60 s". Past 28 min 36 s, 35 sectors are 0.47 s and round down, while 38 are 0.51 s
  // and round up.
  const Case cases[] = {
      {0, "FILLER\n0 s"},
      {kSecond * 59 + 37, "FILLER\n59 s"},        // 59.49 s
      {kSecond * 59 + 38, "FILLER\n1 min 0 s"},   // 59.51 s, to the nearest second
      {kSecond * (28 * 60 + 36) + 35, "FILLER\n28 min 36 s"},
      {kSecond * (28 * 60 + 36) + 38, "FILLER\n28 min 37 s"},
      {kFillerBase / kSectorSize + 1, "FILLER\n29 min 46 s"},  // the longest filler there is
  };
  for (const Case& c : cases) {
    const std::string text = FillerCardText(c.sectors);
    EXPECT_EQ(text, c.text) << c.sectors;
    // Without a further line end, min turns npos into the text's size, and the next start lies
    // past it and ends the loop. "FILLER\n0 s" gives 0 to 6, then 7 to 10, then stops at 11.
    for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
      end = std::min(text.find('\n', start), text.size());
      const std::string line = text.substr(start, end - start);
      EXPECT_TRUE(InFont(line)) << line;
      // One pixel less than the full advances, as the last letter needs no gap after it.
      EXPECT_LE(static_cast<int>(line.size()) * kGlyphAdvance - 1, kFrameWidth) << line;
    }
  }
}

}  // namespace
}  // namespace zezoreduz
