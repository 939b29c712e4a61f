// Times `razi preview --video` on one generated track, in both encodings, and
// reports how many times faster than the track plays the video is made.
//
//   video_bench [--frames N] [--runs R] [--folder DIR]
//
// razi is found beside this program, ffmpeg on PATH. The first run of each
// warms the cache and is not counted.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace fs = std::filesystem;
using bench::Best;
using bench::Median;
using bench::Time;

int main(int argc, char** argv) {
  const auto [frames, runs, folder] = bench::ParseOptions(argc, argv, "zezoreduz-video-bench");
  const std::string razi = (bench::BinFolder() / "razi").string();

  fs::remove_all(folder);
  Time({razi, "sample", folder, "--frames", std::to_string(frames)});
  Time({razi, "convert", folder});
  const std::string track = (fs::path(folder) / "0.BIN").string();
  const double playing = frames / 15.0;

  std::printf("frames              %d, %.1f s of playing (%d runs each, in %s)\n", frames, playing,
              runs, folder.c_str());
  std::fflush(stdout);  // before the next fork, or the child writes it again
  struct Encoding {
    const char* name;
    const char* out;
    std::vector<std::string> options;
  };
  const Encoding encodings[] = {
      {"H.264 and AAC", "video.mp4", {}},
      {"lossless", "video.mkv", {"--lossless"}},
  };
  for (const Encoding& encoding : encodings) {
    std::vector<std::string> command{razi, "preview", "--video",
                                     (fs::path(folder) / encoding.out).string(), "--force"};
    command.insert(command.end(), encoding.options.begin(), encoding.options.end());
    command.push_back(track);
    std::vector<double> times;
    long peak = 0;
    for (int i = -1; i < runs; ++i) {
      bench::Run run = Time(command);
      if (i < 0) continue;
      times.push_back(run.seconds);
      peak = std::max(peak, run.peak_kilobytes);
    }
    const double median = Median(times);
    std::printf("%-19s median %.2f s, best %.2f s: %.1fx real time (goal: at least 20x)\n",
                encoding.name, median, Best(times), playing / median);
    std::printf("%-19s peak memory of razi or ffmpeg, the larger: %.1f MB\n", "", peak / 1024.0);
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
