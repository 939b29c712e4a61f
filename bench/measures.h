#pragma once

// What the picture and sound benchmarks measure prepared workspaces with:
// reading frames and samples, running ffmpeg, the blur and PSNR, the
// loudness of a sound file, and the reference pictures razi's own filters
// make of a video before the levels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "media/prepare_media.h"
#include "signal/grey_picture.h"
#include "track/track_encoder.h"

namespace measures {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline constexpr int kSide = 80;
inline constexpr std::size_t kPixels = kSide * kSide;

inline Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> command{"/usr/bin/env", "ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  command.insert(command.end(), args.begin(), args.end());
  bench::Time(command);
}

// What the shell command `program` with `args` prints into `into` ("> " for
// stdout, "2> " for stderr), through the file `scratch`; exits when it
// fails.
inline std::string CommandSays(const std::string& program, const std::vector<std::string>& args, const char* into,
                               const fs::path& scratch) {
  std::string line = program;
  for (const std::string& arg : args) line += " '" + arg + "'";
  line += std::string(" ") + into + "'" + scratch.string() + "'";
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "bench: this failed: %s\n", line.c_str());
    std::exit(1);
  }
  const Bytes text = ReadBytes(scratch);
  return std::string(text.begin(), text.end());
}

// What ffmpeg prints on stderr for `args`, at the info level.
inline std::string FfmpegSays(const std::vector<std::string>& args, const fs::path& scratch) {
  return CommandSays("ffmpeg -nostdin -hide_banner -nostats", args, "2> ", scratch);
}


// An 80 x 80 picture: greys, or levels x 17.
using Frame = std::array<std::uint8_t, kPixels>;

// The frames of a raw 80 x 80 grey video.
inline std::vector<Frame> Frames(const Bytes& raw) {
  std::vector<Frame> frames(raw.size() / kPixels);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(f * kPixels), kPixels, frames[f].begin());
  }
  return frames;
}

// The levels the converter takes from the frame images of `files`, as the
// greys they show (17 x level), for `count` frames.
inline std::vector<Frame> ShownFrames(const fs::path& files, std::size_t count) {
  std::vector<Frame> frames;
  for (std::size_t k = 0; k < count; ++k) {
    const Bytes bmp = ReadBytes(files / (std::to_string(k) + ".bmp"));
    if (bmp.size() < 54 + 3 * kPixels) break;
    Frame frame;
    for (int row = 0; row < kSide; ++row) {
      for (int col = 0; col < kSide; ++col) {
        std::int16_t green = bmp[54 + 3 * static_cast<std::size_t>((kSide - 1 - row) * kSide + col) + 1];
        frame[static_cast<std::size_t>(row * kSide + col)] =
            static_cast<std::uint8_t>(17 * zezoreduz::RoundHex(green));
      }
    }
    frames.push_back(frame);
  }
  return frames;
}


// A Gaussian blur of sigma 1 pixel, the edges held.
inline std::array<double, kPixels> Blurred(const Frame& frame) {
  constexpr int kRadius = 3;
  std::array<double, 2 * kRadius + 1> weights{};
  double sum = 0;
  for (int i = -kRadius; i <= kRadius; ++i) sum += weights[static_cast<std::size_t>(i + kRadius)] = std::exp(-i * i / 2.0);
  for (double& w : weights) w /= sum;
  std::array<double, kPixels> across{}, out{};
  auto at = [](int x, int y) { return static_cast<std::size_t>(std::clamp(y, 0, kSide - 1) * kSide + std::clamp(x, 0, kSide - 1)); };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double v = 0;
      for (int i = -kRadius; i <= kRadius; ++i) v += weights[static_cast<std::size_t>(i + kRadius)] * frame[at(x + i, y)];
      across[at(x, y)] = v;
    }
  }
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double v = 0;
      for (int i = -kRadius; i <= kRadius; ++i) v += weights[static_cast<std::size_t>(i + kRadius)] * across[at(x, y + i)];
      out[at(x, y)] = v;
    }
  }
  return out;
}

inline double Psnr(double squared_error, std::size_t count) {
  const double mse = squared_error / static_cast<double>(count);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}


// The samples of an 8-bit WAV file as prepare writes it, after its header.
inline Bytes Samples(const fs::path& wav) {
  Bytes bytes = ReadBytes(wav);
  return bytes.size() > 44 ? Bytes(bytes.begin() + 44, bytes.end()) : Bytes{};
}


inline std::optional<double> LoudnessOf(const fs::path& wav, const fs::path& scratch) {
  const std::string said =
      FfmpegSays({"-i", wav.string(), "-af", "ebur128=framelog=verbose", "-f", "null", "-"}, scratch);
  const std::size_t at = said.rfind("I:");
  if (at == std::string::npos) return std::nullopt;
  return std::atof(said.c_str() + at + 2);
}

inline long FullScale(const Bytes& samples) {
  return std::count_if(samples.begin(), samples.end(), [](std::uint8_t s) { return s == 0 || s == 255; });
}

// The pictures of `video` as razi prepare scales them (--fit `fit`), in
// grey before the levels, written to `out` as raw 80 x 80 frames: 16-bit
// luma from ffmpeg through razi's own filters, made grey by its own rule.
inline void WriteReference(const fs::path& video, const fs::path& out,
                           zezoreduz::PictureFit fit = zezoreduz::PictureFit::kPad) {
  zezoreduz::TrackSettings settings;
  settings.fit = fit;
  zezoreduz::MediaInfo info;
  std::string err;
  if (!zezoreduz::Probe(video.string(), &info, &err)) {
    std::fprintf(stderr, "bench: %s\n", err.c_str());
    std::exit(1);
  }
  const fs::path luma = out.string() + ".16";
  Ffmpeg({"-i", video.string(), "-an", "-map", "0:" + std::to_string(info.video.index), "-vf",
          zezoreduz::PictureFilters(settings, info, {}), "-f", "rawvideo", "-pix_fmt", "gray16le", luma.string()});
  const Bytes wide = ReadBytes(luma);
  Bytes grey(wide.size() / 2);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = zezoreduz::LumaGrey(wide[2 * i] | wide[2 * i + 1] << 8, 16, true);
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(grey.data()),
                                             static_cast<std::streamsize>(grey.size()));
  fs::remove(luma);
}

// The frames of `source` stretched as a person would stretch the clip by
// hand: its darkest and brightest greys over all its frames (but for one
// pixel in a hundred each side), within the picture, taken to black and
// white. The reference the levels are measured against.
inline std::vector<Frame> Stretched(const std::vector<Frame>& source, const zezoreduz::Placement& place) {
  std::array<long, 256> counts{};
  long total = 0;
  auto inside = [&](std::size_t p) {
    const int x = static_cast<int>(p % kSide), y = static_cast<int>(p / kSide);
    return x >= place.left && x < place.left + place.width && y >= place.top && y < place.top + place.height;
  };
  for (const Frame& frame : source) {
    for (std::size_t p = 0; p < kPixels; ++p) {
      if (!inside(p)) continue;
      ++counts[frame[p]];
      ++total;
    }
  }
  int low = 0, high = 255;
  for (long seen = 0; low < 255 && (seen += counts[static_cast<std::size_t>(low)]) <= total / 100;) ++low;
  for (long seen = 0; high > 0 && (seen += counts[static_cast<std::size_t>(high)]) <= total / 100;) --high;
  high = std::max(high, low + 1);
  std::vector<Frame> stretched = source;
  for (Frame& frame : stretched) {
    for (std::size_t p = 0; p < kPixels; ++p) {
      if (inside(p)) frame[p] = static_cast<std::uint8_t>(std::clamp((frame[p] - low) * 255 / (high - low), 0, 255));
    }
  }
  return stretched;
}

// The levels a frame uses, counted over the picture, and the edges it
// shows: the mean step between neighbours, across and down.
struct Spread {
  double levels = 0;
  double edges = 0;
};
inline Spread SpreadOf(const std::vector<Frame>& shown, const zezoreduz::Placement& place) {
  Spread spread;
  long steps = 0;
  for (const Frame& frame : shown) {
    std::array<bool, 256> used{};
    for (int y = std::max(0, place.top); y < std::min(kSide, place.top + place.height); ++y) {
      for (int x = std::max(0, place.left); x < std::min(kSide, place.left + place.width); ++x) {
        const std::size_t p = static_cast<std::size_t>(y * kSide + x);
        used[frame[p]] = true;
        if (x + 1 < std::min(kSide, place.left + place.width)) {
          spread.edges += std::abs(frame[p + 1] - frame[p]);
          ++steps;
        }
        if (y + 1 < std::min(kSide, place.top + place.height)) {
          spread.edges += std::abs(frame[p + kSide] - frame[p]);
          ++steps;
        }
      }
    }
    spread.levels += static_cast<double>(std::count(used.begin(), used.end(), true));
  }
  if (!shown.empty()) spread.levels /= static_cast<double>(shown.size());
  if (steps > 0) spread.edges /= static_cast<double>(steps);
  return spread;
}

// The share of pixels whose level changes from one frame to the next.
inline double Changing(const std::vector<Frame>& shown) {
  long changed = 0, compared = 0;
  for (std::size_t f = 1; f < shown.size(); ++f) {
    for (std::size_t p = 0; p < kPixels; ++p) {
      changed += shown[f][p] != shown[f - 1][p] ? 1 : 0;
      ++compared;
    }
  }
  return compared == 0 ? 0 : static_cast<double>(changed) / static_cast<double>(compared);
}

// The PSNR of `shown` against `reference` after a blur of a pixel.
inline double BlurredPsnr(const std::vector<Frame>& reference, const std::vector<Frame>& shown) {
  const std::size_t count = std::min(reference.size(), shown.size());
  double squared = 0;
  for (std::size_t f = 0; f < count; ++f) {
    const auto a = Blurred(reference[f]), b = Blurred(shown[f]);
    for (std::size_t p = 0; p < kPixels; ++p) squared += (b[p] - a[p]) * (b[p] - a[p]);
  }
  return Psnr(squared, count * kPixels);
}

}  // namespace measures
