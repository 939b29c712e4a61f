#include "signal/sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "track/audio_format.h"
#include "track/track_encoder.h"

namespace zezoreduz {

namespace {

constexpr double kMinusThreeDb = std::numbers::sqrt2 / 2;

// The modified Bessel function of the first kind, order 0, for the window.
double BesselI0(double x) {
  // Sums the power series, each term being the last times (x / 2k) squared, until a term no longer
  // changes a double.
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// A Kaiser window over -1 ... 1 and sin(pi x) / (pi x): the windowed sinc
// that both the resampler and the oversampler of the peak meter take.
constexpr double kKaiserBeta = 9;
double Kaiser(double x) {
  // Returning here also keeps the square root's argument from going negative.
  if (x <= -1 || x >= 1) return 0;
  return BesselI0(kKaiserBeta * std::sqrt(1 - x * x)) / BesselI0(kKaiserBeta);
}
double Sinc(double x) {
  // The limit at 0, where the quotient would be 0 / 0.
  if (std::abs(x) < 1e-12) return 1;
  return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// The 4 x oversampler of the true-peak meter: 4 phases of 12 taps.
constexpr int kOversampling = 4;
constexpr int kPeakTaps = 12;
struct PeakFilter {
  float taps[kOversampling][kPeakTaps];
  PeakFilter() {
    for (int phase = 0; phase < kOversampling; ++phase) {
      double sum = 0;
      for (int k = 0; k < kPeakTaps; ++k) {
        // Phase p estimates the signal p / 4 of a sample after tap 5, so phase 0 gives back that
        // sample itself.
        const double d = (k - kPeakTaps / 2 + 1) - static_cast<double>(phase) / kOversampling;
        taps[phase][k] = static_cast<float>(Sinc(d) * Kaiser(d / (kPeakTaps / 2)));
        sum += taps[phase][k];
      }
      // Taps that sum to 1 leave a constant signal at its own level in every phase.
      for (float& tap : taps[phase]) tap = static_cast<float>(tap / sum);
    }
  }
};

// EBU R128's gates, in LUFS and LU, and a block's loudness from the mean
// square of its K-weighted samples, and back.
constexpr double kAbsoluteGate = -70, kRelativeGate = -10;
double BlockLoudness(double energy) { return -0.691 + 10 * std::log10(energy); }
double BlockEnergy(double loudness) { return std::pow(10.0, (loudness + 0.691) / 10); }

// A half cosine from 0 to 1 over `count` steps, at step `i`: never quite
// either end, so that neither the first sample nor the last is lost.
double FadeWeight(std::size_t i, std::size_t count) {
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i + 1) / static_cast<double>(count + 1));
}

void Fade(std::span<std::uint8_t> samples, bool in) {
  const std::size_t count = samples.size();
  for (std::size_t i = 0; i < count; ++i) {
    const double weight = FadeWeight(in ? i : count - 1 - i, count);
    const double value = (samples[i] - static_cast<double>(kSilentByte)) * weight;
    samples[i] = static_cast<std::uint8_t>(std::clamp(std::nearbyint(value) + kSilentByte, 0.0, 255.0));
  }
}

// The fraction nearest to `in` / `out` whose denominator is at most
// `most` (its best approximation, by continued fractions), as {in, out}.
std::pair<int, int> NearestStep(std::int64_t in, std::int64_t out, std::int64_t most) {
  // Convergents p / q of in / out, and the best semiconvergent at the end.
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  std::int64_t a = in, b = out;
  while (b != 0) {
    const std::int64_t whole = a / b;
    const std::int64_t q2 = q0 + whole * q1;
    if (q2 > most) {
      // The largest step towards the next convergent that stays within.
      const std::int64_t k = (most - q0) / q1;
      const std::int64_t pk = p0 + k * p1, qk = q0 + k * q1;
      // Whichever of the two lies nearer to in / out.
      const double wanted = static_cast<double>(in) / static_cast<double>(out);
      const bool semi = std::abs(static_cast<double>(pk) / static_cast<double>(qk) - wanted) <
                        std::abs(static_cast<double>(p1) / static_cast<double>(q1) - wanted);
      return semi ? std::pair<int, int>{static_cast<int>(pk), static_cast<int>(qk)}
                  : std::pair<int, int>{static_cast<int>(p1), static_cast<int>(q1)};
    }
    const std::int64_t p2 = p0 + whole * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const std::int64_t rest = a - whole * b;
    a = b;
    b = rest;
  }
  return {static_cast<int>(p1), static_cast<int>(q1)};
}

// Lipshitz's noise shaping for 44,100 Hz, as ffmpeg's aresample has it.
constexpr double kShaping[5] = {2.033, -2.165, 1.959, -1.590, 0.6149};

}  // namespace

// Reads `channels` interleaved samples of one instant. The result is not clamped and may pass full
// scale: two channels at 1.0 give 1.414.
double MonoMix(const float* samples, int channels) {
  switch (channels) {
    case 1:
      return samples[0];
    case 2:
      return kMinusThreeDb * (static_cast<double>(samples[0]) + samples[1]);
    case 6:  // 5.1: FL FR FC LFE BL BR
      // The LFE channel, samples[3], is left out of the mix.
      return kMinusThreeDb * (static_cast<double>(samples[0]) + samples[1]) + samples[2] +
             0.5 * (static_cast<double>(samples[4]) + samples[5]);
    default: {
      if (channels <= 0) return 0;
      double sum = 0;
      for (int c = 0; c < channels; ++c) sum += samples[c];
      return sum / channels;
    }
  }
}

std::optional<SoundDither> SoundDitherNamed(const std::string& name) {
  if (name == "triangular") return SoundDither::kTriangular;
  if (name == "shaped") return SoundDither::kShaped;
  if (name == "none") return SoundDither::kNone;
  return std::nullopt;
}

// Transposed direct form II: z1 and z2 carry the past between calls. z1 has to be updated first,
// since it takes the old z2.
double LoudnessMeter::Biquad::Run(double x) {
  const double y = b0 * x + z1;
  z1 = b1 * x - a1 * y + z2;
  z2 = b2 * x - a2 * y;
  return y;
}

// Energy is gathered in segments of a tenth of a second, rounded to whole samples: 4,410 at 44,100
// Hz, 1,103 at 11,025 Hz. At least one sample keeps the division in Add valid.
LoudnessMeter::LoudnessMeter(int rate) : segment_samples_(static_cast<std::size_t>(std::max(1, (rate + 5) / 10))) {
  // BS.1770's two stages for any rate: a high shelf for the head's effect,
  // then a high-pass (the "RLB" curve).
  const double fs = std::max(rate, 1);
  {
    const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(std::numbers::pi * f0 / fs);
    const double vh = std::pow(10.0, gain / 20), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    shelf_ = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
              2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * f0 / fs);
    const double a0 = 1 + k / q + k * k;
    high_pass_ = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
  }
}

void LoudnessMeter::Add(std::span<const float> samples) {
  static const PeakFilter kPeak;
  for (float sample : samples) {
    const double weighted = high_pass_.Run(shelf_.Run(sample));
    segment_energy_ += weighted * weighted;
    // A segment counts only once it is full, so an unfinished one at the end of the stream does
    // not reach Figures.
    if (++in_segment_ == segment_samples_) {
      segments_.push_back(segment_energy_ / static_cast<double>(segment_samples_));
      segment_energy_ = 0;
      in_segment_ = 0;
    }
    history_.push_back(sample);
    if (history_.size() == kPeakTaps) {
      for (const auto& taps : kPeak.taps) {
        double value = 0;
        for (int k = 0; k < kPeakTaps; ++k) value += taps[k] * history_[static_cast<std::size_t>(k)];
        peak_ = std::max(peak_, std::abs(value));
      }
      history_.erase(history_.begin());
    }
    // The plain sample counts too: interpolation starts only with the twelfth sample and runs
    // about six behind the newest.
    peak_ = std::max(peak_, static_cast<double>(std::abs(sample)));
  }
}

std::vector<double> LoudnessMeter::Blocks() const {
  std::vector<double> blocks;
  for (std::size_t i = 3; i < segments_.size(); ++i) {
    const double energy = (segments_[i - 3] + segments_[i - 2] + segments_[i - 1] + segments_[i]) / 4;
    if (energy > 0) blocks.push_back(BlockLoudness(energy));
  }
  return blocks;
}

LoudnessFigures LoudnessMeter::Figures() const {
  const std::vector<double> blocks = Blocks();
  LoudnessFigures figures;
  figures.true_peak = peak_ > 0 ? 20 * std::log10(peak_) : -99;
  figures.integrated = GatedLoudness(blocks, 0);
  figures.silent = figures.integrated <= kAbsoluteGate;
  return figures;
}

double GatedLoudness(std::span<const double> blocks, double gain_db) {
  auto mean_above = [&](double gate, bool* any) {
    double sum = 0;
    std::size_t count = 0;
    for (double block : blocks) {
      if (block + gain_db > gate) {
        sum += BlockEnergy(block + gain_db);
        ++count;
      }
    }
    *any = count > 0;
    return count > 0 ? sum / static_cast<double>(count) : 0;
  };
  bool any = false;
  const double absolute = mean_above(kAbsoluteGate, &any);
  if (!any) return kAbsoluteGate;
  const double gated = mean_above(std::max(kAbsoluteGate, BlockLoudness(absolute) + kRelativeGate), &any);
  return any ? BlockLoudness(gated) : kAbsoluteGate;
}

double MatchingGain(std::span<const double> blocks, double target) {
  // The loudness after a gain is the gain plus the gated mean, which falls
  // a little wherever a quieter block comes above the gate: a few steps
  // from the plain difference settle on the gain, or on the nearest where a
  // step falls between two.
  double gain = 0, best = 0, best_miss = -1;
  for (int step = 0; step < 8; ++step) {
    const double loudness = GatedLoudness(blocks, gain);
    if (loudness <= kAbsoluteGate && step == 0) return 0;
    const double miss = target - loudness;
    if (best_miss < 0 || std::abs(miss) < best_miss) {
      best = gain;
      best_miss = std::abs(miss);
    }
    if (std::abs(miss) < 0.01) break;
    gain += miss;
  }
  return best;
}

// The smaller gain wins, so the peak ceiling goes before the target: measured -20 with a peak of
// -3, target -14 and ceiling -1 give min(6, 2) = 2 dB.
double LoudnessGain(const LoudnessFigures& measured, double target, double ceiling) {
  if (measured.silent) return 0;
  return std::min(target - measured.integrated, ceiling - measured.true_peak);
}

void FadeIn(std::span<std::uint8_t> samples) { Fade(samples, true); }

void FadeOut(std::span<std::uint8_t> samples) { Fade(samples, false); }

SoundTo8Bits::SoundTo8Bits(int rate, double gain_db, SoundDither dither)
    : in_rate_(std::max(rate, 1)), gain_(std::pow(10.0, gain_db / 20)), dither_(dither) {
  const int divisor = std::gcd(in_rate_, kAudioSampleRate);
  up_ = kAudioSampleRate / divisor;
  down_ = in_rate_ / divisor;
  passthrough_ = up_ == down_;
  // Sixteen zero crossings each side, more when the band is narrowed for a
  // lower rate; the cut-off just under the lower of the two Nyquist rates.
  const double band = std::min(1.0, static_cast<double>(up_) / down_);
  const double cutoff = 0.97 * band;
  taps_ = static_cast<int>(std::ceil(16 / band));
  if (passthrough_) return;
  // A rate that shares few factors with 44,100 would want a phase for
  // nearly every output sample of a second; past kMostFilterTaps the step
  // from one output to the next is taken as the nearest fraction with few
  // enough phases instead, which plays at a speed off by less than a part
  // in a million.
  if (static_cast<std::int64_t>(up_) * 2 * taps_ > kMostFilterTaps) {
    const auto [in, out] = NearestStep(down_, up_, kMostFilterTaps / (2 * taps_));
    down_ = in;
    up_ = out;
  }
  filter_.resize(static_cast<std::size_t>(up_) * 2 * static_cast<std::size_t>(taps_));
  for (int phase = 0; phase < up_; ++phase) {
    float* taps = filter_.data() + static_cast<std::size_t>(phase) * 2 * static_cast<std::size_t>(taps_);
    double sum = 0;
    for (int k = 0; k < 2 * taps_; ++k) {
      // Tap k multiplies input sample i - taps_ + 1 + k, for an output at i + phase / up.
      const double d = (k - taps_ + 1) - static_cast<double>(phase) / up_;
      taps[k] = static_cast<float>(cutoff * Sinc(cutoff * d) * Kaiser(d / (taps_ + 1)));
      sum += taps[k];
    }
    for (int k = 0; k < 2 * taps_; ++k) taps[k] = static_cast<float>(taps[k] / sum);
  }
}

std::uint8_t SoundTo8Bits::Round(double sample) {
  double value = sample * gain_ * 128;
  // A sample that is no number plays as silence: no byte can be made of it.
  if (std::isnan(value)) value = 0;
  auto uniform = [this] {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return static_cast<double>(random_ >> 8) / (1 << 24);
  };
  double rounded = 0;
  switch (dither_) {
    case SoundDither::kNone:
      rounded = std::nearbyint(value);
      break;
    case SoundDither::kTriangular:
      rounded = std::nearbyint(value + uniform() - uniform());
      break;
    case SoundDither::kShaped: {
      double shaped = value;
      for (int i = 0; i < 5; ++i) shaped -= kShaping[i] * errors_[i];
      rounded = std::nearbyint(shaped + uniform() - uniform());
      std::copy_backward(errors_, errors_ + 4, errors_ + 5);
      errors_[0] = std::clamp(rounded - shaped, -2.0, 2.0);
      break;
    }
  }
  return static_cast<std::uint8_t>(std::clamp(rounded + kSilentByte, 0.0, 255.0));
}

void SoundTo8Bits::Add(std::span<const float> samples, std::vector<std::uint8_t>* out) {
  // Counted before Emit runs, which takes received_ as the end of the input.
  received_ += static_cast<std::int64_t>(samples.size());
  if (passthrough_) {
    for (float sample : samples) out->push_back(Round(sample));
    return;
  }
  input_.insert(input_.end(), samples.begin(), samples.end());
  Emit(out, false);
}

// Call once after the last Add: it emits the outputs that were still waiting for later input, with
// silence standing in for it.
void SoundTo8Bits::Finish(std::vector<std::uint8_t>* out) {
  if (!passthrough_) Emit(out, true);
}

void SoundTo8Bits::Emit(std::vector<std::uint8_t>* out, bool finishing) {
  // Input by its index in the whole stream; input_ holds only the part from input_start_ on, and
  // beyond either end there is silence.
  const auto at = [&](std::int64_t index) -> float {
    if (index < input_start_ || index >= received_) return 0;
    return input_[static_cast<std::size_t>(index - input_start_)];
  };
  for (;; ++next_out_) {
    // Output n lies at input position n x down_ / up_: at 147 / 160, output 1 is at 160 / 147,
    // sample 1 and phase 13.
    const std::int64_t position = next_out_ * down_;
    const std::int64_t i = position / up_;
    const int phase = static_cast<int>(position % up_);
    // The last tap reads sample i + taps_, so an output waits until that has come. When finishing,
    // outputs run to the end of the input: 160 samples give 147.
    if (finishing ? i >= received_ : i + taps_ >= received_) break;
    const float* taps = filter_.data() + static_cast<std::size_t>(phase) * 2 * static_cast<std::size_t>(taps_);
    double value = 0;
    const std::int64_t first = i - taps_ + 1;
    // With the whole window in input_, the taps run over it directly, without a range check for
    // each sample.
    if (first >= input_start_ && i + taps_ < received_) {
      const float* in = input_.data() + (first - input_start_);
      for (int k = 0; k < 2 * taps_; ++k) value += static_cast<double>(taps[k]) * in[k];
    } else {
      for (int k = 0; k < 2 * taps_; ++k) value += static_cast<double>(taps[k]) * at(first + k);
    }
    out->push_back(Round(value));
  }
  // Keep only the samples the next outputs reach back to.
  const std::int64_t keep_from = std::max<std::int64_t>(input_start_, next_out_ * down_ / up_ - taps_ + 1);
  // Erasing moves all that remains, so it waits until more than 65,536 samples are spent.
  // input_start_ has to advance by the same number.
  if (keep_from - input_start_ > 1 << 16) {
    input_.erase(input_.begin(), input_.begin() + (keep_from - input_start_));
    input_start_ = keep_from;
  }
}

}  // namespace zezoreduz
