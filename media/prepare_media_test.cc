#include "media/prepare_media.h"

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

}  // namespace
}  // namespace zezoreduz
