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
    // Three reads for three files show that the first entry asks too, although it gets no PREGAP
    // whatever the answer.
    EXPECT_EQ(window.check_box_reads, 3) << "the check box is read afresh for each entry";
  }
}

TEST(CueSheetText, TrackNumbersHaveAtLeastTwoDigits) {
  // The box is left at the fake's default, which has to read 1: the end of the sheet below is
  // expected to hold a PREGAP line.
  FakeWindow window;
  std::vector<std::string> files;
  for (int n = 0; n <= 98; ++n) files.push_back(TrackName(n));
  std::string sheet = CueSheetText(files, window);
  // The step from one digit to two: the file at index 8 is track 09, padded, and the one at index
  // 9 is track 10, as it stands.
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
      // An entry takes three lines, or four with a PREGAP. With the box at 1 the FILE lines are 1,
      // 4, 8 and 12; with it at 0 they are 1, 4, 7 and 10.
      line += entries[i].pregap ? 4 : 3;
    }
  }
}

// Other programs write each name in double quotes: the name is what stands
// between them, a name with spaces too; quotes with nothing between name none.
TEST(CueSheet, NamesInQuotesAreReadWithoutThem) {
  struct Case {
    std::string line;
    std::string file;  // "" when the line cannot be read
    bool quoted;
  };
  const Case cases[] = {
      {"FILE \"0.BIN\" BINARY", "0.BIN", true},
      {"FILE \"my track.bin\" BINARY", "my track.bin", true},
      {"FILE 0.BIN BINARY", "0.BIN", false},
      {"FILE \"0.BIN BINARY", "\"0.BIN", false},
      {"FILE \" BINARY", "\"", false},
      {"FILE \"\" BINARY", "", false},
  };
  for (const Case& c : cases) {
    std::vector<CueSheetEntry> entries;
    std::string err;
    const bool read = ParseCueSheet(c.line + "\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n", &entries, &err);
    EXPECT_EQ(read, !c.file.empty()) << c.line << ": " << err;
    if (!read) {
      EXPECT_EQ(err, "line 1: expected FILE <name> BINARY, found \"" + c.line + "\"");
      continue;
    }
    EXPECT_EQ(entries[0].file, c.file) << c.line;
    EXPECT_EQ(entries[0].quoted, c.quoted) << c.line;
  }
}

TEST(CueSheet, WhatCannotBeReadIsSaidWithItsLineAndControlBytesShown) {
  struct Case {
    // A std::string rather than a char pointer, because two of the sheets hold a zero byte, which
    // would end a C string early.
    std::string sheet;
    const char* err;
  };
  // The cases follow the order of the checks: no lines at all, a bare LF, a one-digit track
  // number. The third sheet shows that control bytes in a file name do not stop the reader, which
  // goes on to fail at the INDEX line. In the fourth the zero byte after 01 makes the number
  // invalid, and the message shows it escaped.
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

// A sheet that reads well may still name what is no file of its disc: a
// path out of the folder, one file for two tracks, more tracks than a CD has.
TEST(CueSheet, EntriesThatCannotBeADiscsAreSaidWithTheirLine) {
  auto sheet = [](std::vector<std::string> files) {
    FakeWindow window;
    std::vector<CueSheetEntry> entries;
    std::string err;
    EXPECT_TRUE(ParseCueSheet(CueSheetText(files, window), &entries, &err)) << err;
    return entries;
  };
  struct Case {
    std::vector<std::string> files;
    const char* problem;  // "" for none
  };
  // The common end of the messages about names that are no plain file name; the cases give only
  // the part before it.
  const char* kOutside = " is not the name of a file in the program folder; the sheet must name each "
                         "track by its name alone";
  const Case cases[] = {
      {{"0.BIN", "1.BIN"}, ""},
      {{"0.BIN", "whatever name.bin"}, ""},
      {{"0.BIN", "../../other/0.BIN"}, "line 4: FILE ../../other/0.BIN"},
      {{"/etc/passwd"}, "line 1: FILE /etc/passwd"},
      {{"0.BIN", "sub\\1.BIN"}, "line 4: FILE sub\\1.BIN"},
      {{"C:1.BIN"}, "line 1: FILE C:1.BIN"},
      {{"0.BIN", ".."}, "line 4: FILE .."},
      {{"0.BIN", "1.BIN", "0.BIN"},
       "line 8: FILE 0.BIN names the file that line 1 names already; each track must be a file of its own"},
      {{"0.BIN", "0.bin"},
       "line 4: FILE 0.bin names the file that line 1 names already; each track must be a file of its own"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> problem = EntriesProblem(sheet(c.files));
    const std::string expected = c.problem;
    if (expected.empty()) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem) << expected;
      // Messages about a repeated file end in "own" and are complete in the table; the others that
      // start with "line" get the common end added before the comparison.
      EXPECT_EQ(*problem, expected.starts_with("line") && !expected.ends_with("own") ? expected + kOutside
                                                                                   : expected);
    }
  }
  std::vector<std::string> files;
  for (int n = 0; n < kMostCdTracks; ++n) files.push_back(TrackName(n));
  EXPECT_FALSE(EntriesProblem(sheet(files)));
  // 99 distinct names pass just above, so one more tests the limit itself and not a repeated name.
  files.push_back(TrackName(kMostCdTracks));
  EXPECT_EQ(EntriesProblem(sheet(files)), "it lists 100 tracks, and a CD holds at most 99");
}

// The shortest track cdrdao takes lasts 300 sectors, its last one filled up.
TEST(CueSheet, TooShortTextNamesWhatAFileLastsAndTheMinimum) {
  EXPECT_EQ(kShortestTrackFrames, 53);
  // 52 frames and the closing run fill 295 sectors, and 295 / 75 gives 3.93; the 53rd frame adds
  // five sectors and reaches 300.
  EXPECT_EQ(TooShortText(TrackLength(52), true),
            "its 52 frames last 3.93 seconds with the closing run, and a track on a CD must last at "
            "least 4 seconds, 53 frames: a burner refuses a shorter one");
  // One frame tests the singular wording. It fills 40 sectors with the closing run, and 40 / 75
  // gives 0.53; the text after the first 50 characters is left to the case above.
  EXPECT_EQ(TooShortText(TrackLength(1), true).substr(0, 50), "its 1 frame lasts 0.53 seconds with the closing ru");
  EXPECT_EQ(TooShortText(8000, false),
            "it lasts 0.05 seconds (8000 bytes), and a track on a CD must last at least 4 seconds, "
            "703252 bytes: a burner refuses a shorter one");
}

TEST(CueSheet, DiscTimeCountsMinutesSecondsAndSectors) {
  EXPECT_EQ(DiscTime(0), "0:00:00 (minutes:seconds:sectors)");
  // 61 × 75 + 7 = 4582 sectors: the 61 seconds carry into one minute and one second, and the
  // seconds and sectors are padded to two digits.
  EXPECT_EQ(DiscTime(kSectorsPerSecond * 61 + 7), "1:01:07 (minutes:seconds:sectors)");
}

}  // namespace
}  // namespace zezoreduz
