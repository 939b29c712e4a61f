// What razi prepare makes of pictures and sound: the levels, the dither, the
// rounding and the loudness, and videos as cameras, editors and ffmpeg write
// them (streams that start late, edit lists, pixels that are not square,
// interlaced fields, parts cut while sound plays), run as a user runs it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "track/track_encoder.h"
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ProgramRun;
using testing::ReadFile;

constexpr int kSide = 80;

class RaziPrepareTest : public testing::FfmpegFolderTest {
 protected:
  // razi prepare of `video` into the folder `disc`, with `options`.
  void Prepare(const std::string& video, const std::string& disc, const std::vector<std::string>& options) {
    std::vector<std::string> args{"prepare", video, disc};
    args.insert(args.end(), options.begin(), options.end());
    ProgramRun run = testing::RunProgram(RAZI_PATH, args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }

  // The greys of frame image `k` of `disc`, top row first, as the green
  // bytes the converter reads.
  std::vector<int> Greys(const std::string& disc, int k) {
    const Bytes bmp = ReadFile(disc + "/Files/" + std::to_string(k) + ".bmp");
    EXPECT_EQ(bmp.size(), 54u + 3 * kSide * kSide);
    std::vector<int> greys;
    for (int row = 0; row < kSide; ++row) {
      for (int col = 0; col < kSide; ++col) {
        greys.push_back(bmp[54 + 3 * static_cast<std::size_t>((kSide - 1 - row) * kSide + col) + 1]);
      }
    }
    return greys;
  }

  // The samples of a prepared audio.wav, after its 44-byte header.
  Bytes Samples(const std::string& disc) {
    const Bytes wav = ReadFile(disc + "/Files/audio.wav");
    return Bytes(wav.begin() + 44, wav.end());
  }

  // The frames of `disc`'s images, each as the mean of its greys.
  std::vector<double> MeanGreys(const std::string& disc) {
    std::vector<double> means;
    for (int k = 0; fs::exists(disc + "/Files/" + std::to_string(k + kUnusedImages) + ".bmp"); ++k) {
      const std::vector<int> greys = Greys(disc, k);
      double sum = 0;
      for (int grey : greys) sum += grey;
      means.push_back(sum / static_cast<double>(greys.size()));
    }
    return means;
  }

  // Where the flash and the beep of a prepared clip come, in milliseconds
  // from the start of the track: the first bright frame, and the first
  // sample well away from silence.
  void FlashAndBeep(const std::string& disc, double* flash_ms, double* beep_ms) {
    const std::vector<double> means = MeanGreys(disc);
    const auto bright = std::find_if(means.begin(), means.end(), [](double mean) { return mean > 128; });
    const Bytes samples = Samples(disc);
    const auto loud = std::find_if(samples.begin(), samples.end(), [](std::uint8_t s) { return std::abs(s - 128) > 20; });
    ASSERT_NE(bright, means.end()) << "no flash";
    ASSERT_NE(loud, samples.end()) << "no beep";
    *flash_ms = 1000.0 * static_cast<double>(bright - means.begin()) / 15;
    *beep_ms = 1000.0 * static_cast<double>(loud - samples.begin()) / 44100;
  }

  // The integrated loudness of a sound file, as ffmpeg's EBU R128 meter says.
  double Loudness(const std::string& file) {
    ProgramRun run = testing::RunProgram(
        "/usr/bin/env", {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file, "-af",
                         "ebur128=framelog=verbose", "-f", "null", "-"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::size_t at = run.err.rfind("I:");
    return at == std::string::npos ? 0 : std::atof(run.err.c_str() + at + 2);
  }
};

// A flat grey comes out as the nearest of the 16 levels everywhere without
// dither, each pixel holding that level's own grey, 17 x L; with the ordered
// dither, as a mix of the two levels around it that looks like the grey.
TEST_F(RaziPrepareTest, AFlatGreyIsTheNearestLevelOrAMixOfTheTwoAroundIt) {
  for (int grey : {0, 8, 9, 100, 136, 200, 247, 255}) {
    SCOPED_TRACE("grey " + std::to_string(grey));
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", grey, grey, grey);
    const std::string video = Path("flat" + std::to_string(grey) + ".mkv");
    // Grey all the way, so that no step to colour and back moves a value.
    Ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=80x80:rate=15:duration=1",
            "-vf", "format=gray", "-c:v", "ffv1", video});
    const std::string plain = Path("plain" + std::to_string(grey)), ordered = Path("ordered" + std::to_string(grey));
    ASSERT_NO_FATAL_FAILURE(Prepare(video, plain, {"--dither", "none"}));
    ASSERT_NO_FATAL_FAILURE(Prepare(video, ordered, {}));

    const int nearest = (2 * grey + 17) / 34;
    const std::vector<int> flat = Greys(plain, 0);
    EXPECT_EQ(std::set<int>(flat.begin(), flat.end()), std::set<int>{17 * nearest});

    const std::vector<int> mixed = Greys(ordered, 0);
    const std::set<int> used(mixed.begin(), mixed.end());
    for (int value : used) {
      EXPECT_TRUE(value == 17 * (grey / 17) || value == 17 * (grey / 17 + 1)) << value;
    }
    double mean = 0;
    for (int value : mixed) mean += value;
    EXPECT_NEAR(mean / static_cast<double>(mixed.size()), grey, 17.0 / 32) << "the mix looks like the grey";
  }
}

// The bars that --fit pad puts around a wide picture are black, level 0, as
// the picture's own black is: not the grey 16 that ffmpeg draws in grey.
TEST_F(RaziPrepareTest, ThePadsBarsAreThePicturesBlack) {
  Ffmpeg({"-f", "lavfi", "-i",
          "color=white:size=160x80:rate=15:duration=1,drawbox=x=0:y=0:w=40:h=80:color=black:t=fill", "-pix_fmt",
          "yuv420p", "-c:v", "ffv1", Path("wide.mkv")});
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("wide.mkv"), Path("disc"), {}));
  const std::vector<int> greys = Greys(Path("disc"), 0);
  // 160 x 80 fits as 80 x 40: bars of 20 rows above and below.
  for (int row : {0, 19, 60, 79}) {
    for (int col = 0; col < kSide; ++col) ASSERT_EQ(greys[static_cast<std::size_t>(row * kSide + col)], 0) << row;
  }
  EXPECT_EQ(greys[40 * kSide + 5], 0) << "the picture's black";
  EXPECT_EQ(greys[40 * kSide + 60], 255) << "the picture's white";
}

// Cropped at an edge, the frame keeps that edge of the picture, whichever
// side it is, even where nothing is cut before the frame (the left and the
// top edges), and a video of two seconds makes its 30 frames.
TEST_F(RaziPrepareTest, ACropKeepsTheEdgeAskedFor) {
  // White at the left or top quarter, black elsewhere.
  Ffmpeg({"-f", "lavfi", "-i", "color=black:size=320x80:rate=15:duration=2,drawbox=x=0:y=0:w=80:h=80:color=white:t=fill",
          "-pix_fmt", "yuv420p", "-c:v", "ffv1", Path("wide.mkv")});
  Ffmpeg({"-f", "lavfi", "-i", "color=black:size=80x320:rate=15:duration=2,drawbox=x=0:y=0:w=80:h=80:color=white:t=fill",
          "-pix_fmt", "yuv420p", "-c:v", "ffv1", Path("tall.mkv")});
  struct Case {
    const char* video;
    const char* crop;
    int grey;  // of every pixel of every frame
  };
  const Case cases[] = {
      {"wide.mkv", "left", 255}, {"wide.mkv", "right", 0}, {"tall.mkv", "top", 255}, {"tall.mkv", "bottom", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video) + " --crop " + c.crop);
    const std::string disc = Path(std::string("disc-") + c.crop);
    ASSERT_NO_FATAL_FAILURE(Prepare(Path(c.video), disc, {"--crop", c.crop, "--dither", "none"}));
    EXPECT_TRUE(fs::exists(disc + "/Files/39.bmp") && !fs::exists(disc + "/Files/40.bmp"))
        << "30 frames and the ten spare images";
    for (int k : {0, 29}) {
      const std::vector<int> greys = Greys(disc, k);
      EXPECT_EQ(std::count(greys.begin(), greys.end(), c.grey), kSide * kSide) << "frame " << k;
    }
  }
}

// The ordered pattern stays where it is: every frame of a still video is the
// same image, so nothing shimmers where nothing moves.
TEST_F(RaziPrepareTest, AStillVideoGivesTheSameImageForEveryFrame) {
  Ffmpeg({"-f", "lavfi", "-i", "color=size=320x240:rate=30:duration=2,geq=lum='X*255/W':cb=128:cr=128",
          "-c:v", "ffv1", Path("still.mkv")});
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("still.mkv"), Path("disc"), {}));
  const Bytes first = ReadFile(Path("disc/Files/0.bmp"));
  const std::vector<int> greys = Greys(Path("disc"), 0);
  EXPECT_GT(std::set<int>(greys.begin(), greys.end()).size(), 10u) << "a ramp, not a flat picture";
  for (int k = 1; k < 40; ++k) EXPECT_EQ(ReadFile(Path("disc/Files/" + std::to_string(k) + ".bmp")), first) << k;
}

// A picture is shown for 5 seconds, 75 frames of the one picture (as a
// JPEG or a PNG, a phone's size or a paint program's), in silence; several
// make a slide show, each for --duration, with the sound asked for.
TEST_F(RaziPrepareTest, APictureIsShownForItsTime) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=400x300", "-frames:v", "1", Path("photo.jpg")});
  Ffmpeg({"-f", "lavfi", "-i", "color=white:size=31x17", "-frames:v", "1", Path("white.png")});
  Ffmpeg({"-f", "lavfi", "-i", "color=black:size=64x64", "-frames:v", "1", Path("black.bmp")});
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("photo.jpg"), Path("disc"), {}));
  const Bytes first = ReadFile(Path("disc/Files/0.bmp"));
  const std::vector<int> greys = Greys(Path("disc"), 0);
  EXPECT_GT(std::set<int>(greys.begin(), greys.end()).size(), 4u) << "the picture, not a flat grey";
  for (int k = 1; k < 85; ++k) EXPECT_EQ(ReadFile(Path("disc/Files/" + std::to_string(k) + ".bmp")), first) << k;
  EXPECT_FALSE(fs::exists(Path("disc/Files/85.bmp")));
  EXPECT_EQ(Samples(Path("disc")), Bytes(75 * 2940, 128)) << "silent";

  const std::string tone = Path("tone.wav");
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=9", tone});
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("white.png"), Path("slides"), {}));
  std::vector<std::string> args{"prepare",          Path("white.png"), Path("black.bmp"), Path("photo.jpg"),
                                Path("slides"),     "--force",         "--duration",      "1.2",
                                "--audio",          tone};
  ProgramRun run = testing::RunProgram(RAZI_PATH, args);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(run.out.find("(54 frames, 0:03.60") != std::string::npos) << run.out;
  for (int k = 0; k < 54; ++k) {
    const Bytes image = ReadFile(Path("slides/Files/" + std::to_string(k) + ".bmp"));
    const Bytes& wanted = k < 18 ? ReadFile(Path("slides/Files/0.bmp")) : k < 36 ? ReadFile(Path("slides/Files/18.bmp"))
                                                                                 : first;
    EXPECT_EQ(image, wanted) << k;
  }
  EXPECT_EQ(Greys(Path("slides"), 0)[40 * kSide + 40], 255);
  EXPECT_EQ(Greys(Path("slides"), 20)[40 * kSide + 40], 0);
  const Bytes sound = Samples(Path("slides"));
  EXPECT_GT(*std::max_element(sound.begin(), sound.end()), 150) << "the tone plays";

  // A video is no slide: refused, and nothing changes.
  ProgramRun video = testing::RunProgram(RAZI_PATH, {"prepare", Path("white.png"), tone, Path("slides"), "--force"});
  EXPECT_EQ(video.exit_status, 1);
  EXPECT_NE(video.err.find("a slide show is made of pictures, and this is no picture"), std::string::npos) << video.err;
}

// A 16-bit sound is rounded to 8 bits, not cut: without dither its mean
// error against the source's mono mix is well under a twentieth of a step.
TEST_F(RaziPrepareTest, ASixteenBitSoundIsRoundedToEightBits) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=80x80:rate=15:duration=3", "-f", "lavfi", "-i",
          "sine=frequency=441:sample_rate=44100:duration=3,volume=0.7", "-c:v", "ffv1", "-c:a", "pcm_s16le",
          "-ac", "2", Path("tone.mkv")});
  ASSERT_NO_FATAL_FAILURE(
      Prepare(Path("tone.mkv"), Path("disc"), {"--audio-dither", "none", "--loudness", "off", "--fade", "off"}));
  ProgramRun mix = testing::RunProgram(
      "/usr/bin/env", {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", Path("tone.mkv"), "-vn", "-af",
                       "aformat=sample_fmts=dbl:channel_layouts=mono", "-f", "f64le", "pipe:1"});
  ASSERT_EQ(mix.exit_status, 0) << mix.err;
  std::vector<double> reference(mix.out.size() / sizeof(double));
  std::memcpy(reference.data(), mix.out.data(), reference.size() * sizeof(double));
  const Bytes samples = Samples(Path("disc"));
  ASSERT_EQ(samples.size(), 2940u * 45);
  ASSERT_GE(reference.size(), samples.size());
  double sum = 0;
  double worst = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double error = (samples[i] - 128.0) - reference[i] * 128;
    sum += error;
    worst = std::max(worst, std::abs(error));
  }
  EXPECT_LT(std::abs(sum / static_cast<double>(samples.size())), 0.05) << "the mean error, in steps";
  EXPECT_LE(worst, 0.5 + 1e-6) << "each sample the nearest step";
}

// Tracks from sources 40 dB apart, quiet speech whose pauses lie under the
// meter's gate, music whose peaks leave no room for the gain, and a clip
// that peaks above full scale all play at one loudness, the target's, and
// none clips; where the peaks were limited razi says so.
TEST_F(RaziPrepareTest, EverySourceComesOutAtOneLoudness) {
  struct Source {
    const char* name;
    std::string sound;  // a lavfi source
    const char* sample_format;
    std::optional<bool> limited;  // whether razi says it limited the peaks
  };
  const Source sources[] = {
      {"quiet", "anoisesrc=color=pink:duration=4:amplitude=0.009", "pcm_s16le", false},
      {"loud", "anoisesrc=color=pink:duration=4:amplitude=0.9", "pcm_s16le", false},
      // Phrases, and a murmur 10 dB lower between them that the meter's gate
      // leaves out before the gain and counts after it.
      {"speech",
       "anoisesrc=color=pink:duration=4:amplitude=0.005,lowpass=3000,volume='if(lt(mod(t\\,2)\\,1.2)\\,1\\,0.3)':eval=frame",
       "pcm_s16le", std::nullopt},
      {"drums", "aevalsrc='0.99*sin(2*PI*60*t)*exp(-40*mod(t\\,0.5))+0.01*sin(2*PI*440*t)':s=48000:d=4", "pcm_s16le",
       true},
      {"above full scale", "aevalsrc='2*sin(2*PI*220*t)':s=48000:d=4", "pcm_f32le", false},
  };
  std::vector<double> levels;
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    const std::string video = Path(std::string(source.name) + ".mkv"), disc = Path(source.name);
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=80x80:rate=15:duration=4", "-f", "lavfi", "-i", source.sound, "-c:v",
            "ffv1", "-c:a", source.sample_format, "-shortest", video});
    ProgramRun run = testing::RunProgram(RAZI_PATH, {"prepare", video, disc});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    if (source.limited) {
      EXPECT_EQ(run.out.find("loudest peaks limited") != std::string::npos, *source.limited) << run.out;
    }
    levels.push_back(Loudness(disc + "/Files/audio.wav"));
    EXPECT_NEAR(levels.back(), -16, 1);
    const Bytes samples = Samples(disc);
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](std::uint8_t s) { return s == 0 || s == 255; }), 0)
        << "a sample clipped";
  }
  EXPECT_LE(*std::max_element(levels.begin(), levels.end()) - *std::min_element(levels.begin(), levels.end()), 1);
  // With --loudness, another target; with off, the source's own level.
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("quiet.mkv"), Path("target"), {"--loudness", "-23"}));
  EXPECT_NEAR(Loudness(Path("target/Files/audio.wav")), -23, 1);
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("quiet.mkv"), Path("own"), {"--loudness", "off"}));
  EXPECT_LT(Loudness(Path("own/Files/audio.wav")), -30);
}

// A flash and a beep at one time, 3 s in, in a clip of 30 frames a second
// whose sound or pictures start 2 s late (ffmpeg -itsoffset: an edit list
// in MP4, start times in Matroska and MPEG-TS), or cut from a longer one by a copy
// (an edit list that skips into it), or moved as a whole: the track keeps
// the offset a player shows, whole and in a part, within 10 ms.
TEST_F(RaziPrepareTest, SoundAndPicturesKeepTheStepAPlayerGivesThem) {
  Ffmpeg({"-f", "lavfi", "-i", "nullsrc=size=320x240:rate=30:duration=6,geq=lum='if(between(T\\,3\\,3.2)\\,235\\,16)':cb=128:cr=128",
          "-f", "lavfi", "-i", "aevalsrc='if(between(t\\,3\\,3.2)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=6", "-c:v",
          "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", Path("clip.mp4")});
  auto offset = [&](const std::string& name, bool sound_late, const char* container) {
    const std::string path = Path(name + container);
    const std::vector<std::string> late{"-itsoffset", "2", "-i", Path("clip.mp4")};
    const std::vector<std::string> now{"-i", Path("clip.mp4")};
    std::vector<std::string> args = sound_late ? now : late;
    const std::vector<std::string>& second = sound_late ? late : now;
    args.insert(args.end(), second.begin(), second.end());
    args.insert(args.end(), {"-map", "0:v", "-map", "1:a", "-c", "copy", path});
    Ffmpeg(args);
    return path;
  };
  const std::string sound_late_mp4 = offset("sound-late", true, ".mp4");
  const std::string pictures_late_mp4 = offset("pictures-late", false, ".mp4");
  const std::string sound_late_mkv = offset("sound-late", true, ".mkv");
  const std::string pictures_late_mkv = offset("pictures-late", false, ".mkv");
  const std::string sound_late_ts = offset("sound-late", true, ".ts");
  Ffmpeg({"-ss", "1.6", "-i", Path("clip.mp4"), "-c", "copy", Path("cut.mp4")});
  Ffmpeg({"-i", Path("clip.mp4"), "-c", "copy", "-output_ts_offset", "3", Path("moved.mp4")});
  struct Case {
    std::string video;
    std::vector<std::string> part;
    double offset_ms;  // the beep after the flash, as a player shows them
  };
  const Case cases[] = {
      {Path("clip.mp4"), {}, 0},
      {sound_late_mp4, {}, 2000},
      {sound_late_mp4, {"--start", "1.4", "--duration", "4"}, 2000},
      {pictures_late_mp4, {}, -2000},
      {pictures_late_mp4, {"--start", "2.4", "--duration", "4"}, -2000},
      {sound_late_mkv, {"--start", "1.4", "--duration", "4"}, 2000},
      {pictures_late_mkv, {}, -2000},
      {sound_late_ts, {}, 2000},
      {sound_late_ts, {"--start", "1.4", "--duration", "4"}, 2000},
      {Path("cut.mp4"), {}, 0},
      {Path("moved.mp4"), {}, 0},
      // Between two frame times: both start at the picture's.
      {Path("clip.mp4"), {"--start", "0.37"}, 0},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video + (c.part.empty() ? "" : " " + c.part[1]));
    std::vector<std::string> options{"--loudness", "off"};
    options.insert(options.end(), c.part.begin(), c.part.end());
    const std::string disc = Path("disc" + std::to_string(k++));
    ASSERT_NO_FATAL_FAILURE(Prepare(c.video, disc, options));
    double flash = 0, beep = 0;
    ASSERT_NO_FATAL_FAILURE(FlashAndBeep(disc, &flash, &beep));
    EXPECT_NEAR(beep - flash, c.offset_ms, 10) << "flash at " << flash << " ms, beep at " << beep << " ms";
  }
}

// A square in the picture as it is shown comes out square, whatever shape
// the pixels are stored in, and a 16:9 picture is 45 rows from row 17.
TEST_F(RaziPrepareTest, AnAnamorphicSquareComesOutSquare) {
  struct Case {
    const char* name;
    int width, height, pixel_width, pixel_height;
    const char* codec;
    int top, rows;  // of the picture in the frame
  };
  const Case cases[] = {
      {"hdv.mp4", 1440, 1080, 4, 3, "libx264", 17, 45},
      {"dv-wide.mkv", 720, 576, 64, 45, "ffv1", 17, 45},
      {"dv.mkv", 720, 576, 16, 15, "ffv1", 10, 60},
      {"square.mkv", 1280, 720, 1, 1, "ffv1", 17, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A white square half the shown height on grey: in stored samples it
    // is narrower by the pixels' shape.
    const double side = c.height / 2.0, across = side * c.pixel_height / c.pixel_width;
    char picture[512];
    std::snprintf(picture, sizeof picture,
                  "nullsrc=size=%dx%d:rate=15:duration=1,geq=lum='if(lt(abs(X-W/2)\\,%f)*lt(abs(Y-H/2)\\,%f)\\,235\\,"
                  "128)':cb=128:cr=128,setsar=%d/%d",
                  c.width, c.height, across / 2, side / 2, c.pixel_width, c.pixel_height);
    Ffmpeg({"-f", "lavfi", "-i", picture, "-c:v", c.codec, "-pix_fmt", "yuv420p", Path(c.name)});
    const std::string disc = Path(std::string("disc-") + c.name);
    ASSERT_NO_FATAL_FAILURE(Prepare(Path(c.name), disc, {"--dither", "none"}));
    const std::vector<int> greys = Greys(disc, 0);
    int first_row = kSide, last_row = -1, square_top = kSide, square_bottom = -1, square_left = kSide, square_right = -1;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const int grey = greys[static_cast<std::size_t>(y * kSide + x)];
        if (grey > 0) first_row = std::min(first_row, y), last_row = std::max(last_row, y);
        if (grey > 200) {
          square_top = std::min(square_top, y), square_bottom = std::max(square_bottom, y);
          square_left = std::min(square_left, x), square_right = std::max(square_right, x);
        }
      }
    }
    EXPECT_EQ(first_row, c.top);
    EXPECT_EQ(last_row - first_row + 1, c.rows);
    const int square_width = square_right - square_left + 1, square_height = square_bottom - square_top + 1;
    EXPECT_NEAR(square_width, square_height, 1) << square_width << " x " << square_height;
    EXPECT_NEAR(square_height, c.rows / 2, 1);
  }
}

// A phone keeps a portrait picture stored on its side and says how to turn
// it: a video in its display matrix, a photo in its JPEG's EXIF
// Orientation, which only the decoder reads. Both come out upright and the
// shape they are shown in: 40 columns wide in the middle, with the stored
// top-left corner (white) at the top right.
TEST_F(RaziPrepareTest, APhonesPortraitPictureComesOutUpright) {
  const std::string stored =
      "nullsrc=size=320x160:rate=15:duration=1,geq=lum='if(lt(X\\,40)*lt(Y\\,40)\\,235\\,128)':cb=128:cr=128";
  // The display matrix of a turn clockwise, as ffmpeg writes it from the
  // tag of a copied stream.
  Ffmpeg({"-f", "lavfi", "-i", stored, "-c:v", "libx264", "-pix_fmt", "yuv420p", Path("stored.mp4")});
  Ffmpeg({"-i", Path("stored.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=270", Path("portrait.mp4")});
  Ffmpeg({"-f", "lavfi", "-i", stored, "-frames:v", "1", Path("plain.jpg")});
  // An APP1 segment right after the JPEG's start: "Exif", a little-endian
  // TIFF header and one entry, Orientation (0x0112) = 6, turn clockwise.
  const Bytes plain = ReadFile(Path("plain.jpg"));
  const Bytes exif{0xFF, 0xE1, 0, 34,  'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1,
                   0,    0x12, 1, 3,   0,   1,   0,   0,   0, 6, 0, 0,   0,   0, 0, 0, 0};
  ASSERT_GT(plain.size(), 2u);
  Bytes photo(plain.size() + exif.size());
  std::copy_n(plain.begin(), 2, photo.begin());
  std::copy(exif.begin(), exif.end(), photo.begin() + 2);
  std::copy(plain.begin() + 2, plain.end(), photo.begin() + 2 + static_cast<std::ptrdiff_t>(exif.size()));
  testing::WriteFile(Path("portrait.jpg"), photo);

  for (const char* name : {"portrait.mp4", "portrait.jpg"}) {
    SCOPED_TRACE(name);
    const std::string disc = Path(std::string("disc-") + name);
    ASSERT_NO_FATAL_FAILURE(Prepare(Path(name), disc, {"--dither", "none"}));
    const std::vector<int> greys = Greys(disc, 0);
    int left = kSide, right = -1, top = kSide, bottom = -1;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        if (greys[static_cast<std::size_t>(y * kSide + x)] == 0) continue;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    EXPECT_EQ(left, 20);
    EXPECT_EQ(right, 59);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 79);
    EXPECT_GT(greys[5 * kSide + 55], 200) << "the stored top-left corner, at the top right";
    EXPECT_LT(greys[5 * kSide + 24], 200);
  }
}

// A bar that moves fast across an interlaced picture is whole in every
// frame, where both its fields woven together show it twice at half its
// brightness: deinterlaced by the stream's field order, or, where the
// stream does not say (Motion JPEG in AVI), by what ffmpeg's detector sees.
TEST_F(RaziPrepareTest, AnInterlacedMovingBarIsWholeNotCombed) {
  const std::string moving =
      "nullsrc=size=720x576:rate=50:duration=2,geq=lum='if(between(X-mod(N*36\\,640)\\,0\\,72)\\,235\\,16)':cb=128:cr=128";
  Ffmpeg({"-f", "lavfi", "-i", moving, "-vf", "tinterlace=interleave_top,setfield=tff", "-flags", "+ildct+ilme", "-c:v",
          "mpeg2video", "-q:v", "2", Path("flagged.mpg")});
  Ffmpeg({"-f", "lavfi", "-i", moving, "-vf", "tinterlace=interleave_top,setfield=prog", "-c:v", "mjpeg", "-q:v", "2",
          Path("unflagged.avi")});
  struct Case {
    const char* video;
    const char* deinterlace;
    bool whole;
  };
  const Case cases[] = {
      {"flagged.mpg", "auto", true},
      {"unflagged.avi", "auto", true},
      {"flagged.mpg", "off", false},
      {"unflagged.avi", "on", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video) + " --deinterlace " + c.deinterlace);
    const std::string disc = Path(std::string("disc-") + c.video + c.deinterlace);
    ProgramRun run = testing::RunProgram(RAZI_PATH, {"prepare", Path(c.video), disc, "--deinterlace", c.deinterlace});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out.find("its pictures deinterlaced") != std::string::npos, c.whole) << run.out;
    for (int k : {5, 10, 15}) {
      const std::vector<int> greys = Greys(disc, k);
      int bright = 0, half = 0;
      for (int x = 0; x < kSide; ++x) {
        const int grey = greys[static_cast<std::size_t>(40 * kSide + x)];
        bright += grey > 200 ? 1 : 0;
        half += grey > 60 && grey <= 200 ? 1 : 0;
      }
      if (c.whole) {
        EXPECT_GE(bright, 7) << "frame " << k;
        EXPECT_LE(half, 2) << "frame " << k;
      } else {
        EXPECT_GE(half, 6) << "frame " << k;
      }
    }
  }
}

// A part cut while a tone plays starts from the silence of the track's
// header and ends at silence, moving by no more than 2 steps from one
// sample to the next in its first and last 5 ms (without dither, whose own
// noise moves as much); without the fade it starts and ends with a jump.
TEST_F(RaziPrepareTest, APartCutMidToneStartsAndEndsAtSilence) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=80x80:rate=15:duration=6", "-f", "lavfi", "-i",
          "sine=frequency=310:sample_rate=44100:duration=6", "-c:v", "ffv1", "-c:a", "pcm_s16le", Path("tone.mkv")});
  // The largest move in the first and the last 5 ms, from and to silence.
  auto jump = [](const Bytes& samples) {
    constexpr std::size_t kEnd = 5 * 44100 / 1000;
    int largest = std::max(std::abs(samples.front() - 128), std::abs(samples.back() - 128));
    for (std::size_t i = 1; i < kEnd; ++i) {
      largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
      const std::size_t j = samples.size() - i;
      largest = std::max(largest, std::abs(samples[j] - samples[j - 1]));
    }
    return largest;
  };
  const std::vector<std::string> part{"--start", "1.03", "--duration", "2.01", "--audio-dither", "none"};
  std::vector<std::string> unfaded = part;
  unfaded.insert(unfaded.end(), {"--fade", "off"});
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("tone.mkv"), Path("faded"), part));
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("tone.mkv"), Path("cut"), unfaded));
  const Bytes faded = Samples(Path("faded")), cut = Samples(Path("cut"));
  ASSERT_EQ(faded.size(), cut.size());
  EXPECT_LE(jump(faded), 2);
  EXPECT_GT(jump(cut), 2) << "the tone is cut where it is far from silence";
  // Between the fades the sound is as it was.
  EXPECT_TRUE(std::equal(faded.begin() + 300, faded.end() - 300, cut.begin() + 300));
}

}  // namespace
}  // namespace zezoreduz
