#include "disc/part_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zezoreduz {
namespace {

TEST(ParseTimeTest, TakesSecondsOrHoursMinutesAndSeconds) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"0", 0},        {"45", 45},        {"7.5", 7.5},
      {"90", 90},      {"1:20", 80},      {"01:20.50", 80.5},
      {"90:00", 5400}, {"1:02:03", 3723}, {"1:02:03.25", 3723.25},
      {"9999:59:59.99", 9999 * 3600 + 59 * 60 + 59.99},
      {"0.034", 0.034},  {"00000000000000000075", 75},
      {"7.1234567890123456789", 7.12345678901234},  // digits past the 15th are not counted
  };
  for (const Case& c : cases) {
    double seconds = -1;
    EXPECT_TRUE(ParseTime(c.text, &seconds)) << c.text;
    EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
  }
}

// Nothing but a time is taken, and no time so long that its frames would
// overflow: each leaves the seconds as they were.
TEST(ParseTimeTest, RefusesWhatIsNoTimeAndTimesTooLongToCount) {
  for (const char* bad : {"", "-5", "1e3", "1:", ":30", "1:60", "1:75", "1:75:00", "1.5:20", "1.5:10", "1:2:3:4",
                          "1:20.", ".5", "ten", "1,5", " 5", "5s", "inf", "nan", "0x10",
                          // 10,000 hours and more, and numbers that overflow
                          "36000000", "10000:00:00", "600000:00", "99999999999999999999999999999",
                          "99999999999999999999999999999:00", "1:99999999999999999999999999999",
                          "9999:59:60"}) {
    double seconds = 12;
    EXPECT_FALSE(ParseTime(bad, &seconds)) << bad;
    EXPECT_EQ(seconds, 12) << bad;
  }
  // Digits past any double's range.
  double seconds = 12;
  EXPECT_FALSE(ParseTime(std::string(400, '9'), &seconds));
}

TEST(PartFramesTest, CountsTheNearestFramesOfThePartWithinALengthThatCounts) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds, start;
    std::optional<double> duration;
    std::int64_t frames;
  };
  const Case cases[] = {
      {120, 0, std::nullopt, 1800},
      {125, 80, 45, 675},
      {125, 80, 100, 675},          // to the end, not past it
      {10, 0.034, std::nullopt, 149},  // 149.49 frames
      {10, 0.0, 0.1, 2},            // 1.5 frames, rounded up
      {10, 10, std::nullopt, 0},
      {10, 12, std::nullopt, 0},
      {10, 0, -4, 0},
      {kNaN, 0, std::nullopt, 0},
      {10, kNaN, std::nullopt, 0},
      {10, 0, kNaN, 150},           // no number for a duration: to the end
      {kInfinity, 0, std::nullopt, kLongestPartFrames},
      {2.7e20, 0, std::nullopt, kLongestPartFrames},
      {-kInfinity, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartFrames(c.seconds, c.start, c.duration), c.frames) << c.seconds << " " << c.start;
  }
}

TEST(PartFramesTest, ThePartUsedRunsFromTheFrameNearestItsStart) {
  EXPECT_EQ(PartUsedText(0, 1800), "0:00.00-2:00.00");
  EXPECT_EQ(PartUsedText(80, 675), "1:20.00-2:05.00");
  EXPECT_EQ(PartUsedText(1.6, 66), "0:01.60-0:06.00");
  EXPECT_EQ(PartUsedText(0.034, 15), "0:00.06-0:01.06");  // frame 1 of 15 a second
  EXPECT_EQ(PartUsedText(std::numeric_limits<double>::quiet_NaN(), 15), "0:00.00-0:01.00");
}

}  // namespace
}  // namespace zezoreduz
