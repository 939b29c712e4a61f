#include "media/prepare_media.h"
#include "media/prepare_workspace.h"

#include <string>

#include <gtest/gtest.h>

namespace zezoreduz {
namespace {

// A video is cut short when its frames fall well short of what its length
// declares; a good one whose length differs a little from its frames', or
// whose sound runs on after its pictures, is not.
TEST(ShortVideoTest, FramesFarShortOfTheDeclaredOnesShowAVideoCutShort) {
  constexpr char kPartial[] = "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c1a0] stream 0, offset 0x16e4ad: partial file\n";
  struct Case {
    const char* name;
    long made, expected;
    const char* errors;
    bool cut_short;
  };
  const Case cases[] = {
      {"the head of a file, damaged", 771, 1800, kPartial, true},
      {"the head of a file, without a word", 800, 1800, "", true},
      {"damaged, 3 s missing of a minute", 855, 900, "File ended prematurely\n", true},
      {"damaged, 2 s missing of a minute", 870, 900, "File ended prematurely\n", false},
      {"damaged, a fiftieth missing of 30 minutes", 26460, 27000, kPartial, false},
      {"a sound 4 s longer than the pictures", 150, 210, "", false},
      {"no more than half missing, without a word", 900, 1800, "", false},
      {"every frame", 1800, 1800, kPartial, false},
      {"more frames than declared", 1805, 1800, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = ShortVideoProblem(c.made, c.expected, c.errors);
    EXPECT_EQ(!problem.empty(), c.cut_short) << problem;
  }
  // The refusal says what was made, of what, what ffmpeg said (without the
  // part of it that said it), and how to keep it.
  EXPECT_EQ(ShortVideoProblem(771, 1800, std::string("Invalid NAL unit size\n") + kPartial),
            "it seems cut short: ffmpeg made 771 frames (0:51.40) of the 1800 (2:00.00) its length declares "
            "and said \"stream 0, offset 0x16e4ad: partial file\"; give --allow-short to keep what could be read");
}

// A part holds what a player shows: the pictures' own span, cut to the
// part, whatever the sound or the file's header say of their length.
TEST(PartFramesTest, APartHoldsThePicturesAPlayerShowsInItsSpan) {
  auto info = [](double file_start, double video_start, double video_end, double file_seconds) {
    MediaInfo media;
    media.has_video = true;
    media.start = file_start;
    media.video = {0, video_start, video_end};
    media.seconds = file_seconds;
    return media;
  };
  struct Case {
    const char* name;
    MediaInfo media;
    MediaPart part;
    long frames;
  };
  const Case cases[] = {
      {"10 s of pictures", info(0, 0, 10, 10), {}, 150},
      {"10 s of pictures and 10 min of sound", info(0, 0, 10, 600), {}, 150},
      {"a header that claims 10 h", info(0, 0, 10, 36000), {}, 150},
      {"pictures 2 s late: from the first picture", info(0, 2, 6, 6), {}, 60},
      {"pictures 2 s late, a part before them", info(0, 2, 6, 6), {0.37, 12.0}, 60},
      {"pictures 2 s late, a part among them", info(0, 2, 6, 6), {3, 2.0}, 30},
      {"a stream that starts at 1.4 s", info(1.4, 1.42, 11.42, 10.02), {}, 150},
      {"a part to the end", info(0, 0, 10, 10), {4, {}}, 90},
      {"a part longer than what is left", info(0, 0, 10, 10), {8, 5.0}, 30},
      {"no length of the pictures' own: the file's", info(0, 0, 0, 8), {}, 120},
      {"a part after the pictures", info(0, 0, 10, 600), {20, {}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PartFrames(c.media, c.part), c.frames) << c.name;
}

// A part that holds no picture says why, in the pictures' own times: they
// start 2 s late and end at 6 s.
TEST(PartFramesTest, APartWithoutPicturesSaysWhy) {
  MediaInfo late;
  late.has_video = true;
  late.video = {0, 2, 6};
  late.seconds = 6;
  EXPECT_EQ(EmptyPartReason(late, {0, 1.5}, PartNaming::kVideoWord), "its part ends before its pictures start, at 0:02.00");
  EXPECT_EQ(EmptyPartReason(late, {0, 1.5}, PartNaming::kOptions),
            "--start 0:00.00 and --duration end before its pictures start, at 0:02.00");
  EXPECT_EQ(EmptyPartReason(late, {7, {}}, PartNaming::kVideoWord), "its part starts at 0:07.00, at or after its end, at 0:06.00");
  EXPECT_EQ(PartFrames(late, {0, 1.5}), 0);
  EXPECT_EQ(PartFrames(late, {0, 2.5}), 8);
}

// A part read for a track takes the frames the plan counts in it, by the
// one rule: 11.27 s of a film at 25 frames a second are 169 frames, not
// the 170 whose times begin before its end.
TEST(PartFramesTest, APartIsReadForTheFramesThePlanCounts) {
  MediaInfo film;
  film.has_video = true;
  film.video = {0, 0, 20};
  film.seconds = 20;
  for (double seconds : {11.27, 11.3, 11.32, 4.0, 0.1}) {
    const MediaPart part{0, seconds};
    const PartRead read = ReadOfPart("film.mp4", film, part);
    ASSERT_TRUE(read.frames.has_value());
    EXPECT_EQ(*read.frames, PartFrames(film, part)) << seconds;
    EXPECT_GE(read.seconds.value_or(0), static_cast<double>(*read.frames) / 15 - 1e-9) << seconds;
  }
  EXPECT_EQ(PartFrames(film, {0, 11.27}), 169);
}

// A shortfall of more than a frame is said, in the plan's terms.
TEST(PartFramesTest, SaysWhenTheFramesFallShortOfThePlan) {
  EXPECT_EQ(ShortfallNote(150, 150), "");
  EXPECT_EQ(ShortfallNote(149, 150), "");
  EXPECT_EQ(ShortfallNote(151, 150), "");
  EXPECT_EQ(ShortfallNote(148, 150), "not the 150 planned: its pictures end sooner than its length says");
}

}  // namespace
}  // namespace zezoreduz
