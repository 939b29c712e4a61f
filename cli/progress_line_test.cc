#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zezoreduz {
namespace {

TEST(TextColumnsTest, CountsColumnsAsATerminalDrawsThem) {
  struct Case {
    const char* text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"", 0},
      {"disc 1.mkv", 10},
      {"\xC3\xBC\xE2\x82\xAC", 2},                 // ü€: one column each
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},             // 日本: two each
      {"e\xCC\x81", 1},                            // e and a combining acute accent
      {"\xF0\x9F\x8E\xAC", 2},                     // 🎬
      {"\xFF" "a", 2},                             // a byte that is no UTF-8 counts as one
  };
  for (const Case& c : cases) EXPECT_EQ(TextColumns(c.text), c.columns) << c.text;
}

TEST(CutToColumnsTest, CutsAtACharactersEndAndSaysSo) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* cut;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 10, "abcdef"},
      {"abcdef", 4, "abc\xE2\x80\xA6"},
      {"\xC3\xBC\xC3\xBC\xC3\xBC", 2, "\xC3\xBC\xE2\x80\xA6"},  // never half a character
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 5, "\xE6\x97\xA5\xE6\x9C\xAC\xE2\x80\xA6"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 4, "\xE6\x97\xA5\xE2\x80\xA6"},  // a wide one fits whole or not
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutToColumns(c.text, c.columns), c.cut) << c.text << " in " << c.columns;
  }
}

// The disc's line at any width: it fits, and the name gives up its middle
// first, so that the step and the time left still show.
TEST(FitLineTest, TheNameGivesUpItsMiddleFirst) {
  const std::string head = "Disc [#####               ]  25%  video 1 of 2, ";
  const std::string name = "holiday in the mountains, the whole film.mkv";
  const std::string tail = ": making frames, 1:23 left";
  const std::size_t whole = head.size() + name.size() + tail.size();
  EXPECT_EQ(FitLine(head, name, tail, whole), head + name + tail);
  for (std::size_t columns = whole - 1; columns > 0; --columns) {
    const std::string line = FitLine(head, name, tail, columns);
    EXPECT_LE(TextColumns(line), columns) << line;
    if (columns >= head.size() + 5 + tail.size()) {
      EXPECT_TRUE(line.starts_with(head + "ho")) << line;
      EXPECT_TRUE(line.ends_with("kv" + tail)) << line;
      EXPECT_EQ(TextColumns(line), columns) << "the name keeps all there is room for: " << line;
    }
  }
  EXPECT_EQ(FitLine(head, name, tail, 100), head + "holiday in th\xE2\x80\xA6ole film.mkv" + tail);
  // Too narrow for more than the head: cut at the end.
  EXPECT_EQ(FitLine(head, name, tail, 20), "Disc [#####        \xE2\x80\xA6");
}

// What a progress line writes, read back.
class DrawnTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(file_, nullptr); }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string Written() {
    std::fflush(file_);
    std::rewind(file_);
    std::string bytes;
    for (int c; (c = std::fgetc(file_)) != EOF;) bytes += static_cast<char>(c);
    return bytes;
  }
  std::FILE* file_ = std::tmpfile();
  int columns_ = 20;
};

TEST_F(DrawnTest, WithEscapesEachLineIsCutAndClearsTheRest) {
  ProgressLine line(file_, true, [this] { return columns_; });
  line.Show("Writing frames [####      ]  40%", true);
  line.Show("short", true);
  line.Clear();
  EXPECT_EQ(Written(), "\rWriting frames [##\xE2\x80\xA6\033[K\rshort\033[K\r\033[K");
}

// A console that takes no escapes: a shorter line is drawn over with
// spaces, as far as the terminal's width, narrowed meanwhile, reaches.
TEST_F(DrawnTest, WithoutEscapesSpacesCoverTheLineBefore) {
  ProgressLine line(file_, false, [this] { return columns_; });
  line.Show("Writing frames [####      ]  40%", true);
  line.Show("\xC3\xBC short", true);  // seven columns in eight bytes
  columns_ = 10;
  line.Show("ab", true);
  line.Clear();
  EXPECT_EQ(Written(), "\rWriting frames [##\xE2\x80\xA6"
                       "\r\xC3\xBC short" + std::string(12, ' ') +
                       "\rab" + std::string(5, ' ') +
                       "\r  \r");
}

TEST_F(DrawnTest, AWidthThatIsNotKnownCutsNothing) {
  ProgressLine line(file_, true, [] { return 0; });
  const std::string text(300, '#');
  line.Show(text, true);
  EXPECT_EQ(Written(), "\r" + text + "\033[K");
}

}  // namespace
}  // namespace zezoreduz
