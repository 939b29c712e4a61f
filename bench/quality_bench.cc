// Measures what razi prepare makes of pictures and sound against what they
// were, for each way of dithering: the figures the defaults are chosen by.
//
//   quality_bench [--seconds S] [--folder DIR] [--picture OUT.png] [--levels-only dark,bright,...]
//
// It makes four videos with ffmpeg's own sources, each with a sound: a test
// pattern with gradients and a -40 dBFS tone, still colour bars with a
// louder tone, a zoom into the Mandelbrot set with a sweep, and a gentle
// grey ramp sweeping slowly up and down, with quiet pink noise. Each is
// prepared with every picture dither and compared, frame by frame, with the
// video scaled to 80 x 80 by razi's own filters, in grey before the levels:
// PSNR, PSNR after a Gaussian blur of 1 pixel (a stand-in for the small
// screen), the mean error in each band of brightness, and the share of
// pixels whose level changes from one frame to the next, beside the
// source's own. "before" is the plain grey that prepare used to hand over,
// quantized by the converter. For the sound: the error against the source's
// mono mix in 8-bit steps, the highest spur beside the tone, the noise in
// the band a small speaker plays, the loudness of each track and the
// samples at full scale. Last, prepare's time against a plain ffmpeg
// command written by hand that scales the same video into grey frames, on
// five minutes of 720p H.264. With --picture it draws one frame of the
// pattern, the zoom and the ramp side by side: source, none, ordered,
// diffusion.
//
// razi is found beside this program, ffmpeg on PATH.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/measures.h"
#include "media/prepare_media.h"
#include "pictures/png_writer.h"
#include "track/track_encoder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using namespace measures;

constexpr int kRate = 44100;

struct Source {
  const char* name;
  std::string picture;  // a lavfi video source
  std::string sound;    // a lavfi audio source
};

// --- pictures ------------------------------------------------------------

// What the converter made of plain grey, before prepare chose the levels.
std::vector<Frame> Before(const std::vector<Frame>& source) {
  std::vector<Frame> shown = source;
  for (Frame& frame : shown) {
    for (std::uint8_t& v : frame) {
      std::int16_t grey = v;
      v = static_cast<std::uint8_t>(17 * zezoreduz::RoundHex(grey));
    }
  }
  return shown;
}

struct PictureFigures {
  double psnr = 0, blurred_psnr = 0;
  std::array<double, 16> band_error{};  // the mean error where the source is 16 b ... 16 b + 15
  std::array<long, 16> band_count{};
  double changing = 0;  // the share of pixels changing from frame to frame
};

PictureFigures Compare(const std::vector<Frame>& source, const std::vector<Frame>& shown) {
  PictureFigures figures;
  const std::size_t count = std::min(source.size(), shown.size());
  double squared = 0, blurred_squared = 0;
  long changed = 0, compared = 0;
  for (std::size_t f = 0; f < count; ++f) {
    const auto a = Blurred(source[f]), b = Blurred(shown[f]);
    for (std::size_t p = 0; p < kPixels; ++p) {
      const double error = static_cast<double>(shown[f][p]) - source[f][p];
      squared += error * error;
      blurred_squared += (b[p] - a[p]) * (b[p] - a[p]);
      figures.band_error[source[f][p] / 16] += error;
      ++figures.band_count[source[f][p] / 16];
      if (f > 0) {
        changed += shown[f][p] != shown[f - 1][p] ? 1 : 0;
        ++compared;
      }
    }
  }
  figures.psnr = Psnr(squared, count * kPixels);
  figures.blurred_psnr = Psnr(blurred_squared, count * kPixels);
  for (std::size_t b = 0; b < 16; ++b) {
    if (figures.band_count[b] > 0) figures.band_error[b] /= static_cast<double>(figures.band_count[b]);
  }
  figures.changing = compared == 0 ? 0 : static_cast<double>(changed) / static_cast<double>(compared);
  return figures;
}

// The share of pixels whose grey changes from frame to frame.
double SourceChanging(const std::vector<Frame>& source) {
  long changed = 0, compared = 0;
  for (std::size_t f = 1; f < source.size(); ++f) {
    for (std::size_t p = 0; p < kPixels; ++p) {
      changed += source[f][p] != source[f - 1][p] ? 1 : 0;
      ++compared;
    }
  }
  return compared == 0 ? 0 : static_cast<double>(changed) / static_cast<double>(compared);
}

// --- sound ---------------------------------------------------------------

void Fft(std::vector<std::complex<double>>* values) {
  std::vector<std::complex<double>>& a = *values;
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
    for (std::size_t i = 0; i < n; i += length) {
      std::complex<double> w(1);
      for (std::size_t j = 0; j < length / 2; ++j, w *= step) {
        const std::complex<double> u = a[i + j], v = a[i + j + length / 2] * w;
        a[i + j] = u + v;
        a[i + j + length / 2] = u - v;
      }
    }
  }
}

struct Spectrum {
  double tone = -200, spur = -200;  // dB re full scale
  double band_noise = -200;         // 300 ... 4,000 Hz, the tone left out
};

// The power spectrum of the samples, averaged over blocks of 65,536 under a
// Blackman-Harris window, in dB re a full-scale sine: the tone, the highest
// bin away from it, and the noise in the band a small speaker plays.
Spectrum SpectrumOf(const Bytes& samples) {
  constexpr std::size_t kBlock = 1 << 16;
  const std::size_t blocks = samples.size() / kBlock;
  std::vector<double> power(kBlock / 2, 0), window(kBlock);
  double window_sum = 0, window_squares = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const double t = 2 * M_PI * static_cast<double>(i) / (kBlock - 1);
    window[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    window_sum += window[i];
    window_squares += window[i] * window[i];
  }
  for (std::size_t b = 0; b < blocks; ++b) {
    std::vector<std::complex<double>> values(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) values[i] = (samples[b * kBlock + i] - 128.0) / 128.0 * window[i];
    Fft(&values);
    for (std::size_t k = 0; k < kBlock / 2; ++k) power[k] += std::norm(values[k]) / static_cast<double>(blocks);
  }
  Spectrum result;
  if (blocks == 0) return result;
  // A sine of amplitude A shows in its bin as (A sum(w) / 2)^2.
  const double full_scale = window_sum * window_sum / 4;
  std::size_t peak = 1;
  for (std::size_t k = 1; k < kBlock / 2; ++k) peak = power[k] > power[peak] ? k : peak;
  result.tone = 10 * std::log10(power[peak] / full_scale);
  double band = 0;
  for (std::size_t k = 4; k < kBlock / 2; ++k) {
    if (k + 16 > peak && k < peak + 16) continue;
    result.spur = std::max(result.spur, 10 * std::log10(power[k] / full_scale + 1e-30));
    const double hz = static_cast<double>(k) * kRate / kBlock;
    if (hz >= 300 && hz < 4000) band += power[k];
  }
  // Noise power: the bins' sum over the window's noise bandwidth, re a
  // full-scale sine's power of one half.
  result.band_noise = 10 * std::log10(band / (window_squares * kBlock / 2) * 2 + 1e-30);
  return result;
}

// The error of the 8-bit samples against the source's mono mix, in steps.
std::pair<double, double> SoundError(const Bytes& samples, const std::vector<double>& reference) {
  const std::size_t count = std::min(samples.size(), reference.size());
  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double error = (samples[i] - 128.0) - reference[i] * 128.0;
    sum += error;
    squares += error * error;
  }
  return {sum / static_cast<double>(count), std::sqrt(squares / static_cast<double>(count))};
}

// --- the picture for the README -------------------------------------------

// One frame of each of `rows`, side by side: source, none, ordered,
// diffusion, each enlarged 4 times, with a margin.
void DrawPicture(const std::vector<std::array<Frame, 4>>& rows, const std::string& out) {
  constexpr int kScale = 4, kMargin = 8;
  const int width = kMargin + 4 * (kSide * kScale + kMargin);
  const int height = kMargin + static_cast<int>(rows.size()) * (kSide * kScale + kMargin);
  std::ofstream file(out, std::ios::binary);
  zezoreduz::PngWriter png;
  std::string err;
  auto sink = [&file](std::span<const std::uint8_t> bytes, std::string*) {
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
  };
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width), 255);
  bool ok = png.Start(width, height, sink, &err);
  for (int y = 0; ok && y < height; ++y) {
    std::fill(line.begin(), line.end(), 255);
    const int row = (y - kMargin) / (kSide * kScale + kMargin);
    const int inner = (y - kMargin) % (kSide * kScale + kMargin);
    if (y >= kMargin && row < static_cast<int>(rows.size()) && inner < kSide * kScale) {
      for (int column = 0; column < 4; ++column) {
        const Frame& frame = rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        const int left = kMargin + column * (kSide * kScale + kMargin);
        for (int x = 0; x < kSide * kScale; ++x) {
          line[static_cast<std::size_t>(left + x)] =
              frame[static_cast<std::size_t>(inner / kScale * kSide + x / kScale)];
        }
      }
    }
    ok = png.AddRow(line, &err);
  }
  if (!ok || !png.Finish(&err)) {
    std::fprintf(stderr, "quality_bench: cannot write %s: %s\n", out.c_str(), err.c_str());
    std::exit(1);
  }
  std::printf("picture             %s (rows: the pattern, the zoom, the ramp; columns: source, none, ordered, "
              "diffusion)\n", out.c_str());
}

struct Setting {
  const char* name;
  std::vector<std::string> options;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 8;
  std::string folder = (fs::temp_directory_path() / "zezoreduz-quality-bench").string();
  std::string picture;
  std::string levels_only;  // the sources of the levels' table alone, by name, "dark,bright"
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
    else if (std::strcmp(argv[i], "--picture") == 0) picture = argv[i + 1];
    else if (std::strcmp(argv[i], "--levels-only") == 0) levels_only = argv[i + 1];
  }
  const std::string razi = (bench::BinFolder() / "razi").string();
  const fs::path work(folder);
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path scratch = work / "ffmpeg.txt";
  const std::string length = std::to_string(seconds);

  const Source sources[] = {
      {"pattern", "testsrc2=size=1280x720:rate=30", "sine=frequency=1000:sample_rate=48000,volume=0.08"},
      {"still", "smptehdbars=size=1280x720:rate=30", "sine=frequency=440:sample_rate=48000,volume=2"},
      {"zoom", "mandelbrot=size=640x480:rate=30",
       "aevalsrc='0.5*sin(2*PI*(20*t+2000*t*t/" + length + "))':s=48000"},
      {"ramp", "nullsrc=size=640x480:rate=30,geq=lum='clip(96+64*X/W+32*sin(2*PI*T/16),0,255)':cb=128:cr=128",
       "anoisesrc=color=pink:amplitude=0.02:sample_rate=48000"},
  };
  // A dark and a bright clip as a camera gives them: a moving scene whose
  // greys keep to a third of the range, with the sensor's noise.
  const Source lit_sources[] = {
      {"dark", "testsrc2=size=1280x720:rate=30,lutyuv=y='16+(val-16)*0.45',noise=alls=6:allf=t",
       "sine=frequency=500:sample_rate=48000,volume=0.1"},
      {"bright", "testsrc2=size=1280x720:rate=30,lutyuv=y='150+(val-16)*0.38',noise=alls=6:allf=t",
       "sine=frequency=500:sample_rate=48000,volume=0.1"},
  };
  const Setting settings[] = {
      {"none", {"--dither", "none"}},
      {"ordered", {"--dither", "ordered"}},
      {"diffusion", {"--dither", "diffusion"}},
  };
  const std::string fit = "fps=15,scale=80:80:force_original_aspect_ratio=decrease,pad=80:80:(ow-iw)/2:(oh-ih)/2,format=gray";

  std::printf("sources             %s s each, prepared with --fit pad (in %s)\n", length.c_str(), folder.c_str());

  std::printf("%-10s %-10s %8s %8s %9s %9s  %s\n", "source", "dither", "PSNR", "blurred", "changing",
              "source's", "mean error by brightness band (0-15, 16-31, ... 240-255)");
  std::vector<std::array<Frame, 4>> drawn;
  std::vector<double> loudness;
  for (const Source& source : sources) {
    if (!levels_only.empty()) break;
    const fs::path video = work / (std::string(source.name) + ".mkv");
    Ffmpeg({"-f", "lavfi", "-i", source.picture, "-f", "lavfi", "-i", source.sound, "-t", length, "-c:v", "ffv1",
            "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", video.string()});
    const fs::path reference = work / (std::string(source.name) + ".gray");
    measures::WriteReference(video, reference);
    const std::vector<Frame> original = Frames(ReadBytes(reference));
    const double source_changing = SourceChanging(original);

    auto print = [&](const char* name, const PictureFigures& f) {
      std::printf("%-10s %-10s %5.1f dB %5.1f dB %8.2f%% %8.2f%% ", source.name, name, f.psnr, f.blurred_psnr,
                  100 * f.changing, 100 * source_changing);
      for (std::size_t b = 0; b < 16; ++b) {
        if (f.band_count[b] == 0) std::printf("    .");
        else std::printf(" %+4.1f", f.band_error[b]);
      }
      std::printf("\n");
      std::fflush(stdout);
    };
    print("before", Compare(original, Before(original)));
    std::array<Frame, 4> row{};
    const std::size_t middle = original.size() / 2;
    if (!original.empty()) row[0] = original[middle];
    int column = 1;
    for (const Setting& setting : settings) {
      const fs::path disc = work / (std::string(source.name) + "-" + setting.name);
      std::vector<std::string> command{razi, "prepare", video.string(), disc.string()};
      command.insert(command.end(), setting.options.begin(), setting.options.end());
      bench::Time(command);
      const std::vector<Frame> shown = ShownFrames(disc / "Files", original.size());
      print(setting.name, Compare(original, shown));
      if (shown.size() > middle) row[static_cast<std::size_t>(column)] = shown[middle];
      ++column;
      if (std::string(setting.name) == "ordered") {
        if (std::optional<double> lufs = LoudnessOf(disc / "Files" / "audio.wav", scratch)) loudness.push_back(*lufs);
      }
    }
    if (std::string(source.name) != "still") drawn.push_back(row);
  }

  // Levels and sharpening, with the ordered dither, on every source and a
  // dark and a bright one: the levels each frame uses, the PSNR after a
  // blur against the source stretched by hand, the share of pixels whose
  // level changes from frame to frame (shimmer) beside as-is's, and the
  // edges shown beside as-is's.
  std::printf("\nlevels: against the source stretched to black and white over the whole clip (ordered dither)\n");
  std::printf("%-10s %-14s %12s %9s %9s %8s %8s\n", "source", "setting", "levels/frame", "blurred", "changing",
              "x as-is", "edges");
  const Setting lit_settings[] = {
      {"as-is", {"--levels", "as-is"}},
      {"full", {"--levels", "full"}},
      {"auto", {"--levels", "auto"}},
      {"sharpen", {"--sharpen", "on"}},
      {"auto+sharpen", {"--levels", "auto", "--sharpen", "on"}},
  };
  std::vector<Source> every(std::begin(sources), std::end(sources));
  every.insert(every.end(), std::begin(lit_sources), std::end(lit_sources));
  for (const Source& source : every) {
    if (!levels_only.empty() && ("," + levels_only + ",").find("," + std::string(source.name) + ",") == std::string::npos) {
      continue;
    }
    const fs::path video = work / (std::string(source.name) + ".mkv");
    if (!fs::exists(video)) {
      Ffmpeg({"-f", "lavfi", "-i", source.picture, "-f", "lavfi", "-i", source.sound, "-t", length, "-c:v", "ffv1",
              "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", video.string()});
    }
    const fs::path reference = work / (std::string(source.name) + ".gray");
    if (!fs::exists(reference)) measures::WriteReference(video, reference);
    zezoreduz::MediaInfo info;
    std::string err;
    zezoreduz::Probe(video.string(), &info, &err);
    const zezoreduz::Placement place = zezoreduz::PlacePicture(info.shape, zezoreduz::PictureFit::kPad);
    const std::vector<Frame> original = Frames(ReadBytes(reference));
    const std::vector<Frame> stretched = Stretched(original, place);
    double plain_changing = 0, plain_edges = 0;
    for (const Setting& setting : lit_settings) {
      const fs::path disc = work / (std::string(source.name) + "-levels-" + setting.name);
      std::vector<std::string> command{razi, "prepare", video.string(), disc.string()};
      command.insert(command.end(), setting.options.begin(), setting.options.end());
      bench::Time(command);
      const std::vector<Frame> shown = ShownFrames(disc / "Files", original.size());
      const PictureFigures figures = Compare(stretched, shown);
      const Spread spread = SpreadOf(shown, place);
      if (std::string(setting.name) == "as-is") {
        plain_changing = figures.changing;
        plain_edges = spread.edges;
      }
      std::printf("%-10s %-14s %12.1f %6.1f dB %8.2f%% %7.2fx %7.2fx\n", source.name, setting.name, spread.levels,
                  figures.blurred_psnr, 100 * figures.changing,
                  plain_changing > 0 ? figures.changing / plain_changing : 1.0,
                  plain_edges > 0 ? spread.edges / plain_edges : 1.0);
      std::fflush(stdout);
      fs::remove_all(disc);
    }
  }

  if (!levels_only.empty()) return 0;

  // The sound, from the pattern's -40 dBFS tone, at the source's own level.
  const fs::path tone_video = work / "pattern.mkv";
  const fs::path tone_reference = work / "tone.f64";
  Ffmpeg({"-i", tone_video.string(), "-vn", "-af", "aformat=sample_fmts=dbl:channel_layouts=mono,aresample=44100",
          "-f", "f64le", tone_reference.string()});
  std::vector<double> reference;
  {
    const Bytes raw = ReadBytes(tone_reference);
    reference.resize(raw.size() / 8);
    std::memcpy(reference.data(), raw.data(), reference.size() * 8);
  }
  std::printf("\nsound: a -40 dBFS tone of 1 kHz from 16 bits, --loudness off\n");
  std::printf("%-12s %14s %12s %18s %16s\n", "dither", "mean error", "rms error", "highest spur", "noise 0.3-4 kHz");
  const Setting sounds[] = {
      {"none", {"--audio-dither", "none"}},
      {"triangular", {"--audio-dither", "triangular"}},
      {"shaped", {"--audio-dither", "shaped"}},
  };
  for (const Setting& setting : sounds) {
    const fs::path disc = work / (std::string("tone-") + setting.name);
    std::vector<std::string> command{razi, "prepare", tone_video.string(), disc.string(), "--loudness", "off"};
    command.insert(command.end(), setting.options.begin(), setting.options.end());
    bench::Time(command);
    const Bytes samples = Samples(disc / "Files" / "audio.wav");
    const auto [mean, rms] = SoundError(samples, reference);
    const Spectrum spectrum = SpectrumOf(samples);
    std::printf("%-12s %+9.3f steps %6.3f steps %9.1f dB FS %10.1f dB FS\n", setting.name, mean, rms, spectrum.spur,
                spectrum.band_noise);
  }

  std::printf("\nloudness (default: -16 LUFS) of each source's track:");
  for (double lufs : loudness) std::printf(" %.1f", lufs);
  long clipped = 0;
  for (const Source& source : sources) {
    clipped += FullScale(Samples(work / (std::string(source.name) + "-ordered") / "Files" / "audio.wav"));
  }
  std::printf(" LUFS; samples at full scale: %ld\n", clipped);

  // Speed: prepare against a plain ffmpeg command that scales the same
  // video into grey frames, as one would write it by hand,
  // on five minutes of H.264 and AAC as a camera or a download gives them,
  // prepared into a new folder each time.
  const fs::path zoom = work / "minutes.mp4";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi", "-i", "sine=frequency=440",
          "-t", "300", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", zoom.string()});
  std::vector<double> prepared, decoded;
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(work / "speed");
    prepared.push_back(bench::Time({razi, "prepare", zoom.string(), (work / "speed").string()}).seconds);
    decoded.push_back(bench::Time({"/usr/bin/env", "ffmpeg", "-nostdin", "-loglevel", "error", "-i", zoom.string(),
                                   "-an", "-vf", fit, "-f", "rawvideo", "-pix_fmt", "gray", "-y", "/dev/null"})
                          .seconds);
  }
  std::printf("\nspeed               prepare %.2f s, a plain ffmpeg command %.2f s: %.2fx (goal: at most 1.05x)\n",
              bench::Median(prepared), bench::Median(decoded), bench::Median(prepared) / bench::Median(decoded));

  if (!picture.empty()) DrawPicture(drawn, picture);
  if (std::getenv("QUALITY_BENCH_KEEP") == nullptr) fs::remove_all(work);
  return 0;
}
