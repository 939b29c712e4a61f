// razi disc, and a prepare that knows the disc, run as a user runs them.

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/progress_line.h"
#include "disc/disc_plan.h"
#include "track/track_reader.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ProgramRun;
using testing::ReadFile;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RaziDiscTest : public testing::FfmpegFolderTest {
 protected:
  // A small video of `seconds` seconds at 15 frames a second whose frames
  // show their numbers in eight bars, black for 0 and white for 1, lowest
  // bit on the left, with a tone of `hertz`.
  std::string CounterVideo(const std::string& name, int seconds, int hertz = 440) {
    const std::string path = Path(name);
    Ffmpeg({"-f", "lavfi", "-i",
            "nullsrc=size=80x80:rate=15:duration=" + std::to_string(seconds) +
                ",geq=lum='if(gt(bitand(N\\,pow(2\\,floor(X/10)))\\,0)\\,255\\,0)':cb=128:cr=128",
            "-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(hertz) + ":duration=" + std::to_string(seconds),
            "-c:v", "ffv1", "-c:a", "pcm_s16le", path});
    return path;
  }

  ProgramRun Razi(const std::vector<std::string>& args) {
    return testing::RunProgram(RAZI_PATH, args);
  }

  // Every file of a disc in `folder`: its tracks and its cue sheet.
  std::map<std::string, Bytes> DiscFiles(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".BIN") || name == "RAZI.cue")
        files[name] = ReadFile(entry.path().string());
    }
    return files;
  }

  // What frame `frame` of the track shows in its bars: the number its
  // video's frame had.
  static int ShownNumber(const Bytes& track, int frame) {
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const int column = 10 * bit + 5;
      const std::size_t packed = 40 * 40 + column / 2;  // row 40 of the picture
      const std::size_t at =
          11760u * static_cast<std::size_t>(frame) + 670 * 4 + (packed / 2) * 4 + packed % 2;
      const int level = column % 2 == 0 ? track[at] >> 4 : track[at] & 15;
      if (level > 7) number |= 1 << bit;
    }
    return number;
  }

  // Runs razi with `args`, interrupts it (SIGINT) once the track 0.BIN is
  // in `folder`, and returns the status it ended with and what it said on
  // stderr.
  std::pair<int, std::string> InterruptedAfterTheFirstTrack(std::vector<std::string> args,
                                                            const std::string& folder) {
    const std::string err_file = Path("err.txt");
    std::vector<char*> argv{const_cast<char*>(RAZI_PATH)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t razi = ::fork();
    if (razi == 0) {
      if (std::freopen(err_file.c_str(), "w", stderr) == nullptr ||
          std::freopen("/dev/null", "w", stdout) == nullptr) {
        ::_exit(126);
      }
      ::execv(RAZI_PATH, argv.data());
      ::_exit(127);
    }
    EXPECT_TRUE(testing::WaitFor([&] { return fs::exists(folder + "/0.BIN"); }));
    ::kill(razi, SIGINT);
    const int status = testing::WaitForExit(razi);
    const Bytes said = ReadFile(err_file);
    return {status, std::string(said.begin(), said.end())};
  }

  // The entries of `folder` that razi makes and a user does not: scratch
  // folders and temporaries.
  std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) left.push_back(name);
    }
    return left;
  }
};

// The plan comes first, then a track for each video in order, the cue sheet
// and the filler; the disc passes the check, and the user's Files stays.
TEST_F(RaziDiscTest, MakesAWholeDiscFromVideosAndItsPartsAsAsked) {
  const std::string a = CounterVideo("a.mkv", 4), b = CounterVideo("b.mkv", 20, 660);
  const std::string disc = Path("disc");
  ProgramRun run = Razi({"disc", disc, a, b + "@7+4", "--dither", "none"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "Plan for " + disc + ": 2 videos\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  0.BIN   0:00.00-0:04.00")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  1.BIN   0:07.00-0:11.00")) << run.out;
  EXPECT_TRUE(Contains(run.out, disc + ": ok\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Disc made: " + disc + " (2 tracks and the filler)")) << run.out;
  EXPECT_EQ(ReadFile(disc + "/RAZI.cue").size() > 0, true);
  EXPECT_TRUE(fs::is_regular_file(disc + "/zezoreduz")) << "made as razi new makes a folder";
  EXPECT_TRUE(fs::is_directory(disc + "/Files"));
  EXPECT_TRUE(fs::is_empty(disc + "/Files"));
  EXPECT_TRUE(Leftovers(disc).empty());

  // The span 7 s + 4 s of b is its frames 105 ... 164.
  const Bytes second = ReadFile(disc + "/1.BIN");
  ASSERT_EQ(second.size(), 11760u * 60 + 81620);
  for (int frame : {0, 1, 22, 59}) EXPECT_EQ(ShownNumber(second, frame), 105 + frame) << frame;
  const Bytes first = ReadFile(disc + "/0.BIN");
  ASSERT_EQ(first.size(), 11760u * 60 + 81620);
  EXPECT_EQ(ShownNumber(first, 59), 59);
}

// A plan that does not fit writes nothing; shortened, every video keeps the
// same share, the disc fits to its last frame, and it passes the check.
TEST_F(RaziDiscTest, APlanThatDoesNotFitRefusesUnlessShortened) {
  for (const char* name : {"long1.mkv", "long2.mkv"}) {
    Ffmpeg(
        {"-f", "lavfi", "-i", "color=size=80x80:rate=1:duration=1300", "-c:v", "ffv1", Path(name)});
  }
  const std::string disc = Path("disc");
  ProgramRun refused = Razi({"disc", disc, Path("long1.mkv"), Path("long2.mkv")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(Contains(refused.err, "razi: error: the videos do not fit on one disc: they are "))
      << refused.err;
  EXPECT_TRUE(Contains(refused.err, "give --fit shorten")) << refused.err;
  EXPECT_FALSE(fs::exists(disc)) << "nothing written";

  ProgramRun plan =
      Razi({"disc", disc, Path("long1.mkv"), Path("long2.mkv"), "--fit", "shorten", "--plan"});
  EXPECT_EQ(plan.exit_status, 0) << plan.err;
  EXPECT_TRUE(Contains(plan.out, "Each video keeps")) << plan.out;
  EXPECT_FALSE(fs::exists(disc)) << "--plan writes nothing";

  // A short part beside them keeps what a track must have, and says so.
  const std::string short_part = CounterVideo("short.mkv", 4);
  ProgramRun with_short = Razi({"disc", disc, short_part, Path("long1.mkv"), Path("long2.mkv"), "--fit", "shorten",
                                "--plan"});
  EXPECT_EQ(with_short.exit_status, 0) << with_short.err;
  // 70 % of it would be 42 frames; it keeps 53, and a frame of the room left.
  EXPECT_TRUE(Contains(with_short.out, "  0.BIN   0:00.00-0:03.60               54  ")) << with_short.out;
  EXPECT_TRUE(Contains(with_short.out, "A track must last 4 seconds for a burner to take it, so more of a short part "
                                       "stays: short.mkv keeps 54 frames (0:03.60).\n"))
      << with_short.out;

  ProgramRun made = Razi({"disc", disc, Path("long1.mkv"), Path("long2.mkv"), "--fit", "shorten"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const std::int64_t first = testing::FileSize(disc + "/0.BIN"),
                     second = testing::FileSize(disc + "/1.BIN");
  EXPECT_TRUE(first == second || first == second + 11760)
      << "the same share of two parts of one length, a frame of the room left to the first";
  const std::int64_t kilobytes = first / 1024 + second / 1024;
  EXPECT_LE(kilobytes, kMostDiscKilobytes);
  const std::int64_t frames = (second - 81620) / 11760;
  EXPECT_GT(first / 1024 + TrackKilobytes(frames + 1), kMostDiscKilobytes)
      << "a frame more would not fit";
  EXPECT_TRUE(Contains(made.out, disc + ": ok\n")) << made.out;
}

// A disc made in two runs, the first interrupted after its first track, is
// the disc made in one: the command razi gives to finish it repeats the
// options that shape the tracks, and the parts as they were given, to the
// thousandth of a second.
TEST_F(RaziDiscTest, AnInterruptedDiscIsFinishedWithAppend) {
  const std::string a = CounterVideo("a.mkv", 4, 300);
  const std::string c = CounterVideo("c.mkv", 5, 500) + "@0.034+4.004";
  // A video that takes a while to decode: its track comes well after the first.
  const std::string b = Path("b.mkv");
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=40", "-f", "lavfi", "-i",
          "sine=frequency=400:duration=40", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
          "aac", b});
  const std::string whole = Path("whole"), parts = Path("parts");
  ASSERT_EQ(Razi({"disc", "--no-pregap", "--dither", "diffusion", "--loudness=off", whole, a, b, c}).exit_status, 0);

  const auto [status, err] = InterruptedAfterTheFirstTrack(
      {"disc", "--no-pregap", "--dither", "diffusion", "--loudness=off", parts, a, b, c}, parts);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(Contains(err, "the tracks of a.mkv are done")) << err;
  const std::string finish = "disc --append --no-pregap --dither diffusion --loudness off " + parts + " " + b + " " + c;
  EXPECT_TRUE(Contains(err, "to finish the disc: " RAZI_PATH " " + finish + "\n")) << err;
  EXPECT_EQ(DiscFiles(parts).size(), 1u) << "track 0 alone";
  EXPECT_EQ(ReadFile(parts + "/0.BIN"), ReadFile(whole + "/0.BIN"));
  EXPECT_TRUE(Leftovers(parts).empty());

  ProgramRun finished = Razi({"disc", "--append", "--no-pregap", "--dither", "diffusion", "--loudness", "off", parts, b, c});
  ASSERT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_TRUE(Contains(finished.out, "after 1 track")) << finished.out;
  EXPECT_EQ(DiscFiles(parts), DiscFiles(whole));
}

// A disc list's song across tracks, interrupted after the first track, goes
// on in the command that finishes the disc where that track left it, at the
// gain the whole song was given and with no fade where it goes on: the disc
// is the one an uninterrupted run makes.
TEST_F(RaziDiscTest, AnInterruptedSongAcrossTracksGoesOnWhereItStopped) {
  CounterVideo("a.mkv", 4, 300);
  CounterVideo("c.mkv", 4, 500);
  // A video that takes a while to decode: its track comes well after the first.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=40", "-c:v", "libx264", "-preset",
          "ultrafast", Path("b.mkv")});
  Ffmpeg({"-f", "lavfi", "-i", "aevalsrc='0.4*sin(2*PI*(200+20*t)*t)':s=44100:d=60", Path("song.wav")});
  const std::string list = Path("disc.txt");
  const std::string text = "audio-across=song.wav\na.mkv\nb.mkv@0+6\nc.mkv\n";
  testing::WriteFile(list, Bytes(text.begin(), text.end()));
  const std::string whole = Path("whole"), parts = Path("parts");
  ASSERT_EQ(Razi({"disc", "--no-pregap", whole, "--list", list}).exit_status, 0);

  const std::string err = InterruptedAfterTheFirstTrack({"disc", "--no-pregap", parts, "--list", list}, parts).second;
  // Track 0 plays 60 frames of sound: the song goes on at sample
  // 60 x 2940 - 1, 4 s less a sample.
  const std::string finish = "disc --append --no-pregap --audio-across " + Path("song.wav") +
                             " --audio-across-from 3.999977 " + parts + " " + Path("b.mkv") + "@0+6 " + Path("c.mkv");
  ASSERT_TRUE(Contains(err, "to finish the disc: " RAZI_PATH " " + finish + "\n")) << err;
  EXPECT_EQ(DiscFiles(parts).size(), 1u) << "track 0 alone";

  const testing::ProgramRun finished = testing::RunProgram("/bin/sh", {"-c", RAZI_PATH " " + finish});
  ASSERT_EQ(finished.exit_status, 0) << finished.err;
  EXPECT_EQ(DiscFiles(parts), DiscFiles(whole));
  ProgramRun refused = Razi({"disc", parts, Path("a.mkv"), "--audio-across-from", "4"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_TRUE(Contains(refused.err, "--audio-across-from starts the song of --audio-across")) << refused.err;
}

// A folder with tracks takes more only with --append; the new tracks follow
// them, a filler is no track, and the disc is finalized again.
TEST_F(RaziDiscTest, AFolderWithTracksTakesMoreOnlyWithAppend) {
  const std::string a = CounterVideo("a.mkv", 4), b = CounterVideo("b.mkv", 4, 600);
  const std::string disc = Path("disc");
  ASSERT_EQ(Razi({"disc", disc, a}).exit_status, 0);
  const Bytes first = ReadFile(disc + "/0.BIN");
  ProgramRun refused = Razi({"disc", disc, b});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err,
            "razi: error: " + disc +
                " holds 1 track already; give --append to add the videos after it, or name a new "
                "folder\n");
  ProgramRun appended = Razi({"disc", "--append", disc, b});
  ASSERT_EQ(appended.exit_status, 0) << appended.err;
  EXPECT_EQ(ReadFile(disc + "/0.BIN"), first);
  EXPECT_TRUE(Contains(appended.out, "  1.BIN ")) << appended.out;
  EXPECT_TRUE(Contains(appended.out, disc + ": ok\n")) << appended.out;
  EXPECT_EQ(DiscFiles(disc).size(), 4u) << "two tracks, the filler and the sheet";
}

// prepare in a folder whose tracks leave room for fewer frames than the
// video has makes as many as fit, says so, and the conversion accepts them.
TEST_F(RaziDiscTest, PrepareCutsAVideoToTheRoomLeftOnTheDisc) {
  const std::string disc = Path("disc");
  ASSERT_EQ(Razi({"new", disc}).exit_status, 0);
  testing::MakeSparseTrack(disc + "/0.BIN", 26000);
  // A finalized disc: its filler is no track, the new one takes its place.
  ASSERT_EQ(Razi({"finalize", disc}).exit_status, 0);
  const std::int64_t room = MostFramesBeside(TrackKilobytes(26000));
  ASSERT_GT(room, 0);
  ASSERT_LT(room, 1800);
  Ffmpeg({"-f", "lavfi", "-i", "color=size=80x80:rate=15:duration=120", "-c:v", "ffv1",
          Path("two.mkv")});
  ProgramRun prepared = Razi({"prepare", Path("two.mkv"), disc});
  ASSERT_EQ(prepared.exit_status, 0) << prepared.err;
  EXPECT_TRUE(Contains(prepared.out,
                       "The video runs 2:00.00, longer than the room left on the disc beside the "
                       "1 track in " +
                           disc + ": kept its first " + std::to_string(room) + " frames"))
      << prepared.out;
  ProgramRun converted = Razi({"convert", disc});
  EXPECT_EQ(converted.exit_status, 0) << converted.err;
  EXPECT_TRUE(Contains(converted.out, "(" + std::to_string(room) + " frames")) << converted.out;

  // --frames and --duration hold it to fewer still.
  ProgramRun asked = Razi({"prepare", Path("two.mkv"), Path("other"), "--frames", "20"});
  ASSERT_EQ(asked.exit_status, 0) << asked.err;
  EXPECT_TRUE(Contains(asked.out, "Kept the video's first 20 frames (0:01.33), as --frames asks"))
      << asked.out;
  ProgramRun part =
      Razi({"prepare", Path("two.mkv"), Path("part"), "--start", "1:50", "--duration", "4"});
  ASSERT_EQ(part.exit_status, 0) << part.err;
  EXPECT_TRUE(Contains(part.out, "(60 frames, 0:04.00")) << part.out;
}

// The plan counts the pictures' own length: not a sound that runs on after
// them, nor a header that claims 10 hours. Where the frames made fall short
// of the plan (a download that stopped), razi says so.
TEST_F(RaziDiscTest, ThePlanCountsThePicturesOwnLength) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=80x80:rate=15:duration=4", "-f", "lavfi", "-i", "sine=duration=30",
          "-c:v", "libx264", "-c:a", "aac", Path("long-sound.mp4")});
  // The movie header's length, in its own time scale: 10 hours.
  Bytes claims = ReadFile(Path("long-sound.mp4"));
  const std::string bytes(claims.begin(), claims.end());
  const std::size_t header = bytes.find("mvhd");
  ASSERT_NE(header, std::string::npos);
  ASSERT_EQ(claims[header + 4], 0) << "a version 0 header";
  auto word = [&](std::size_t at) {
    return std::uint32_t{claims[at]} << 24 | std::uint32_t{claims[at + 1]} << 16 | std::uint32_t{claims[at + 2]} << 8 |
           claims[at + 3];
  };
  const std::uint32_t length = word(header + 16) * 36000;
  for (int k = 0; k < 4; ++k) claims[header + 20 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
  testing::WriteFile(Path("claims.mp4"), claims);
  ProgramRun plan = Razi({"disc", "--plan", Path("disc"), Path("long-sound.mp4"), Path("claims.mp4")});
  ASSERT_EQ(plan.exit_status, 0) << plan.err;
  std::istringstream lines(plan.out);
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  ") || line.find(".mp4") == std::string::npos) continue;
    ++rows;
    EXPECT_TRUE(Contains(line, "0:00.00-0:04.00               60  0:04.00")) << line;
  }
  EXPECT_EQ(rows, 2) << plan.out;

  // Six seconds planned, of which the file holds five.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=15:duration=6", "-c:v", "libx264", "-bf", "0", "-g", "15",
          "-movflags", "+faststart", Path("whole.mp4")});
  Bytes whole = ReadFile(Path("whole.mp4"));
  whole.resize(whole.size() * 88 / 100);
  testing::WriteFile(Path("stopped.mp4"), whole);
  ProgramRun made = Razi({"disc", Path("disc"), Path("stopped.mp4")});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  EXPECT_TRUE(Contains(made.out, "frames made")) << made.out;
  EXPECT_TRUE(Contains(made.out, "not the 90 planned: its pictures end sooner than its length says")) << made.out;
}

TEST_F(RaziDiscTest, CommandLinesThatCannotBeUsed) {
  const std::string a = CounterVideo("a.mkv", 2);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"disc", Path("d")}, "give a FOLDER and at least one VIDEO"},
      {{"disc", Path("d"), a + "@1:60"}, "a video is VIDEO, VIDEO@START or VIDEO@START+DURATION"},
      {{"disc", Path("d"), a + "@5+0"}, "a video is VIDEO, VIDEO@START or VIDEO@START+DURATION"},
      {{"disc", Path("d"), a, "--fit", "squeeze"},
       "--fit takes pad, crop or stretch, and shorten or drop"},
      {{"disc", Path("d"), a, "--fit", "crop", "--fit", "pad"},
       "--fit takes pad, crop or stretch, and shorten or drop"},
      {{"disc", Path("d"), a, "--dither", "dots"}, "--dither takes ordered, diffusion or none"},
      {{"disc", Path("d"), a, "--crop", "0.5"}, "--crop takes top, bottom, left, right, middle or a point X,Y"},
      {{"disc", Path("d"), a, "--levels", "bright"}, "--levels takes auto, full or as-is, not bright"},
      {{"disc", Path("d"), "fit=crop", a}, "fit=crop: a setting follows the video it is for"},
      {{"disc", Path("d"), a, "sharpen=yes"}, "sharpen=yes: sharpen takes on or off, not yes"},
      {{"disc", Path("d"), a, "+"}, "a \"+\" joins two pictures of a slide show"},
      {{"disc", Path("d"), a, "--audio", a, "--audio-across", a}, "give --audio for every video or --audio-across, not both"},
      {{"disc", Path("d"), a, "--list", a}, "give the videos or a disc list with --list, not both"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Razi(c.args);
    EXPECT_EQ(run.exit_status, 2) << c.args.back();
    EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
    EXPECT_TRUE(Contains(run.err, "see '" RAZI_PATH " help disc'")) << run.err;
  }
  // A part too short for a burner to take as a track is refused before any work.
  for (const std::string& part : {a, a + "@1", a + "@0+1"}) {
    ProgramRun short_part = Razi({"disc", Path("d"), part});
    EXPECT_EQ(short_part.exit_status, 1) << part;
    EXPECT_TRUE(Contains(short_part.err, "frames, and a track on a CD must last at least 4 seconds, "
                                         "53 frames: give a longer part\n"))
        << short_part.err;
    EXPECT_FALSE(fs::exists(Path("d")));
  }
}

// A part that holds no frame is refused before any work, saying why in the
// words of the command line that asked for it, and nothing is made.
TEST_F(RaziDiscTest, APartThatHoldsNoFrameIsRefusedSayingWhy) {
  const std::string a = CounterVideo("a.mkv", 2);
  const std::string photo = Path("photo.png");
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=80x80", "-frames:v", "1", photo});
  const std::string frame = "a frame (1/15 second)";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"disc", Path("d"), a + "@5"}, a + ": its part starts at 0:05.00, at or after its end, at 0:02.00"},
      {{"disc", Path("d"), a + "@1.99"},
       a + ": its part starts at 0:01.99, less than " + frame + " before its end, at 0:02.00"},
      {{"disc", Path("d"), a + "@0+0.0001"}, a + ": its part of 0.0001 seconds is shorter than " + frame},
      {{"disc", Path("d"), photo + "@2+6"}, photo + ": a picture is shown from its start: give it a time to show, as PICTURE@+TIME"},
      {{"prepare", photo, Path("d"), "--start", "1"}, photo + ": --start does not apply to a picture, which is shown for --duration"},
      {{"disc", Path("d"), photo + "@+6", "+", a}, a + ": a slide show is made of pictures, and this is a video"},
      {{"disc", Path("d"), a + "@+6", "+", photo}, a + ": a slide show is made of pictures, and this is a video; give it a track of its own"},
      {{"prepare", a, Path("d"), "--duration", "0:0.01"}, a + ": --duration 0.01 seconds is shorter than " + frame},
      {{"prepare", a, Path("d"), "--start", "0:05"}, a + ": --start 0:05.00 is at or after its end, at 0:02.00"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Razi(c.args);
    EXPECT_EQ(run.exit_status, 1) << c.args.back();
    EXPECT_EQ(run.err, "razi: error: " + c.err + "\n");
    EXPECT_FALSE(fs::exists(Path("d"))) << c.args.back();
  }
  // A start beyond any number of frames is told as it was given, not as a
  // number that ran over.
  const ProgramRun far = Razi({"disc", Path("d"), a + "@99999999999999999999999999999"});
  EXPECT_NE(far.exit_status, 0);
  EXPECT_FALSE(Contains(far.err, "0:00.00")) << far.err;
  EXPECT_FALSE(fs::exists(Path("d")));
}

// A plan that cannot be printed stops razi disc before any work, and an
// empty FOLDER is no folder to make.
TEST_F(RaziDiscTest, APlanThatCannotBePrintedOrAnEmptyFolderStopsBeforeAnyWork) {
  const std::string a = CounterVideo("a.mkv", 4);
  const ProgramRun full = testing::RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" disc \"$1\" \"$2\" >/dev/full", RAZI_PATH, Path("d"), a});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "razi: error: cannot write the plan to stdout: No space left on device; nothing was made\n");
  EXPECT_FALSE(fs::exists(Path("d")));

  const ProgramRun empty = Razi({"disc", "", a});
  EXPECT_EQ(empty.exit_status, 2);
  EXPECT_TRUE(Contains(empty.err, "razi: the FOLDER is an empty name, which names none; see ")) << empty.err;
  EXPECT_EQ(empty.out, "");
}

// Converting twice without refilling Files makes the same track twice: razi
// convert says so, and writes it all the same.
TEST_F(RaziDiscTest, ConvertWarnsOfATrackThatRepeatsTheOneBefore) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "53"}).exit_status, 0);
  ProgramRun first = Razi({"convert", folder_});
  ASSERT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.err, "");
  ProgramRun again = Razi({"convert", folder_});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(
      again.err,
      "razi: warning: 1.BIN holds the same frames and sound as 0.BIN, the track before it: was "
      "Files refilled?\n");
  EXPECT_TRUE(fs::exists(Path("1.BIN")));
}

std::string TextOf(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The pictures and sound of a track file: its frames' levels, and all its
// audio bytes.
struct TrackContents {
  std::vector<zezoreduz::FrameBuffer> pictures;
  Bytes audio;
};
TrackContents ReadContents(const std::string& path) {
  TrackContents contents;
  const TrackCheck check = ReadTrack(path, [&](std::int64_t, const FrameBuffer& picture,
                                               std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
    contents.pictures.push_back(picture);
    contents.audio.insert(contents.audio.end(), audio.begin(), audio.end());
    return true;
  });
  EXPECT_TRUE(check.problem.empty()) << path << ": " << check.problem;
  return contents;
}

// Videos of a disc list, each with its own fit and crop, make the very
// tracks that a disc of each alone makes with those settings; the crop
// point matters; and the plan written as a list reads back to the same plan.
TEST_F(RaziDiscTest, AListGivesEachVideoItsOwnSettings) {
  const std::string wide = Path("wide.mkv"), tall = Path("tall dance.mkv");
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=192x108:rate=15:duration=4", "-f", "lavfi", "-i",
          "sine=frequency=500:duration=4", "-c:v", "ffv1", "-c:a", "pcm_s16le", wide});
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=90x160:rate=30:duration=5", "-c:v", "ffv1", tall});
  std::ofstream(Path("disc.txt")) << "# three videos\n"
                                     "wide.mkv fit=crop crop=right\n"
                                     "\"tall dance.mkv\"@0.5+4 crop=top dither=diffusion\n"
                                     "wide.mkv@0.4+3.6 fit=stretch\n";
  ProgramRun listed = Razi({"disc", Path("d"), "--list", Path("disc.txt")});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "tall dance.mkv holds no sound: its track is silent.\n")) << listed.out;

  ASSERT_EQ(Razi({"disc", Path("one"), wide, "--fit", "crop", "--crop", "right"}).exit_status, 0);
  ASSERT_EQ(Razi({"disc", Path("two"), tall + "@0.5+4", "--crop", "top", "--dither", "diffusion"}).exit_status, 0);
  ASSERT_EQ(Razi({"disc", Path("three"), wide + "@0.4+3.6", "--fit", "stretch"}).exit_status, 0);
  ASSERT_EQ(Razi({"disc", Path("middle"), wide, "--fit", "crop"}).exit_status, 0);
  const Bytes first = ReadFile(Path("d/0.BIN")), second = ReadFile(Path("d/1.BIN"));
  EXPECT_TRUE(first == ReadFile(Path("one/0.BIN"))) << "the first track as a disc of it alone makes it";
  EXPECT_TRUE(second == ReadFile(Path("two/0.BIN"))) << "the second track as a disc of it alone makes it";
  EXPECT_TRUE(ReadFile(Path("d/2.BIN")) == ReadFile(Path("three/0.BIN"))) << "the third, stretched";
  EXPECT_FALSE(first == ReadFile(Path("middle/0.BIN"))) << "cropped at its right, not its middle";
  // Given on the command line after each video, the same settings make the same tracks.
  ASSERT_EQ(Razi({"disc", Path("words"), wide, "fit=crop", "crop=right", tall + "@0.5+4", "crop=top",
                  "dither=diffusion", wide + "@0.4+3.6", "fit=stretch"})
                .exit_status,
            0);
  EXPECT_TRUE(DiscFiles(Path("words")) == DiscFiles(Path("d")));

  // Planned and written as a list, it plans the same again, from anywhere.
  ProgramRun plan = Razi({"disc", "--plan", Path("e"), "--list", Path("disc.txt"), "--dither", "none", "--write-list",
                          Path("again.txt")});
  ASSERT_EQ(plan.exit_status, 0) << plan.err;
  const std::string again = TextOf(Path("again.txt"));
  EXPECT_TRUE(Contains(again, "\n\"tall dance.mkv\"@0.5+4 fit=crop crop=top dither=diffusion\n")) << again;
  EXPECT_TRUE(Contains(again, "\nwide.mkv fit=crop crop=right dither=none\n")) << again;
  EXPECT_TRUE(Contains(again, "\nwide.mkv@0.4+3.6 fit=stretch dither=none\n")) << again;
  ProgramRun replan = Razi({"disc", "--plan", Path("e"), "--list", Path("again.txt")});
  ASSERT_EQ(replan.exit_status, 0) << replan.err;
  EXPECT_EQ(replan.out, plan.out.substr(0, plan.out.find("Disc list written")));
  // A file that is no list razi wrote is never written over.
  ProgramRun over = Razi({"disc", "--plan", Path("e"), "--list", Path("disc.txt"), "--write-list", Path("disc.txt")});
  EXPECT_EQ(over.exit_status, 1);
  EXPECT_TRUE(Contains(over.err, "a file there is no disc list razi wrote")) << over.err;
  EXPECT_EQ(TextOf(Path("disc.txt")).substr(0, 15), "# three videos\n");
}

// A picture is shown for its time, and pictures joined by + make one
// track of a slide show, each for its own time, silent without a song.
TEST_F(RaziDiscTest, PicturesMakeASlideShowTrack) {
  const std::vector<std::string> colours = {"white", "black", "gray"};
  for (const std::string& colour : colours) {
    Ffmpeg({"-f", "lavfi", "-i", "color=" + colour + ":size=64x48", "-frames:v", "1", Path(colour + ".png")});
  }
  ProgramRun run = Razi({"disc", Path("d"), Path("white.png") + "@+2", "+", Path("black.png") + "@+0.6", "+",
                         Path("gray.png"), "--dither", "none"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "white.png and 2 more pictures")) << run.out;
  EXPECT_TRUE(Contains(run.out, "white.png: a picture, its track is silent.")) << run.out;
  const TrackContents track = ReadContents(Path("d/0.BIN"));
  ASSERT_EQ(track.pictures.size(), 30u + 9 + 75);
  for (std::size_t frame = 0; frame < track.pictures.size(); ++frame) {
    // The middle of the picture, padded into the frame: white 15, black 0, grey 8.
    const int level = track.pictures[frame][40 * kRowBytes + 20] >> 4;
    EXPECT_EQ(level, frame < 30 ? 15 : frame < 39 ? 0 : 8) << frame;
  }
  EXPECT_EQ(track.audio, Bytes(track.audio.size(), 128));
}

// A song across tracks plays on from one into the next: the second track's
// sound is what follows the first's, without a gap or a repeat, at one
// loudness for the whole song; a video with audio= of its own keeps it.
TEST_F(RaziDiscTest, ASongAcrossTracksPlaysOnFromOneToTheNext) {
  const std::string a = CounterVideo("a.mkv", 4), b = CounterVideo("b.mkv", 5, 660), c = CounterVideo("c.mkv", 4);
  const std::string long_video = CounterVideo("long.mkv", 9);
  // A sweep, loud for 5 s, then a quarter as loud.
  const std::string song = Path("song.wav");
  Ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(lt(t,5),0.5,0.125)*sin(2*PI*(200+40*t)*t)':s=44100:d=20", "-ac", "2",
          song});
  const std::vector<std::string> plain = {"--loudness", "off", "--audio-dither", "none"};
  auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(Razi(with({"disc", Path("d"), a, b + "@0+4.6", "--audio-across", song, "--no-pregap"}, plain)).exit_status, 0);
  ASSERT_EQ(Razi(with({"disc", Path("whole"), long_video + "@0+8.6", "--audio", song}, plain)).exit_status, 0);
  // A track plays its sound from the second byte on, the first being the
  // silence of a header byte: the second track goes on where the first ended.
  Bytes joined = ReadContents(Path("d/0.BIN")).audio;
  const Bytes second = ReadContents(Path("d/1.BIN")).audio;
  ASSERT_EQ(joined.size(), 60u * 2940);
  EXPECT_EQ(second.front(), 128);
  joined.insert(joined.end(), second.begin() + 1, second.end());
  Bytes whole = ReadContents(Path("whole/0.BIN")).audio;
  whole.pop_back();
  ASSERT_EQ(joined.size(), whole.size());
  // Both fade out over the last 5 ms of their own sound, which ends a
  // sample later in the one track.
  const std::size_t faded = joined.size() - 221;
  EXPECT_TRUE(Bytes(joined.begin(), joined.begin() + faded) == Bytes(whole.begin(), whole.begin() + faded))
      << "the two tracks hold the song as one track does";

  // With the pregaps between them each track's ends fade, and the rest
  // plays on; one gain for the song keeps its quiet part quiet.
  ProgramRun run = Razi({"disc", Path("e"), a, c, b, "audio=" + Path("song.wav"), "--audio-across", song});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "The song song.wav plays on across the tracks")) << run.out;
  const Bytes first_track = ReadContents(Path("e/0.BIN")).audio, next = ReadContents(Path("e/1.BIN")).audio;
  const Bytes own = ReadContents(Path("e/2.BIN")).audio;
  auto rms = [](const Bytes& bytes, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += (bytes[i] - 128.0) * (bytes[i] - 128.0);
    return std::sqrt(sum / static_cast<double>(count));
  };
  EXPECT_EQ(first_track.back(), 128);
  EXPECT_EQ(next.front(), 128);
  // 0:00-0:04 at 0.5, 0:04-0:05 at 0.5 then 0:05-0:08 at 0.125.
  const double loud = rms(first_track, 44100, 44100), quiet = rms(next, 2 * 44100, 44100);
  EXPECT_NEAR(quiet / loud, 0.25, 0.03);
  // A song of its own starts from its start, as the song across did: the
  // same sweep, at its own gain.
  double both = 0, own_energy = 0, first_energy = 0;
  for (std::size_t i = 1000; i < 44100; ++i) {
    both += (own[i] - 128.0) * (first_track[i] - 128.0);
    own_energy += (own[i] - 128.0) * (own[i] - 128.0);
    first_energy += (first_track[i] - 128.0) * (first_track[i] - 128.0);
  }
  EXPECT_GT(both / std::sqrt(own_energy * first_energy), 0.95);
}

// The disc's bar on a terminal narrower than its line: each line fits one
// column short of the width, the video's long name shortened in its middle,
// and the step still shows after it.
TEST_F(RaziDiscTest, OnANarrowTerminalTheBarFitsAndTheNameGivesWay) {
  const std::string video = CounterVideo("the whole holiday in the mountains, uncut.mkv", 4);
  ProgramRun run = testing::RunOnTerminal(RAZI_PATH, {"disc", Path("disc"), video}, 80);
  ASSERT_EQ(run.exit_status, 0) << run.out;
  bool shortened = false;
  for (const std::string& draw : testing::ProgressDraws(run.out)) {
    EXPECT_LE(TextColumns(draw), 79u) << draw;
    shortened = shortened || (Contains(draw, "video 1 of 1, the who") && Contains(draw, "\xE2\x80\xA6") &&
                              Contains(draw, "cut.mkv: making frames"));
  }
  EXPECT_TRUE(shortened) << run.out;
}

}  // namespace
}  // namespace zezoreduz
