// What razi prepare makes of pictures and sound: the levels, the dither, the
// rounding and the loudness, run as a user runs it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/run_program.h"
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

// Tracks from a quiet and a loud source play at one loudness, the target's.
TEST_F(RaziPrepareTest, QuietAndLoudSourcesComeOutAtOneLoudness) {
  for (const char* level : {"0.01", "0.9"}) {
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=80x80:rate=15:duration=4", "-f", "lavfi", "-i",
            std::string("anoisesrc=color=pink:duration=4:amplitude=") + level, "-c:v", "ffv1", "-c:a",
            "pcm_s16le", Path(std::string("noise") + level + ".mkv")});
  }
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("noise0.01.mkv"), Path("quiet"), {}));
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("noise0.9.mkv"), Path("loud"), {}));
  const double quiet = Loudness(Path("quiet/Files/audio.wav")), loud = Loudness(Path("loud/Files/audio.wav"));
  EXPECT_NEAR(quiet, -16, 1);
  EXPECT_NEAR(loud, -16, 1);
  EXPECT_NEAR(quiet, loud, 1);
  for (const char* disc : {"quiet", "loud"}) {
    const Bytes samples = Samples(Path(disc));
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](std::uint8_t s) { return s == 0 || s == 255; }), 0)
        << disc << ": a sample clipped";
  }
  // With --loudness, another target; with off, the source's own level.
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("noise0.01.mkv"), Path("target"), {"--loudness", "-23"}));
  EXPECT_NEAR(Loudness(Path("target/Files/audio.wav")), -23, 1);
  ASSERT_NO_FATAL_FAILURE(Prepare(Path("noise0.01.mkv"), Path("own"), {"--loudness", "off"}));
  EXPECT_LT(Loudness(Path("own/Files/audio.wav")), -30);
}

}  // namespace
}  // namespace zezoreduz
