// Measures what razi prepare makes of videos as cameras, editors and ffmpeg
// write them, made by bench/make-real-clips:
//
//   real_video_bench [--folder DIR]
//
// - sound in step: a flash and a beep in clips whose sound or pictures start
//   2 s late, cut by a stream copy or moved whole, prepared whole and in
//   parts; the offset between them on the disc against a player's (goal:
//   within 10 ms);
// - shape: a circle in anamorphic HDV, DV and DVD, a phone's turned portrait
//   and 10-bit HEVC, as its width over its height on the disc, from the
//   moments of its greys (goal: within 5 % of round), and where the picture
//   lies in the frame;
// - fields: a bar and a disc moving fast in interlaced video, marked and
//   not, against the progressive original at the same moments, PSNR after a
//   blur of 1 pixel, deinterlaced and woven (goal: at least 2 dB better);
// - cuts: parts of a steady tone cut anywhere, the jump from the header's
//   silence into the first sample and from the last to silence (goal: at
//   most 2 steps), and the largest step from sample to sample in the first
//   and last 5 ms beside that of the rest, with the fade and without;
// - loudness: quiet speech, dense music, a clip above full scale and two
//   sources 40 dB apart, each track's loudness and peak, the samples at full
//   scale, and whether razi limited the peaks (goal: within 1 LU of -16
//   LUFS, none clipped).
//
// razi is found beside this program, the script in the source tree, ffmpeg
// on PATH. The clips stay in DIR for the page's benchmark to use.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/measures.h"

namespace {

using namespace measures;

constexpr int kRate = 44100;
constexpr double kFrameMs = 1000.0 / 15;

// What razi printed on stdout for `args`; exits when it fails.
std::string Razi(const std::vector<std::string>& args, const fs::path& scratch) {
  return CommandSays("'" + (bench::BinFolder() / "razi").string() + "'", args, "> ", scratch);
}

// The frames razi prepared in `disc`, as the greys they show.
std::vector<Frame> Prepared(const fs::path& disc) { return ShownFrames(disc / "Files", 100000); }

// --- sound in step ---------------------------------------------------------

struct StepCase {
  const char* clip;
  std::vector<std::string> part;
  double player_ms;  // the beep after the flash, as a player shows them
};

void MeasureStep(const fs::path& clips, const fs::path& work) {
  const StepCase cases[] = {
      {"flash.mp4", {}, 0},
      {"flash.mp4", {"--start", "1.4", "--duration", "4"}, 0},
      {"flash.mp4", {"--start", "0.37", "--duration", "4"}, 0},
      {"sound-late.mp4", {}, 2000},
      {"sound-late.mp4", {"--start", "0.37", "--duration", "12"}, 2000},
      {"sound-late.mkv", {}, 2000},
      {"sound-late.mkv", {"--start", "1.4", "--duration", "4"}, 2000},
      {"sound-late.ts", {}, 2000},
      {"sound-late.ts", {"--start", "1.4", "--duration", "4"}, 2000},
      {"pictures-late.mp4", {}, -2000},
      {"pictures-late.mp4", {"--start", "2.4", "--duration", "4"}, -2000},
      {"pictures-late.mkv", {}, -2000},
      {"pictures-late.mkv", {"--start", "0.37", "--duration", "12"}, -2000},
      {"cut.mp4", {}, 0},
      {"moved.mp4", {}, 0},
  };
  std::printf("sound in step: a flash and a beep, the beep's offset after the flash\n");
  std::printf("%-20s %-12s %10s %10s %8s\n", "clip", "part", "player", "disc", "error");
  double worst = 0;
  int k = 0;
  for (const StepCase& c : cases) {
    const fs::path disc = work / ("step" + std::to_string(k++));
    std::vector<std::string> args{"prepare", (clips / c.clip).string(), disc.string(), "--loudness", "off"};
    args.insert(args.end(), c.part.begin(), c.part.end());
    Razi(args, work / "razi.txt");
    const std::vector<Frame> frames = Prepared(disc);
    const Bytes samples = Samples(disc / "Files" / "audio.wav");
    std::size_t flash = 0;
    while (flash < frames.size() && std::accumulate(frames[flash].begin(), frames[flash].end(), 0.0) / kPixels < 128) {
      ++flash;
    }
    std::size_t beep = 0;
    while (beep < samples.size() && std::abs(samples[beep] - 128) <= 20) ++beep;
    const std::string part = c.part.empty() ? "whole" : "@" + c.part[1] + "+" + c.part[3];
    if (flash == frames.size() || beep == samples.size()) {
      std::printf("%-20s %-12s %+8.0f ms   no %s\n", c.clip, part.c_str(), c.player_ms,
                  flash == frames.size() ? "flash" : "beep");
      worst = 1e9;
      continue;
    }
    const double disc_ms = 1000.0 * static_cast<double>(beep) / kRate - kFrameMs * static_cast<double>(flash);
    worst = std::max(worst, std::abs(disc_ms - c.player_ms));
    std::printf("%-20s %-12s %+8.0f ms %+8.1f ms %+6.1f ms\n", c.clip, part.c_str(), c.player_ms, disc_ms,
                disc_ms - c.player_ms);
  }
  std::printf("largest error     %.1f ms (goal: at most 10 ms)\n\n", worst);
}

// --- shape ---------------------------------------------------------------------

// The width over the height of the bright shape in `frame`, from the second
// moments of its greys above `background`; and the rows the picture takes.
struct Shape {
  double roundness = 0;
  int first_row = 0, rows = 0, first_column = 0, columns = 0;
};

Shape ShapeOf(const Frame& frame) {
  Shape shape;
  int top = kSide, bottom = -1, left = kSide, right = -1;
  double mass = 0, sx = 0, sy = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int grey = frame[static_cast<std::size_t>(y * kSide + x)];
      if (grey > 0) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    }
  }
  // The background is the picture's mid grey: what lies well above it is the circle.
  auto weight = [&](int grey) { return std::clamp((grey - 150.0) / (255 - 150.0), 0.0, 1.0); };
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const double w = weight(frame[static_cast<std::size_t>(y * kSide + x)]);
      mass += w, sx += w * x, sy += w * y;
    }
  }
  const double cx = sx / mass, cy = sy / mass;
  double vx = 0, vy = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const double w = weight(frame[static_cast<std::size_t>(y * kSide + x)]);
      vx += w * (x - cx) * (x - cx), vy += w * (y - cy) * (y - cy);
    }
  }
  shape.roundness = std::sqrt(vx / vy);
  shape.first_row = top, shape.rows = bottom - top + 1, shape.first_column = left, shape.columns = right - left + 1;
  return shape;
}

void MeasureShape(const fs::path& clips, const fs::path& work) {
  const char* names[] = {"hdv.mp4", "dv-wide.dv", "dvd.mpg", "portrait.mp4", "hevc10.mp4"};
  std::printf("shape: a circle, its width over its height on the disc\n");
  std::printf("%-16s %10s %12s %14s\n", "clip", "roundness", "rows", "columns");
  double worst = 0;
  for (const char* name : names) {
    const fs::path disc = work / (std::string("shape-") + name);
    Razi({"prepare", (clips / name).string(), disc.string(), "--dither", "none"}, work / "razi.txt");
    const std::vector<Frame> frames = Prepared(disc);
    const Shape shape = ShapeOf(frames[frames.size() / 2]);
    worst = std::max(worst, std::abs(shape.roundness - 1));
    std::printf("%-16s %9.1f%% %5d from %2d %6d from %2d\n", name, 100 * (shape.roundness - 1), shape.rows, shape.first_row,
                shape.columns, shape.first_column);
  }
  std::printf("furthest from round %.1f %% (goal: at most 5 %%)\n\n", 100 * worst);
}

// --- fields --------------------------------------------------------------------

double BlurredPsnr(const std::vector<Frame>& reference, const std::vector<Frame>& shown) {
  const std::size_t count = std::min(reference.size(), shown.size());
  double squared = 0;
  for (std::size_t f = 0; f < count; ++f) {
    const auto a = Blurred(reference[f]), b = Blurred(shown[f]);
    for (std::size_t p = 0; p < kPixels; ++p) squared += (b[p] - a[p]) * (b[p] - a[p]);
  }
  return Psnr(squared, count * kPixels);
}

void MeasureFields(const fs::path& clips, const fs::path& work) {
  WriteReference(clips / "moving.mkv", work / "moving.gray");
  const std::vector<Frame> reference = Frames(ReadBytes(work / "moving.gray"));
  std::printf("fields: a bar and a disc moving fast, against the progressive original (PSNR after a blur of 1 px)\n");
  double least_gain = 1e9;
  for (const char* name : {"interlaced.mpg", "interlaced-unmarked.avi"}) {
    double psnr[2] = {};
    for (int woven = 0; woven < 2; ++woven) {
      const fs::path disc = work / (std::string("fields-") + name + (woven ? "-woven" : ""));
      Razi({"prepare", (clips / name).string(), disc.string(), "--deinterlace", woven ? "off" : "auto"},
           work / "razi.txt");
      psnr[woven] = BlurredPsnr(reference, Prepared(disc));
    }
    least_gain = std::min(least_gain, psnr[0] - psnr[1]);
    std::printf("%-24s deinterlaced %5.1f dB, woven %5.1f dB: %+5.1f dB\n", name, psnr[0], psnr[1], psnr[0] - psnr[1]);
  }
  std::printf("least gain        %.1f dB (goal: at least 2 dB)\n\n", least_gain);
}

// --- cuts ----------------------------------------------------------------------

struct Ends {
  int from_silence = 0, to_silence = 0;  // the jumps across the track's two ends
  int largest_step = 0;                  // between two samples in the first and last 5 ms
  int elsewhere = 0;                     // the same between them: the tone's and its dither's own
};

Ends EndsOf(const Bytes& samples) {
  constexpr std::size_t kEnd = 5 * kRate / 1000;
  Ends ends;
  ends.from_silence = std::abs(samples.front() - 128);
  ends.to_silence = std::abs(samples.back() - 128);
  for (std::size_t i = 1; i < kEnd; ++i) {
    const std::size_t j = samples.size() - i;
    ends.largest_step = std::max({ends.largest_step, std::abs(samples[i] - samples[i - 1]), std::abs(samples[j] - samples[j - 1])});
  }
  for (std::size_t i = kEnd; i + kEnd < samples.size(); ++i) {
    ends.elsewhere = std::max(ends.elsewhere, std::abs(samples[i] - samples[i - 1]));
  }
  return ends;
}

void MeasureCuts(const fs::path& clips, const fs::path& work) {
  const std::vector<std::vector<std::string>> parts = {
      {"--start", "0.37", "--duration", "2.01"}, {"--start", "1.03", "--duration", "2.5"},
      {"--start", "2.51", "--duration", "1.7"}, {"--start", "4.2", "--duration", "3.3"}};
  std::printf("cuts: parts of a steady tone, the jumps at the track's ends, in 8-bit steps\n");
  std::printf("%-14s %-6s %12s %10s %14s %10s\n", "part", "fade", "from silence", "to silence", "step at ends",
              "elsewhere");
  int worst = 0, worst_step = 0, least_elsewhere = 255;
  int k = 0;
  for (const std::vector<std::string>& part : parts) {
    for (const char* fade : {"on", "off"}) {
      const fs::path disc = work / ("cut" + std::to_string(k++));
      std::vector<std::string> args{"prepare", (clips / "tone.mkv").string(), disc.string(), "--fade", fade};
      args.insert(args.end(), part.begin(), part.end());
      Razi(args, work / "razi.txt");
      const Ends ends = EndsOf(Samples(disc / "Files" / "audio.wav"));
      if (std::string(fade) == "on") {
        worst = std::max({worst, ends.from_silence, ends.to_silence});
        worst_step = std::max(worst_step, ends.largest_step);
        least_elsewhere = std::min(least_elsewhere, ends.elsewhere);
      }
      std::printf("@%-13s %-6s %12d %10d %14d %10d\n", (part[1] + "+" + part[3]).c_str(), fade, ends.from_silence,
                  ends.to_silence, ends.largest_step, ends.elsewhere);
    }
  }
  std::printf("with the fade: jumps at the ends at most %d steps (goal: at most 2); steps in the first and last 5 ms\n"
              "at most %d, where the tone and its dither move up to %d elsewhere\n\n",
              worst, worst_step, least_elsewhere);
}

// --- loudness ------------------------------------------------------------------

void MeasureLoudness(const fs::path& clips, const fs::path& work) {
  const char* names[] = {"speech.mkv", "music.mkv", "above-full-scale.mkv", "noise-quiet.mkv", "noise-loud.mkv",
                         "flash.mp4"};
  std::printf("loudness: each track (target -16 LUFS, at most -1 dBTP)\n");
  std::printf("%-22s %10s %10s %12s %8s\n", "clip", "loudness", "peak", "full scale", "limited");
  double furthest = 0;
  long clipped = 0;
  for (const char* name : names) {
    const fs::path disc = work / (std::string("loud-") + name);
    const std::string said = Razi({"prepare", (clips / name).string(), disc.string()}, work / "razi.txt");
    const fs::path wav = disc / "Files" / "audio.wav";
    const std::string meter =
        FfmpegSays({"-i", wav.string(), "-af", "ebur128=peak=true:framelog=verbose", "-f", "null", "-"}, work / "ffmpeg.txt");
    const std::size_t at = meter.rfind("I:"), peak_at = meter.rfind("Peak:");
    const double lufs = at == std::string::npos ? -99 : std::atof(meter.c_str() + at + 2);
    const double peak = peak_at == std::string::npos ? -99 : std::atof(meter.c_str() + peak_at + 5);
    const long full = FullScale(Samples(wav));
    const std::size_t limited = said.find("limited by up to ");
    const std::string by = limited == std::string::npos ? "no" : said.substr(limited + 17, said.find(' ', limited + 17) - limited - 17) + " dB";
    furthest = std::max(furthest, std::abs(lufs + 16));
    clipped += full;
    std::printf("%-22s %5.1f LUFS %6.1f dBTP %9ld %10s\n", name, lufs, peak, full, by.c_str());
  }
  std::printf("furthest from the target %.1f LU (goal: at most 1), samples at full scale %ld (goal: none)\n", furthest,
              clipped);
}

// Dark and pale scenes: the levels each frame uses, the PSNR after a blur
// against the scene stretched by hand, and the share of pixels whose level
// changes from frame to frame, with --levels as-is, full and auto.
void MeasureLevels(const fs::path& clips, const fs::path& work) {
  std::printf("\n%-12s %-8s %12s %10s %10s %8s\n", "clip", "levels", "levels/frame", "blurred", "changing", "x as-is");
  for (const char* name : {"dark.mp4", "bright.mp4"}) {
    const fs::path reference = work / (std::string(name) + ".gray");
    measures::WriteReference(clips / name, reference);
    const std::vector<measures::Frame> original = measures::Frames(measures::ReadBytes(reference));
    zezoreduz::MediaInfo info;
    std::string err;
    zezoreduz::Probe((clips / name).string(), &info, &err);
    const zezoreduz::Placement place = zezoreduz::PlacePicture(info.shape, zezoreduz::PictureFit::kPad);
    const std::vector<measures::Frame> stretched = measures::Stretched(original, place);
    double plain = 0;
    for (const char* levels : {"as-is", "full", "auto"}) {
      const fs::path disc = work / (std::string(name) + "-" + levels);
      Razi({"prepare", (clips / name).string(), disc.string(), "--levels", levels}, work / "razi.txt");
      const std::vector<measures::Frame> shown = measures::ShownFrames(disc / "Files", original.size());
      const double changing = measures::Changing(shown);
      if (std::string(levels) == "as-is") plain = changing;
      std::printf("%-12s %-8s %12.1f %7.1f dB %9.2f%% %7.2fx\n", name, levels,
                  measures::SpreadOf(shown, place).levels, measures::BlurredPsnr(stretched, shown), 100 * changing,
                  plain > 0 ? changing / plain : 1.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = (fs::temp_directory_path() / "zezoreduz-real-video-bench").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  const fs::path clips = fs::path(folder) / "clips", work = fs::path(folder) / "work";
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string make = std::string(ZEZOREDUZ_SOURCE_DIR) + "/bench/make-real-clips";
  if (!fs::exists(clips / "noise-loud.mkv") || !fs::exists(clips / "sound-late.ts") || !fs::exists(clips / "dark.mp4")) {
    bench::Time({make, clips.string()});
  }
  std::printf("clips in %s (made by bench/make-real-clips)\n\n", clips.c_str());
  MeasureStep(clips, work);
  MeasureShape(clips, work);
  MeasureFields(clips, work);
  MeasureCuts(clips, work);
  MeasureLoudness(clips, work);
  MeasureLevels(clips, work);
  fs::remove_all(work);
  return 0;
}
