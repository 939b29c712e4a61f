// Times `razi convert` against the copy floor on one generated workspace and
// reports the ratio of their median times and the converter's peak memory.
//
//   convert_bench [--frames N] [--runs R] [--folder DIR]
//
// The programs are found beside this one. Runs alternate between the two, and
// the track is removed before each, so both see the same folder and cache.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds;
  long peak_kilobytes;
};

Run Time(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "convert_bench: %s failed\n", command[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(elapsed).count(), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5000, runs = 7;
  std::string folder = (fs::temp_directory_path() / "zezoreduz-bench").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string razi = (bin / "razi").string(), floor = (bin / "copy_floor").string();

  fs::remove_all(folder);
  Time({razi, "sample", folder, "--frames", std::to_string(frames)});
  const fs::path track = fs::path(folder) / "0.BIN";

  std::vector<double> convert_times, floor_times;
  long peak = 0;
  for (int i = -1; i < runs; ++i) {  // run -1 warms the cache
    fs::remove(track);
    Run convert = Time({razi, "convert", folder});
    fs::remove(track);
    Run copy = Time({floor, folder});
    if (i < 0) continue;
    convert_times.push_back(convert.seconds);
    floor_times.push_back(copy.seconds);
    peak = std::max(peak, convert.peak_kilobytes);
  }
  fs::remove_all(folder);

  double convert_median = Median(convert_times), floor_median = Median(floor_times);
  std::printf("frames              %d (%d runs each, in %s)\n", frames, runs, folder.c_str());
  std::printf("razi convert        median %.1f ms, best %.1f ms\n", convert_median * 1e3,
              *std::min_element(convert_times.begin(), convert_times.end()) * 1e3);
  std::printf("copy floor          median %.1f ms, best %.1f ms\n", floor_median * 1e3,
              *std::min_element(floor_times.begin(), floor_times.end()) * 1e3);
  std::printf("ratio               %.3f (goal: at most 1.2)\n", convert_median / floor_median);
  std::printf("peak memory         %.1f MB (goal: under 10 MB)\n", peak / 1024.0);
  return 0;
}
