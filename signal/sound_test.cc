#include "signal/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "track/track_encoder.h"

namespace zezoreduz {
namespace {

std::vector<float> Tone(int rate, double frequency, double amplitude, double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return samples;
}

std::vector<std::uint8_t> To8Bits(const std::vector<float>& samples, int rate, double gain, SoundDither dither,
                                  std::size_t piece = 1000) {
  SoundTo8Bits sound(rate, gain, dither);
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < samples.size(); at += piece) {
    sound.Add({samples.data() + at, std::min(piece, samples.size() - at)}, &out);
  }
  sound.Finish(&out);
  return out;
}

TEST(SoundTest, MixesChannelsAsFfmpegDoes) {
  const float stereo[] = {0.5f, 0.25f};
  EXPECT_NEAR(MonoMix(stereo, 2), 0.5303300858899107, 1e-9);
  const float surround[] = {0.5f, 0.25f, 0.1f, 0.1f, 0.1f, 0.1f};
  EXPECT_NEAR(MonoMix(surround, 6), 0.7303300824670564, 1e-7);
  const float mono[] = {-0.75f};
  EXPECT_FLOAT_EQ(MonoMix(mono, 1), -0.75f);
}

// Three seconds of a 1 kHz tone and two of silence: ffmpeg's ebur128
// measures -23.2 LUFS at 0.1 of full scale (-23.0 for the tone alone, the
// blocks that end in the silence counting too). The meter follows the
// level at any rate, and gates out silence.
TEST(SoundTest, MeasuresLoudnessAndTruePeak) {
  struct Case {
    int rate;
    double amplitude;
    double lufs;
  } cases[] = {{48000, 1.0, -3.2}, {44100, 0.1, -23.2}, {32000, 0.01, -43.2}};
  for (const Case& c : cases) {
    LoudnessMeter meter(c.rate);
    std::vector<float> tone = Tone(c.rate, 1000, c.amplitude, 3);
    std::vector<float> silence(static_cast<std::size_t>(c.rate * 2), 0.0f);
    meter.Add(tone);
    meter.Add(silence);
    LoudnessFigures figures = meter.Figures();
    EXPECT_FALSE(figures.silent) << c.rate;
    EXPECT_NEAR(figures.integrated, c.lufs, 0.1) << c.rate;
    EXPECT_NEAR(figures.true_peak, 20 * std::log10(c.amplitude), 0.2) << c.rate;
  }
  LoudnessMeter quiet(48000);
  quiet.Add(std::vector<float>(48000 * 2, 0.0f));
  EXPECT_TRUE(quiet.Figures().silent);
}

TEST(SoundTest, GainMeetsTheTargetUnlessThePeakWouldPassTheCeiling) {
  EXPECT_DOUBLE_EQ(LoudnessGain({-26, -12, false}, -16, -1), 10);
  EXPECT_DOUBLE_EQ(LoudnessGain({-20, -3, false}, -16, -1), 2);
  EXPECT_DOUBLE_EQ(LoudnessGain({-70, -99, true}, -16, -1), 0);
}

// The gates fall on the sound as it is after the gain: a quiet clip whose
// softer half lies under -70 LUFS measures -64 alone, but after the 48 dB
// that would seem to bring it to -16 both halves count and it plays at
// -18.4; the gain that matches takes them in.
TEST(SoundTest, MatchesLoudnessWithTheGatesAsTheyFallAfterTheGain) {
  std::vector<double> blocks(50, -64.0);
  blocks.insert(blocks.end(), 50, -72.0);
  EXPECT_NEAR(GatedLoudness(blocks, 0), -64, 1e-9);
  EXPECT_NEAR(GatedLoudness(blocks, 48), -18.4, 0.05);
  const double gain = MatchingGain(blocks, -16);
  EXPECT_NEAR(GatedLoudness(blocks, gain), -16, 0.05);
  EXPECT_GT(gain, 50);
  // A steady sound takes the plain difference; the relative gate leaves out
  // what lies more than 10 LU under the rest.
  const std::vector<double> steady(30, -30.0);
  EXPECT_NEAR(MatchingGain(steady, -16), 14, 1e-9);
  std::vector<double> with_pauses(steady);
  with_pauses.insert(with_pauses.end(), 30, -45.0);
  EXPECT_NEAR(GatedLoudness(with_pauses, 0), -30, 1e-9);
  EXPECT_DOUBLE_EQ(MatchingGain({}, -16), 0);
  EXPECT_DOUBLE_EQ(GatedLoudness({}, 10), -70);
}

// A fade leaves the first sample and the last at silence, moves by less
// than a step from one sample to the next on a full-scale sound, and
// leaves the middle whole.
TEST(SoundTest, FadesTheEndsOfASoundFromAndToSilence) {
  for (std::uint8_t level : {std::uint8_t{255}, std::uint8_t{0}, std::uint8_t{200}}) {
    std::vector<std::uint8_t> in(kFadeSamples, level), out(kFadeSamples, level);
    FadeIn(in);
    FadeOut(out);
    EXPECT_EQ(in.front(), 128) << int{level};
    EXPECT_EQ(out.back(), 128) << int{level};
    EXPECT_NEAR(in.back(), level, 1) << int{level};
    EXPECT_NEAR(out.front(), level, 1) << int{level};
    for (std::size_t i = 1; i < kFadeSamples; ++i) {
      EXPECT_LE(std::abs(in[i] - in[i - 1]), 1) << i;
      EXPECT_EQ(out[i], in[kFadeSamples - 1 - i]) << "the mirror of the fade in, at " << i;
    }
  }
}

// 48,000 Hz becomes 44,100 samples a second, the tone keeps its level and
// frequency, and the pieces the samples come in do not matter.
TEST(SoundTest, ResamplesToTheDiscRate) {
  const std::vector<float> tone = Tone(48000, 440, 0.5, 2);
  const std::vector<std::uint8_t> out = To8Bits(tone, 48000, 0, SoundDither::kNone);
  EXPECT_NEAR(static_cast<double>(out.size()), 2.0 * kAudioSampleRate, 2);
  EXPECT_EQ(out, To8Bits(tone, 48000, 0, SoundDither::kNone, 777));
  double error = 0;
  std::size_t count = 0;
  for (std::size_t n = 2000; n + 2000 < out.size(); ++n) {
    const double wanted = 128 + std::round(64 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / kAudioSampleRate));
    error += std::abs(out[n] - wanted);
    ++count;
  }
  EXPECT_LT(error / static_cast<double>(count), 0.6);
}

// A rate that shares few factors with 44,100 (a prime, as a crafted file
// may claim) keeps the filter small, and still gives 44,100 samples a
// second of the same tone; the rates of real files keep their exact ratio.
TEST(SoundTest, ResamplesAnyRateWithASmallFilter) {
  struct Case {
    int rate;
    std::size_t exact_filter;  // 0: larger than the filter takes
  } cases[] = {{383993, 0}, {100003, 0}, {44111, 0}, {48000, 147 * 36}, {8000, 441 * 32}, {96000, 147 * 70}};
  for (const Case& c : cases) {
    SoundTo8Bits sound(c.rate, 0, SoundDither::kNone);
    EXPECT_LE(sound.filter_size(), static_cast<std::size_t>(SoundTo8Bits::kMostFilterTaps)) << c.rate;
    if (c.exact_filter != 0) {
      EXPECT_EQ(sound.filter_size(), c.exact_filter) << c.rate;
    }
    const std::vector<float> tone = Tone(c.rate, 440, 0.5, 3);
    std::vector<std::uint8_t> out;
    sound.Add(tone, &out);
    sound.Finish(&out);
    EXPECT_NEAR(static_cast<double>(out.size()), 3.0 * kAudioSampleRate, 3) << c.rate;
    // In step with the tone to the end: the last second against the wanted.
    double error = 0;
    for (std::size_t n = out.size() - kAudioSampleRate; n + 2000 < out.size(); ++n) {
      error += std::abs(out[n] - (128 + std::round(64 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) /
                                                                   kAudioSampleRate))));
    }
    EXPECT_LT(error / (kAudioSampleRate - 2000), 0.6) << c.rate;
  }
}

// The dithers: rounding alone loses nothing on average; triangular dither
// keeps the mean of a level between two steps, where rounding cannot; the
// same sound gives the same bytes.
TEST(SoundTest, RoundsAndDithersTo8Bits) {
  const std::vector<float> between(44100, static_cast<float>(0.3 / 128));  // 0.3 of a step
  for (SoundDither dither : {SoundDither::kTriangular, SoundDither::kShaped}) {
    const std::vector<std::uint8_t> out = To8Bits(between, kAudioSampleRate, 0, dither);
    ASSERT_EQ(out.size(), between.size());
    double mean = 0;
    for (std::uint8_t v : out) mean += v - 128.0;
    EXPECT_NEAR(mean / static_cast<double>(out.size()), 0.3, 0.03);
    EXPECT_EQ(out, To8Bits(between, kAudioSampleRate, 0, dither));
  }
  const std::vector<std::uint8_t> plain = To8Bits(between, kAudioSampleRate, 0, SoundDither::kNone);
  EXPECT_EQ(plain, std::vector<std::uint8_t>(between.size(), 128));
  const std::vector<float> loud = {2.0f, -2.0f, 1.0f, -1.0f};
  EXPECT_EQ(To8Bits(loud, kAudioSampleRate, 0, SoundDither::kNone), (std::vector<std::uint8_t>{255, 0, 255, 0}));
  EXPECT_EQ(To8Bits({0.25f}, kAudioSampleRate, 6.0206, SoundDither::kNone), (std::vector<std::uint8_t>{192}));
}

}  // namespace
}  // namespace zezoreduz
