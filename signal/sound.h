#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A decoded sound as the disc carries it: its channels mixed to one in
// floating point, its loudness measured (EBU R128) and matched by one gain,
// resampled to 44,100 Hz and rounded to 8 bits, with dither. The steps that
// prepare has ffmpeg take, for decoders that hand over samples themselves.

namespace zezoreduz {

/// The channels of one moment mixed to one, as ffmpeg mixes them down: the
/// centre as it is, front left and right at -3 dB, the others at -6 dB,
/// the low-frequency channel left out. `channels` samples in the order of
/// WAV files (front left, front right, centre, LFE, back left, back right,
/// ...); 1 is mono, and orders of more than 6 channels are averaged.
double MonoMix(const float* samples, int channels);

/// How the last step to 8 bits is dithered.
enum class SoundDither {
  kTriangular,  ///< noise of a triangular spread: a steady hiss in place of distortion
  kShaped,      ///< the same, its noise moved up above the band a small speaker plays
  kNone,        ///< rounded only
};

/// The dither that `name` ("triangular", "shaped", "none") names.
std::optional<SoundDither> SoundDitherNamed(const std::string& name);

/// What a loudness meter measured.
struct LoudnessFigures {
  double integrated = -70;  ///< LUFS
  double true_peak = -99;   ///< dBTP
  bool silent = true;       ///< nothing above the meter's gate: no level to match
};

/// The integrated loudness of EBU R128 (K-weighted, in 400 ms blocks every
/// 100 ms, gated at -70 LUFS and 10 LU under the mean) and the true peak
/// (four times oversampled) of a mono sound at `rate` samples a second.
class LoudnessMeter {
 public:
  explicit LoudnessMeter(int rate);
  void Add(std::span<const float> samples);
  LoudnessFigures Figures() const;
  /// The loudness of each 400 ms block, one every 100 ms, LUFS: what
  /// MatchingGain takes.
  std::vector<double> Blocks() const;

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double Run(double x);
  };
  Biquad shelf_, high_pass_;
  std::size_t segment_samples_;
  std::size_t in_segment_ = 0;
  double segment_energy_ = 0;
  std::vector<double> segments_;  // mean squares of 100 ms each
  std::vector<float> history_;    // the last samples, for the oversampling
  double peak_ = 0;
};

/// The integrated loudness, in LUFS, of a sound whose 400 ms blocks (one
/// every 100 ms, as EBU R128 takes them) measure `blocks` LUFS each, once
/// a gain of `gain_db` is applied: the mean of the blocks above -70 LUFS,
/// then of those above 10 LU under that mean. -70 when no block passes.
double GatedLoudness(std::span<const double> blocks, double gain_db);

/// The one gain, in decibels, that brings the sound of `blocks` to `target`
/// LUFS, the gates taken as they fall on the sound after the gain: quiet
/// passages that the gate leaves out before it may count after it. 0 for a
/// sound with no block above the gate.
double MatchingGain(std::span<const double> blocks, double target);

/// The gain, in decibels, that brings a sound of `measured` to `target`
/// LUFS without its true peak passing `ceiling` dBTP: one gain for the whole
/// sound, lower than the target asks where the ceiling would be passed.
double LoudnessGain(const LoudnessFigures& measured, double target, double ceiling);

/// The loudness prepare matches to, and the true peak it keeps under.
inline constexpr double kTargetLoudness = -16.0;
inline constexpr double kTruePeakCeiling = -1.0;

/// How many 8-bit samples a track's sound fades in over at its start and
/// out over at its end: 5 ms, too short to be heard as a fade, long enough
/// that a sound cut anywhere starts and ends without a click.
inline constexpr std::size_t kFadeSamples = 220;

/// Fades the 8-bit samples `samples` in from silence over their length,
/// along a half cosine: the first is all but silent, the last all but
/// whole.
void FadeIn(std::span<std::uint8_t> samples);

/// Fades the 8-bit samples `samples` out to silence over their length, the
/// mirror of FadeIn.
void FadeOut(std::span<std::uint8_t> samples);

/// Turns a mono sound at any rate into the disc's 8-bit samples at 44,100
/// Hz: scaled by a gain, resampled with a windowed sinc, rounded with the
/// dither asked for. The same input gives the same bytes.
class SoundTo8Bits {
 public:
  /// The most coefficients the resampler's filter holds (4 MB): a rate
  /// whose exact ratio to 44,100 would take more is resampled at the
  /// nearest ratio that fits, less than a part in a million from it.
  static constexpr std::int64_t kMostFilterTaps = std::int64_t{1} << 20;

  SoundTo8Bits(int rate, double gain_db, SoundDither dither);

  /// Takes the next samples and appends the 8-bit samples they make to *out.
  void Add(std::span<const float> samples, std::vector<std::uint8_t>* out);
  /// Appends what is still held back at the end of the sound.
  void Finish(std::vector<std::uint8_t>* out);
  /// The coefficients of the resampler's filter: at most kMostFilterTaps.
  std::size_t filter_size() const { return filter_.size(); }

 private:
  std::uint8_t Round(double sample);
  void Emit(std::vector<std::uint8_t>* out, bool finishing);

  int in_rate_;
  double gain_;
  SoundDither dither_;
  // The resampler: output sample n lies at input position n * step_.
  int up_ = 1, down_ = 1;  // out / in rates, reduced
  int taps_;               // filter length each side of a phase
  std::vector<float> filter_;  // up_ phases of 2 * taps_ coefficients
  std::vector<float> input_;   // samples from input_start_ on
  std::int64_t input_start_ = 0;
  std::int64_t next_out_ = 0;
  std::int64_t received_ = 0;
  bool passthrough_ = false;
  // Dither: a fixed random sequence, and the noise shaper's past errors.
  std::uint32_t random_ = 0x2545F491u;
  double errors_[5] = {};
};

}  // namespace zezoreduz
