#include "cli/command.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    double seconds = -1;
    EXPECT_TRUE(ParseTime(c.text, &seconds)) << c.text;
    EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
  }
  for (const char* bad : {"", "-5", "1e3", "1:", ":30", "1:60", "1:75:00", "1.5:20", "1:2:3:4",
                          "1:20.", ".5", "ten", "1,5", " 5", "5s"}) {
    double seconds = 0;
    EXPECT_FALSE(ParseTime(bad, &seconds)) << bad;
  }
}

}  // namespace
}  // namespace zezoreduz
