/*
 * Runs FinalizeDisc on real files in a temporary folder, with a fake window in place of the
 * program's buttons, check box and messages. A test lays out track files, finalizes, then compares
 * the folder's listing, the sheet, the filler and what the window recorded. Refusals go through
 * ExpectRefused, which needs a listing taken before the call. A completed run leaves the button
 * reading "Finished!", so a test that finalizes twice must put a new FakeWindow in between, or the
 * second call would end the program instead.
 */
#include "finalize/finalize_disc.h"

#include "disc/cue_sheet.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <new>

#include "system/files.h"
#include "tests/test_support.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::FakeWindow;
using testing::FileSize;
using testing::MakeSparseTrack;
using testing::ParseSheet;
using testing::SheetTrack;
using testing::ReadFile;
using testing::TrackOf;
using testing::WriteFile;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// True when every byte of the file is zero.
bool AllZero(const std::string& path) {
  // The file is read in pieces of 1 MiB, because a filler can be over 300 MB. The last read comes
  // up short and sets both eof and fail, so gcount, not the buffer's size, bounds the bytes looked
  // at.
  std::ifstream in(testing::FsPath(path), std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 20);
  bool zero = true;
  while (zero && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    zero = std::all_of(buffer.begin(), buffer.begin() + in.gcount(), [](char b) { return b == 0; });
  }
  // Asking for eof tells a file read to its end from one whose reading broke off: the loop ends in
  // both cases, but only the first has shown that the rest is zero.
  return zero && in.eof();
}

// A pregap of 00:02:00 at 75 frames a second, so 150 frames.
constexpr long kTwoSeconds = 2 * 75;  // pregap frames

class FinalizeTest : public testing::TempFolderTest {
 public:
  // This and Path are public because the refusal cases below call them through a FinalizeTest
  // pointer or reference. From inside a test's own derived class, C++ would not allow that for
  // protected members.
  Outcome Finalize() { return FinalizeDisc(window_, folder_); }
  std::string Path(const std::string& name) const { return TempFolderTest::Path(name); }

 protected:

  // Stopped with exactly this message, wrote and deleted nothing.
  void ExpectRefused(Outcome outcome, const std::vector<std::string>& listing_before,
                     const std::string& title, const std::string& prompt) {
    testing::ExpectStoppedWith(window_, outcome, title, prompt);
    EXPECT_EQ(window_.finalize, kFinalizeCaption);
    // The listing holds names only, so a test that starts with a sheet must also compare its
    // content.
    EXPECT_EQ(Listing(), listing_before);
  }

  FakeWindow window_;
};

// Memory that cannot be had while the sheet is made: the finalization says
// so and leaves everything as it was, and no exception leaves it.
TEST_F(FinalizeTest, MemoryThatRunsOutStopsWithAMessage) {
  class NoMemoryWindow : public FakeWindow {
   public:
    // The check box is asked while the sheet's text is put together, after the folder is scanned
    // and before WriteDisc creates a file, so the throw comes midway through the operation.
    int CheckBoxState() override { throw std::bad_alloc(); }
  };
  WriteFile(Path("0.BIN"), TrackOf(1));
  const std::vector<std::string> before = Listing();
  NoMemoryWindow window;
  // Starts as the opposite of what is expected: if the call threw and assigned nothing, the check
  // for a stop would still fail.
  Outcome outcome = Outcome::kCompleted;
  EXPECT_NO_THROW(outcome = FinalizeDisc(window, folder_));
  testing::ExpectStoppedWith(window, outcome, "Not enough memory!",
                             "There was not enough memory to go on, so the work stopped, and no "
                             "file it was writing was left behind. Close other programs, then try "
                             "again.");
  EXPECT_EQ(Listing(), before);
}

TEST_F(FinalizeTest, TwoTracksMakeASheetAndAnAllZeroFiller) {
  WriteFile(Path("0.bin"), TrackOf(1));
  WriteFile(Path("1.BIN"), TrackOf(1));

  EXPECT_EQ(Finalize(), Outcome::kCompleted);

  // The sheet names each track as it is stored, 0.bin as well as 1.BIN.
  std::string sheet = Text(ReadFile(Path("RAZI.cue")));
  // The filler is named 2.BIN because its number is the count of tracks, here 2. The expected text
  // is made with the same window, so its check box gives the same answers as during the run.
  EXPECT_EQ(sheet, CueSheetText({"0.bin", "1.BIN", "2.BIN"}, window_));
  // The first track has no pregap even with the box ticked; the tracks after it, the filler
  // included, get one.
  EXPECT_EQ(ParseSheet(sheet), (std::vector<SheetTrack>{
                                   {"0.bin", 0}, {"1.BIN", kTwoSeconds}, {"2.BIN", kTwoSeconds}}));
  // 182 KB counted: 315,000,000 - 182,000 bytes.
  EXPECT_EQ(FileSize(Path("2.BIN")), 314818000);
  EXPECT_TRUE(AllZero(Path("2.BIN")));
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].title, "RAZI ready to be written by CDRWIN!");
  EXPECT_EQ(window_.messages[0].prompt, "Exit this program and use CDRWIN to burn.");
  EXPECT_EQ(window_.convert, "Done!");
  EXPECT_EQ(window_.finalize, "Finished!");
  EXPECT_FALSE(window_.ended) << "the program keeps running after finalizing";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"0.bin", "1.BIN", "2.BIN", "RAZI.cue"}));
}

TEST_F(FinalizeTest, TheCheckBoxClearedWritesNoPregap) {
  WriteFile(Path("0.BIN"), TrackOf(0));
  window_.check_box = 0;
  Finalize();
  // The filler is the entry that matters here: with the box ticked it would have 150 frames, while
  // 0.BIN has none either way.
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))),
            (std::vector<SheetTrack>{{"0.BIN", 0}, {"1.BIN", 0}}));
}

TEST_F(FinalizeTest, AGapEndsTheDiscAndTheFillerTakesItsNumber) {
  // 5000 bytes is no track's length, so this file would be refused if the scan went past the
  // missing 1.BIN.
  Bytes later(5000, 3);  // after the gap, so no part of the disc
  WriteFile(Path("0.BIN"), TrackOf(1));
  WriteFile(Path("2.BIN"), later);
  Finalize();
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))),
            (std::vector<SheetTrack>{{"0.BIN", 0}, {"1.BIN", kTwoSeconds}}));
  EXPECT_EQ(FileSize(Path("1.BIN")), 315000000 - 91000);
  EXPECT_EQ(ReadFile(Path("2.BIN")), later);
}

TEST_F(FinalizeTest, FinalizingAgainGivesTheSameSheetAndFiller) {
  WriteFile(Path("0.BIN"), TrackOf(1));
  WriteFile(Path("1.BIN"), TrackOf(1));
  ASSERT_EQ(Finalize(), Outcome::kCompleted);
  const Bytes sheet = ReadFile(Path("RAZI.cue"));
  const EntryInfo first_filler = Entry(Path("2.BIN"));
  ASSERT_EQ(first_filler.kind, EntryKind::kFile);

  // Without a new window the caption would still read "Finished!" and Finalize would return before
  // it looked at the folder.
  window_ = FakeWindow();
  EXPECT_EQ(Finalize(), Outcome::kCompleted);
  EXPECT_EQ(ReadFile(Path("RAZI.cue")), sheet) << "the filler of the sheet is no track";
  const EntryInfo second_filler = Entry(Path("2.BIN"));
  ASSERT_EQ(second_filler.kind, EntryKind::kFile);
  // A filler written anew would be another file put under the same name, with another inode. The
  // size alone could not show the difference, as it is 314,818,000 bytes in both runs.
  EXPECT_EQ(second_filler.inode, first_filler.inode) << "a filler of the right length stays";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"0.BIN", "1.BIN", "2.BIN", "RAZI.cue"}));

  // Only the pregap changes: the same filler, a sheet without pregaps.
  window_ = FakeWindow();
  window_.check_box = 0;
  EXPECT_EQ(Finalize(), Outcome::kCompleted);
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))),
            (std::vector<SheetTrack>{{"0.BIN", 0}, {"1.BIN", 0}, {"2.BIN", 0}}));
  EXPECT_EQ(FileSize(Path("2.BIN")), 315000000 - 1000 * (91 + 91));
}

TEST_F(FinalizeTest, ASheetWhoseFillerIsGoneIsRedone) {
  WriteFile(Path("0.BIN"), TrackOf(1));
  ASSERT_EQ(Finalize(), Outcome::kCompleted);
  const Bytes sheet = ReadFile(Path("RAZI.cue"));
  // The sheet still names 1.BIN, but no such file is found, so the run has one track again and the
  // filler is made under a name that must be free.
  testing::RemovePath(Path("1.BIN"));  // as a stop between the sheet and the filler leaves it

  window_ = FakeWindow();
  EXPECT_EQ(Finalize(), Outcome::kCompleted);
  EXPECT_EQ(ReadFile(Path("RAZI.cue")), sheet);
  EXPECT_EQ(FileSize(Path("1.BIN")), 315000000 - 91000);
}

// Files in the run that no disc can hold: refused by name, nothing changed.
TEST_F(FinalizeTest, FilesInTheRunThatAreNoTrackAreRefused) {
  struct Case {
    const char* what;
    std::function<void(FinalizeTest*)> make;
    const char* title;
    // The prompt is a function because it names full paths, and the temporary folder is known only
    // once the test runs.
    std::function<std::string(const FinalizeTest& test)> prompt;
  };
  const Case cases[] = {
      {"a filler whose sheet was deleted",
       [](FinalizeTest* test) {
         // A failed ASSERT leaves this lambda only; the loop below would still go on to the
         // refusal.
         ASSERT_EQ(test->Finalize(), Outcome::kCompleted);
         testing::RemovePath(test->Path("RAZI.cue"));
       },
       "Not a track file!",
       [](const FinalizeTest& test) {
         // 314909000 is 315,000,000 less 1,000 x 91. Taking off 81620 and dividing by 11760 gives
         // 26771 with 420 left over, so the length alone shows that this is no track.
         return test.Path("1.BIN") + " holds only zero bytes and has no track's length (314909000 "
                "bytes): it is a filler track that the cue sheet no longer names. Nothing was "
                "written. Delete it (Finalize Disc makes a new filler), then try again.";
       }},
      {"a file of no track's length",
       [](FinalizeTest* test) { WriteFile(test->Path("1.BIN"), Bytes(5000, 7)); },
       "Not a track file!",
       [](const FinalizeTest& test) {
         return test.Path("1.BIN") + " is not a track file: its length, 5000 bytes, is not "
                "11760 x F + 81620 for a whole number of frames F. Nothing was written. Move it to "
                "another folder, then try again.";
       }},
      {"a track's length but no header marker",
       [](FinalizeTest* test) { WriteFile(test->Path("1.BIN"), Bytes(93380, 7)); },
       "Not a track file!",
       [](const FinalizeTest& test) {
         return test.Path("1.BIN") + " is not a track file: it does not start with a frame's "
                "header marker 225, 225, 225. Nothing was written. Move it to another folder, "
                "then try again.";
       }},
#ifndef _WIN32  // a Windows folder cannot hold names that differ only in case
      {"two files of one number",
       [](FinalizeTest* test) {
         // Both files are valid tracks, so nothing but the shared number can cause the refusal.
         WriteFile(test->Path("1.BIN"), TrackOf(1));
         WriteFile(test->Path("1.bin"), TrackOf(0));
       },
       "Two files for one track!",
       [](const FinalizeTest& test) {
         return test.Path("1.BIN") + " and " + test.Path("1.bin") + " are two different files for "
                "track 1, and which one is meant cannot be told. Nothing was written. Move one of "
                "them to another folder, then try again.";
       }},
#endif
      {"a track after the filler",
       [](FinalizeTest* test) {
         ASSERT_EQ(test->Finalize(), Outcome::kCompleted);
         WriteFile(test->Path("2.BIN"), TrackOf(1));
       },
       "Filler track is not last!",
       [](const FinalizeTest& test) {
         return test.Path("1.BIN") + " is the filler track of the cue sheet RAZI.cue, but 2.BIN "
                "comes after it. A track converted after finalizing takes the filler's place, so "
                "2.BIN was put there by other means. Nothing was written. Delete 1.BIN and "
                "RAZI.cue and number the tracks after it from 1.BIN, or move 2.BIN to another "
                "folder, then try again.";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied for each case, since a sheet or filler left by one would change what
    // the next one is refused for.
    testing::RemoveTree(folder_);
    testing::MakeFolder(folder_);
    WriteFile(Path("0.BIN"), TrackOf(1));
    window_ = FakeWindow();
    c.make(this);
    std::vector<std::string> before = Listing();
    Bytes sheet_before = ReadFile(Path("RAZI.cue"));
    // A case that finalized in its setup has left the caption at "Finished!" and a message in the
    // window; both must be gone before the refusal is checked.
    window_ = FakeWindow();
    ExpectRefused(Finalize(), before, c.title, c.prompt(*this));
    EXPECT_EQ(ReadFile(Path("RAZI.cue")), sheet_before);
  }
}

TEST_F(FinalizeTest, AnOldSheetInAnotherCaseIsReplaced) {
  WriteFile(Path("0.BIN"), TrackOf(0));
  WriteFile(Path("razi.CUE"), Bytes(5, 'x'));
  Finalize();
#ifdef _WIN32
  // Both are one name here: the new sheet takes the old one's place, and the
  // system may keep the old name's case.
  const std::vector<std::string> listing = Listing();
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_TRUE(SameNameWithoutCase(listing[2], "RAZI.cue")) << listing[2];
#else
  // Where case counts, razi.CUE is a file of its own that the new sheet does not overwrite. It has
  // to be removed separately, once RAZI.cue has its name.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"0.BIN", "1.BIN", "RAZI.cue"}));
#endif
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))),
            (std::vector<SheetTrack>{{"0.BIN", 0}, {"1.BIN", kTwoSeconds}}));
}

TEST_F(FinalizeTest, NoTrackFiles) {
  // The run starts at 0, so a folder with only 1.BIN has no tracks at all, whatever that file
  // holds.
  WriteFile(Path("1.BIN"), Bytes(10));
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "BIN file not found!",
                "I couldn't find a .bin file in " + folder_ + " please read user guide and try again.");
}

TEST_F(FinalizeTest, ButtonReadingFinishedEndsTheProgramWithoutLookingAtFiles) {
  WriteFile(Path("0.BIN"), TrackOf(0));
  window_.finalize = "Finished!";
  std::vector<std::string> before = Listing();
  EXPECT_EQ(Finalize(), Outcome::kEnded);
  EXPECT_TRUE(window_.ended);
  EXPECT_TRUE(window_.messages.empty());
  // The caption is looked at before the folder is locked or scanned, so neither the check box nor
  // a file plays a part.
  EXPECT_EQ(window_.check_box_reads, 0);
  EXPECT_EQ(Listing(), before);
}

TEST_F(FinalizeTest, MoreThan98TracksAreRefused) {
  // Numbers 0 to 98 make 99 tracks, one more than the 98 that leave a place for the filler.
  for (int n = 0; n < 99; ++n) MakeSparseTrack(Path(TrackName(n)), 0);
  WriteFile(Path("RAZI.cue"), Bytes(7, 'o'));
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "Too many tracks for one disc!",
                folder_ + " holds 99 track files in a row, 0.bin to 98.bin, but a disc holds at "
                "most 99 tracks and the filler track needs one of them, so at most 98 track files "
                "can be finalized. Nothing was written. Move the tracks after 97.bin to another "
                "folder, then try again.");
  EXPECT_EQ(ReadFile(Path("RAZI.cue")), Bytes(7, 'o'));

  // Taking away the last one gives exactly 98, the largest count accepted.
  testing::RemovePath(Path("98.BIN"));
  window_ = FakeWindow();
  EXPECT_EQ(Finalize(), Outcome::kCompleted) << "98 tracks and the filler make 99";
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))).size(), 99u);
}

TEST_F(FinalizeTest, TracksThatLeaveNoRoomForTheFillerAreRefused) {
  struct Case {
    std::vector<std::int64_t> frames;
    const char* shown;
    const char* tracks;
  };
  // 315,000 KB would leave a filler of 0 bytes; 2,147,484 KB would overflow a
  // 32-bit product of 1,000 per KB.
  for (const Case& c : {Case{{27378, 15, 15}, "315000", "0.bin to 2.bin"},
                        Case{{186900, 78}, "2147484", "0.bin to 1.bin"}}) {
    SCOPED_TRACE(c.shown);
    testing::RemoveTree(folder_);
    testing::MakeFolder(folder_);
    for (std::size_t n = 0; n < c.frames.size(); ++n) {
      MakeSparseTrack(Path(TrackName(static_cast<int>(n))), c.frames[n]);
    }
    WriteFile(Path("RAZI.cue"), Bytes(7, 'o'));
    std::vector<std::string> before = Listing();
    window_ = FakeWindow();
    ExpectRefused(Finalize(), before, "Tracks too large for one disc!",
                  std::string("The track files ") + c.tracks + " in " + folder_ + " add up to " +
                      c.shown + " KB, but the tracks of one disc must stay under 315000 KB to "
                      "leave room for the filler track (315000000 bytes less 1000 per KB). "
                      "Nothing was written. Move the last tracks to another folder, then try "
                      "again.");
    EXPECT_EQ(ReadFile(Path("RAZI.cue")), Bytes(7, 'o'));
  }
}

TEST_F(FinalizeTest, TheLongestTrackLeavesAnEightThousandByteFiller) {
  MakeSparseTrack(Path("0.BIN"), 27421);  // 314,992 KB: the most one track may have
  EXPECT_EQ(Finalize(), Outcome::kCompleted);
  // 315,000,000 - 1,000 x 314,992 = 8,000. One frame more would give 315,004 KB, which is refused.
  EXPECT_EQ(FileSize(Path("1.BIN")), 8000);
}

TEST_F(FinalizeTest, AFolderWhereTheFillerGoesIsRefused) {
  WriteFile(Path("0.BIN"), TrackOf(0));
  // The folder's name is in lower case while the filler would be 1.BIN: a name that differs only
  // in case counts as taken too.
  testing::MakeFolder(Path("1.bin"));
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "Filler track name taken!",
                Path("1.BIN") + " exists but is not a track file that can be read (a folder, "
                "perhaps), and the filler track needs its name. Nothing was written. Rename or "
                "move it, then try again.");
}

TEST_F(FinalizeTest, AFailureToWriteTheFillerKeepsThePreviousSheet) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of the files a process writes";
#else
  WriteFile(Path("0.BIN"), TrackOf(1));
  WriteFile(Path("RAZI.cue"), Bytes(7, 'o'));
  std::vector<std::string> before = Listing();

  Outcome outcome = [&] {
    // The limit of 1 MiB is far above the sheet's size and far below the filler's 314,909,000
    // bytes, so the filler fails after the new sheet is complete but before it takes its name. The
    // limit is set after the track is written and lives only inside this lambda.
    testing::FileSizeLimit limit(1 << 20);
    return Finalize();
  }();

  ExpectRefused(outcome, before, "Disc not finalized!",
                "Could not write the filler track " + Path("1.BIN") + ": File too large. Nothing "
                "was changed: the previous cue sheet, if any, is as it was.");
  EXPECT_EQ(ReadFile(Path("RAZI.cue")), Bytes(7, 'o'));
#endif
}

TEST_F(FinalizeTest, AFailureToPlaceTheSheetLeavesNoFiller) {
  WriteFile(Path("0.BIN"), TrackOf(1));
  // The filler is already complete when the sheet fails to take its name, but it has no name yet,
  // so the listing must show no trace of it.
  testing::MakeFolder(Path("RAZI.cue"));  // a sheet cannot be renamed over a folder
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "Disc not finalized!",
                "Could not write the cue sheet " + Path("RAZI.cue") + ": Is a directory. Nothing "
                "was changed: the previous cue sheet, if any, is as it was.");
}

}  // namespace
}  // namespace zezoreduz
