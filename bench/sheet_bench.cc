// Times `razi preview FOLDER sheet.png`, the sheet of a whole disc, and the
// same as an SVG drawing, on full discs of a few and of many tracks, and
// reports the median time (goal: under a second) and razi's peak memory.
//
//   sheet_bench [--runs R] [--folder DIR]
//
// Each disc is made with razi sample and razi convert, a track at a time,
// its tracks as long as fit together, and finalized; the last one's tracks
// are all one track of noise, the picture that compresses worst. razi is
// found beside this program. The first run of each warms the cache and is
// not counted.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "disc/disc_plan.h"

namespace fs = std::filesystem;
using bench::Best;
using bench::Median;
using bench::Time;

namespace {

// The frames of each of `tracks` tracks that fill a disc: as many for each
// as fit, then one more for the first ones while that fits.
std::vector<std::int64_t> FullDisc(int tracks) {
  std::int64_t each = 0;
  while (tracks * zezoreduz::TrackKilobytes(each + 1) <= zezoreduz::kMostDiscKilobytes) ++each;
  std::vector<std::int64_t> frames(static_cast<std::size_t>(tracks), each);
  std::int64_t kilobytes = tracks * zezoreduz::TrackKilobytes(each);
  for (std::int64_t& track : frames) {
    const std::int64_t more = zezoreduz::TrackKilobytes(track + 1) - zezoreduz::TrackKilobytes(track);
    if (kilobytes + more > zezoreduz::kMostDiscKilobytes) break;
    ++track;
    kilobytes += more;
  }
  return frames;
}

// Fills `files` with the frame images of `frames` frames of noise, and
// silence.
void WriteNoise(const std::string& files, std::int64_t frames) {
  fs::create_directories(files);
  std::mt19937 random(7);
  constexpr int kSide = 80, kPixelBytes = kSide * kSide * 3;
  for (std::int64_t image = 0; image < frames + 10; ++image) {
    std::vector<unsigned char> bmp(54 + kPixelBytes, 0);
    auto put = [&bmp](std::size_t at, std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) bmp[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(bmp.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, kSide, 4);
    put(22, kSide, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, kPixelBytes, 4);
    for (std::size_t i = 54; i < bmp.size(); ++i) bmp[i] = static_cast<unsigned char>(random());
    std::ofstream(fs::path(files) / (std::to_string(image) + ".bmp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  }
  std::ofstream(fs::path(files) / "audio.wav", std::ios::binary)
      << std::string(static_cast<std::size_t>(43 + 2940 * frames), '\x80');
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv, "zezoreduz-sheet-bench");
  const std::string razi = (bench::BinFolder() / "razi").string();

  std::printf("razi preview FOLDER sheet.png and sheet.svg on full discs (%d runs each, in %s)\n", options.runs,
              options.folder.c_str());
  struct Disc {
    int tracks;
    bool noise;
  };
  for (const Disc& kind : {Disc{12, false}, Disc{98, false}, Disc{98, true}}) {
    const int tracks = kind.tracks;
    const std::string disc = (fs::path(options.folder) / ("disc-" + std::to_string(tracks))).string();
    const std::string files = (fs::path(disc) / "Files").string();
    fs::remove_all(disc);
    fs::create_directories(disc);
    std::int64_t frames_in_all = 0;
    // The sample's tracks are alike, and razi convert warns of each: no need
    // to see that.
    std::fflush(stderr);
    const int kept_stderr = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
    const std::vector<std::int64_t> full = FullDisc(tracks);
    for (std::size_t track = 0; track < full.size(); ++track) {
      const std::int64_t frames = kind.noise ? full.back() : full[track];
      if (kind.noise && track > 0) {
        fs::copy_file(fs::path(disc) / "0.BIN", fs::path(disc) / (std::to_string(track) + ".BIN"));
      } else {
        fs::remove_all(files);
        if (kind.noise) {
          WriteNoise(files, frames);
        } else {
          Time({razi, "sample", disc, "--frames", std::to_string(frames)});
        }
        Time({razi, "convert", disc});
      }
      frames_in_all += frames;
    }
    fs::remove_all(files);
    Time({razi, "finalize", disc});
    ::dup2(kept_stderr, 2);
    ::close(kept_stderr);

    for (const char* format : {"png", "svg"}) {
      const std::string sheet = (fs::path(options.folder) / (std::string("sheet.") + format)).string();
      std::vector<double> times;
      long peak = 0;
      for (int i = -1; i < options.runs; ++i) {
        bench::Run run = Time({razi, "preview", disc, sheet, "--force"});
        if (i < 0) continue;
        times.push_back(run.seconds);
        peak = std::max(peak, run.peak_kilobytes);
      }
      std::printf("%2d tracks%s, %lld frames, %s: median %.3f s, best %.3f s (goal: under 1 s); "
                  "peak memory %.1f MB; the sheet %.0f KB\n",
                  tracks, kind.noise ? " of noise" : "", static_cast<long long>(frames_in_all), format,
                  Median(times), Best(times), peak / 1024.0, static_cast<double>(fs::file_size(sheet)) / 1024);
      std::fflush(stdout);
      fs::remove(sheet);
    }
    fs::remove_all(disc);
  }
  return 0;
}
