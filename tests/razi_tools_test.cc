// razi inspect, extract, preview and prepare, run as a user runs them.

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "disc/cue_sheet.h"
#include "pictures/disc_sheet.h"
#include "pictures/picture.h"
#include "samples/sample.h"
#include "system/files.h"
#include "tests/run_program.h"
#include "tests/test_support.h"
#include "track/audio_format.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileSizeLimit;
using testing::FindChild;
using testing::ProcessEnded;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::WaitFor;
using testing::WaitForExit;
using testing::WriteFile;

// Runs the razi program as a separate process and judges it by its exit status, its exact text on
// stdout and stderr, and the files it leaves or removes. Tests that need a disc build it in the
// fixture's temporary folder in a fixed order: sample fills Files, convert turns Files into the
// next numbered track, and finalize adds the filler and the cue sheet. The tests then damage,
// replace or read back those files and run inspect, extract, preview or prepare on them. Where a
// command must refuse, a listing or the contents taken beforehand are compared with what stands
// there afterwards. Tests that need ffmpeg skip themselves when it is not installed.
ProgramRun Razi(const std::vector<std::string>& args) { return RunProgram(RAZI_PATH, args); }

// Runs razi with its address space limited to 128 MB: a picture held whole, or
// a size computed from a crafted length, makes it fail.
ProgramRun RaziInLittleMemory(const std::vector<std::string>& args) {
  // The shell takes the first word after its script as $0 and the rest as "$@", so RAZI_PATH must
  // come before the arguments. The quotes keep an argument with spaces whole, and exec puts razi
  // in the shell's place, so the exit status that comes back is razi's own. The limit is counted
  // in kilobytes: 131072 / 1024 = 128 MB.
  std::vector<std::string> shell = {"-c", "ulimit -v 131072 && exec \"$0\" \"$@\"", RAZI_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", shell);
}

// A file of `length` bytes that takes no disk space, all zero.
bool MakeSparseFile(const std::string& path, std::int64_t length) {
  // The file is made empty first, because truncate needs an existing one; growing it then leaves a
  // hole that reads as zeros. The result is false when the file system refuses the length, which a
  // caller may accept, as the test with a file of 11.76 TB does.
  testing::WriteFile(path, {});
  return ::truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

// What stands at a path, to show that a refused command left it as it was.
struct Entry {
  // Stays false for a path where nothing stands, so a missing file compares equal to a missing
  // file and unequal to one that a command has made.
  bool exists = false;
  // Holds the kind of file as well as its permissions, so a FIFO or a link replaced by a regular
  // file shows as a difference.
  mode_t mode = 0;
  // Tells a file that was replaced by an identical copy from one that was left alone: the bytes
  // would agree, the inode would not.
  ino_t inode = 0;
  std::string link;  // a symbolic link's target
  Bytes bytes;       // a regular file's contents
  bool operator==(const Entry&) const = default;
};

// lstat looks at a symbolic link itself and not at its target, so a link and the file it points to
// are checked apart. Contents are read from regular files alone: opening a FIFO without a writer
// would block the test. The values in the braces follow the order in which Entry declares its
// fields, so a new field must be added in both places.
Entry Look(const std::string& path) {
  Entry entry;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return entry;
  entry = {true, info.st_mode, info.st_ino, "", {}};
  if (S_ISLNK(info.st_mode)) entry.link = fs::read_symlink(path).string();
  if (S_ISREG(info.st_mode)) entry.bytes = ReadFile(path);
  return entry;
}

// A decoded picture, one byte a pixel, top row first and without padding, so the pixel at x, y is
// grey[y * width + x]. Width and height stay 0 when the file could not be read.
struct Png {
  int width = 0, height = 0;
  Bytes grey;
};

Png ReadPngBytes(const Bytes& bytes) {
  Png result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return result;
  image.format = PNG_FORMAT_GRAY;
  result.grey.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.grey.data(), 0, nullptr)) return {};
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  return result;
}

Png ReadPng(const std::string& path) { return ReadPngBytes(ReadFile(path)); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One line and its line end, as every error is written.
bool OneLine(const std::string& text) { return text.find('\n') + 1 == text.size(); }

using testing::HaveFfmpeg;

// Runs ffmpeg quietly with `args`; the test stops when it fails.
void Ffmpeg(const std::vector<std::string>& args) {
  // ASSERT_EQ returns from the function it stands in without a value, so this helper has to be
  // void. The message carries what ffmpeg wrote to stderr.
  ProgramRun run = testing::Ffmpeg(args);
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// A video of `seconds` seconds, 80 x 80, with or without a tone.
void MakeVideo(const std::string& path, int seconds, bool with_sound) {
  // The picture already has the size and rate of a disc's frames, so N seconds give 15 x N frames:
  // 2 seconds give 30. ffv1 is lossless, which keeps the pictures as they were generated.
  const std::string duration = std::to_string(seconds);
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=80x80:rate=15:duration=" + duration};
  if (with_sound) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration, "-c:a", "pcm_s16le"});
  }
  // ffmpeg applies options to the file named after them, so the inputs come first, then the
  // codecs, and the output path stands last.
  args.insert(args.end(), {"-c:v", "ffv1", path});
  Ffmpeg(args);
}

// A video longer than a disc holds, cheap to make: one still picture a second.
void MakeLongVideo(const std::string& path) {
  // 1900 seconds are 31:40, which at 15 frames a second is 28500 frames, more than the 27360 that
  // prepare keeps. The file itself holds only 1900 pictures.
  Ffmpeg({"-f", "lavfi", "-i", "color=size=80x80:rate=1:duration=1900", "-c:v", "ffv1", path});
}

// Starts razi with `args` and returns at once; its output goes nowhere.
pid_t StartRazi(const std::vector<std::string>& args) { return testing::StartQuietly(RAZI_PATH, args); }

// The scratch folders prepare left in `folder`, sorted.
std::vector<std::string> ScratchFolders(const std::string& folder) {
  std::vector<std::string> names;
  // With an error code the iterator over a missing folder is simply at its end, so the list is
  // empty; without it the iterator would throw. The signal test relies on this, since razi removes
  // the folder it made.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".razi-prepare-")) names.push_back(name);
  }
  // A directory is listed in no particular order, so the names are sorted to let a test compare
  // them with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

class RaziToolsTest : public testing::TempFolderTest {
 public:
  // Public, because the change functions in InspectFindsWhatAFinalizationNoLongerDescribes call it
  // through a RaziToolsTest pointer, and a protected member of the base cannot be reached that way
  // from the test's own class.
  std::string Path(const std::string& name) const { return TempFolderTest::Path(name); }

 protected:
  // A finished disc: `frames` frames of the sample as 0.BIN, the filler, the sheet.
  void MakeDisc(int frames) {
    // The order matters: convert reads the Files folder that sample writes, and finalize sizes the
    // filler from the tracks already there. Fewer than 53 frames still make a disc, since convert
    // and finalize only warn of a short track, but inspect then counts that as a fault.
    ASSERT_EQ(Razi({"sample", folder_, "--frames", std::to_string(frames)}).exit_status, 0);
    ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
    ASSERT_EQ(Razi({"finalize", folder_}).exit_status, 0);
  }
};

// Takes a track apart and compares it with the sources it was made from, then converts the
// extracted sound again, which must give the same track byte for byte.
TEST_F(RaziToolsTest, ExtractGivesBackEveryLevelAndEveryAudioByte) {
  constexpr int kFrames = 12;
  ASSERT_EQ(Razi({"sample", folder_, "--frames", std::to_string(kFrames)}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);

  ProgramRun run = Razi({"extract", Path("0.BIN"), Path("out")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (int k = 0; k < kFrames; ++k) {
    Bytes bmp = SampleImage(k);
    Png png = ReadPng(Path("out/" + std::to_string(k) + ".png"));
    ASSERT_EQ(png.width, 80) << k;
    ASSERT_EQ(png.height, 80) << k;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        // A BMP has a 54-byte header, then three bytes a pixel in the order blue, green, red,
        // hence the + 1. Rows of 80 x 3 = 240 bytes are a multiple of four and need no padding.
        // The picture's row y is stored as row 79 - y.
        int green = bmp[54 + 3 * ((79 - y) * 80 + x) + 1];  // stored bottom row first
        // The 16 levels cover 16 greens each, save that level 0 also takes green 0: greens 0 to 16
        // give 0, 17 to 32 give 1, and 241 to 255 give 15. In the PNG a level is spread over the
        // full range as level x 17, so 15 becomes 255.
        int level = green <= 16 ? 0 : (green - 1) / 16;
        ASSERT_EQ(png.grey[static_cast<std::size_t>(y * 80 + x)], level * 17)
            << "frame " << k << " at " << x << "," << y;
      }
    }
  }
  // With 12 frames the pictures run from 0.png to 11.png, so a 12.png would be one too many.
  EXPECT_FALSE(fs::exists(Path("out/12.png")));

  // The sample's WAV header plays as silence; its samples are given back.
  Bytes original = ReadFile(Path("Files/audio.wav"));
  Bytes extracted = ReadFile(Path("out/audio.wav"));
  // The track carries the file from byte 43 on, and byte 43 is the last of the 44-byte header,
  // which plays as silence. Of the 2940 x 12 = 35280 bytes carried, 35279 are therefore samples,
  // one fewer than the frames have room for.
  ASSERT_EQ(extracted.size(), 44u + 2940 * kFrames - 1);
  EXPECT_EQ(Bytes(extracted.begin() + 44, extracted.end()),
            Bytes(original.begin() + 44, original.begin() + 43 + 2940 * kFrames))
      << "the samples are the ones that went in";
  EXPECT_EQ(std::string(extracted.begin(), extracted.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(extracted.begin() + 36, extracted.begin() + 40), "data");
  EXPECT_EQ(run.out.find("first sound byte"), std::string::npos) << run.out;

  // Converting what came out gives the same track.
  fs::create_directories(Path("again/Files"));
  // This copies the pictures and the original sound; the sound is then replaced by the extracted
  // one. Without overwrite_existing, copy_file would fail on the audio.wav that is already there.
  fs::copy(Path("Files"), Path("again/Files"));
  fs::copy_file(Path("out/audio.wav"), Path("again/Files/audio.wav"), fs::copy_options::overwrite_existing);
  ASSERT_EQ(Razi({"convert", Path("again")}).exit_status, 0);
  // The extracted file is 44 + 35279 = 35323 bytes long, which is 43 + 2940 x 12: just enough for
  // the 12 frames when reading starts at byte 43.
  EXPECT_EQ(ReadFile(Path("again/0.BIN")), ReadFile(Path("0.BIN")));
}

// The audio bytes a track of `frames` frames carries, one per group.
Bytes CarriedAudio(const Bytes& track, int frames) {
  // A group is four bytes and its last one is sound, so the bytes taken are 3, 7, 11 and so on. A
  // frame of 11760 bytes has 2940 groups, and the loop ends with the last frame, before the
  // closing run.
  Bytes audio;
  for (std::size_t at = 3; at < 11760u * static_cast<std::size_t>(frames); at += 4) audio.push_back(track[at]);
  return audio;
}

// Of a WAV file only the samples play; the header and the other chunks are
// silence. Audio without a WAV header is carried byte for byte.
TEST_F(RaziToolsTest, ATrackCarriesTheSamplesOfAWavFileAndAnyOtherAudioWhole) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kFrames = 5;
  ASSERT_EQ(Razi({"sample", folder_, "--frames", std::to_string(kFrames)}).exit_status, 0);
  // As the user guide says to make one: ffmpeg puts a LIST chunk before the samples.
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-ac", "1", "-ar", "44100", "-c:a",
          "pcm_u8", Path("Files/audio.wav")});
  const Bytes wav = ReadFile(Path("Files/audio.wav"));
  const std::string text(wav.begin(), wav.end());
  // Proves that ffmpeg did write a chunk before the samples. Without it the file would have a
  // plain 44-byte header, and the test would say nothing about skipping other chunks.
  ASSERT_NE(text.find("LIST"), std::string::npos);
  // The samples begin 8 bytes after the start of the chunk's name: four bytes of "data" and four
  // of its length.
  const std::size_t samples = text.find("data") + 8;
  ASSERT_GT(samples, 44u);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  const Bytes carried = CarriedAudio(ReadFile(Path("0.BIN")), kFrames);
  ASSERT_EQ(carried.size(), 2940u * kFrames);
  for (std::size_t i = 0; i < carried.size(); ++i) {
    // The first audio byte of the track is the file's byte 43. Whatever lies before the samples
    // must come out as 128, the middle of unsigned 8-bit sound and so silence; from there on the
    // file's bytes are carried unchanged.
    const std::size_t at = 43 + i;
    ASSERT_EQ(carried[i], at < samples ? 128 : wav[at]) << "audio byte " << i << ", the file's byte " << at;
  }

  // Sound without a header is read from byte 43 too, so 43 + 2940 x 5 = 14743 bytes fill five
  // frames exactly.
  const Bytes raw = testing::MakeAudio(43 + 2940 * kFrames);
  WriteFile(Path("Files/audio.wav"), raw);
  // With 0.BIN still there, convert would write the new track as 1.BIN, and the check below would
  // read the old one.
  fs::remove(Path("0.BIN"));
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  EXPECT_EQ(CarriedAudio(ReadFile(Path("0.BIN")), kFrames), Bytes(raw.begin() + 43, raw.end()));
}

TEST_F(RaziToolsTest, ExtractRefusesAFaultyTrackOrAFolderInUse) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "2"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  testing::MakeFolder(Path("used"));
  WriteFile(Path("used/mine.txt"), {1});
  // One file in the folder is enough for a refusal, whatever its name.
  ProgramRun in_use = Razi({"extract", Path("0.BIN"), Path("used")});
  EXPECT_EQ(in_use.exit_status, 1);
  EXPECT_EQ(in_use.err, "razi: error: " + Path("used") + " is not empty; extract into a new folder\n");

  Bytes track = ReadFile(Path("0.BIN"));
  // A track starts with a fixed byte that is not 0, so this is the earliest fault possible.
  // Extract must find it before it makes the output folder.
  track[0] = 0;
  WriteFile(Path("0.BIN"), track);
  ProgramRun faulty = Razi({"extract", Path("0.BIN"), Path("out")});
  EXPECT_EQ(faulty.exit_status, 1);
  EXPECT_TRUE(Contains(faulty.err, "is not a well-formed track: fault at byte 0 ")) << faulty.err;
  EXPECT_FALSE(fs::exists(Path("out")));
}

TEST_F(RaziToolsTest, InspectAcceptsASoundTrackAndFindsAChangedByteInEachPart) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "60"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  const std::string track = Path("0.BIN");
  ProgramRun sound = Razi({"inspect", track});
  EXPECT_EQ(sound.exit_status, 0);
  // 60 frames at 15 a second play 4 seconds, and 60 x 2940 = 176400 audio bytes. The closing run
  // is counted in neither figure.
  EXPECT_EQ(sound.out, track + ": track ok\n  frames       60, playing 0:04.00 at 15 frames a second\n"
                               "  audio bytes  176400\n");
  EXPECT_EQ(sound.err, "");

  const Bytes good = ReadFile(track);
  struct Case {
    std::size_t offset;
    const char* where;
  };
  // One offset in each part of a track. The report counts frames and groups from 1: byte 100 of
  // the frame at index 7 lies in group index 25, so it is frame 8, group 26. The pixel block
  // starts at byte 2680 and takes 1600 groups, so its last group begins at 2680 + 4 x 1599. The
  // trailer starts at 9080, group 2271.
  for (Case c : {Case{11760 * 7 + 100, "(frame 8, group 26 of 2940, header block)"},
                 Case{11760 * 29 + 2680 + 4 * 1599 + 2, "(frame 30, group 2270 of 2940, pixel block)"},
                 Case{11760 * 2 + 9080, "(frame 3, group 2271 of 2940, trailer block)"},
                 Case{11760 * 60 + 81619, "(closing run, byte 81620 of 81620)"}}) {
    // Starts again from the good track, so that the file holds one changed byte and the reported
    // position can only be that one. In the pixel block the byte chosen is the third of its group:
    // the first two hold picture and the fourth sound, where another value would be just as valid.
    Bytes changed = good;
    changed[c.offset] ^= 0x40;
    WriteFile(track, changed);
    ProgramRun run = Razi({"inspect", track});
    EXPECT_EQ(run.exit_status, 1) << c.where;
    const std::string fault = track + ": not a well-formed track: fault at byte " + std::to_string(c.offset) +
                              " " + c.where;
    EXPECT_TRUE(Contains(run.out, fault)) << run.out;
    EXPECT_TRUE(run.err.starts_with("razi: error: " + fault) && OneLine(run.err)) << run.err;
  }
}

TEST_F(RaziToolsTest, InspectAFinishedDisc) {
  MakeDisc(kShortestTrackFrames);
  ProgramRun run = Razi({"inspect", folder_});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  // The figures follow from the track's length, 53 x 11760 + 81620 = 704900 bytes. That is 688
  // whole KB, so the filler is 315000000 - 688 x 1000 = 314312000 bytes. In sectors it is 300 +
  // 133637 + 150 = 134087, and at 75 sectors a second that is 1787 seconds and 62 sectors, or
  // 29:47:62.
  EXPECT_EQ(run.out,
            folder_ + ": program folder, cue sheet RAZI.cue with 2 tracks\n"
            "  track 01  0.BIN  ok, 53 frames (0:03.53 at 15 frames a second), 155820 audio bytes\n"
            "  track 02  1.BIN  filler, 314312000 bytes, all zero\n"
            // 300 sectors of track (the last one filled up), 133,637 of filler, 150 of pregap.
            "  disc      134087 sectors of 2352 bytes, 29:47:62 (minutes:seconds:sectors), "
            "1 pregap of 2 seconds included\n" +
                folder_ + ": ok\n");
}

// Three faults are made one after the other on the same disc, each put right or replaced before
// the next, so that a report can be traced to its own cause. Three frames are 116900 bytes, 114
// whole KB, which gives the filler of 314886000 bytes.
TEST_F(RaziToolsTest, InspectCatchesAWrongFillerAMissingTrackAndAnotherCase) {
  MakeDisc(3);
  ASSERT_EQ(::truncate(Path("1.BIN").c_str(), 1000), 0);
  ProgramRun short_filler = Razi({"inspect", folder_});
  EXPECT_EQ(short_filler.exit_status, 1);
  EXPECT_TRUE(Contains(short_filler.out, "  fault: track 02  1.BIN: the filler is 1000 bytes, but must be "
                                         "314886000 (315000000 less 1000 for each of the 114 KB of "
                                         "the other tracks)\n"))
      << short_filler.out;

  // Growing the file again fills it with zeros, so the filler is right once more and the renamed
  // track is what is left to find.
  ASSERT_EQ(::truncate(Path("1.BIN").c_str(), 314886000), 0);
  fs::rename(Path("0.BIN"), Path("0.bin"));
  ProgramRun other_case = Razi({"inspect", folder_});
  EXPECT_EQ(other_case.exit_status, 1) << other_case.out;
  EXPECT_TRUE(Contains(other_case.out, "  fault: the cue sheet names 0.BIN, which is present only as " +
                                           Path("0.bin") + ": a burning program on a case-sensitive "
                                           "file system will not find it; finalize again\n"))
      << other_case.out;

  fs::remove(Path("0.bin"));
  ProgramRun missing = Razi({"inspect", folder_});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_TRUE(Contains(missing.out, "  fault: the cue sheet names 0.BIN, which is missing\n")) << missing.out;
}

// Each case changes a finished disc in one way and looks for the fault that this must bring up.
// The changes stay on disk, so the loop builds a new disc for every case.
TEST_F(RaziToolsTest, InspectFindsWhatAFinalizationNoLongerDescribes) {
  struct Case {
    const char* what;
    std::function<void(RaziToolsTest*)> change;
    const char* fault;
  };
  const Case cases[] = {
      {"a track converted after finalizing",
       [](RaziToolsTest* test) { WriteFile(test->Path("2.BIN"), testing::TrackOf(1)); },
       "  fault: 2.BIN is a track, but the cue sheet does not list it (converted after "
       "finalizing?): finalize again\n"},
      {"a file in the run that is no track",
       [](RaziToolsTest* test) { WriteFile(test->Path("2.BIN"), Bytes(10, 1)); },
       "  fault: 2.BIN is in the folder's run of track files, but is not a track: its length, 10 "
       "bytes, is not 11760 x F + 81620 for a whole number of frames F\n"},
      {"a filler that is not last",
       [](RaziToolsTest* test) {
         // Both files exist and are whole, but the sheet lists them the wrong way round. The
         // filler is recognised by its contents, not by its place in the sheet.
         std::string sheet = "FILE 1.BIN BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
                             "FILE 0.BIN BINARY\r\nTRACK 02 AUDIO\r\nINDEX 01 00:00:00\r\n";
         WriteFile(test->Path("RAZI.cue"), Bytes(sheet.begin(), sheet.end()));
       },
       "  fault: track 01  1.BIN: a filler (314886000 bytes, all zero), but only the last track "
       "may be the filler: finalize again\n"},
      {"control bytes in the sheet",
       [](RaziToolsTest* test) {
         // The length is given because the text has a zero byte in it, at which a plain C string
         // would end: 19 bytes for the first line and 21 for the second. ESC [2J clears a
         // terminal's screen, so the report must print such bytes escaped and not as they are.
         std::string sheet("FILE 0.BIN BINARY\r\nTRACK 01\0\x1b[2J AUDIO\r\n", 40);
         WriteFile(test->Path("RAZI.cue"), Bytes(sheet.begin(), sheet.end()));
       },
       "line 2: expected TRACK <number> AUDIO, found \"TRACK 01\\x00\\x1B[2J AUDIO\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the folder as well as what is in it; sample could make it again, but
    // create_directory leaves nothing to chance for the steps that follow.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    MakeDisc(3);
    c.change(this);
    ProgramRun run = Razi({"inspect", folder_});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(Contains(run.out, c.fault)) << run.out;
  }
}

TEST_F(RaziToolsTest, InspectSaysWhatTheSheetOrTheFillerGivenByItselfIs) {
  MakeDisc(kShortestTrackFrames);
  // The filler is no track, yet given alone it is not a fault: inspect says which disc it belongs
  // to and exits with 0.
  ProgramRun filler = Razi({"inspect", Path("1.BIN")});
  EXPECT_EQ(filler.exit_status, 0) << filler.out;
  EXPECT_EQ(filler.out, Path("1.BIN") + ": the filler track of the disc in " + folder_ +
                            ", 314312000 bytes, all zero; inspect the folder to check the whole disc\n");
  ProgramRun sheet = Razi({"inspect", Path("RAZI.cue")});
  EXPECT_EQ(sheet.exit_status, 0) << sheet.out;
  // rfind with position 0 can match only at the very start, so a result of 0 means that the output
  // begins with this text. What follows it is the folder's usual report, which another test
  // compares in full.
  EXPECT_EQ(sheet.out.rfind(Path("RAZI.cue") + ": the cue sheet of the disc in " + folder_ + "\n" +
                                folder_ + ": program folder, cue sheet RAZI.cue with 2 tracks\n",
                            0),
            0u)
      << sheet.out;
}

TEST_F(RaziToolsTest, InspectFindsABytePutIntoTheFiller) {
  MakeDisc(3);
  // The later offset comes first on purpose. The first byte stays changed in the second round, and
  // inspect names the lowest faulty offset, so going from 200000000 to 0 gives each round a result
  // of its own. The large offset also shows that the filler is read far beyond its start.
  for (std::int64_t offset : {std::int64_t{200000000}, std::int64_t{0}}) {
    int fd = ::open(Path("1.BIN").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\x01", 1, offset), 1);
    ::close(fd);
    ProgramRun run = Razi({"inspect", folder_});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(Contains(run.out, "  fault: track 02  1.BIN: the filler must be all zero, but byte " +
                                      std::to_string(offset) + " is not\n"))
        << run.out;
  }
}

TEST_F(RaziToolsTest, InspectSaysWhatItCannotReadInASheet) {
  struct Case {
    const char* sheet;
    const char* fault;
  };
  // Each sheet breaks one rule: it must list a track, its lines must end in CR LF, a track number
  // has two digits, an entry has three lines, and a name stands without quotes and is followed by
  // BINARY. The line number in the message is that of the first line that breaks a rule.
  const Case cases[] = {
      {"", "it lists no tracks"},
      {"FILE 0.BIN BINARY\n", "line 1 does not end in CR LF"},
      {"FILE 0.BIN BINARY\r\nTRACK 1 AUDIO\r\n", "line 2: expected TRACK <number> AUDIO, found \"TRACK 1 AUDIO\""},
      {"FILE 0.BIN BINARY\r\nTRACK 01 AUDIO\r\n", "line 3: expected INDEX 01 00:00:00, found the end of the sheet"},
      {"FILE \"0.BIN\" WAVE\r\n", "line 1: expected FILE <name> BINARY, found \"FILE \"0.BIN\" WAVE\""},
  };
  for (const Case& c : cases) {
    WriteFile(Path("RAZI.cue"), Bytes(c.sheet, c.sheet + std::strlen(c.sheet)));
    ProgramRun run = Razi({"inspect", folder_});
    EXPECT_EQ(run.exit_status, 1) << c.fault;
    EXPECT_TRUE(Contains(run.out, "  fault: cannot read " + Path("RAZI.cue") + ": " + c.fault + "\n"))
        << run.out;
  }
  fs::remove(Path("RAZI.cue"));
  // The folder holds no tracks either, but the missing sheet must still be reported, with the
  // command that makes one.
  EXPECT_TRUE(Contains(Razi({"inspect", folder_}).out, "there is no cue sheet RAZI.cue: finalize the disc first"));
}

// A file that is no track is said to be none first; a track too short for a
// burner is a fault that names the minimum. The report stays on stdout, and
// every path that is not ok gets one error line on stderr, its first fault.
TEST_F(RaziToolsTest, InspectSaysFirstWhatIsNoTrackAndGivesEachFailureOneErrorLine) {
  const std::string song = Path("song.mp3"), zeros = Path("zeros.bin"), short_track = Path("short.BIN");
  Bytes noise(1081513);
  // Mixes the index so that the bytes vary without a random source and the file is the same in
  // every run. Its length is no track's: 1081513 - 81620 = 999893, which 11760 does not divide.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  WriteFile(song, noise);
  // The length is right for 60 frames, so the length check passes and the contents must give the
  // file away. The bytes are ones, as the expected message says.
  WriteFile(zeros, Bytes(11760 * 60 + 81620, 1));
  // 52 frames are one short of the least a burner takes: 52 x 11760 + 81620 = 693140 bytes, and at
  // 176400 bytes a second that is 3.93 seconds.
  WriteFile(short_track, testing::TrackOf(52));
  struct Case {
    std::string path;
    std::string said;
  };
  const Case cases[] = {
      {song, song + ": not a track file: its length, 1081513 bytes, is not 11760 x F + 81620 for a whole "
                    "number of frames F"},
      {zeros, zeros + ": not a track file: fault at byte 0 (frame 1, group 1 of 2940, header block): "
                      "expected 225, found 1"},
      {short_track, short_track + ": a well-formed track, but too short to burn: its 52 frames last 3.93 "
                                  "seconds with the closing run, and a track on a CD must last at least 4 "
                                  "seconds, 53 frames: a burner refuses a shorter one"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Razi({"inspect", c.path});
    EXPECT_EQ(run.exit_status, 1) << c.path;
    EXPECT_EQ(run.out, c.said + "\n");
    EXPECT_EQ(run.err, "razi: error: " + c.said + "\n");
  }

  // A folder with two faults: the report tells both, the error line the first.
  MakeDisc(52);
  ASSERT_EQ(::truncate(Path("1.BIN").c_str(), 1000), 0);
  // Two paths in one call must give two lines on stderr, in the order given. The folder's line
  // tells its first fault and counts the other, while the song's line is the same as when it was
  // inspected alone.
  ProgramRun folder = Razi({"inspect", folder_, song});
  EXPECT_EQ(folder.exit_status, 1);
  EXPECT_TRUE(Contains(folder.out, "  fault: track 01  0.BIN: its 52 frames last 3.93 seconds")) << folder.out;
  EXPECT_TRUE(Contains(folder.out, "  fault: track 02  1.BIN: the filler is 1000 bytes")) << folder.out;
  EXPECT_EQ(folder.err, "razi: error: " + folder_ + ": track 01  0.BIN: its 52 frames last 3.93 seconds with the "
                        "closing run, and a track on a CD must last at least 4 seconds, 53 frames: a burner "
                        "refuses a shorter one (and 1 more fault in the report)\nrazi: error: " +
                            cases[0].said + "\n");
}

// razi convert and finalize write a track too short for a burner as the
// window does, and say on a line of their own that the burner will refuse it.
TEST_F(RaziToolsTest, ConvertAndFinalizeWarnOfATrackTooShortToBurn) {
  // Both commands must print the same line, so the text is kept once. It goes to stderr and the
  // exit status stays 0, since a short track is written all the same.
  const std::string warning = "razi: warning: 0.BIN: its 52 frames last 3.93 seconds with the closing run, "
                              "and a track on a CD must last at least 4 seconds, 53 frames: a burner "
                              "refuses a shorter one\n";
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "52"}).exit_status, 0);
  ProgramRun convert = Razi({"convert", folder_});
  EXPECT_EQ(convert.exit_status, 0);
  EXPECT_TRUE(Contains(convert.out, "Track written: " + Path("0.BIN") + " (52 frames,")) << convert.out;
  EXPECT_EQ(convert.err, warning);
  EXPECT_EQ(testing::FileSize(Path("0.BIN")), 11760 * 52 + 81620);
  ProgramRun finalize = Razi({"finalize", folder_});
  EXPECT_EQ(finalize.exit_status, 0);
  EXPECT_TRUE(Contains(finalize.out, "Cue sheet written: ")) << finalize.out;
  EXPECT_FALSE(Contains(finalize.out, "Burn it")) << "no command to burn what a burner refuses";
  EXPECT_EQ(finalize.err, warning);

  // The counterpart at the limit: with 53 frames neither command may warn. The folder is cleared
  // first so that the new track is 0.BIN again and the old short one is not finalized with it.
  fs::remove_all(folder_);
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "53"}).exit_status, 0);
  EXPECT_EQ(Razi({"convert", folder_}).err, "");
  EXPECT_EQ(Razi({"finalize", folder_}).err, "");
}

// Tracks that leave the filler less than 4 seconds: finalize writes it and
// warns, and inspect calls it a fault, as the burner would refuse it.
TEST_F(RaziToolsTest, AFillerTooShortToBurnIsWarnedOfAndAFault) {
  testing::MakeSparseTrack(Path("0.BIN"), 27400);  // 314,751 KB: a filler of 249,000 bytes
  ProgramRun finalize = Razi({"finalize", folder_});
  EXPECT_EQ(finalize.exit_status, 0) << finalize.err;
  // The least length is 703252 bytes because a started sector counts as a whole one: 299 sectors
  // are 703248 bytes, and 4 bytes more begin the 300th, which completes 4 seconds at 75 sectors a
  // second. The filler's 249000 bytes at 176400 a second are 1.41 seconds.
  const std::string too_short = "it lasts 1.41 seconds (249000 bytes), and a track on a CD must last at least "
                                "4 seconds, 703252 bytes: a burner refuses a shorter one";
  EXPECT_EQ(finalize.err, "razi: warning: 1.BIN: " + too_short + "\n");
  EXPECT_EQ(testing::FileSize(Path("1.BIN")), 249000);
  ProgramRun inspect = Razi({"inspect", folder_});
  EXPECT_EQ(inspect.exit_status, 1);
  EXPECT_TRUE(Contains(inspect.out, "  fault: track 02  1.BIN: the filler is too short: " + too_short + "\n"))
      << inspect.out;
}

// A sheet that names a file outside its folder, one file twice, or tracks
// beyond one disc: a fault, and what it names past that is not read.
TEST_F(RaziToolsTest, InspectReadsNoMoreThanOneDiscOfWhatASheetNames) {
  MakeDisc(53);
  testing::MakeFolder(Path("elsewhere"));
  WriteFile(Path("elsewhere/0.BIN"), testing::TrackOf(53));
  // Writes a sheet that is correct in form for the files given, numbered in order, so that a fault
  // found can only lie in the files named. The number is written as a 0 and one digit, which holds
  // for up to nine files.
  auto sheet = [this](const std::vector<std::string>& files) {
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i) {
      text += "FILE " + files[i] + " BINARY\r\nTRACK 0" + std::to_string(i + 1) + " AUDIO\r\nINDEX 01 00:00:00\r\n";
    }
    WriteFile(Path("RAZI.cue"), Bytes(text.begin(), text.end()));
  };
  // The file in the subfolder exists and is a well-formed track, so the refusal must come from the
  // name alone.
  sheet({"elsewhere/0.BIN", "1.BIN"});
  ProgramRun outside = Razi({"inspect", folder_});
  EXPECT_EQ(outside.exit_status, 1);
  EXPECT_TRUE(Contains(outside.out, "  fault: " + Path("RAZI.cue") + ": line 1: FILE elsewhere/0.BIN is not the "
                                    "name of a file in the program folder; the sheet must name each track by "
                                    "its name alone\n"))
      << outside.out;
  sheet({"0.BIN", "0.bin", "1.BIN"});
  EXPECT_TRUE(Contains(Razi({"inspect", folder_}).out,
                       ": line 4: FILE 0.bin names the file that line 1 names already; each track must be a "
                       "file of its own\n"));

  // Two tracks of 27,000 frames (sparse: their first frame ends at once)
  // count more than a disc: the second is not read.
  testing::MakeSparseTrack(Path("0.BIN"), 27000);
  testing::MakeSparseTrack(Path("2.BIN"), 27000);
  // One such track is 27000 x 11760 + 81620 = 317601620 bytes, or 310157 whole KB, and two make
  // 620314. The first is still read and its own fault told; the second brings the sum over 315000
  // and is left unread.
  sheet({"0.BIN", "2.BIN", "1.BIN"});
  ProgramRun over = Razi({"inspect", folder_});
  EXPECT_EQ(over.exit_status, 1);
  EXPECT_TRUE(Contains(over.out, "  fault: track 01  0.BIN: fault at byte 4 ")) << over.out;
  EXPECT_TRUE(Contains(over.out, "  fault: track 02  2.BIN: with it the tracks count 620314 KB, and those of one "
                                 "disc count fewer than 315000 together; it and the tracks after it are not "
                                 "read\n"))
      << over.out;
}

// Other programs write a sheet's names in double quotes: inspect reads such
// a disc as razi's own, and a conversion after it knows its filler and takes
// its place, as on a disc razi finalized.
TEST_F(RaziToolsTest, ASheetThatNamesItsFilesInQuotesIsReadAsOurOwn) {
  MakeDisc(53);
  std::string quoted;
  for (const char* file : {"0.BIN", "1.BIN"}) {
    quoted += std::string("FILE \"") + file + "\" BINARY\r\nTRACK 0" + (file[0] == '0' ? "1" : "2") +
              " AUDIO\r\n" + (file[0] == '0' ? "" : "PREGAP 00:02:00\r\n") + "INDEX 01 00:00:00\r\n";
  }
  WriteFile(Path("RAZI.cue"), Bytes(quoted.begin(), quoted.end()));
  ProgramRun inspect = Razi({"inspect", folder_});
  EXPECT_EQ(inspect.exit_status, 0) << inspect.out << inspect.err;
  EXPECT_TRUE(Contains(inspect.out, folder_ + ": ok")) << inspect.out;

  ProgramRun converted = Razi({"convert", folder_});
  ASSERT_EQ(converted.exit_status, 0) << converted.err;
  EXPECT_EQ(ReadFile(Path("1.BIN")), ReadFile(Path("0.BIN"))) << "the new track took the filler's place";
  EXPECT_FALSE(fs::exists(Path("RAZI.cue")));
  ASSERT_EQ(Razi({"finalize", folder_}).exit_status, 0);
  const Bytes sheet = ReadFile(Path("RAZI.cue"));
  EXPECT_TRUE(Contains(std::string(sheet.begin(), sheet.end()), "FILE 2.BIN BINARY\r\n")) << "razi's own sheet";
  EXPECT_EQ(Razi({"inspect", folder_}).exit_status, 0);
}

TEST_F(RaziToolsTest, InspectSeesTracksOutOfOrder) {
  // A single frame is also too short to burn, so the report has a further fault, and the test
  // looks for one line and does not compare the whole.
  MakeDisc(1);
  WriteFile(Path("RAZI.cue"), [] {
    std::string sheet = "FILE 0.BIN BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
                        "FILE 1.BIN BINARY\r\nTRACK 03 AUDIO\r\nINDEX 01 00:00:00\r\n";
    return Bytes(sheet.begin(), sheet.end());
  }());
  ProgramRun run = Razi({"inspect", folder_});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(Contains(run.out, "  fault: line 4 of the cue sheet: entry 2 is track 3, but the tracks "
                                "must run 01, 02, ... without a gap\n"))
      << run.out;
}

TEST_F(RaziToolsTest, PreviewDrawsAGridOfLabelledFrames) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "150"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  ProgramRun run = Razi({"preview", Path("0.BIN"), Path("p.png")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Without --every, razi chooses the step itself: 150 frames at every third make 50 pictures,
  // five rows of ten.
  EXPECT_EQ(run.out, "Preview written: " + Path("p.png") + " (50 of 150 frames, every 3)\n");
  Png sheet = ReadPng(Path("p.png"));
  // Ten frames a row, each 160 x 160 with a label, in five rows.
  EXPECT_EQ(sheet.width, 6 + 10 * 166);
  EXPECT_EQ(sheet.height, 6 + 5 * (160 + 11 + 6));

  ProgramRun again = Razi({"preview", Path("0.BIN"), Path("p.png"), "--every", "50"});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.err, "razi: error: " + Path("p.png") + " exists; give --force to replace it\n");
  // Every 50th of 150 frames is frames 0, 50 and 100. The sheet is then only three cells wide,
  // since the width follows the pictures in the first row and is not fixed at ten.
  ASSERT_EQ(Razi({"preview", Path("0.BIN"), Path("p.png"), "--every", "50", "--force"}).exit_status, 0);
  EXPECT_EQ(ReadPng(Path("p.png")).width, 6 + 3 * 166);
}

TEST_F(RaziToolsTest, ExtractNamesWhatStandsInTheWayAndLeavesNothingBehind) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "12"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  WriteFile(Path("file"), {1});
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  // Taken after the setup, so the obstacles themselves are part of it. A refused extract must
  // neither add to the folder nor remove anything from it.
  const std::vector<std::string> before = Listing();

  struct Case {
    const char* what;
    std::string out;
    std::string message;
  };
  // Each target must be known by its kind before it is used. Opening the FIFO for writing, for
  // one, would wait for a reader that does not come.
  const Case cases[] = {
      {"a regular file", Path("file"), Path("file") + " is not a folder: it is a regular file"},
      {"a FIFO", Path("fifo"), Path("fifo") + " is not a folder: it is a FIFO"},
      {"a device", "/dev/null", "/dev/null is not a folder: it is a character device"},
      // Only the last folder is made, as mkdir makes it.
      {"a missing parent", Path("a/b/c"), "cannot make " + Path("a/b/c") + ": " + Path("a/b") + " does not exist"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Razi({"extract", Path("0.BIN"), c.out});
    EXPECT_EQ(run.exit_status, 1) << c.what;
    EXPECT_EQ(run.err, "razi: error: " + c.message + "\n") << c.what;
    EXPECT_EQ(Listing(), before) << c.what;
  }

  // The audio outgrows the limit at frame 7: the pictures and the folder go again.
  FileSizeLimit limit(20000);
  // The sound is 44 + 2940 x 6 = 17684 bytes after six frames and would pass 20000 in the seventh.
  // The single pictures stay below the limit, so extract fails with some already written and has
  // to take them back along with the folder.
  ProgramRun full = Razi({"extract", Path("0.BIN"), Path("out")});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "razi: error: cannot write " + Path("out/audio.wav") + ": File too large\n");
  EXPECT_EQ(Listing(), before);
}

// A track of the sample's frames, previewed every `every` frames, as the sheet
// looks drawn whole: frames enlarged twice, ten to a row, each labelled with its
// number and time, on a grey ground.
GreyImage ExpectedSheet(int frames, int every) {
  // Rounds up, since frame 0 is shown and then every further step: 150 frames at every 7 give (150
  // + 6) / 7 = 22. The rows round up in the same way, (22 + 9) / 10 = 3, the last with two
  // pictures.
  const int shown = (frames + every - 1) / every;
  const int cell_width = 166, cell_height = 177, margin = 6;
  GreyImage sheet(margin + std::min(shown, 10) * cell_width, margin + (shown + 9) / 10 * cell_height, 40);
  for (int cell = 0; cell < shown; ++cell) {
    const int frame = cell * every;
    // % and * have the same rank and are worked from the left, so this is the column times the
    // width and the row times the height. Cell 21 stands in column 1 of row 2, at left 6 + 166 =
    // 172 and top 6 + 2 x 177 = 360.
    const int left = margin + cell % 10 * cell_width, top = margin + cell / 10 * cell_height;
    const Bytes bmp = SampleImage(frame);
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 160; ++x) {
        // Halving x and y draws each source pixel as a block of 2 x 2. The row is turned over
        // because the BMP stores the bottom one first, and the green is reduced to its level and
        // spread again as in the extracted pictures.
        int green = bmp[static_cast<std::size_t>(54 + 3 * ((79 - y / 2) * 80 + x / 2) + 1)];
        sheet.at(left + x, top + y) = static_cast<std::uint8_t>((green <= 16 ? 0 : (green - 1) / 16) * 17);
      }
    }
    // The label starts 3 pixels below the picture, which is 160 high, in light grey on the dark
    // ground.
    DrawText(&sheet, left, top + 163, std::to_string(frame) + "  " + PlayingTime(frame), 230);
  }
  return sheet;
}

TEST_F(RaziToolsTest, PreviewWrittenRowByRowIsTheSheetDrawnWhole) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "150"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  // Five full rows; a last row of two; a single frame.
  for (int every : {3, 7, 150}) {
    SCOPED_TRACE("every " + std::to_string(every));
    const std::string out = Path("every-" + std::to_string(every) + ".png");
    ProgramRun run = Razi({"preview", Path("0.BIN"), out, "--every", std::to_string(every)});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    Png sheet = ReadPng(out);
    GreyImage expected = ExpectedSheet(150, every);
    ASSERT_EQ(sheet.width, expected.width);
    ASSERT_EQ(sheet.height, expected.height);
    // mismatch is given no end for the second picture, so it relies on the equal sizes asserted
    // just before. The offset is then turned back into a column and a row, which helps more in a
    // failure message than an index would.
    auto differs = std::mismatch(sheet.grey.begin(), sheet.grey.end(), expected.pixels.begin());
    auto at = differs.first - sheet.grey.begin();
    EXPECT_TRUE(differs.first == sheet.grey.end())
        << "first difference at " << at % sheet.width << "," << at / sheet.width;
  }
}

// The sheet of a disc made of the sample's frames, `frames` for each track.
class DiscSheetTest : public RaziToolsTest {
 protected:
  void MakeTracks(const std::vector<int>& frames) {
    for (int count : frames) {
      fs::remove_all(Path("Files"));
      ASSERT_EQ(Razi({"sample", folder_, "--frames", std::to_string(count)}).exit_status, 0);
      ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
    }
  }
};

// Whether the sheet shows, at `left`, `top`, frame `frame` of the sample
// enlarged twice, as the player shows its levels.
bool ShowsSampleFrame(const Png& sheet, int left, std::int64_t top, int frame) {
  const Bytes bmp = SampleImage(frame);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      const int green = bmp[static_cast<std::size_t>(54 + 3 * ((79 - y / 2) * 80 + x / 2) + 1)];
      const auto level = static_cast<std::uint8_t>((green <= 16 ? 0 : (green - 1) / 16) * 17);
      if (sheet.grey[static_cast<std::size_t>((top + y) * sheet.width + left + x)] != level) return false;
    }
  }
  return true;
}

bool Blank(const Png& sheet, int left, std::int64_t top) {
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      if (sheet.grey[static_cast<std::size_t>((top + y) * sheet.width + left + x)] != 255) return false;
    }
  }
  return true;
}

// The rows of pixels drawn across the sheet in one grey between its margins:
// the rules above, between and below the tracks' rows.
std::vector<int> RuleRows(const Png& sheet) {
  std::vector<int> rows;
  for (int y = 0; y < sheet.height; ++y) {
    const auto row = sheet.grey.begin() + static_cast<long>(y) * sheet.width;
    if (row[40] != 255 && std::all_of(row + 40, row + sheet.width - 40, [&](std::uint8_t v) { return v == row[40]; })) {
      rows.push_back(y);
    }
  }
  return rows;
}

TEST_F(DiscSheetTest, AFolderGivesARowPerTrackWithFramesFromAcrossIt) {
  // Eight frames from across a track, every frame of a shorter one.
  MakeTracks({64, 5, 30});
  ProgramRun run = Razi({"preview", folder_, Path("sheet.png")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "Disc sheet written: " + Path("sheet.png") + " (3 tracks, 21 of 99 frames shown)\n");
  Png sheet = ReadPng(Path("sheet.png"));
  const std::vector<std::vector<int>> shown = {{4, 12, 20, 28, 36, 44, 52, 60}, {0, 1, 2, 3, 4}, {1, 5, 9, 13, 16, 20, 24, 28}};
  std::vector<DiscSheetRow> rows(3);
  const DiscSheet layout("", {"", "", ""}, rows);
  ASSERT_EQ(sheet.width, layout.width());
  ASSERT_EQ(sheet.height, layout.height());
  // A rule of two pixels above each row and below the last.
  const std::vector<int> rules = RuleRows(sheet);
  ASSERT_EQ(rules.size(), 8u);
  for (std::size_t row = 0; row < 3; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_LT(rules[2 * row + 1], layout.FrameTop(row));
    EXPECT_GT(rules[2 * row + 2], layout.FrameTop(row) + 160);
    for (int cell = 0; cell < kDiscSheetColumns; ++cell) {
      if (cell < static_cast<int>(shown[row].size())) {
        EXPECT_TRUE(ShowsSampleFrame(sheet, layout.FrameLeft(cell), layout.FrameTop(row), shown[row][cell]))
            << "cell " << cell << " should show frame " << shown[row][cell];
      } else {
        EXPECT_TRUE(Blank(sheet, layout.FrameLeft(cell), layout.FrameTop(row))) << "cell " << cell;
      }
    }
  }
  // Printed, it is as wide as a CD case's insert: 120 mm, as its pHYs says.
  const Bytes png = ReadFile(Path("sheet.png"));
  const std::string bytes(png.begin(), png.end());
  const std::size_t phys = bytes.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  const auto big_endian = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  EXPECT_EQ(big_endian(phys + 4), big_endian(phys + 8));
  EXPECT_EQ(png[phys + 12], 1);  // to the metre
  EXPECT_NEAR(sheet.width / static_cast<double>(big_endian(phys + 4)), 0.120, 0.0001);
}

TEST_F(DiscSheetTest, TheFolderItsFilesAndItsCueSheetGiveTheSameSheet) {
  MakeTracks({20, 12});
  ASSERT_EQ(Razi({"preview", folder_, Path("before.png")}).exit_status, 0);
  ASSERT_EQ(Razi({"finalize", folder_}).exit_status, 0);
  ASSERT_EQ(Razi({"preview", folder_, Path("folder.png")}).exit_status, 0);
  // Finalizing changes what the sheet says of the disc, not its frames.
  EXPECT_FALSE(ReadFile(Path("before.png")) == ReadFile(Path("folder.png")));
  EXPECT_EQ(ReadPng(Path("before.png")).height, ReadPng(Path("folder.png")).height);
  for (const std::string& given : {Path("Files"), Path("Files/"), Path("RAZI.cue"), folder_ + "/."}) {
    SCOPED_TRACE(given);
    ProgramRun run = Razi({"preview", given, Path("given.png"), "--force"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "Disc sheet written: " + Path("given.png") + " (2 tracks, 16 of 32 frames shown)\n");
    EXPECT_TRUE(ReadFile(Path("given.png")) == ReadFile(Path("folder.png")));
  }
}

Bytes FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    group = group << 6 | static_cast<std::uint32_t>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return bytes;
}


// The number after `name="` in `tag`.
long Attribute(const std::string& tag, const std::string& name) {
  return std::stol(tag.substr(tag.find(" " + name + "=\"") + name.size() + 3));
}

// Named .svg, the sheet is a drawing whose frames are those of the PNG
// picture, in the same places, and whose texts are the names as they are,
// escaped for XML, a control character shown as in messages.
TEST_F(DiscSheetTest, AsSvgItHoldsThePicturesFramesAndTheNamesAsTheyAre) {
  const std::string disc = Path("Bob's <disc> & \xC3\x9C" "bung\x01");
  for (int frames : {30, 6}) {
    fs::remove_all(disc + "/Files");
    ASSERT_EQ(Razi({"sample", disc, "--frames", std::to_string(frames)}).exit_status, 0);
    ASSERT_EQ(Razi({"convert", disc}).exit_status, 0);
  }
  ASSERT_EQ(Razi({"preview", disc, Path("sheet.png")}).exit_status, 0);
  ProgramRun run = Razi({"preview", disc, Path("sheet.SVG")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "Disc sheet written: " + Path("sheet.SVG") + " (2 tracks, 14 of 36 frames shown)\n");
  const Bytes bytes = ReadFile(Path("sheet.SVG"));
  const std::string svg(bytes.begin(), bytes.end());
  const Png png = ReadPng(Path("sheet.png"));
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << svg.substr(0, 200);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_TRUE(Contains(svg, " width=\"120.00mm\" ")) << svg.substr(0, 300);
  EXPECT_TRUE(Contains(svg, " viewBox=\"0 0 " + std::to_string(png.width) + " " + std::to_string(png.height) + "\""));
  EXPECT_TRUE(Contains(svg, ">Bob&apos;s &lt;disc&gt; &amp; \xC3\x9C" "bung\\x01</text>")) << svg.substr(0, 800);
  EXPECT_TRUE(Contains(svg, ">01  0.BIN</text>"));
  EXPECT_TRUE(Contains(svg, ">02  1.BIN</text>"));
  int images = 0;
  for (std::size_t at = svg.find("<image "); at != std::string::npos; at = svg.find("<image ", at + 1)) {
    SCOPED_TRACE("image " + std::to_string(images));
    const std::string tag = svg.substr(at, svg.find("/>", at) - at);
    const std::string data = "data:image/png;base64,";
    const std::size_t begins = tag.find(data) + data.size();
    const Png frame = ReadPngBytes(FromBase64(tag.substr(begins, tag.find('"', begins) - begins)));
    ASSERT_EQ(frame.width, 160);
    ASSERT_EQ(frame.height, 160);
    EXPECT_EQ(Attribute(tag, "width"), 160);
    const long left = Attribute(tag, "x"), top = Attribute(tag, "y");
    for (int y = 0; y < 160; ++y) {
      ASSERT_TRUE(std::equal(frame.grey.begin() + y * 160, frame.grey.begin() + (y + 1) * 160,
                             png.grey.begin() + (top + y) * png.width + left))
          << "row " << y << " at " << left << "," << top;
    }
    ++images;
  }
  EXPECT_EQ(images, 8 + 6);

  // A track's contact sheet is a PNG picture only.
  ProgramRun track = Razi({"preview", disc + "/0.BIN", Path("track.svg")});
  EXPECT_EQ(track.exit_status, 2);
  EXPECT_EQ(track.err, "razi: a track's contact sheet is a PNG picture and cannot be named .svg; name it .png (a "
                       "disc's sheet may be .svg); see '" RAZI_PATH " help preview'\n");
}

TEST_F(DiscSheetTest, ADiscItCannotDrawIsSaidSoAndNothingIsWritten) {
  testing::MakeFolder(Path("empty"));
  MakeTracks({12, 12, 12});
  ASSERT_EQ(Razi({"finalize", folder_}).exit_status, 0);
  WriteFile(Path("old.png"), {1, 2, 3});
  ASSERT_EQ(::link(Path("2.BIN").c_str(), Path("track.png").c_str()), 0);
  ASSERT_EQ(::link(Path("3.BIN").c_str(), Path("filler.png").c_str()), 0);
  ASSERT_EQ(::link(Path("RAZI.cue").c_str(), Path("sheet.png").c_str()), 0);
  const Bytes track = ReadFile(Path("1.BIN"));
  Bytes damaged = track;
  damaged[11760 * 10] ^= 1;  // the header of frame 10, which the sheet does not show
  const std::vector<std::string> before = Listing();
  struct Case {
    const char* what;
    std::string folder, out;
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {"no tracks", Path("empty"), Path("p.png"), {},
       Path("empty") + " holds no track to draw: its first track file 0.BIN is missing; make it with " RAZI_PATH
                       " convert " + Path("empty")},
      {"a sheet there", folder_, Path("old.png"), {}, Path("old.png") + " exists; give --force to replace it"},
      {"the last track", folder_, Path("track.png"), {"--force"},
       "cannot replace " + Path("track.png") + ": it is the track " + Path("2.BIN") + " itself"},
      {"the filler", folder_, Path("filler.png"), {"--force"},
       "cannot replace " + Path("filler.png") + ": it is the filler " + Path("3.BIN") + " itself"},
      {"the cue sheet", folder_, Path("sheet.png"), {"--force"},
       "cannot replace " + Path("sheet.png") + ": it is the cue sheet " + Path("RAZI.cue") + " itself"},
      {"a damaged track", folder_, Path("p.png"), {},
       Path("1.BIN") + " is not a well-formed track: fault at byte 117600 (frame 11, group 1 of 2940, "
                       "header block): expected 225, found 224"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "a damaged track") WriteFile(Path("1.BIN"), damaged);
    std::vector<std::string> args = {"preview", c.folder, c.out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun run = Razi(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "razi: error: " + c.message + "\n");
    EXPECT_EQ(Listing(), before);
  }
  WriteFile(Path("1.BIN"), track);
  EXPECT_TRUE(ReadFile(Path("old.png")) == (Bytes{1, 2, 3}));

  ProgramRun every = Razi({"preview", folder_, Path("p.png"), "--every", "2"});
  EXPECT_EQ(every.exit_status, 2);
  EXPECT_EQ(every.err, "razi: --every is for the contact sheet of a track; a disc's sheet shows 8 frames of "
                       "each; see '" RAZI_PATH " help preview'\n");
  EXPECT_EQ(Listing(), before);
}

TEST_F(RaziToolsTest, PreviewRefusesHostileInputsAndLeavesTheOutputAlone) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "3"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  const std::string track = Path("0.BIN");
  // Lengths that tracks of these many frames have, and nothing but zeros.
  const std::string billion = Path("billion.bin"), over = Path("over.bin"), zeros = Path("zeros.bin");
  // A track of F frames is 11760 x F + 81620 bytes long. The LL makes the product 64 bits wide,
  // which the billion frames below need. 99991 frames are one more than a track may hold, and
  // 10001 one more than a sheet may show at --every 1.
  ASSERT_TRUE(MakeSparseFile(over, 11760LL * 99991 + 81620));
  ASSERT_TRUE(MakeSparseFile(zeros, 11760LL * 10001 + 81620));
  // Not asserted, because not every file system allows a file this long; the cases that use it are
  // then passed over with a note.
  const bool have_billion = MakeSparseFile(billion, 11760LL * 1000000000 + 81620);
  // The link has another name, but it is the same file as the track, so comparing paths would miss
  // it; reaching it through the linked folder hides it further.
  ASSERT_EQ(::link(track.c_str(), Path("link.png").c_str()), 0);
  fs::create_directory_symlink(folder_, Path("alias"));
  WriteFile(Path("target.png"), {1, 2, 3});
  fs::create_symlink(Path("target.png"), Path("symlink.png"));
  ASSERT_EQ(::mkfifo(Path("fifo.png").c_str(), 0666), 0);
  testing::MakeFolder(Path("folder.png"));
  // The traps above are all in place by now, so the same listing is right for every case below.
  const std::vector<std::string> before = Listing();

  const std::string too_many = " is not a well-formed track: its length, ";
  struct Case {
    const char* what;
    std::string track, out;
    std::vector<std::string> options;
    std::string message;
  };
  // The order of razi's checks shows here. The sheet of 10001 pictures is refused for its size
  // although the track is all zeros, and at --every 2 the same file gets as far as its first byte.
  // That sheet would have 5001 pictures in 501 rows: 1666 x 88683 pixels, about 148 million bytes.
  const Case cases[] = {
      {"a billion frames", billion, Path("p.png"), {},
       billion + too_many + "11760000081620 bytes, is that of 1000000000 frames, and a track holds at most 99990"},
      {"a billion frames, every one shown", billion, Path("p.png"), {"--every", "1"},
       billion + too_many + "11760000081620 bytes, is that of 1000000000 frames, and a track holds at most 99990"},
      {"a frame more than a track holds", over, Path("p.png"), {"--every", "1"},
       over + too_many + "1175975780 bytes, is that of 99991 frames, and a track holds at most 99990"},
      {"a sheet too big to view", zeros, Path("p.png"), {"--every", "1"},
       "--every 1 would put 10001 frames on the sheet, which shows at most 10000; give --every 2 or more"},
      // Held whole, the sheet of 5,001 frames would not fit in the memory given.
      {"a track of zeros", zeros, Path("p.png"), {"--every", "2"},
       zeros + " is not a well-formed track: fault at byte 0 (frame 1, group 1 of 2940, header block): "
               "expected 225, found 0"},
      {"a hard link to the track", track, Path("link.png"), {"--force"},
       "cannot replace " + Path("link.png") + ": it is the track " + track + " itself"},
      {"the track through a linked folder", track, Path("alias/link.png"), {"--force"},
       "cannot replace " + Path("alias/link.png") + ": it is the track " + track + " itself"},
      {"a symbolic link", track, Path("symlink.png"), {"--force"},
       "cannot replace " + Path("symlink.png") + ": it is a symbolic link, not a regular file"},
      {"a FIFO", track, Path("fifo.png"), {"--force"},
       "cannot replace " + Path("fifo.png") + ": it is a FIFO, not a regular file"},
      {"a folder", track, Path("folder.png"), {"--force"},
       "cannot replace " + Path("folder.png") + ": it is a folder, not a regular file"},
      {"a folder, without --force", track, Path("folder.png"), {},
       "cannot replace " + Path("folder.png") + ": it is a folder, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.track == billion && !have_billion) {
      std::printf("skipped \"%s\": the file system holds no file of 11.76 TB\n", c.what);
      continue;
    }
    // Looked at anew for each case, so a change made by one run shows there. The link's target is
    // watched separately, because writing through the link would change the target and leave the
    // link itself as it was.
    const Entry out = Look(c.out), track_before = Look(track), target = Look(Path("target.png"));
    std::vector<std::string> args = {"preview", c.track, c.out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun run = RaziInLittleMemory(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "razi: error: " + c.message + "\n");
    EXPECT_TRUE(Look(c.out) == out);
    EXPECT_TRUE(Look(track) == track_before);
    EXPECT_TRUE(Look(Path("target.png")) == target);
    EXPECT_EQ(Listing(), before);
  }
}

// A contact sheet never passes for one of the disc's or the workspace's
// files, nor for the window program: with --force it would replace them.
TEST_F(RaziToolsTest, PreviewRefusesAnOutNamedAsADiscsFileEvenWithForce) {
  MakeDisc(3);
  WriteFile(Path("zezoreduz"), {'#', '!'});
  // Two of the names tried below, ZEZOREDUZ.EXE and sheet.mp4, do not exist. The listing shows
  // that they were not made, and the contents below show that the existing files were not
  // replaced.
  const std::vector<std::string> before = Listing();
  // The filler, hundreds of megabytes, is known by its size.
  const std::int64_t filler_size = testing::FileSize(Path("1.BIN"));
  std::map<std::string, Bytes> contents;
  for (const char* name : {"0.BIN", "RAZI.cue", "Files/audio.wav", "Files/0.bmp", "zezoreduz"}) {
    contents[name] = ReadFile(Path(name));
  }
  struct Case {
    std::string out;
    const char* message;
  };
  const Case cases[] = {
      {"0.BIN", "a contact sheet is a PNG picture and cannot be named .bin; name it .png"},
      {"1.BIN", "a contact sheet is a PNG picture and cannot be named .bin; name it .png"},
      {"RAZI.cue", "a contact sheet is a PNG picture and cannot be named .cue; name it .png"},
      {"Files/audio.wav", "a contact sheet is a PNG picture and cannot be named .wav; name it .png"},
      {"Files/0.bmp", "a contact sheet is a PNG picture and cannot be named .bmp; name it .png"},
      {"zezoreduz", "a contact sheet cannot be named zezoreduz, the window program's name; name it .png"},
      {"ZEZOREDUZ.EXE",
       "a contact sheet cannot be named zezoreduz.exe, the window program's name; name it .png"},
      {"sheet.mp4", "a contact sheet is a PNG picture and cannot be named .mp4; name it .png"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Razi({"preview", Path("0.BIN"), Path(c.out), "--force"});
    // Status 2 stands for a command line that cannot be used, as against 1 for a command that
    // failed. The name alone decides, so --force has no say in it.
    EXPECT_EQ(run.exit_status, 2) << c.out;
    EXPECT_EQ(run.err, std::string("razi: ") + c.message + "; see '" RAZI_PATH " help preview'\n");
  }
  EXPECT_EQ(Listing(), before);
  for (const auto& [name, bytes] : contents) EXPECT_TRUE(ReadFile(Path(name)) == bytes) << name;
  EXPECT_EQ(testing::FileSize(Path("1.BIN")), filler_size);
}

TEST_F(RaziToolsTest, SampleWritesItsToneInBlocksAndMakesOnlyTheLastFolder) {
  // 50 frames of audio span three of the blocks the tone is written in.
  ASSERT_EQ(Razi({"sample", Path("new"), "--frames", "50"}).exit_status, 0);
  const Bytes audio = ReadFile(Path("new/Files/audio.wav"));
  EXPECT_TRUE(audio == SampleAudio(50));
  // The tone razi sample has always written, pinned by its CRC-32.
  EXPECT_EQ(audio.size(), 147044u);
  // The comparison with SampleAudio would still pass if that function itself changed. The fixed
  // checksum catches this: the tone must stay the same from one build to the next.
  EXPECT_EQ(crc32(0L, audio.data(), static_cast<uInt>(audio.size())), 0x3b9b0b1aUL);
  // Cleared so that the listings that follow can be expected to be empty, which shows that a
  // failed sample left nothing at all.
  fs::remove_all(Path("new"));

  ProgramRun missing = Razi({"sample", Path("missing/x")});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, "razi: error: cannot make " + Path("missing/x") + ": " + Path("missing") +
                             " does not exist\n");
  EXPECT_TRUE(Listing().empty());

  // The images fit, the audio does not: the files and both folders made go again.
  FileSizeLimit limit(100000);
  // The limit of 100000 lies between one image, 19254 bytes, and the sound of 50 frames, 147044
  // bytes, so the failure comes in the sound.
  ProgramRun full = Razi({"sample", Path("new"), "--frames", "50"});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "razi: error: cannot write " + Path("new/Files/audio.wav") + ": File too large\n");
  EXPECT_TRUE(Listing().empty());
}

TEST_F(RaziToolsTest, PrepareMakesAWorkspaceTheConverterAccepts) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // Two seconds of ffmpeg's own test picture and tone.
  ASSERT_EQ(RunProgram("/usr/bin/env", {"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "testsrc=duration=2:size=160x120:rate=25", "-f", "lavfi", "-i",
                                        "sine=frequency=440:duration=2", "-c:v", "ffv1", "-c:a",
                                        "pcm_s16le", "-shortest", Path("video.mkv")})
                .exit_status,
            0);
  for (const char* fit : {"pad", "crop", "stretch"}) {
    SCOPED_TRACE(fit);
    const std::string disc = Path(std::string("disc-") + fit);
    ProgramRun run = Razi({"prepare", Path("video.mkv"), disc, "--fit", fit});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "Workspace prepared: " + disc + "/Files (30 frames, 0:02.00 at 15 frames a "
                       "second; 40 images and audio.wav)\n");
    // Prepare writes ten images more than there are frames, here 0 to 39 for 30 frames. Each is 54
    // + 3 x 80 x 80 = 19254 bytes.
    for (int k = 0; k < 40; ++k) {
      ASSERT_EQ(fs::file_size(disc + "/Files/" + std::to_string(k) + ".bmp"), 19254u) << k;
    }
    EXPECT_FALSE(fs::exists(disc + "/Files/40.bmp"));
    EXPECT_EQ(fs::file_size(disc + "/Files/audio.wav"), 44u + 2940 * 30);
    // The ten extra images repeat the last real frame, number 29, instead of showing something of
    // their own.
    EXPECT_EQ(ReadFile(disc + "/Files/39.bmp"), ReadFile(disc + "/Files/29.bmp"));

    ProgramRun convert = Razi({"convert", disc});
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    // 30 frames are too few for a burner, so inspect does not call the track ok; the test only
    // wants to see that it counted 30.
    EXPECT_TRUE(Contains(Razi({"inspect", disc + "/0.BIN"}).out, ": its 30 frames last "));
    // Byte 3 is the first sound byte of the track, and 128 is silence.
    EXPECT_EQ(ReadFile(disc + "/0.BIN")[3], 128) << "the track starts in silence, without a click";
  }
}

TEST_F(RaziToolsTest, PrepareNeverReplacesAWorkspaceWithoutForce) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(RunProgram("/usr/bin/env", {"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "testsrc=duration=1:size=80x80:rate=15", "-c:v", "ffv1",
                                        Path("silent.mkv")})
                .exit_status,
            0);
  // 40 frames leave images with numbers well above the 25 that the one-second video makes, so
  // stale ones would show if they were not removed.
  ASSERT_EQ(Razi({"sample", Path("disc"), "--frames", "40"}).exit_status, 0);
  Bytes old_image = ReadFile(Path("disc/Files/0.bmp"));
  ProgramRun refused = Razi({"prepare", Path("silent.mkv"), Path("disc")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "razi: error: " + Path("disc/Files") +
                             " already holds frame images or audio; give --force to replace them\n");
  EXPECT_EQ(ReadFile(Path("disc/Files/0.bmp")), old_image);

  // With --force the old images go, also those beyond the new last one, and
  // a video without sound gets silence.
  ProgramRun forced = Razi({"prepare", Path("silent.mkv"), Path("disc"), "--force"});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_TRUE(Contains(forced.out, "(15 frames, 0:01.00 at 15 frames a second; 25 images and audio.wav, silent)"));
  // 15 frames and ten more make images 0 to 24. The sample had a 25.bmp of its own, which must be
  // gone.
  EXPECT_FALSE(fs::exists(Path("disc/Files/25.bmp")));
  Bytes audio = ReadFile(Path("disc/Files/audio.wav"));
  ASSERT_EQ(audio.size(), 44u + 2940 * 15);
  EXPECT_TRUE(std::all_of(audio.begin() + 44, audio.end(), [](std::uint8_t b) { return b == 128; }));
  for (const auto& entry : fs::directory_iterator(Path("disc"))) {
    EXPECT_NE(entry.path().filename().string().rfind(".razi-prepare", 0), 0u) << "no scratch folder is left";
  }
}

TEST_F(RaziToolsTest, PrepareWithoutFfmpegNamesThePackageAndWritesNothing) {
  WriteFile(Path("video.mkv"), Bytes(100));
  // env runs razi with a PATH that names a folder that does not exist, so ffmpeg cannot be found
  // even where it is installed, and the test need not skip. The video's contents do not matter,
  // since nothing gets to decode it.
  ProgramRun run = RunProgram("/usr/bin/env", {"PATH=" + Path("empty"), RAZI_PATH, "prepare",
                                               Path("video.mkv"), Path("disc")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(Contains(run.err, "install the Debian package ffmpeg")) << run.err;
  EXPECT_FALSE(fs::exists(Path("disc")));
}

TEST_F(RaziToolsTest, PrepareSaysWhatItCannotUseAndMakesNothing) {
  // Reading the FIFO would wait for a writer, and /dev/zero below has no end, so prepare must
  // refuse both by their kind and not by trying to read them.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  testing::MakeFolder(Path("folder"));
  testing::MakeFolder(Path("blocked"));
  WriteFile(Path("blocked/Files"), {1});
  WriteFile(Path("video.mkv"), Bytes(100));
  WriteFile(Path("plain"), {1});
  const std::string video = Path("video.mkv");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"/dev/zero", Path("disc")}, "cannot read /dev/zero: it is a character device, not a file"},
      {{Path("fifo"), Path("disc")}, "cannot read " + Path("fifo") + ": it is a FIFO (named pipe), not a file"},
      {{Path("folder"), Path("disc")}, "cannot read " + Path("folder") + ": it is a folder, not a file"},
      {{Path("missing.mkv"), Path("disc")}, "cannot read " + Path("missing.mkv") + ": No such file or directory"},
      {{video, Path("disc"), "--audio", "/dev/null"},
       "cannot read /dev/null: it is a character device, not a file"},
      // Only the last folder is made, as mkdir makes it.
      {{video, Path("no/such/disc")},
       "cannot make " + Path("no/such/disc") + ": " + Path("no/such") + " does not exist"},
      {{video, Path("plain/disc")},
       "cannot make " + Path("plain/disc") + ": " + Path("plain") + " is not a folder"},
      {{video, Path("plain")}, Path("plain") + " is not a folder"},
      {{video, Path("blocked")}, "cannot make " + Path("blocked/Files") + ": a file of that name is in the way"},
  };
  const auto before = Listing();
  // Exit status and message are checked for each case, but the folder only once at the end: no
  // case may have made anything, and the cases do not depend on each other.
  for (const Case& c : cases) {
    std::vector<std::string> args{"prepare"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = Razi(args);
    EXPECT_EQ(run.exit_status, 1) << c.message;
    EXPECT_EQ(run.err, "razi: error: " + c.message + "\n");
  }
  EXPECT_EQ(Listing(), before);
}

TEST_F(RaziToolsTest, PrepareTakesTheSoundFromAnotherFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MakeVideo(Path("silent.mkv"), 2, false);
  fs::copy_file(Path("silent.mkv"), Path("also silent.mkv"));
  // One second of music for two seconds of pictures.
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", Path("music.flac")});

  // The pictures run for 2 seconds and the music for 1, so the pictures set the length and the
  // sound is filled up to it.
  ProgramRun run = Razi({"prepare", Path("silent.mkv"), Path("disc"), "--audio", Path("music.flac")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "Workspace prepared: " + Path("disc/Files") + " (30 frames, 0:02.00 at 15 frames a second; "
                     "40 images and audio.wav from music.flac)\n");
  Bytes audio = ReadFile(Path("disc/Files/audio.wav"));
  ASSERT_EQ(audio.size(), 44u + 2940 * 30);
  EXPECT_TRUE(CheckAudioFormat(audio).playable);
  // One second is 44100 samples of one byte each, after the 44-byte header.
  const auto music_end = audio.begin() + 44 + 44100;
  // lavfi's tone swings an eighth of the full range.
  EXPECT_GT(*std::max_element(audio.begin() + 44, music_end), 128 + 12) << "the music is in";
  EXPECT_LT(*std::min_element(audio.begin() + 44, music_end), 128 - 12) << "the music is in";
  // The check starts 100 samples after the nominal end, so that the last few samples of the tone
  // may fall on either side of it.
  EXPECT_TRUE(std::all_of(music_end + 100, audio.end(), [](std::uint8_t b) { return b == 128; }))
      << "silence after the music's end";

  // A file named with --audio must have sound. A video without any is given silence, but a sound
  // file without any is an error, and the folder is not made.
  ProgramRun no_sound = Razi({"prepare", Path("silent.mkv"), Path("disc2"), "--audio", Path("also silent.mkv")});
  EXPECT_EQ(no_sound.exit_status, 1);
  EXPECT_EQ(no_sound.err, "razi: error: " + Path("also silent.mkv") + ": the file holds no sound\n");
  EXPECT_FALSE(fs::exists(Path("disc2")));
}

TEST_F(RaziToolsTest, PrepareCutsAVideoLongerThanADiscHolds) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MakeLongVideo(Path("long.mkv"));
  ProgramRun run = Razi({"prepare", Path("long.mkv"), Path("disc")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // 31:40 is 28500 frames, of which 27360 are kept and 1140 cut. That track counts 314292 KB and
  // leaves a filler of 708000 bytes, above the 703252 that a burner needs. One frame more would
  // count 314303 KB and leave 697000, which is too short.
  EXPECT_EQ(run.out, "The video runs 31:40.00, longer than a disc holds (at most about 30 minutes of tracks): "
                     "kept its first 27360 frames (30:24.00) and cut 1140 frames.\n"
                     "Workspace prepared: " + Path("disc/Files") + " (27360 frames, 30:24.00 at 15 frames a "
                     "second; 27370 images and audio.wav, silent)\n");
  EXPECT_TRUE(fs::exists(Path("disc/Files/27369.bmp")));
  EXPECT_FALSE(fs::exists(Path("disc/Files/27370.bmp")));
  EXPECT_EQ(fs::file_size(Path("disc/Files/audio.wav")), 44u + 2940 * 27360);
  // The one track still leaves the filler room on the disc, 4 seconds of it
  // that a burner takes.
  ASSERT_EQ(Razi({"convert", Path("disc")}).exit_status, 0);
  ProgramRun finalize = Razi({"finalize", Path("disc")});
  EXPECT_EQ(finalize.exit_status, 0) << finalize.out << finalize.err;
  EXPECT_EQ(finalize.err, "");
  ProgramRun inspect = Razi({"inspect", Path("disc")});
  EXPECT_EQ(inspect.exit_status, 0) << inspect.out << inspect.err;
  EXPECT_TRUE(Contains(inspect.out, "  track 02  1.BIN  filler, 708000 bytes, all zero\n")) << inspect.out;
}

TEST_F(RaziToolsTest, PrepareAcceptsAPercentInItsPaths) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MakeVideo(Path("clip %d%s.mkv"), 1, true);
  // ffmpeg reads a % in the name of an image sequence as a place for the number, so a path with
  // one would end up elsewhere unless prepare keeps the user's folder out of that pattern.
  const std::string disc = Path("disc %d%%s %03d");
  ProgramRun run = Razi({"prepare", Path("clip %d%s.mkv"), disc});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "(15 frames, 0:01.00 at 15 frames a second; 25 images and audio.wav)")) << run.out;
  for (int k = 0; k < 25; ++k) EXPECT_EQ(fs::file_size(disc + "/Files/" + std::to_string(k) + ".bmp"), 19254u) << k;
  EXPECT_EQ(fs::file_size(disc + "/Files/audio.wav"), 44u + 2940 * 15);
}

TEST_F(RaziToolsTest, PrepareUsesAFilesFolderOfAnotherCaseAndKeepsTheUsersFiles) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MakeVideo(Path("video.mkv"), 1, false);
  // The folder and the old files are in another case than razi writes. They must be used and
  // recognised all the same, and the user's own note and subfolder, with an image of its own, must
  // survive.
  testing::MakeFolder(Path("disc/files/sub"));
  WriteFile(Path("disc/files/0.BMP"), SampleImage(0));
  WriteFile(Path("disc/files/AUDIO.wav"), Bytes(500, 7));
  WriteFile(Path("disc/files/notes.txt"), {'n'});
  WriteFile(Path("disc/files/sub/mine.bmp"), {'m'});
  ProgramRun refused = Razi({"prepare", Path("video.mkv"), Path("disc")});
  EXPECT_EQ(refused.err, "razi: error: " + Path("disc/files") +
                             " already holds frame images or audio; give --force to replace them\n");

  ProgramRun run = Razi({"prepare", Path("video.mkv"), Path("disc"), "--force"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "Workspace prepared: " + Path("disc/files") + " (15 frames")) << run.out;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path("disc/files"))) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"audio.wav", "notes.txt", "sub"};
  for (int k = 0; k < 25; ++k) expected.push_back(std::to_string(k) + ".bmp");
  // Both lists are sorted as text, where 10.bmp comes before 2.bmp; that does not matter as long
  // as both are sorted the same way.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "the old 0.BMP and AUDIO.wav are replaced, the rest kept";
  EXPECT_EQ(ReadFile(Path("disc/files/sub/mine.bmp")), Bytes{'m'});
  // A second folder, Files beside files, would leave two workspaces in one disc folder.
  EXPECT_FALSE(fs::exists(Path("disc/Files")));
  EXPECT_TRUE(ScratchFolders(Path("disc")).empty());
}

// Files is a symbolic link to a folder on another file system: the new
// folder is made there, and replaces the old one whole or not at all.
TEST_F(RaziToolsTest, PrepareReplacesALinkedFilesFolderWholeOrNotAtAll) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  testing::MakeFolder(Path("mnt"));
  // Mounting needs rights that a test run often lacks, so a refusal skips the test instead of
  // failing it.
  if (::mount("tmpfs", Path("mnt").c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Unmounts when the test body is left, also by an early return from a failed assertion, and so
  // before the fixture clears its folder. MNT_DETACH takes the mount away even if something there
  // is still in use.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{Path("mnt")};
  ASSERT_EQ(Razi({"sample", Path("sample"), "--frames", "20"}).exit_status, 0);
  testing::MakeFolder(Path("mnt/real/sub"));
  for (const auto& entry : fs::directory_iterator(Path("sample/Files"))) {
    fs::copy_file(entry.path(), Path("mnt/real") / entry.path().filename());
  }
  WriteFile(Path("mnt/real/notes.txt"), {'n'});
  WriteFile(Path("mnt/real/sub/mine"), {'m'});
  testing::MakeFolder(Path("disc"));
  fs::create_directory_symlink(Path("mnt/real"), Path("disc/Files"));
  const auto old = testing::FolderContents(Path("mnt/real"));

  // Four seconds of frames do not fit beside the old ones.
  MakeVideo(Path("long.mkv"), 4, true);
  // The old files stay until the new ones are complete, so both must fit at once. 60 frames need
  // 70 images of 19254 bytes and 176444 bytes of sound, about 1.5 MB of the 2 MB, and the old
  // files already take their part.
  ProgramRun full = Razi({"prepare", Path("long.mkv"), Path("disc"), "--force"});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_TRUE(Contains(full.err, "No space left on device")) << full.err;
  EXPECT_EQ(testing::FolderContents(Path("mnt/real")), old);
  // The scratch folder is looked for beside the link's target: a rename cannot cross file systems,
  // so one made beside the link could not be moved into place.
  EXPECT_TRUE(ScratchFolders(Path("mnt")).empty());

  MakeVideo(Path("short.mkv"), 1, true);
  ProgramRun run = Razi({"prepare", Path("short.mkv"), Path("disc"), "--force"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The contents are replaced behind the link; the link itself must not turn into a folder.
  EXPECT_TRUE(fs::is_symlink(Path("disc/Files")));
  auto now = testing::FolderContents(Path("mnt/real"));
  // The size is checked before the lookups by name, because now[...] adds an entry when the name
  // is missing.
  EXPECT_EQ(now.size(), 25u + 1 + 3) << "25 images, audio.wav, notes.txt, sub and sub/mine";
  EXPECT_EQ(now["notes.txt"], Bytes{'n'});
  EXPECT_EQ(now["sub/mine"], Bytes{'m'});
  EXPECT_EQ(now["audio.wav"].size(), 44u + 2940 * 15);
  EXPECT_EQ(now.count("25.bmp"), 0u) << "the old images beyond the new ones are gone";
  EXPECT_TRUE(ScratchFolders(Path("mnt")).empty());
}

TEST_F(RaziToolsTest, PrepareFailingMidwayLeavesTheOldFilesAsTheyWere) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MakeVideo(Path("video.mkv"), 2, true);
  ASSERT_EQ(Razi({"sample", Path("disc"), "--frames", "20"}).exit_status, 0);
  WriteFile(Path("disc/Files/notes.txt"), {'n'});
  const auto old = testing::FolderContents(Path("disc/Files"));
  // Declared outside the block so that the result outlives the limit that holds only within it.
  ProgramRun run;
  {
    // Room for each frame image, not for the audio. razi must ignore SIGXFSZ
    // itself rather than inherit that from here.
    testing::FileSizeLimit limit(60000);
    ::signal(SIGXFSZ, SIG_DFL);
    // 60000 lies between an image, 19254 bytes, and the sound of 30 frames, 44 + 2940 x 30 = 88244
    // bytes. By default SIGXFSZ ends the process, so razi gets as far as an error message only if
    // it deals with the signal itself.
    run = Razi({"prepare", Path("video.mkv"), Path("disc"), "--force"});
  }
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "razi: error: " + Path("video.mkv") + ": cannot write audio.wav for " + Path("disc/Files") +
                         ": File too large\n");
  // The whole contents are compared, the user's note included, so a partial replacement would show
  // even if the number of files were right.
  EXPECT_EQ(testing::FolderContents(Path("disc/Files")), old);
  EXPECT_TRUE(ScratchFolders(Path("disc")).empty());
}

// A signal ends razi as it would, but only after razi has ended ffmpeg and
// removed its scratch folder; a folder it made goes too.
TEST_F(RaziToolsTest, PrepareEndsFfmpegAndCleansUpOnASignal) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MakeLongVideo(Path("long.mkv"));
  ASSERT_EQ(Razi({"sample", Path("kept"), "--frames", "5"}).exit_status, 0);
  const auto kept = testing::FolderContents(Path("kept/Files"));
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal_number));
    // The first run makes its folder and must remove it again; the second works in a folder that
    // already holds a workspace, which must come through unchanged.
    const std::string folder = signal_number == SIGTERM ? Path("fresh") : Path("kept");
    pid_t razi = StartRazi({"prepare", Path("long.mkv"), folder, "--force"});
    pid_t ffmpeg = 0;
    // Waits until ffmpeg is running, so that the signal arrives in the middle of the work; the
    // long video gives it time. The assignment in the condition keeps the process number for the
    // check below.
    ASSERT_TRUE(WaitFor([&] { return (ffmpeg = FindChild(razi, "ffmpeg")) != 0; }));
    ASSERT_EQ(::kill(razi, signal_number), 0);
    int status = WaitForExit(razi);
    // razi must die of the signal itself and not exit with a status of its own, so that a shell or
    // script that started it can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    // ffmpeg is razi's child and not this test's, so it cannot be waited for directly and its end
    // is polled.
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(ffmpeg); }));
    EXPECT_TRUE(ScratchFolders(folder).empty());
  }
  EXPECT_FALSE(fs::exists(Path("fresh")));
  EXPECT_EQ(testing::FolderContents(Path("kept/Files")), kept);
}

// A run killed outright cannot clean up: ffmpeg ends with it, and the next
// prepare removes the scratch folders whose runs are gone, though never the
// user's own files, and never one a run still holds.
TEST_F(RaziToolsTest, APrepareKilledOutrightIsCleanedUpByTheNext) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MakeLongVideo(Path("long.mkv"));
  const std::string disc = Path("disc");
  pid_t razi = StartRazi({"prepare", Path("long.mkv"), disc});
  pid_t ffmpeg = 0;
  ASSERT_TRUE(WaitFor([&] { return (ffmpeg = FindChild(razi, "ffmpeg")) != 0; }));
  // SIGKILL cannot be caught, so razi gets no chance to end ffmpeg or remove anything.
  ASSERT_EQ(::kill(razi, SIGKILL), 0);
  WaitForExit(razi);
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(ffmpeg); })) << "ffmpeg outlived razi";
  ASSERT_EQ(ScratchFolders(disc).size(), 1u);
  // The name is kept because the folder must be looked for after the next run, which is expected
  // to have removed it.
  const std::string killed = disc + "/" + ScratchFolders(disc)[0];
  EXPECT_FALSE(fs::exists(killed + "/Files/27360.bmp")) << "ffmpeg ran on to the last frame";

  // One whose run died while it held a user's file, and one still held.
  const std::string user = disc + "/.razi-prepare-user1";
  // Looks like a run that died after it had moved old files aside: one image that razi may delete
  // and one note that it may not.
  testing::MakeFolder(user + "/old");
  WriteFile(user + "/old/3.bmp", SampleImage(3));
  WriteFile(user + "/old/notes.txt", {'n'});
  const std::string held = disc + "/.razi-prepare-held1";
  testing::MakeFolder(held + "/Files");
  WriteFile(held + "/Files/0.bmp", SampleImage(0));
  // The lock on the folder is what marks a scratch folder as in use. This test holds it in place
  // of a running prepare, and closing the descriptor lets it go, so it must stay open until the
  // run below has ended.
  int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  MakeVideo(Path("short.mkv"), 1, false);
  // No --force is needed: the killed run left only its scratch folder and never put a Files folder
  // in place.
  ProgramRun run = Razi({"prepare", Path("short.mkv"), disc});
  ::close(lock);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_FALSE(fs::exists(killed));
  // The held folder is left whole, and the other one stays because the user's note is still in it.
  // The names are in sorted order, held before user.
  EXPECT_EQ(ScratchFolders(disc), (std::vector<std::string>{".razi-prepare-held1", ".razi-prepare-user1"}));
  EXPECT_TRUE(fs::exists(held + "/Files/0.bmp"));
  EXPECT_FALSE(fs::exists(user + "/old/3.bmp"));
  EXPECT_EQ(ReadFile(user + "/old/notes.txt"), Bytes{'n'});
  EXPECT_EQ(run.err, "razi: warning: " + user + " is left over from an interrupted prepare; razi removed its "
                         "frame images and audio, but not " + user +
                         "/old/notes.txt: look through it and remove it\n");
}

TEST_F(RaziToolsTest, RaziLinksNoGuiToolkit) {
  // ldd also lists the libraries that other libraries bring in, so a toolkit that came in
  // indirectly would be found as well.
  ProgramRun ldd = RunProgram("/usr/bin/ldd", {RAZI_PATH});
  ASSERT_EQ(ldd.exit_status, 0);
  EXPECT_FALSE(Contains(ldd.out, "libQt")) << ldd.out;
  EXPECT_FALSE(Contains(ldd.out, "libX11")) << ldd.out;
}

}  // namespace
}  // namespace zezoreduz
