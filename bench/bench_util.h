#pragma once

// Helpers shared by the benchmarks: running a program and timing it.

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

namespace bench {

struct Run {
  double seconds;
  long peak_kilobytes;
};

/// Runs `command` with its output discarded and returns its wall time and
/// peak memory; exits when it fails.
inline Run Time(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // What this program printed must not be printed again by the child.
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s failed\n", command[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(elapsed).count(), usage.ru_maxrss};
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double Best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

/// What a benchmark is asked to do: --frames N, --runs R, --folder DIR.
struct Options {
  int frames = 5000;
  int runs = 7;
  std::string folder;
};

inline Options ParseOptions(int argc, char** argv, const char* default_folder_name) {
  Options options;
  options.folder = (std::filesystem::temp_directory_path() / default_folder_name).string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) options.frames = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) options.runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--folder") == 0) options.folder = argv[i + 1];
  }
  return options;
}

/// The folder holding this benchmark, where the other programs are built too.
inline std::filesystem::path BinFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace bench
