#include "finalize/finalize_disc.h"

#include <fcntl.h>
#include <libcue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::FakeWindow;
using testing::ReadFile;
using testing::WriteFile;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A file of `size` bytes that takes no room: the tests need tracks of
// hundreds of megabytes.
void MakeSparseFile(const std::string& path, std::int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// True when every byte of the file is zero.
bool AllZero(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<std::uint8_t> buffer(1 << 20);
  bool zero = true;
  ssize_t got;
  while (zero && (got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    zero = std::all_of(buffer.begin(), buffer.begin() + got, [](std::uint8_t b) { return b == 0; });
  }
  ::close(fd);
  return zero;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// A track as a cue-sheet reader sees it.
struct SheetTrack {
  std::string file;
  long pregap_frames;
  bool operator==(const SheetTrack&) const = default;
};

void PrintTo(const SheetTrack& track, std::ostream* out) {
  *out << track.file << " (pregap " << track.pregap_frames << " frames)";
}

// The tracks that libcue reads from the sheet; none when it cannot parse it.
std::vector<SheetTrack> ParseSheet(const std::string& sheet) {
  std::vector<SheetTrack> tracks;
  Cd* cd = cue_parse_string(sheet.c_str());
  if (cd == nullptr) return tracks;
  for (int i = 1; i <= cd_get_ntrack(cd); ++i) {
    Track* track = cd_get_track(cd, i);
    // libcue reports a track without a pregap as -1.
    tracks.push_back({track_get_filename(track), std::max(0L, track_get_zero_pre(track))});
  }
  cd_delete(cd);
  return tracks;
}

constexpr long kTwoSeconds = 2 * 75;  // pregap frames

class FinalizeTest : public testing::TempFolderTest {
 protected:
  Outcome Finalize() { return FinalizeDisc(window_, folder_); }

  // Stopped with exactly this message, wrote and deleted nothing.
  void ExpectRefused(Outcome outcome, const std::vector<std::string>& listing_before,
                     const std::string& title, const std::string& prompt) {
    testing::ExpectStoppedWith(window_, outcome, title, prompt);
    EXPECT_EQ(window_.finalize, kFinalizeCaption);
    EXPECT_EQ(Listing(), listing_before);
  }

  FakeWindow window_;
};

TEST(CueSheetText, TwoTracksWithThePregapTicked) {
  FakeWindow window;
  EXPECT_EQ(CueSheetText(2, window),
            "FILE 0.BIN BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
            "FILE 1.BIN BINARY\r\nTRACK 02 AUDIO\r\nPREGAP 00:02:00\r\nINDEX 01 00:00:00\r\n"
            "FILE 2.BIN BINARY\r\nTRACK 03 AUDIO\r\nPREGAP 00:02:00\r\nINDEX 01 00:00:00\r\n");
  EXPECT_EQ(window.check_box_reads, 3) << "the check box is read afresh for each entry";
}

TEST(CueSheetText, TwoTracksWithThePregapCleared) {
  FakeWindow window;
  window.check_box = 0;
  EXPECT_EQ(CueSheetText(2, window),
            "FILE 0.BIN BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
            "FILE 1.BIN BINARY\r\nTRACK 02 AUDIO\r\nINDEX 01 00:00:00\r\n"
            "FILE 2.BIN BINARY\r\nTRACK 03 AUDIO\r\nINDEX 01 00:00:00\r\n");
}

TEST(CueSheetText, TrackNumbersHaveAtLeastTwoDigits) {
  FakeWindow window;
  std::string sheet = CueSheetText(98, window);
  EXPECT_NE(sheet.find("FILE 8.BIN BINARY\r\nTRACK 09 AUDIO\r\n"), std::string::npos);
  EXPECT_NE(sheet.find("FILE 9.BIN BINARY\r\nTRACK 10 AUDIO\r\n"), std::string::npos);
  EXPECT_TRUE(sheet.ends_with("FILE 98.BIN BINARY\r\nTRACK 99 AUDIO\r\nPREGAP 00:02:00\r\n"
                              "INDEX 01 00:00:00\r\n"));
  EXPECT_EQ(ParseSheet(sheet).size(), 99u);
}

TEST_F(FinalizeTest, TwoTracksMakeASheetAndAnAllZeroFiller) {
  WriteFile(Path("0.bin"), Bytes(93380, 1));
  WriteFile(Path("1.BIN"), Bytes(93380, 2));

  EXPECT_EQ(Finalize(), Outcome::kCompleted);

  std::string sheet = Text(ReadFile(Path("RAZI.cue")));
  EXPECT_EQ(sheet, CueSheetText(2, window_));
  EXPECT_EQ(ParseSheet(sheet), (std::vector<SheetTrack>{
                                   {"0.BIN", 0}, {"1.BIN", kTwoSeconds}, {"2.BIN", kTwoSeconds}}));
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
  WriteFile(Path("0.BIN"), Bytes(10));
  window_.check_box = 0;
  Finalize();
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))),
            (std::vector<SheetTrack>{{"0.BIN", 0}, {"1.BIN", 0}}));
}

TEST_F(FinalizeTest, AGapEndsTheDiscAndTheFillerTakesItsNumber) {
  Bytes later(5000, 3);
  WriteFile(Path("0.BIN"), Bytes(93380));
  WriteFile(Path("2.BIN"), later);
  Finalize();
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))),
            (std::vector<SheetTrack>{{"0.BIN", 0}, {"1.BIN", kTwoSeconds}}));
  EXPECT_EQ(FileSize(Path("1.BIN")), 315000000 - 91000);
  EXPECT_EQ(ReadFile(Path("2.BIN")), later);
}

TEST_F(FinalizeTest, FinalizingAgainCountsTheEarlierFillerAsATrack) {
  WriteFile(Path("0.BIN"), Bytes(93380));
  WriteFile(Path("1.BIN"), Bytes(93380));
  WriteFile(Path("RAZI.cue"), Bytes(20, 'x'));
  Finalize();
  WriteFile(Path("3.BIN"), Bytes(93380));  // converted later, after the filler 2.BIN

  window_ = FakeWindow();
  EXPECT_EQ(Finalize(), Outcome::kCompleted);
  std::vector<SheetTrack> tracks = ParseSheet(Text(ReadFile(Path("RAZI.cue"))));
  ASSERT_EQ(tracks.size(), 5u);
  EXPECT_EQ(tracks[4].file, "4.BIN");
  // 91 + 91 + 307,439 (the first filler) + 91 KB.
  EXPECT_EQ(FileSize(Path("4.BIN")), 315000000 - 1000 * (91 + 91 + 307439 + 91));
}

TEST_F(FinalizeTest, AnOldSheetInAnotherCaseIsReplaced) {
  WriteFile(Path("0.BIN"), Bytes(10));
  WriteFile(Path("razi.CUE"), Bytes(5, 'x'));
  Finalize();
  EXPECT_EQ(Listing(), (std::vector<std::string>{"0.BIN", "1.BIN", "RAZI.cue"}));
}

TEST_F(FinalizeTest, NoTrackFiles) {
  WriteFile(Path("1.BIN"), Bytes(10));
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "BIN file not found!",
                "I couldn't find a .bin file in " + folder_ + " please read user guide and try again.");
}

TEST_F(FinalizeTest, ButtonReadingFinishedEndsTheProgramWithoutLookingAtFiles) {
  WriteFile(Path("0.BIN"), Bytes(10));
  window_.finalize = "Finished!";
  std::vector<std::string> before = Listing();
  EXPECT_EQ(Finalize(), Outcome::kEnded);
  EXPECT_TRUE(window_.ended);
  EXPECT_TRUE(window_.messages.empty());
  EXPECT_EQ(window_.check_box_reads, 0);
  EXPECT_EQ(Listing(), before);
}

TEST_F(FinalizeTest, MoreThan98TracksAreRefused) {
  for (int n = 0; n < 99; ++n) WriteFile(Path(TrackName(n)), {});
  WriteFile(Path("RAZI.cue"), Bytes(7, 'o'));
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "Too many tracks for one disc!",
                folder_ + " holds 99 track files in a row, 0.bin to 98.bin, but a disc holds at "
                "most 99 tracks and the filler track needs one of them, so at most 98 track files "
                "can be finalized. Nothing was written. Move the tracks after 97.bin to another "
                "folder, then try again.");
  EXPECT_EQ(ReadFile(Path("RAZI.cue")), Bytes(7, 'o'));

  std::filesystem::remove(Path("98.BIN"));
  window_ = FakeWindow();
  EXPECT_EQ(Finalize(), Outcome::kCompleted) << "98 tracks and the filler make 99";
  EXPECT_EQ(ParseSheet(Text(ReadFile(Path("RAZI.cue")))).size(), 99u);
}

TEST_F(FinalizeTest, TracksThatLeaveNoRoomForTheFillerAreRefused) {
  struct Case {
    std::int64_t kilobytes;
    const char* shown;
  };
  // 315,000 KB would leave a filler of 0 bytes; 2,147,484 KB would overflow a
  // 32-bit product of 1,000 per KB.
  for (Case c : {Case{315000, "315000"}, Case{2147484, "2147484"}}) {
    SCOPED_TRACE(c.shown);
    MakeSparseFile(Path("0.BIN"), 1024 * (c.kilobytes - 1));
    MakeSparseFile(Path("1.BIN"), 1024);
    WriteFile(Path("RAZI.cue"), Bytes(7, 'o'));
    std::vector<std::string> before = Listing();
    window_ = FakeWindow();
    ExpectRefused(Finalize(), before, "Tracks too large for one disc!",
                  "The track files 0.bin to 1.bin in " + folder_ + " add up to " + c.shown +
                      " KB, but the tracks of one disc must stay under 315000 KB to leave room "
                      "for the filler track (315000000 bytes less 1000 per KB). Nothing was "
                      "written. Move the last tracks to another folder, then try again.");
    EXPECT_EQ(ReadFile(Path("RAZI.cue")), Bytes(7, 'o'));
  }
}

TEST_F(FinalizeTest, TheLargestDiscLeavesAThousandByteFiller) {
  MakeSparseFile(Path("0.BIN"), 1024 * 314999);
  EXPECT_EQ(Finalize(), Outcome::kCompleted);
  EXPECT_EQ(FileSize(Path("1.BIN")), 1000);
}

TEST_F(FinalizeTest, AFolderWhereTheFillerGoesIsRefused) {
  WriteFile(Path("0.BIN"), Bytes(10));
  testing::MakeFolder(Path("1.bin"));
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "Filler track name taken!",
                folder_ + "/1.BIN exists but is not a track file that can be read (a folder, "
                "perhaps), and the filler track needs its name. Nothing was written. Rename or "
                "move it, then try again.");
}

TEST_F(FinalizeTest, AFailureToWriteTheFillerKeepsThePreviousSheet) {
  WriteFile(Path("0.BIN"), Bytes(93380));
  WriteFile(Path("RAZI.cue"), Bytes(7, 'o'));
  std::vector<std::string> before = Listing();

  Outcome outcome = [&] {
    testing::FileSizeLimit limit(1 << 20);
    return Finalize();
  }();

  ExpectRefused(outcome, before, "Disc not finalized!",
                "Could not write the filler track " + folder_ + "/1.BIN: File too large. Nothing "
                "was changed: the previous cue sheet, if any, is as it was.");
  EXPECT_EQ(ReadFile(Path("RAZI.cue")), Bytes(7, 'o'));
}

TEST_F(FinalizeTest, AFailureToPlaceTheSheetRemovesTheFiller) {
  WriteFile(Path("0.BIN"), Bytes(93380));
  testing::MakeFolder(Path("RAZI.cue"));  // a sheet cannot be renamed over a folder
  std::vector<std::string> before = Listing();
  ExpectRefused(Finalize(), before, "Disc not finalized!",
                "Could not write the cue sheet " + folder_ + "/RAZI.cue: Is a directory. Nothing "
                "was changed: the previous cue sheet, if any, is as it was.");
}

}  // namespace
}  // namespace zezoreduz
