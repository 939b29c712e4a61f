#include "pictures/picture.h"

#include <gtest/gtest.h>

namespace zezoreduz {
namespace {

TEST(FontTextTest, EachCharacterTheFontLacksTakesOnePlaceAsAQuestionMark) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"disc 01 (Summer) ~ 50%", "disc 01 (Summer) ~ 50%"},
      {"\xC3\x9C" "bung", "?bung"},                          // two bytes
      {"\xE6\x97\xA5\xE6\x9C\xAC disc", "?? disc"},          // three bytes each
      {"\xF0\x9F\x92\xBF", "?"},                             // four bytes
      {"a\tb\nc\x7F", "a?b?c?"},                             // control characters
      {"\xFF\xFE", "??"},                                    // bytes that are no UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FontText(c.text), c.shown) << c.text;
    EXPECT_TRUE(InFont(FontText(c.text))) << c.text;
  }
}

}  // namespace
}  // namespace zezoreduz
