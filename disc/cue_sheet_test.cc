#include "disc/cue_sheet.h"

#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace zezoreduz {
namespace {

using testing::FakeWindow;
using testing::ParseSheet;

const std::vector<std::string> kThreeFiles = {"0.BIN", "1.BIN", "2.BIN"};

TEST(CueSheetText, ThreeEntriesWithThePregapTickedAndCleared) {
  struct Case {
    int check_box;
    const char* sheet;
  };
  const Case cases[] = {
      {1,
       "FILE 0.BIN BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
       "FILE 1.BIN BINARY\r\nTRACK 02 AUDIO\r\nPREGAP 00:02:00\r\nINDEX 01 00:00:00\r\n"
       "FILE 2.BIN BINARY\r\nTRACK 03 AUDIO\r\nPREGAP 00:02:00\r\nINDEX 01 00:00:00\r\n"},
      {0,
       "FILE 0.BIN BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
       "FILE 1.BIN BINARY\r\nTRACK 02 AUDIO\r\nINDEX 01 00:00:00\r\n"
       "FILE 2.BIN BINARY\r\nTRACK 03 AUDIO\r\nINDEX 01 00:00:00\r\n"},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    window.check_box = c.check_box;
    EXPECT_EQ(CueSheetText(kThreeFiles, window), c.sheet) << "check box " << c.check_box;
    EXPECT_EQ(window.check_box_reads, 3) << "the check box is read afresh for each entry";
  }
}

TEST(CueSheetText, TrackNumbersHaveAtLeastTwoDigits) {
  FakeWindow window;
  std::vector<std::string> files;
  for (int n = 0; n <= 98; ++n) files.push_back(TrackName(n));
  std::string sheet = CueSheetText(files, window);
  EXPECT_NE(sheet.find("FILE 8.BIN BINARY\r\nTRACK 09 AUDIO\r\n"), std::string::npos);
  EXPECT_NE(sheet.find("FILE 9.BIN BINARY\r\nTRACK 10 AUDIO\r\n"), std::string::npos);
  EXPECT_TRUE(sheet.ends_with("FILE 98.BIN BINARY\r\nTRACK 99 AUDIO\r\nPREGAP 00:02:00\r\n"
                              "INDEX 01 00:00:00\r\n"));
  EXPECT_EQ(ParseSheet(sheet).size(), 99u);
}

// What the sheet writer writes, the sheet reader reads back, entry for entry.
TEST(CueSheet, WhatIsWrittenIsReadBack) {
  for (int check_box : {0, 1}) {
    FakeWindow window;
    window.check_box = check_box;
    const std::vector<std::string> files = {"0.bin", "1.BIN", "2.Bin", "3.BIN"};
    const std::string text = CueSheetText(files, window);
    std::vector<CueSheetEntry> entries;
    std::string err;
    ASSERT_TRUE(ParseCueSheet(text, &entries, &err)) << err;
    ASSERT_EQ(entries.size(), files.size());
    int line = 1;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(entries[i].file, files[i]);
      EXPECT_EQ(entries[i].track, static_cast<int>(i + 1));
      EXPECT_EQ(entries[i].pregap, check_box == 1 && i > 0);
      EXPECT_EQ(entries[i].line, line);
      line += entries[i].pregap ? 4 : 3;
    }
  }
}

TEST(CueSheet, WhatCannotBeReadIsSaidWithItsLineAndControlBytesShown) {
  struct Case {
    std::string sheet;
    const char* err;
  };
  const Case cases[] = {
      {"", "it lists no tracks"},
      {"FILE 0.BIN BINARY\n", "line 1 does not end in CR LF"},
      {"FILE 0.BIN BINARY\r\nTRACK 1 AUDIO\r\n",
       "line 2: expected TRACK <number> AUDIO, found \"TRACK 1 AUDIO\""},
      {std::string("FILE 0.BIN") + '\0' + "\x1b BINARY\r\nTRACK 01 AUDIO\r\nINDEX 00\r\n",
       "line 3: expected INDEX 01 00:00:00, found \"INDEX 00\""},
      {std::string("FILE 0.BIN BINARY\r\nTRACK 01") + '\0' + " AUDIO\r\n",
       "line 2: expected TRACK <number> AUDIO, found \"TRACK 01\\x00 AUDIO\""},
      {std::string("FILE \x01 WAVE\r\n"), "line 1: expected FILE <name> BINARY, found \"FILE \\x01 WAVE\""},
  };
  for (const Case& c : cases) {
    std::vector<CueSheetEntry> entries;
    std::string err;
    EXPECT_FALSE(ParseCueSheet(c.sheet, &entries, &err)) << c.err;
    EXPECT_EQ(err, c.err);
  }
}

TEST(CueSheet, DiscTimeCountsMinutesSecondsAndSectors) {
  EXPECT_EQ(DiscTime(0), "0:00:00 (minutes:seconds:sectors)");
  EXPECT_EQ(DiscTime(kSectorsPerSecond * 61 + 7), "1:01:07 (minutes:seconds:sectors)");
}

}  // namespace
}  // namespace zezoreduz
