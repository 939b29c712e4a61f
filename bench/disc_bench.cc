// Times `razi disc` on three 2-minute 720p videos against running `razi
// prepare` and `razi convert` for each in turn and finalizing, and reports
// the ratio of the two (goal: at most 0.6). Then makes a full disc of six
// 5-minute videos and reports the peak memory of razi itself, without the
// ffmpeg it runs (goal: under 64 MB at any disc size).
//
//   disc_bench [--runs R] [--folder DIR]
//
// razi is found beside this program, ffmpeg on PATH. The videos are made once
// with ffmpeg in DIR and kept there for the next run. The two ways run by
// turns, so that a slower spell of a shared machine falls on both; the first
// round warms the cache and is not counted.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"

namespace fs = std::filesystem;
using bench::Best;
using bench::Median;
using bench::Time;

namespace {

// A test video of the given length: a moving test pattern and a tone, both
// of their own for each number.
std::string MakeVideo(const fs::path& folder, const std::string& name, int number, int seconds,
                      const char* size) {
  const fs::path path = folder / name;
  if (fs::exists(path)) return path.string();
  const std::string length = std::to_string(seconds);
  const std::string picture = std::string("testsrc2=size=") + size + ":rate=30:duration=" + length +
                              ",hue=h=" + std::to_string(60 * number) +
                              ",rotate=" + std::to_string(number) + "*t/10";
  const std::string sound =
      "sine=frequency=" + std::to_string(220 * number) + ":sample_rate=48000:duration=" + length;
  const fs::path partial = folder / ("partial-" + name);
  // clang-format off
  Time({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", picture, "-f", "lavfi",
        "-i", sound, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-shortest", partial.string()});
  // clang-format on
  fs::rename(partial, path);
  return path.string();
}

// The peak resident memory a process has reached, from /proc, in kilobytes.
long HighWaterKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs a command with its output discarded and returns the peak memory of
// that process alone, read from /proc while it runs (the children it waits
// for would count in what wait4 reports).
long OwnPeakKilobytes(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  long peak = 0;
  int status = 0;
  for (;;) {
    // Read before asking whether it ended: once reaped, its figures are gone.
    peak = std::max(peak, HighWaterKilobytes(pid));
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s failed\n", command[0].c_str());
    std::exit(1);
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, "zezoreduz-disc-bench");
  if (options.runs == 7) options.runs = 5;  // each round takes most of a minute
  const std::string razi = (bench::BinFolder() / "razi").string();
  const fs::path folder = options.folder;
  fs::create_directories(folder);

  std::printf("making the test videos in %s (once)\n", folder.c_str());
  std::vector<std::string> videos;
  for (int i = 1; i <= 3; ++i)
    videos.push_back(MakeVideo(folder, "two" + std::to_string(i) + ".mp4", i, 120, "1280x720"));

  const fs::path steps = folder / "steps", disc = folder / "disc";
  auto step_by_step = [&] {
    fs::remove_all(steps);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& video : videos) {
      Time({razi, "prepare", video, steps.string(), "--force"});
      Time({razi, "convert", steps.string()});
    }
    Time({razi, "finalize", steps.string()});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  auto in_one_step = [&] {
    fs::remove_all(disc);
    std::vector<std::string> command{razi, "disc", disc.string()};
    command.insert(command.end(), videos.begin(), videos.end());
    return Time(command).seconds;
  };

  std::printf("three 2-minute 720p videos, %d rounds, %u cores\n", options.runs,
              std::thread::hardware_concurrency());
  std::vector<double> one_by_one, together, ratios;
  for (int i = -1; i < options.runs; ++i) {
    const double a = step_by_step();
    const double b = in_one_step();
    if (i < 0) continue;
    one_by_one.push_back(a);
    together.push_back(b);
    ratios.push_back(b / a);
  }
  std::printf("prepare and convert each, finalize  median %6.2f s, best %6.2f s\n",
              Median(one_by_one), Best(one_by_one));
  std::printf("razi disc                           median %6.2f s, best %6.2f s\n",
              Median(together), Best(together));
  std::printf(
      "ratio razi disc / step by step      median %.2f, of the rounds %.2f to %.2f (goal: at most "
      "0.6)\n",
      Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()));
  std::fflush(stdout);

  // Memory: the small disc above, and a full one of six 5-minute videos.
  std::vector<std::string> command{razi, "disc", disc.string()};
  fs::remove_all(disc);
  command.insert(command.end(), videos.begin(), videos.end());
  const long small = OwnPeakKilobytes(command);
  command.resize(3);
  for (int i = 1; i <= 6; ++i)
    command.push_back(MakeVideo(folder, "five" + std::to_string(i) + ".mp4", i, 300, "640x360"));
  fs::remove_all(disc);
  const long full = OwnPeakKilobytes(command);
  std::printf(
      "peak memory of razi itself: %.1f MB for 3 x 2 minutes, %.1f MB for 6 x 5 minutes (goal: "
      "under 64 MB)\n",
      small / 1024.0, full / 1024.0);
  fs::remove_all(steps);
  fs::remove_all(disc);
  return 0;
}
