// Times `razi convert` against the copy floor on one generated workspace and
// reports the ratio of their median times and the converter's peak memory.
//
//   convert_bench [--frames N] [--runs R] [--folder DIR]
//
// The programs are found beside this one. Runs alternate between the two, and
// the track is removed before each, so both see the same folder and cache.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace fs = std::filesystem;
using bench::Best;
using bench::Median;
using bench::Time;

int main(int argc, char** argv) {
  const auto [frames, runs, folder] = bench::ParseOptions(argc, argv, "zezoreduz-bench");
  const fs::path bin = bench::BinFolder();
  const std::string razi = (bin / "razi").string(), floor = (bin / "copy_floor").string();

  fs::remove_all(folder);
  Time({razi, "sample", folder, "--frames", std::to_string(frames)});
  const fs::path track = fs::path(folder) / "0.BIN";

  std::vector<double> convert_times, floor_times;
  long peak = 0;
  for (int i = -1; i < runs; ++i) {  // run -1 warms the cache
    fs::remove(track);
    bench::Run convert = Time({razi, "convert", folder});
    fs::remove(track);
    bench::Run copy = Time({floor, folder});
    if (i < 0) continue;
    convert_times.push_back(convert.seconds);
    floor_times.push_back(copy.seconds);
    peak = std::max(peak, convert.peak_kilobytes);
  }
  fs::remove_all(folder);

  double convert_median = Median(convert_times), floor_median = Median(floor_times);
  std::printf("frames              %d (%d runs each, in %s)\n", frames, runs, folder.c_str());
  std::printf("razi convert        median %.1f ms, best %.1f ms\n", convert_median * 1e3,
              Best(convert_times) * 1e3);
  std::printf("copy floor          median %.1f ms, best %.1f ms\n", floor_median * 1e3,
              Best(floor_times) * 1e3);
  std::printf("ratio               %.3f (goal: at most 1.2)\n", convert_median / floor_median);
  std::printf("peak memory         %.1f MB (goal: under 10 MB)\n", peak / 1024.0);
  return 0;
}
