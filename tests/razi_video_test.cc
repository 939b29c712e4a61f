// razi preview --video, run as a user runs it, its videos read back with
// ffmpeg and ffprobe.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "tests/run_program.h"
#include "tests/test_support.h"
#include "track/track_reader.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FindChild;
using testing::ProcessEnded;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::WaitFor;
using testing::WaitForExit;
using testing::WriteFile;

constexpr int kWidth = 320;
constexpr std::size_t kPictureBytes = 320 * 320;

ProgramRun Razi(const std::vector<std::string>& args,
                const testing::EnvironmentChanges& environment = {}) {
  return RunProgram(RAZI_PATH, args, environment);
}

std::string Which(const std::string& program) {
  ProgramRun run = RunProgram("/bin/sh", {"-c", "command -v " + program});
  return run.exit_status == 0 ? run.out.substr(0, run.out.find('\n')) : "";
}

using testing::HaveFfmpeg;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What ffmpeg decodes from `video` with `args` (such as "-map 0:a -f u8"),
// written to its stdout.
Bytes Decode(const std::string& video, const std::vector<std::string>& args) {
  std::vector<std::string> all{"ffmpeg", "-v", "error", "-i", video};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("pipe:1");
  ProgramRun run = RunProgram("/usr/bin/env", all);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return Bytes(run.out.begin(), run.out.end());
}

// What ffprobe says of `video`: "stream.0.codec_name", "format.duration",
// "chapter.1.title", ... as its flat output names them.
std::map<std::string, std::string> Probe(const std::string& video,
                                         const std::vector<std::string>& more = {}) {
  std::vector<std::string> all{"ffprobe",       "-v", "error", "-show_format", "-show_streams",
                               "-show_chapters"};
  all.insert(all.end(), more.begin(), more.end());
  all.insert(all.end(), {"-of", "flat=s=.", video});
  ProgramRun run = RunProgram("/usr/bin/env", all);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::map<std::string, std::string> values;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    // "streams.stream.0.codec_name" -> "stream.0.codec_name"
    std::string key = line.substr(0, equals);
    for (const char* prefix : {"streams.", "chapters."}) {
      if (key.starts_with(prefix)) key.erase(0, std::strlen(prefix));
    }
    values[key] = value;
  }
  return values;
}

double Seconds(const std::string& text) { return std::atof(text.c_str()); }

// What stands at a path, to show that a refused run left it as it was.
struct Entry {
  bool exists = false;
  mode_t mode = 0;
  ino_t inode = 0;
  Bytes bytes;
  bool operator==(const Entry&) const = default;
};

Entry Look(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {true, info.st_mode, info.st_ino, S_ISREG(info.st_mode) ? ReadFile(path) : Bytes{}};
}

// Each frame of the track as the video must show it: every level L as grey
// 17 x L, each pixel 4 x 4; and its sound.
void TrackAsShown(const std::string& track, Bytes* pictures, Bytes* sound) {
  TrackCheck check =
      ReadTrack(track, [&](std::int64_t, const FrameBuffer& frame,
                           std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
        for (int y = 0; y < kWidth; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t pair = frame[static_cast<std::size_t>(y / 4 * 40 + x / 8)];
            pictures->push_back(
                static_cast<std::uint8_t>(((x / 4) % 2 == 0 ? pair >> 4 : pair & 15) * 17));
          }
        }
        sound->insert(sound->end(), audio.begin(), audio.end());
        return true;
      });
  ASSERT_EQ(check.result, TrackCheck::Result::kWellFormed) << check.problem;
}

// The scratch folders and temporaries razi left in `folder`.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

// A program `name` in the folder `bin`, a shell script.
void WriteScript(const std::string& bin, const std::string& name, const std::string& script) {
  fs::create_directories(bin);
  const std::string path = bin + "/" + name;
  WriteFile(path, Bytes(script.begin(), script.end()));
  fs::permissions(path, fs::perms::owner_all);
}

class RaziVideoTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    testing::TempFolderTest::SetUp();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // The track 0.BIN of `frames` frames of the sample, in the folder.
  void MakeTrack(int frames) { MakeTracks({frames}, true); }

  // Tracks of the sample, one of `frames` frames each, and with `finalize`
  // the disc finished.
  void MakeTracks(const std::vector<int>& frames, bool pregap, bool finalize = false) {
    for (int count : frames) {
      fs::remove_all(Path("Files"));
      ASSERT_EQ(Razi({"sample", folder_, "--frames", std::to_string(count)}).exit_status, 0);
      ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
    }
    fs::remove_all(Path("Files"));
    if (!finalize) return;
    std::vector<std::string> args{"finalize", folder_};
    if (!pregap) args.push_back("--no-pregap");
    ProgramRun run = Razi(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }
};

// Every picture comes back as the track holds it, enlarged, and every sound
// byte as it carries it.
TEST_F(RaziVideoTest, ALosslessVideoDecodesBackToTheTracksPicturesAndSound) {
  ASSERT_NO_FATAL_FAILURE(MakeTrack(24));
  ProgramRun run = Razi({"preview", "--video", Path("v.mkv"), "--lossless", Path("0.BIN")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "Track 01: 24 frames (0:01.60)\nVideo written: " + Path("v.mkv") +
                         " (24 frames, 0:01.60, FFV1 and 8-bit PCM in Matroska, 1 chapter)\n");
  Bytes pictures, sound;
  ASSERT_NO_FATAL_FAILURE(TrackAsShown(Path("0.BIN"), &pictures, &sound));

  const Bytes decoded =
      Decode(Path("v.mkv"), {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "gray"});
  ASSERT_EQ(decoded.size(), pictures.size()) << "frames: " << decoded.size() / kPictureBytes;
  for (std::size_t frame = 0; frame < decoded.size() / kPictureBytes; ++frame) {
    const auto at = static_cast<std::ptrdiff_t>(frame * kPictureBytes);
    auto differs = std::mismatch(decoded.begin() + at, decoded.begin() + at + kPictureBytes,
                                 pictures.begin() + at);
    if (differs.first != decoded.begin() + at + kPictureBytes) {
      const auto pixel = differs.first - decoded.begin() - at;
      ADD_FAILURE() << "frame " << frame << " differs first at " << pixel % kWidth << ","
                    << pixel / kWidth;
      break;
    }
  }
  const Bytes heard = Decode(Path("v.mkv"), {"-map", "0:a", "-f", "u8"});
  EXPECT_EQ(testing::FirstDifference(heard, sound), "");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], 128) << "the WAV header plays as silence, not as a click";
  EXPECT_TRUE(Leftovers(folder_).empty());
}

// H.264 and AAC in MP4 with the index first, as phones and browsers play it,
// as long as the track plays. AAC adds up to one block of 1,024 samples of
// padding (23 ms at 44,100 Hz), so the whole file may last that much longer
// than the pictures; the pictures last exactly the track.
TEST_F(RaziVideoTest, TheDefaultVideoPlaysEveryFrameAtFifteenASecond) {
  ASSERT_NO_FATAL_FAILURE(MakeTrack(40));
  ProgramRun run = Razi({"preview", "--video", Path("v.mp4"), Path("0.BIN")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  auto probe = Probe(Path("v.mp4"), {"-count_frames"});
  EXPECT_EQ(probe["format.format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(probe["stream.0.codec_name"], "h264");
  EXPECT_EQ(probe["stream.0.pix_fmt"], "yuv420p");
  EXPECT_EQ(probe["stream.0.width"] + "x" + probe["stream.0.height"], "320x320");
  EXPECT_EQ(probe["stream.0.nb_read_frames"], "40");
  EXPECT_EQ(probe["stream.0.r_frame_rate"], "15/1");
  EXPECT_NEAR(Seconds(probe["stream.0.duration"]), 40 / 15.0, 0.001);
  EXPECT_EQ(probe["stream.1.codec_name"], "aac");
  EXPECT_EQ(probe["stream.1.sample_rate"], "44100");
  EXPECT_EQ(probe["stream.1.channels"], "1");
  EXPECT_NEAR(Seconds(probe["format.duration"]), 40 / 15.0, 1024 / 44100.0);
  EXPECT_EQ(probe["chapter.0.tags.title"], "Track 01");
  // +faststart: the index ("moov") comes before the pictures and sound ("mdat").
  const Bytes bytes = ReadFile(Path("v.mp4"));
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_NE(text.find("mdat"), std::string::npos);
  EXPECT_LT(text.find("moov"), text.find("mdat"));
}

// A disc plays its tracks in order, the pregap as 2 seconds of black and
// silence before the second, then the filler: as a card of 3 seconds, or as
// the black and silence it is, its pregap first.
TEST_F(RaziVideoTest, ADiscPlaysItsTracksThePregapAndTheFillerAsAsked) {
  ASSERT_NO_FATAL_FAILURE(MakeTracks({20, 35}, true, true));
  const std::int64_t filler_frames =
      (static_cast<std::int64_t>(fs::file_size(Path("2.BIN"))) + 2351) / 2352 * 2352 / 11760;
  struct Case {
    const char* filler;
    std::int64_t frames;
  };
  const Case cases[] = {
      {"skip", 20 + 30 + 35 + 45},
      {"black", 20 + 30 + 35 + 30 + filler_frames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filler);
    const std::string out = Path(std::string(c.filler) + ".mp4");
    ProgramRun run = Razi({"preview", "--video", out, "--filler", c.filler, folder_});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Track 01: 20 frames (0:01.33)\nTrack 02: 35 frames (0:02.33)\nVideo written: " +
                  out + " (" + std::to_string(c.frames) + " frames, " + PlayingTime(c.frames) +
                  ", H.264 and AAC in MP4, 2 chapters)\n");
    auto probe = Probe(out);
    EXPECT_EQ(probe["stream.0.nb_frames"], std::to_string(c.frames));
    EXPECT_NEAR(Seconds(probe["stream.0.duration"]), c.frames / 15.0, 0.001);
    EXPECT_NEAR(Seconds(probe["format.duration"]), c.frames / 15.0, 1024 / 44100.0);
    EXPECT_EQ(probe["chapter.0.tags.title"], "Track 01");
    EXPECT_NEAR(Seconds(probe["chapter.0.start_time"]), 0, 0.001);
    EXPECT_NEAR(Seconds(probe["chapter.0.end_time"]), 20 / 15.0, 0.001);
    EXPECT_EQ(probe["chapter.1.tags.title"], "Track 02");
    EXPECT_NEAR(Seconds(probe["chapter.1.start_time"]), 20 / 15.0, 0.001);
    EXPECT_NEAR(Seconds(probe["chapter.1.end_time"]), (20 + 30 + 35) / 15.0, 0.001);
    EXPECT_EQ(probe.count("chapter.2.tags.title"), 0u) << "the filler is no chapter";
  }
}

// The sound of a disc, exactly: each track's as it carries it, silence in the
// pregap, silence under the card; and the pregap black, the card drawn.
TEST_F(RaziVideoTest, ALosslessDiscHoldsEachTracksSoundAndSilenceBetween) {
  ASSERT_NO_FATAL_FAILURE(MakeTracks({12, 9}, true, true));
  ASSERT_EQ(Razi({"preview", "--video", Path("v.mkv"), "--lossless", Path("RAZI.cue")}).exit_status,
            0);
  Bytes pictures, expected;
  ASSERT_NO_FATAL_FAILURE(TrackAsShown(Path("0.BIN"), &pictures, &expected));
  expected.insert(expected.end(), 30 * 2940, 128);
  ASSERT_NO_FATAL_FAILURE(TrackAsShown(Path("1.BIN"), &pictures, &expected));
  expected.insert(expected.end(), 45 * 2940, 128);
  EXPECT_EQ(testing::FirstDifference(Decode(Path("v.mkv"), {"-map", "0:a", "-f", "u8"}), expected),
            "");
  const Bytes frames = Decode(Path("v.mkv"), {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "gray"});
  ASSERT_EQ(frames.size(), (12 + 30 + 9 + 45) * kPictureBytes);
  auto lit = [&](std::size_t frame) {
    return std::count_if(frames.begin() + static_cast<std::ptrdiff_t>(frame * kPictureBytes),
                         frames.begin() + static_cast<std::ptrdiff_t>((frame + 1) * kPictureBytes),
                         [](std::uint8_t grey) { return grey != 0; });
  };
  EXPECT_EQ(lit(12), 0) << "the pregap is black";
  EXPECT_GT(lit(12 + 30 + 9), 0) << "the card says something";
}

// The program folder, its Files folder and its cue sheet name the same disc.
TEST_F(RaziVideoTest, TheFilesFolderOrTheCueSheetNamesTheDisc) {
  ASSERT_NO_FATAL_FAILURE(MakeTracks({6}, false, true));
  testing::MakeFolder(Path("files"));
  for (const std::string& source : {folder_, Path("files"), Path("RAZI.cue")}) {
    SCOPED_TRACE(source);
    ProgramRun run = Razi({"preview", "--video", Path("v.mkv"), "--lossless", "--force", source});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "(51 frames, 0:03.40, FFV1")) << run.out;
  }
}

// An existing OUT stays as it is unless --force is given, and even then a
// file the video is made from, or an entry that is no regular file, stays.
TEST_F(RaziVideoTest, WhatCannotBeReplacedStaysAsItWas) {
  ASSERT_NO_FATAL_FAILURE(MakeTracks({5}, false, true));
  WriteFile(Path("old.mp4"), {1, 2, 3});
  WriteFile(Path("target.mp4"), {4, 5});
  fs::create_symlink(Path("target.mp4"), Path("link.mp4"));
  ASSERT_EQ(::mkfifo(Path("fifo.mp4").c_str(), 0666), 0);
  testing::MakeFolder(Path("folder.mp4"));
  // Other names of the disc's files: a video's name alone cannot tell them.
  ASSERT_EQ(::link(Path("1.BIN").c_str(), Path("filler.mp4").c_str()), 0);
  ASSERT_EQ(::link(Path("0.BIN").c_str(), Path("track.mp4").c_str()), 0);
  ASSERT_EQ(::link(Path("RAZI.cue").c_str(), Path("sheet.mp4").c_str()), 0);
  const std::vector<std::string> before = Listing();
  struct Case {
    std::string out, source;
    bool force;
    std::string message;
  };
  const Case cases[] = {
      {Path("old.mp4"), Path("0.BIN"), false,
       Path("old.mp4") + " exists; give --force to replace it"},
      {Path("OLD.mp4"), Path("0.BIN"), false,
       Path("OLD.mp4") + " exists; give --force to replace it"},
      {Path("track.mp4"), Path("0.BIN"), true,
       "cannot replace " + Path("track.mp4") + ": it is the track " + Path("0.BIN") + " itself"},
      {Path("track.mp4"), folder_, true,
       "cannot replace " + Path("track.mp4") + ": it is the track " + Path("0.BIN") + " itself"},
      {Path("sheet.mp4"), folder_, true,
       "cannot replace " + Path("sheet.mp4") + ": it is the cue sheet " + Path("RAZI.cue") +
           " itself"},
      {Path("filler.mp4"), folder_, true,
       "cannot replace " + Path("filler.mp4") + ": it is the filler " + Path("1.BIN") + " itself"},
      {Path("link.mp4"), Path("0.BIN"), true,
       "cannot replace " + Path("link.mp4") + ": it is a symbolic link, not a regular file"},
      {Path("fifo.mp4"), Path("0.BIN"), true,
       "cannot replace " + Path("fifo.mp4") + ": it is a FIFO, not a regular file"},
      {Path("folder.mp4"), Path("0.BIN"), false,
       "cannot replace " + Path("folder.mp4") + ": it is a folder, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + " from " + c.source);
    const Entry out = Look(c.out);
    std::vector<std::string> args{"preview", "--video", c.out, c.source};
    if (c.force) args.push_back("--force");
    ProgramRun run = Razi(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "razi: error: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Look(c.out) == out);
    EXPECT_EQ(Listing(), before);
  }
  ProgramRun forced = Razi({"preview", "--video", Path("old.mp4"), "--force", Path("0.BIN")});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(Probe(Path("old.mp4"))["stream.0.codec_name"], "h264");
}

// A failing ffmpeg, or a track found damaged before or while the frames are
// fed, stops the run with the reason, leaving no OUT and nothing beside it.
TEST_F(RaziVideoTest, AFailingRunLeavesNoVideoAndNoTemporary) {
  ASSERT_NO_FATAL_FAILURE(MakeTrack(200));
  const std::string ffmpeg = Which("ffmpeg");
  const std::string track = Path("0.BIN"), damaged = Path("damaged.BIN");
  fs::copy_file(track, damaged);
  // A byte of frame 150's header: past what razi has read of the track (64
  // frames at a time) before ffmpeg takes the first frames.
  const std::int64_t frame_150 = 150 * 11760;
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(frame_150);
    file.put('\x01');
  }
  // The stand-ins answer -version, as razi asks first, as ffmpeg does.
  const std::string version = "case \"$*\" in *-version*) exec " + ffmpeg + " \"$@\";; esac\n";
  const std::string fault =
      "fault at byte " + std::to_string(frame_150) + " (frame 151, group 1 of 2940";
  struct Case {
    const char* what;
    std::string source;
    std::string script;  // the ffmpeg on PATH
    std::string message;
  };
  const Case cases[] = {
      {"ffmpeg fails at once", track,
       "#!/bin/sh\n" + version + "echo \"Unknown encoder 'libx264'\" >&2\nexit 1\n",
       "ffmpeg failed: Unknown encoder 'libx264'"},
      {"ffmpeg fails half way", track,
       "#!/bin/sh\n" + version +
           "head -c 2000000 >/dev/null\necho 'No space left on device' >&2\nexit 1\n",
       "ffmpeg failed: No space left on device"},
      {"ffmpeg dies by a signal", track,
       "#!/bin/sh\n" + version + "head -c 500000 >/dev/null\nkill -SEGV $$\n",
       "ffmpeg failed: ended by signal Segmentation fault"},
      {"a track damaged half way", damaged, "#!/bin/sh\nexec " + ffmpeg + " \"$@\"\n",
       damaged + " is not a well-formed track: " + fault},
      // Sound and pictures are read in two passes: a track that changes in
      // between is caught while ffmpeg runs, and ffmpeg is ended.
      {"a track damaged while ffmpeg runs", Path("changing.BIN"),
       "#!/bin/sh\n" + version + "printf '\\001' | dd of=" + Path("changing.BIN") + " bs=1 seek=" +
           std::to_string(frame_150) + " conv=notrunc 2>/dev/null\nexec " + ffmpeg + " \"$@\"\n",
       Path("changing.BIN") + " is not a well-formed track: " + fault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(track, Path("changing.BIN"), fs::copy_options::overwrite_existing);
    const std::string bin = Path("bin");
    WriteScript(bin, "ffmpeg", c.script);
    const std::vector<std::string> before = Listing();
    ProgramRun run = Razi({"preview", "--video", Path("v.mp4"), c.source},
                          {{"PATH", bin + ":" + std::getenv("PATH")}});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(run.err.starts_with("razi: error: " + c.message)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(Path("v.mp4")));
    EXPECT_EQ(Listing(), before);
  }
}

TEST_F(RaziVideoTest, WithoutFfmpegItSaysWhatToInstallAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(MakeTrack(3));
  const std::vector<std::string> before = Listing();
  ProgramRun run =
      Razi({"preview", "--video", Path("v.mp4"), Path("0.BIN")}, {{"PATH", Path("empty")}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "razi: error: razi preview --video needs ffmpeg to make videos; install the Debian "
            "package ffmpeg "
            "(sudo apt-get install ffmpeg)\n");
  EXPECT_EQ(Listing(), before);
}

TEST_F(RaziVideoTest, CommandLinesThatCannotBeUsed) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--video", "v.mp4"}, "with --video give one TRACK or FOLDER"},
      {{"--video", "v.mp4", "a", "b"}, "with --video give one TRACK or FOLDER"},
      {{"--video", "v.mp4", "--every", "3", "0.BIN"},
       "--every is for the contact sheet, not for --video"},
      {{"--lossless", "0.BIN", "p.png"}, "--lossless goes with --video"},
      {{"--filler", "black", "0.BIN", "p.png"}, "--filler goes with --video"},
      {{"--video", "v.mp4", "--filler", "grey", "."}, "--filler takes black or skip, not grey"},
      {{"--video", "v.mkv", "."},
       "an MP4 video cannot be named .mkv; name it .mp4, or give --lossless for Matroska"},
      {{"--video", "v.MP4", "--lossless", "."},
       "a --lossless video is Matroska and cannot be named .mp4; name it .mkv"},
      {{"--video", "v.avi", "."}, "an MP4 video cannot be named .avi; name it .mp4"},
      // A video named as a track would be taken for one.
      {{"--video", "1.BIN", "."}, "an MP4 video cannot be named .bin; name it .mp4"},
      {{"--video", "v.webm", "--lossless", "."},
       "a --lossless video is Matroska and cannot be named .webm; name it .mkv"},
      {{"--video", "zezoreduz", "."}, "an MP4 video cannot be named zezoreduz, the window program's name; name it .mp4"},
      {{"--video", "Zezoreduz.exe", "--lossless", "."},
       "a --lossless video cannot be named zezoreduz.exe, the window program's name; name it .mkv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"preview"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = Razi(args);
    EXPECT_EQ(run.exit_status, 2) << c.message;
    EXPECT_EQ(run.err, "razi: " + c.message + "; see '" RAZI_PATH " help preview'\n");
  }
}

// On a terminal the progress is one line drawn over; the report follows.
TEST_F(RaziVideoTest, OnATerminalTheProgressIsOneLineDrawnOver) {
  ASSERT_NO_FATAL_FAILURE(MakeTrack(30));
  ProgramRun run =
      testing::RunOnTerminal(RAZI_PATH, {"preview", "--video", Path("v.mp4"), Path("0.BIN")});
  ASSERT_EQ(run.exit_status, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "\rMaking the video:  [" + std::string(20, '#') + "] 100%, 30 of 30 frames"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "Track 01:")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\r\033[KVideo written: " + Path("v.mp4"))) << run.out;
}

// Starts razi with `args` and returns at once; its output goes nowhere.
pid_t StartRazi(const std::vector<std::string>& args) { return testing::StartQuietly(RAZI_PATH, args); }

// A signal ends razi as it would, once razi has ended ffmpeg and removed what
// it made; killed outright, it leaves its scratch folder to the next run.
TEST_F(RaziVideoTest, AnInterruptedRunEndsFfmpegAndLeavesNothing) {
  // A half-hour video of the filler: long enough to interrupt.
  ASSERT_NO_FATAL_FAILURE(MakeTracks({3}, true, true));
  const std::vector<std::string> before = Listing();
  for (int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(::strsignal(signal_number));
    pid_t razi = StartRazi({"preview", "--video", Path("v.mp4"), "--filler", "black", folder_});
    pid_t ffmpeg = 0;
    ASSERT_TRUE(WaitFor([&] { return (ffmpeg = FindChild(razi, "ffmpeg", "rawvideo")) != 0; }));
    ASSERT_EQ(::kill(razi, signal_number), 0);
    const int status = WaitForExit(razi);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(ffmpeg); })) << "ffmpeg outlived razi";
    EXPECT_FALSE(fs::exists(Path("v.mp4")));
    if (signal_number != SIGKILL) {
      EXPECT_EQ(Listing(), before);
    }
  }
  ASSERT_EQ(Leftovers(folder_).size(), 1u) << "the killed run's scratch folder";
  ProgramRun next = Razi({"preview", "--video", Path("v.mkv"), "--lossless", Path("0.BIN")});
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_TRUE(Leftovers(folder_).empty());
}

}  // namespace
}  // namespace zezoreduz
