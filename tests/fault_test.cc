// The faults a user meets, with the real razi: a run killed or interrupted at
// any moment, two runs at once in one folder, a full disk, and hostile names.
// After each the program folder holds only whole files the next run can use.
//
// Randomness is in timing only: the delays before a signal come from a seeded
// generator, and the seed is in every failure's trace. RAZI_FAULT_SEED=N
// repeats a run's delays.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "disc/cue_sheet.h"
#include "tests/run_program.h"
#include "tests/test_support.h"
#include "workspace/printable.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longer than any run here takes; a run still going then has hung.
constexpr milliseconds kHangLimit{20000};
// How long an orphan may take to end after its parent was killed.
constexpr milliseconds kOrphanLimit{5000};
constexpr char kLockTitle[] = "Program folder in use!";

// Running razi apart, to interrupt it, to limit it, to run several at once.

struct RunOptions {
  std::string working_folder;
  std::uint64_t file_size_limit = 0;     // bytes; 0 for none
  std::uint64_t memory_limit = 0;        // of razi's address space, in bytes; 0 for none
  std::vector<std::string> environment;  // NAME=VALUE, set in razi's environment
  // When set, strace sends razi `kill_signal` on entering its
  // `kill_on_call`-th call of this system call: a signal at an exact moment.
  // SIGKILL ends razi there; another signal is handled as the call returns.
  std::string kill_on_syscall;
  int kill_on_call = 1;
  int kill_signal = SIGKILL;
};

struct RaziRun {
  int status = 0;  // as waitpid reports it
  bool hung = false;
  std::string out, err;
};

std::string Describe(const RaziRun& run) {
  std::string text;
  if (run.hung) {
    text = "hung, killed after " + std::to_string(kHangLimit.count()) + " ms";
  } else if (WIFEXITED(run.status)) {
    text = "exit status " + std::to_string(WEXITSTATUS(run.status));
  } else if (WIFSIGNALED(run.status)) {
    text = std::string("ended by ") + ::strsignal(WTERMSIG(run.status));
  }
  return text + "; stdout: \"" + run.out + "\"; stderr: \"" + run.err + "\"";
}

bool Exited(const RaziRun& run, int status) {
  return !run.hung && WIFEXITED(run.status) && WEXITSTATUS(run.status) == status;
}

std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

// A razi started in its own process group, its output kept in memory files,
// so that it writes nowhere on disk but where it is told to.
class StartedRazi {
 public:
  explicit StartedRazi(const std::vector<std::string>& args, const RunOptions& options = {}) {
    out_ = ::memfd_create("razi-out", MFD_CLOEXEC);
    err_ = ::memfd_create("razi-err", MFD_CLOEXEC);
    std::vector<std::string> command{RAZI_PATH};
    if (!options.kill_on_syscall.empty()) {
      const std::string& call = options.kill_on_syscall;
      command = {"strace",
                 "-qq",
                 "-o",
                 "/dev/null",
                 "-e",
                 "trace=" + call,
                 "-e",
                 "inject=" + call + ":signal=" + std::to_string(options.kill_signal) +
                     ":when=" + std::to_string(options.kill_on_call),
                 RAZI_PATH};
    }
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) Exec(argv, options);
    ::setpgid(pid_, pid_);  // here too, so that the group exists before a signal goes to it
  }
  ~StartedRazi() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  StartedRazi(const StartedRazi&) = delete;
  StartedRazi& operator=(const StartedRazi&) = delete;

  pid_t pid() const { return pid_; }

  // To razi alone, as kill does, or to everything it runs too, as Ctrl-C does.
  void Send(int signal_number, bool whole_group) const {
    ::kill(whole_group ? -pid_ : pid_, signal_number);
  }

  RaziRun Wait(milliseconds limit = kHangLimit) {
    RaziRun run;
    const auto give_up = Clock::now() + limit;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &run.status, WNOHANG);
      if (done == pid_ || (done < 0 && errno != EINTR)) break;
      if (Clock::now() > give_up) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &run.status, 0);
        run.hung = true;
        break;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    pid_ = -1;
    run.out = ReadAll(out_);
    run.err = ReadAll(err_);
    return run;
  }

 private:
  [[noreturn]] void Exec(std::vector<char*>& argv, const RunOptions& options) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out_, STDOUT_FILENO);
    ::dup2(err_, STDERR_FILENO);
    if (!options.working_folder.empty() && ::chdir(options.working_folder.c_str()) != 0)
      ::_exit(126);
    for (const std::string& variable : options.environment)
      ::putenv(const_cast<char*>(variable.c_str()));
    if (options.file_size_limit != 0) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memory_limit != 0) {
      const rlimit limit{options.memory_limit, options.memory_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // razi must meet the signals as a user's shell would hand them over,
    // whatever the test runner ignores or blocks.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) ::signal(signal_number, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

RaziRun RunRazi(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return StartedRazi(args, options).Wait();
}

// The command lines of the running processes that name `marker`: a test's
// own folder is in the command line of every razi, ffmpeg and ffprobe it
// starts. A zombie has an empty command line and runs no more.
std::vector<std::string> ProcessesNaming(const std::string& marker) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::stol(pid) == ::getpid())
      continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(marker) != std::string::npos) found.push_back(pid + ": " + line);
  }
  return found;
}

// Waits, a few seconds at most, until no process names `marker`; returns those left.
std::vector<std::string> ProcessesLeft(const std::string& marker) {
  const auto give_up = Clock::now() + kOrphanLimit;
  std::vector<std::string> left;
  while (!(left = ProcessesNaming(marker)).empty() && Clock::now() < give_up) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  return left;
}

// The bytes razi has read so far, from /proc.
long BytesRead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("rchar: ")) return std::stol(line.substr(7));
  }
  return -1;
}

// What a folder holds.

std::string Slurp(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return text;
  text = ReadAll(fd);
  ::close(fd);
  return text;
}

std::size_t Digest(const std::string& path) { return std::hash<std::string>{}(Slurp(path)); }

// Files larger than this (fillers, all but sparse) are known by their size,
// inode and time of change instead of their bytes: a new file or a write
// changes them, and reading hundreds of megabytes of zeros would cost time.
constexpr std::uintmax_t kLargestDigested = 64 << 20;

// What stands at each path under a folder: "folder", "link to T", "fifo", or
// a regular file's size and digest.
using Snapshot = std::map<std::string, std::string>;

std::string Describe(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "gone";
  if (S_ISDIR(info.st_mode)) return "folder";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (!S_ISREG(info.st_mode)) return "mode " + std::to_string(info.st_mode);
  std::string text = std::to_string(info.st_size) + " bytes";
  if (static_cast<std::uintmax_t>(info.st_size) > kLargestDigested) {
    return text + ", inode " + std::to_string(info.st_ino) + ", changed " +
           std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
  }
  return text + " #" + std::to_string(Digest(path));
}

// Every entry under `root`, by path relative to it, but for the top-level
// entries named in `skip`. Links are not followed.
Snapshot TakeSnapshot(const std::string& root, const std::set<std::string>& skip = {}) {
  Snapshot snapshot;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    const std::string name = it->path().string().substr(root.size() + 1);
    if (it.depth() == 0 && skip.count(name)) {
      it.disable_recursion_pending();
      continue;
    }
    snapshot[name] = Describe(it->path());
  }
  return snapshot;
}

// The entries in which two snapshots differ, for a failure's message.
std::string Differences(const Snapshot& now, const Snapshot& before) {
  std::string text;
  int shown = 0;
  auto note = [&](const std::string& line) {
    if (++shown <= 8) text += "\n  " + line;
  };
  for (const auto& [name, what] : now) {
    auto old = before.find(name);
    if (old == before.end()) {
      note("new: " + name + " (" + what + ")");
    } else if (old->second != what) {
      note("changed: " + name + " (" + old->second + " -> " + what + ")");
    }
  }
  for (const auto& [name, what] : before) {
    if (!now.count(name)) note("gone: " + name + " (" + what + ")");
  }
  if (shown > 8) text += "\n  ... and " + std::to_string(shown - 8) + " more";
  return text;
}

bool SameWithoutCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The Files folder of a program folder, found in any case of its name, with
// that name under "."; nothing when there is none.
using FilesState = std::optional<Snapshot>;

FilesState FilesOf(const std::string& folder) {
  for (const std::string& name : Entries(folder)) {
    if (!SameWithoutCase(name, "Files") || !fs::is_directory(folder + "/" + name)) continue;
    Snapshot files = TakeSnapshot(folder + "/" + name);
    files["."] = name;
    return files;
  }
  return std::nullopt;
}

// The state a program folder may be in.

// What a program folder may hold besides whole tracks and a sheet with its filler.
struct Allowed {
  std::vector<FilesState> files;  // each version of Files it may hold
  std::set<std::size_t> tracks;   // the digests a track may have
  bool folder_missing = false;    // the folder itself may be gone
  bool stale_sheet = false;       // a sheet that names a missing filler
  bool scratch = false;           // prepare's scratch folders
  // The name an unnamed file is linked under for a moment before it is
  // renamed over an old one, .zezoreduz-link-*.tmp: only a run killed
  // outright in that moment leaves it, and the next run removes it.
  bool temporaries = false;
};

Allowed Holding(std::vector<FilesState> files, std::set<std::size_t> tracks) {
  Allowed allowed;
  allowed.files = std::move(files);
  allowed.tracks = std::move(tracks);
  return allowed;
}

struct DiscState {
  std::vector<std::string> faults;
  int tracks = 0;
  bool finalized = false;  // a sheet whose filler is there
  bool stale_sheet = false;
};

// Checks a program folder against the state it may be in: only whole tracks
// (their bytes among the expected ones), Files in an expected version, and a
// cue sheet with its filler that razi inspect passes, or no sheet at all.
DiscState CheckDisc(const std::string& folder, const Allowed& allowed) {
  DiscState state;
  auto fault = [&](const std::string& text) { state.faults.push_back(text); };
  if (!fs::exists(fs::symlink_status(folder))) {
    if (!allowed.folder_missing) fault(folder + " is gone");
    return state;
  }
  static const std::regex kTrackName("(0|[1-9][0-9]?)\\.BIN");
  std::map<int, std::string> bins;
  bool have_sheet = false;
  for (const std::string& name : Entries(folder)) {
    if (SameWithoutCase(name, "Files")) continue;
    if (name == "RAZI.cue") {
      have_sheet = true;
    } else if (std::regex_match(name, kTrackName)) {
      bins[std::stoi(name)] = name;
    } else if (name.starts_with(".razi-prepare-") && allowed.scratch) {
      continue;
    } else if (name.starts_with(".zezoreduz-link-") && name.ends_with(".tmp") && allowed.temporaries) {
      continue;
    } else {
      fault("a stray entry " + name + " (" + Describe(folder + "/" + name) + ")");
    }
  }

  std::string filler;
  if (have_sheet) {
    std::vector<testing::SheetTrack> sheet = testing::ParseSheet(Slurp(folder + "/RAZI.cue"));
    if (sheet.empty()) {
      fault("RAZI.cue cannot be read as a cue sheet: \"" + Slurp(folder + "/RAZI.cue") + "\"");
    } else if (filler = sheet.back().file; !fs::exists(folder + "/" + filler)) {
      state.stale_sheet = true;
      if (!allowed.stale_sheet) fault("RAZI.cue names the filler " + filler + ", which is missing");
    } else {
      state.finalized = true;
      RaziRun inspect = RunRazi({"inspect", folder});
      if (!Exited(inspect, 0))
        fault("razi inspect rejects the finalized disc: " + Describe(inspect));
    }
  }
  for (const auto& [number, name] : bins) {
    if (state.finalized && name == filler) continue;
    if (number != state.tracks) fault("the tracks have a gap before " + name);
    ++state.tracks;
    if (allowed.tracks.count(Digest(folder + "/" + name))) continue;
    RaziRun inspect = RunRazi({"inspect", folder + "/" + name});
    fault(name + " is not one of the tracks that can be written here (" +
          Describe(folder + "/" + name) + "); razi inspect: " + Describe(inspect));
  }

  FilesState files = FilesOf(folder);
  if (std::find(allowed.files.begin(), allowed.files.end(), files) == allowed.files.end()) {
    std::string text = files ? "Files is none of the versions it may be in" : "Files is gone";
    for (const FilesState& version : allowed.files) {
      if (files && version) text += "; against one:" + Differences(*files, *version);
    }
    fault(text);
  }
  return state;
}

std::string Faults(const DiscState& state) {
  std::string text;
  for (const std::string& fault : state.faults) text += "\n  " + fault;
  return text;
}

// Inputs.

using testing::HaveFfmpeg;

// A video of `seconds` seconds, 80 x 80 at 15 frames a second, with a tone.
// `pattern` picks lavfi's picture, so that two videos differ.
void MakeVideo(const std::string& path, int seconds, const std::string& pattern = "testsrc") {
  const std::string duration = std::to_string(seconds);
  testing::ProgramRun run = testing::RunProgram(
      "/usr/bin/env",
      {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       pattern + "=size=80x80:rate=15:duration=" + duration, "-f", "lavfi", "-i",
       "sine=frequency=440:duration=" + duration, "-c:a", "pcm_s16le", "-c:v", "ffv1", path});
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

void CopyFolder(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::uint64_t Seed() {
  if (const char* given = std::getenv("RAZI_FAULT_SEED")) return std::strtoull(given, nullptr, 10);
  return std::random_device{}();
}

std::string SeedTrace(std::uint64_t seed) {
  return "seed " + std::to_string(seed) + " (RAZI_FAULT_SEED=" + std::to_string(seed) +
         " repeats it)";
}

class FaultTest : public testing::TempFolderTest {
 public:
  // Runs razi and stops the test unless it succeeds.
  void MustRun(const std::vector<std::string>& args) {
    RaziRun run = RunRazi(args);
    std::string command = "razi";
    for (const std::string& arg : args) command += " " + arg;
    ASSERT_TRUE(Exited(run, 0)) << command << ": " << Describe(run);
  }
  // The time a clean run of razi with `args` takes.
  milliseconds TimeRun(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    RaziRun run = RunRazi(args);
    EXPECT_TRUE(Exited(run, 0)) << Describe(run);
    return std::max(milliseconds(1),
                    std::chrono::duration_cast<milliseconds>(Clock::now() - start));
  }
  // `count` tracks of `frames` frames each, from 0.BIN on: by default of one
  // frame, for a disk with little room; a disc to pass razi inspect needs
  // tracks of kShortestTrackFrames.
  void MakeTracks(const std::string& folder, int count, int frames = 1) {
    const testing::Bytes track = testing::TrackOf(frames);
    for (int n = 0; n < count; ++n)
      testing::WriteFile(folder + "/" + std::to_string(n) + ".BIN", track);
  }
  // `folder` as a copy of the program folder `base`, its Files then replaced
  // by razi prepare with the frames and sound of `video`.
  void Prepare(const std::string& video, const std::string& base, const std::string& folder) {
    CopyFolder(base, folder);
    MustRun({"prepare", video, folder, "--force"});
  }
  void RemoveTracksAfter(const std::string& folder, int kept) {
    for (int n = kept; n < 100; ++n) fs::remove(folder + "/" + std::to_string(n) + ".BIN");
  }
};

// Killed or interrupted at any moment.

struct Interruption {
  const char* name;
  int signal_number;
  bool whole_group;
};

constexpr Interruption kInterruptions[] = {
    {"kill -9", SIGKILL, false},
    {"SIGINT", SIGINT, false},
    {"SIGTERM", SIGTERM, false},
    {"Ctrl-C, to razi and what it runs", SIGINT, true},
};

class InterruptTest;

// A moment just before a file changes its name or goes: razi is killed on
// entering the `nth` call of `syscall` (as x86-64 names them) in a round
// that starts as `round` does.
struct Moment {
  const char* what;
  int round;
  const char* syscall;
  int nth;
  int signal_number = SIGKILL;  // or SIGINT, delivered as the call returns
};

// One operation to interrupt: how to make its inputs once, how to put the
// folder into each round's starting state, and the clean run that must
// then succeed.
struct InterruptCase {
  const char* name;
  int rounds;  // per interruption
  bool needs_ffmpeg;
  void (InterruptTest::*set_up)();
  // Puts the folder into the round's starting state; returns razi's arguments.
  std::vector<std::string> (InterruptTest::*start)(int round);
  // The clean run after an interruption; told whether razi was killed outright.
  void (InterruptTest::*follow_up)(bool killed_outright);
  std::vector<Moment> moments;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class InterruptTest : public FaultTest, public ::testing::WithParamInterface<InterruptCase> {
 public:
  // Convert: a workspace of some thousand frames, converted and finalized
  // once; each round converts its next track, mostly on the finalized disc.
  void SetUpConvert() {
    ASSERT_NO_FATAL_FAILURE(MustRun({"sample", disc_, "--frames", std::to_string(frames_)}));
    run_length_ = TimeRun({"convert", disc_});
    allowed_.tracks = {Digest(disc_ + "/0.BIN")};
    allowed_.files = {FilesOf(disc_)};
  }
  std::vector<std::string> StartConvert(int round) {
    RemoveTracksAfter(disc_, 1);
    fs::remove(disc_ + "/RAZI.cue");
    if (round % 3 != 2) MustRun({"finalize", disc_});
    return {"convert", disc_};
  }
  void FollowConvert(bool) {
    ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc_}));
    ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", disc_}));
  }

  // Finalize: finalize is quick, so the disc has many tracks to list. Rounds
  // start with no sheet, with a sheet to replace (the pregap turned off), and
  // with a sheet whose filler a killed run never wrote.
  void SetUpFinalize() {
    testing::MakeFolder(disc_);
    MakeTracks(disc_, 96, kShortestTrackFrames);
    // The first run reads the tracks from disk; the rounds find them cached.
    for (int k = 0; k < 3; ++k) {
      fs::remove(disc_ + "/RAZI.cue");
      fs::remove(disc_ + "/96.BIN");
      run_length_ = TimeRun({"finalize", disc_});
    }
    allowed_.tracks = {Digest(disc_ + "/0.BIN")};
    allowed_.files = {std::nullopt};
  }
  std::vector<std::string> StartFinalize(int round) {
    fs::remove(disc_ + "/RAZI.cue");
    fs::remove(disc_ + "/96.BIN");
    if (round % 3 == 0) return {"finalize", disc_};
    MustRun({"finalize", disc_});
    if (round % 3 == 1) return {"finalize", "--no-pregap", disc_};
    fs::remove(disc_ + "/96.BIN");
    return {"finalize", disc_};
  }
  void FollowFinalize(bool) { ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", disc_})); }

  // Prepare: a short video, prepared with --force over an old Files, or into
  // a folder that does not exist yet.
  void SetUpPrepare() {
    video_ = Path("clip.mkv");
    ASSERT_NO_FATAL_FAILURE(MakeVideo(video_, 4));
    const std::string old = Path("old");
    ASSERT_NO_FATAL_FAILURE(MustRun({"sample", old, "--frames", "20"}));
    old_files_ = FilesOf(old);
    const std::string replaced = Path("replaced");
    CopyFolder(old, replaced);
    run_length_ = TimeRun({"prepare", video_, replaced, "--force"});
    new_files_ = FilesOf(replaced);
    ASSERT_NO_FATAL_FAILURE(MustRun({"convert", old}));
    ASSERT_NO_FATAL_FAILURE(MustRun({"convert", replaced}));
    allowed_.tracks = {Digest(old + "/0.BIN"), Digest(replaced + "/0.BIN")};
    fs::remove(old + "/0.BIN");
  }
  // Even rounds replace an old Files, odd ones make the folder, and
  // kWithUsersFile replaces an old Files that holds a file of the user's.
  // Only there has prepare files to move over after the swap, a step a
  // random kill would only now and then hit: the moments show it.
  static constexpr int kWithUsersFile = -2;
  std::vector<std::string> StartPrepare(int round) {
    fs::remove_all(disc_);
    allowed_.folder_missing = round % 2 != 0;
    if (round % 2 != 0) {
      allowed_.files = {std::nullopt, new_files_};
      return {"prepare", video_, disc_};
    }
    CopyFolder(Path("old"), disc_);
    allowed_.files = {old_files_, new_files_};
    if (round == kWithUsersFile) {
      testing::WriteFile(disc_ + "/Files/notes.txt", {'n'});
      for (FilesState& files : allowed_.files)
        (*files)["notes.txt"] = Describe(disc_ + "/Files/notes.txt");
    }
    return {"prepare", video_, disc_, "--force"};
  }
  // The next prepare must clean up after one killed outright; otherwise the
  // conversion that follows shows that whichever Files is there is whole.
  void FollowPrepare(bool killed_outright) {
    if (killed_outright || !FilesOf(disc_)) {
      ASSERT_NO_FATAL_FAILURE(MustRun({"prepare", video_, disc_, "--force"}));
      // A scratch folder is locked just after it is made; prepare leaves an
      // empty young one alone, as its run may not have locked it yet.
      for (const std::string& name : Entries(disc_)) {
        if (!name.starts_with(".razi-prepare-")) continue;
        const Snapshot left = TakeSnapshot(disc_ + "/" + name);
        EXPECT_TRUE(left.empty()) << name << " was left, holding:" << Differences(left, {});
        fs::remove_all(disc_ + "/" + name);
      }
      const FilesState files = FilesOf(disc_);
      EXPECT_TRUE(files && files == allowed_.files.back())
          << "the new Files is not whole:"
          << (files ? Differences(*files, *allowed_.files.back()) : " it is gone");
    }
    allowed_.files = {FilesOf(disc_)};
    allowed_.folder_missing = false;
    ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc_}));
  }

  // What one moment left, so that the next shows only its own.
  void ClearLeftovers() {
    for (const std::string& name : Entries(disc_)) {
      if (name.starts_with(".zezoreduz-") || name.starts_with(".razi-prepare-"))
        fs::remove_all(disc_ + "/" + name);
    }
  }

  // After an interruption the folder holds only whole files, and no process
  // of the run is left; after a clean run that follows, the disc is whole.
  void ExpectWholeFilesAfterwards(bool killed_outright) {
    EXPECT_EQ(ProcessesLeft(folder_), std::vector<std::string>{}) << "processes outlived razi";
    Allowed after = allowed_;
    after.stale_sheet = true;
    after.scratch = killed_outright;
    after.temporaries = killed_outright;
    DiscState state = CheckDisc(disc_, after);
    EXPECT_TRUE(state.faults.empty()) << "after the interruption:" << Faults(state);

    ASSERT_NO_FATAL_FAILURE((this->*GetParam().follow_up)(killed_outright));
    state = CheckDisc(disc_, allowed_);
    EXPECT_TRUE(state.faults.empty()) << "after a clean run:" << Faults(state);
    EXPECT_TRUE(state.finalized || std::string(GetParam().name) == "Prepare");
  }

 protected:
  std::string disc_;
  int frames_ = 1500;  // a conversion's, so that it runs for a while
  milliseconds run_length_{0};
  Allowed allowed_;
  std::string video_;
  FilesState old_files_, new_files_;
};

const InterruptCase kInterruptCases[] = {
    {"Convert",
     2,
     false,
     &InterruptTest::SetUpConvert,
     &InterruptTest::StartConvert,
     &InterruptTest::FollowConvert,
     {{"after removing the filler, before the sheet", 0, "unlink", 2},
      {"after removing the finalization, before naming the track", 0, "linkat", 1},
      {"before naming the track on an unfinished disc", 2, "linkat", 1}}},
    {"Finalize",
     4,
     false,
     &InterruptTest::SetUpFinalize,
     &InterruptTest::StartFinalize,
     &InterruptTest::FollowFinalize,
     // The sheet is linked in under a temporary name, then renamed over the old one.
     {{"before renaming the sheet into its place", 0, "rename", 1},
      {"after naming the sheet, before naming the filler", 0, "linkat", 2},
      {"before renaming a new sheet over the old one", 1, "rename", 1},
      {"before renaming the sheet over one whose filler is missing", 2, "rename", 1},
      // razi's handler removes its temporaries, but only those it has noted.
      {"just as the sheet is linked in under a temporary name", 0, "linkat", 1, SIGINT}}},
    {"Prepare",
     2,
     true,
     &InterruptTest::SetUpPrepare,
     &InterruptTest::StartPrepare,
     &InterruptTest::FollowPrepare,
     // The user's file gets a second name in the new Files before the swap;
     // the old Files' name of it goes after.
     {{"at giving the user's file its name in the new Files", InterruptTest::kWithUsersFile, "link", 1},
      {"at the swap of the old Files for the new", InterruptTest::kWithUsersFile, "renameat2", 1},
      {"after the swap, at removing the old Files' name of the user's file",
       InterruptTest::kWithUsersFile, "unlink", 1},
      {"at naming the new Files in a folder it made", 1, "renameat2", 1}}},
};

// Each round interrupts a run at a random moment, mostly anywhere in it and
// every other time near its end, where the files get their names. Whatever
// it hit, the folder holds only whole files, no process of the run is left,
// and a clean run after it succeeds.
TEST_P(InterruptTest, AtAnyMomentLeavesOnlyWholeFilesAndTheNextRunSucceeds) {
  const InterruptCase& c = GetParam();
  disc_ = Path("disc");
  if (c.needs_ffmpeg && !HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(SeedTrace(seed));
  std::mt19937_64 random(seed);
  ASSERT_NO_FATAL_FAILURE((this->*c.set_up)());
  const double length = static_cast<double>(run_length_.count());
  int round = 0;
  for (const Interruption& how : kInterruptions) {
    for (int k = 0; k < c.rounds; ++k, ++round) {
      std::vector<std::string> args = (this->*c.start)(round);
      if (HasFatalFailure()) return;
      std::uniform_real_distribution<double> anywhere(0, 1.1), near_end(0.8, 1.05);
      const double share = k % 2 == 0 ? anywhere(random) : near_end(random);
      const auto delay = std::chrono::microseconds(static_cast<long>(share * length * 1000));
      SCOPED_TRACE(std::string(how.name) + " after " + std::to_string(delay.count()) +
                   " us of a run of about " + std::to_string(run_length_.count()) + " ms, round " +
                   std::to_string(round));

      StartedRazi razi(args);
      std::this_thread::sleep_for(delay);
      razi.Send(how.signal_number, how.whole_group);
      RaziRun run = razi.Wait();
      // Done before the signal came, or ended by it: never a stop with a
      // message, a crash or a hang.
      EXPECT_TRUE(Exited(run, 0) || (!run.hung && WIFSIGNALED(run.status) &&
                                     WTERMSIG(run.status) == how.signal_number))
          << Describe(run);
      ASSERT_NO_FATAL_FAILURE(ExpectWholeFilesAfterwards(how.signal_number == SIGKILL));
    }
  }
}

// The same, killed outright at each moment where a file changes its name.
// Each moment must leave what any interruption may.
TEST_P(InterruptTest, KilledJustBeforeANameChangesLeavesOnlyWholeFiles) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the moments are given by the system calls of x86-64";
#endif
  const InterruptCase& c = GetParam();
  disc_ = Path("disc");
  if (c.needs_ffmpeg && !HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  if (testing::RunProgram("/bin/sh", {"-c", "command -v strace"}).exit_status != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  frames_ = 100;  // each call stops razi under strace; the moment needs no long run
  ASSERT_NO_FATAL_FAILURE((this->*c.set_up)());
  for (const Moment& moment : c.moments) {
    SCOPED_TRACE(std::string(::strsignal(moment.signal_number)) + " " + moment.what + " (call " +
                 std::to_string(moment.nth) + " of " + moment.syscall + ")");
    std::vector<std::string> args = (this->*c.start)(moment.round);
    if (HasFatalFailure()) return;
    RunOptions options;
    options.kill_on_syscall = moment.syscall;
    options.kill_on_call = moment.nth;
    options.kill_signal = moment.signal_number;
    RaziRun run = RunRazi(args, options);
    EXPECT_TRUE(!run.hung && WIFSIGNALED(run.status) &&
                WTERMSIG(run.status) == moment.signal_number)
        << "the signal never came: " << Describe(run);
    ASSERT_NO_FATAL_FAILURE(ExpectWholeFilesAfterwards(moment.signal_number == SIGKILL));
    ClearLeftovers();
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, InterruptTest, ::testing::ValuesIn(kInterruptCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& param) {
                           return param.param.name;
                         });

// razi extract and razi sample make their files in a scratch folder and put
// them in place only whole.

// Where one of them puts its output, and how the folder is found.
struct OutputCase {
  const char* name;
  const char* command;         // "extract" or "sample"
  bool target_exists;          // an empty folder, or none
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class InterruptedOutputTest : public FaultTest, public ::testing::WithParamInterface<OutputCase> {
 public:
  void SetUp() override {
    FaultTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(MustRun({"sample", Path("source"), "--frames", "2000"}));
    ASSERT_NO_FATAL_FAILURE(MustRun({"convert", Path("source")}));
    // What a whole run puts in place, made once, undisturbed.
    const std::string whole = Path("whole");
    testing::MakeFolder(whole);
    ASSERT_NO_FATAL_FAILURE(MustRun(Args(whole)));
    whole_ = TakeSnapshot(Target(whole));
    testing::MakeFolder(Path("timed"));
    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(MustRun(Args(Path("timed"))));
    run_length_ = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  }

  // razi's arguments for output in or under `folder`.
  std::vector<std::string> Args(const std::string& folder) const {
    if (std::string(GetParam().command) == "extract") return {"extract", Path("source/0.BIN"), folder + "/out"};
    return {"sample", folder + "/disc", "--frames", "3000"};
  }
  // Where the output goes under `folder`.
  std::string Target(const std::string& folder) const {
    return folder + (std::string(GetParam().command) == "extract" ? "/out" : "/disc/Files");
  }
  // The folder that holds the target.
  std::string TargetParent(const std::string& folder) const {
    return fs::path(Target(folder)).parent_path().string();
  }
  // Puts `folder` in the state a run starts from: its target empty or missing.
  void Prepare(const std::string& folder) {
    fs::remove_all(folder);
    testing::MakeFolder(folder);
    if (!GetParam().target_exists) return;
    if (std::string(GetParam().command) == "sample") testing::MakeFolder(folder + "/disc");
    testing::MakeFolder(Target(folder));
  }

  Snapshot whole_;
  milliseconds run_length_{0};
};

// Interrupted at any moment, a run leaves its target as it was (missing or
// empty) or whole, never part of it; killed outright, it leaves its scratch
// folder too, and the next run removes that and succeeds.
TEST_P(InterruptedOutputTest, LeavesNothingOrTheWholeOutputAndTheNextRunSucceeds) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(SeedTrace(seed));
  std::mt19937_64 random(seed);
  const std::string folder = Path("run");
  const std::string scratch_prefix = std::string(".razi-") + GetParam().command + "-";
  const std::string scratch_parent =
      GetParam().target_exists ? Target(folder) : TargetParent(folder);
  constexpr Interruption kSignals[] = {{"SIGINT", SIGINT, false},
                                       {"SIGTERM", SIGTERM, false},
                                       {"SIGHUP", SIGHUP, false},
                                       {"Ctrl-C, to razi and what it runs", SIGINT, true},
                                       {"kill -9", SIGKILL, false}};
  for (const Interruption& how : kSignals) {
    for (int round = 0; round < 3; ++round) {
      ASSERT_NO_FATAL_FAILURE(Prepare(folder));
      const Snapshot before = TakeSnapshot(folder);
      std::uniform_real_distribution<double> anywhere(0.05, 1.1);
      const auto delay = std::chrono::microseconds(
          static_cast<long>(anywhere(random) * static_cast<double>(run_length_.count()) * 1000));
      SCOPED_TRACE(std::string(how.name) + " after " + std::to_string(delay.count()) +
                   " us of a run of about " + std::to_string(run_length_.count()) + " ms");
      StartedRazi razi(Args(folder));
      std::this_thread::sleep_for(delay);
      razi.Send(how.signal_number, how.whole_group);
      const RaziRun run = razi.Wait();
      const bool ended_by_signal =
          !run.hung && WIFSIGNALED(run.status) && WTERMSIG(run.status) == how.signal_number;
      EXPECT_TRUE(Exited(run, 0) || ended_by_signal) << Describe(run);

      // What stands where the output goes, the scratch folders aside.
      Snapshot target;
      std::vector<std::string> scratch;
      if (fs::exists(Target(folder))) target = TakeSnapshot(Target(folder));
      for (auto it = target.begin(); it != target.end();) {
        it = it->first.starts_with(scratch_prefix) ? target.erase(it) : std::next(it);
      }
      for (const std::string& name : Entries(scratch_parent)) {
        if (name.starts_with(scratch_prefix)) scratch.push_back(name);
      }
      const bool whole = target == whole_;
      // Into a folder that exists the files move one by one at the end, so
      // that a run killed outright then may leave some of them, each whole.
      const bool some_whole_files =
          how.signal_number == SIGKILL && GetParam().target_exists &&
          std::all_of(target.begin(), target.end(), [&](const auto& entry) {
            const auto in_whole = whole_.find(entry.first);
            return in_whole != whole_.end() && in_whole->second == entry.second;
          });
      EXPECT_TRUE(whole || target.empty() || some_whole_files)
          << "part of the output is in place:" << Differences(target, whole_);
      if (!whole && !target.empty()) {
        for (const auto& [name, what] : target) fs::remove(fs::path(Target(folder)) / name);
      } else if (!whole) {
        // Nothing else of the run: the folders as they were, but for a
        // killed run's scratch folder and the folder made to hold it.
        const Snapshot now = TakeSnapshot(folder, {});
        auto holds_scratch = [&](const std::string& name) {
          const std::string inside = name + "/" + scratch_prefix;
          return how.signal_number == SIGKILL && before.count(name) == 0 &&
                 std::any_of(now.begin(), now.end(), [&](const auto& entry) { return entry.first.starts_with(inside); });
        };
        Snapshot without_scratch;
        for (const auto& [name, what] : now) {
          if (name.find(scratch_prefix) == std::string::npos && !holds_scratch(name)) without_scratch[name] = what;
        }
        EXPECT_TRUE(without_scratch == before) << Differences(without_scratch, before);
      }
      EXPECT_TRUE(scratch.empty() || how.signal_number == SIGKILL)
          << "a scratch folder stayed after " << how.name << ": " << scratch[0];

      // The next run, into a target as it was, removes a killed run's scratch folder.
      if (whole) {
        fs::remove_all(Target(folder));
        if (GetParam().target_exists) testing::MakeFolder(Target(folder));
      }
      if (!fs::exists(TargetParent(folder))) testing::MakeFolder(TargetParent(folder));
      ASSERT_NO_FATAL_FAILURE(MustRun(Args(folder)));
      EXPECT_TRUE(TakeSnapshot(Target(folder)) == whole_) << "the next run's output is not whole";
      for (const std::string& name : Entries(scratch_parent)) {
        EXPECT_FALSE(name.starts_with(scratch_prefix)) << name << " stayed after the next run";
      }
    }
  }
}

const OutputCase kOutputCases[] = {
    {"ExtractIntoANewFolder", "extract", false},
    {"ExtractIntoAnEmptyFolder", "extract", true},
    {"SampleIntoANewFolder", "sample", false},
    {"SampleIntoAnEmptyFiles", "sample", true},
};

INSTANTIATE_TEST_SUITE_P(Commands, InterruptedOutputTest, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& param) { return param.param.name; });

// Two runs at once.

// The refusal of a run that waited for the folder's lock in vain.
bool RefusedForTheLock(const RaziRun& run, const std::string& folder) {
  return Exited(run, 1) && run.out.empty() &&
         run.err == std::string("razi: error: ") + kLockTitle +
                        " Another conversion or finalization is running in " + folder +
                        ". Nothing was written. Wait for it to end, then try again.\n";
}

// A refusal of one of razi's tools: exit status 1 and one line saying why.
bool RefusedInOneLine(const RaziRun& run) {
  return Exited(run, 1) && run.err.starts_with("razi: error: ") &&
         run.err.find('\n') == run.err.size() - 1;
}

// Each run starts with all the others at once, and each is waited for.
std::vector<RaziRun> RunAtOnce(const std::vector<std::vector<std::string>>& commands) {
  std::vector<std::unique_ptr<StartedRazi>> started;
  for (const auto& args : commands) started.push_back(std::make_unique<StartedRazi>(args));
  std::vector<RaziRun> runs;
  for (auto& razi : started) runs.push_back(razi->Wait());
  return runs;
}

constexpr int kTrials = 6;

TEST_F(FaultTest, TwoConvertsAtOnceWriteOneTrackEachOrOneWaitsInVain) {
  const std::string disc = Path("disc");
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", disc, "--frames", "1000"}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc}));
  const Allowed allowed = Holding({FilesOf(disc)}, {Digest(disc + "/0.BIN")});
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    RemoveTracksAfter(disc, 0);
    int written = 0;
    for (const RaziRun& run : RunAtOnce({{"convert", disc}, {"convert", disc}})) {
      if (Exited(run, 0)) {
        ++written;
      } else {
        EXPECT_TRUE(RefusedForTheLock(run, disc)) << Describe(run);
      }
    }
    EXPECT_GE(written, 1);
    const DiscState state = CheckDisc(disc, allowed);
    EXPECT_TRUE(state.faults.empty()) << Faults(state);
    EXPECT_EQ(state.tracks, written);
  }
  EXPECT_EQ(ProcessesLeft(folder_), std::vector<std::string>{});
}

// A conversion frozen while it writes holds the folder's lock: a conversion
// and a finalization started meanwhile wait for it, give up, and say so,
// writing nothing; the frozen one then finishes its track.
TEST_F(FaultTest, RunsThatWaitInVainForTheLockRefuseAndWriteNothing) {
  const std::string disc = Path("disc");
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", disc, "--frames", "1000"}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc}));
  const Allowed allowed = Holding({FilesOf(disc)}, {Digest(disc + "/0.BIN")});
  ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", disc}));
  StartedRazi frozen({"convert", disc});
  while (BytesRead(frozen.pid()) >= 0 && BytesRead(frozen.pid()) < 100L * 19254) {
  }
  frozen.Send(SIGSTOP, false);
  const Snapshot before = TakeSnapshot(disc);
  for (const RaziRun& run : RunAtOnce({{"convert", disc}, {"finalize", "--no-pregap", disc}})) {
    EXPECT_TRUE(RefusedForTheLock(run, disc)) << Describe(run);
  }
  const Snapshot after = TakeSnapshot(disc);
  EXPECT_TRUE(after == before) << Differences(after, before);
  frozen.Send(SIGCONT, false);
  EXPECT_TRUE(Exited(frozen.Wait(), 0));
  const DiscState state = CheckDisc(disc, allowed);
  EXPECT_TRUE(state.faults.empty()) << Faults(state);
  EXPECT_EQ(state.tracks, 2);
}

TEST_F(FaultTest, FourFinalizesAtOnceLeaveOneWholeSheetAndFiller) {
  const std::string disc = Path("disc");
  testing::MakeFolder(disc);
  MakeTracks(disc, 96, kShortestTrackFrames);
  // The two sheets a run may write: with the pregap, and without.
  std::set<std::string> sheets;
  ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", "--no-pregap", disc}));
  sheets.insert(Slurp(disc + "/RAZI.cue"));
  ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", disc}));
  sheets.insert(Slurp(disc + "/RAZI.cue"));
  const Allowed allowed = Holding({std::nullopt}, {Digest(disc + "/0.BIN")});
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Every other trial starts from a finished disc, whose sheet the runs replace.
    if (trial % 2 == 0) {
      fs::remove(disc + "/RAZI.cue");
      fs::remove(disc + "/96.BIN");
    }
    std::vector<RaziRun> runs = RunAtOnce({{"finalize", disc},
                                           {"finalize", "--no-pregap", disc},
                                           {"finalize", disc},
                                           {"finalize", "--no-pregap", disc}});
    for (const RaziRun& run : runs) {
      EXPECT_TRUE(Exited(run, 0) || RefusedForTheLock(run, disc)) << Describe(run);
    }
    const DiscState state = CheckDisc(disc, allowed);
    EXPECT_TRUE(state.faults.empty()) << Faults(state);
    EXPECT_TRUE(state.finalized);
    EXPECT_EQ(sheets.count(Slurp(disc + "/RAZI.cue")), 1u) << Slurp(disc + "/RAZI.cue");
  }
}

TEST_F(FaultTest, ConvertAndFinalizeAtOnceLeaveADiscTheNextFinalizeCompletes) {
  const std::string disc = Path("disc");
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", disc, "--frames", "1000"}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc}));
  const Allowed allowed = Holding({FilesOf(disc)}, {Digest(disc + "/0.BIN")});
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    RemoveTracksAfter(disc, 1);
    fs::remove(disc + "/RAZI.cue");
    // The conversion takes the filler's place on a finished disc, or adds to an unfinished one.
    if (trial % 2 == 0) {
      ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", disc}));
    }
    std::vector<RaziRun> runs = RunAtOnce({{"convert", disc}, {"finalize", disc}});
    for (const RaziRun& run : runs) {
      EXPECT_TRUE(Exited(run, 0) || RefusedForTheLock(run, disc)) << Describe(run);
    }
    DiscState state = CheckDisc(disc, allowed);
    EXPECT_TRUE(state.faults.empty()) << Faults(state);
    EXPECT_EQ(state.tracks, Exited(runs[0], 0) ? 2 : 1);

    ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", disc}));
    state = CheckDisc(disc, allowed);
    EXPECT_TRUE(state.faults.empty()) << Faults(state);
    EXPECT_TRUE(state.finalized);
  }
}

// A copy of the program folder `from` as `to`, its filler as sparse as razi
// writes it, so that reading it costs nothing.
void CopyDisc(const std::string& from, const std::string& to) {
  const testing::ProgramRun copy = testing::RunProgram("/bin/cp", {"-a", "--sparse=always", from, to});
  ASSERT_EQ(copy.exit_status, 0) << copy.err;
}

// The tracks a razi disc's printed plan gives each video: "1.BIN" -> its path.
std::map<std::string, std::string> PlannedTracks(const std::string& out) {
  static const std::regex kRow("  ([0-9]+\\.BIN) +[0-9:.]+-[0-9:.]+ +.* (/[^ ]+)");
  std::map<std::string, std::string> tracks;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch row;
    if (std::regex_match(line, row, kRow)) tracks[row[1]] = row[2];
  }
  return tracks;
}

// Two razi disc --append at once on a finished disc: one holds the folder
// from its plan to its check, and the other waits for it and then plans
// beside its tracks, or gives up in one line and writes nothing. The disc
// then holds each track where the plan that ran put it, one plan after the
// other, and passes the check.
TEST_F(FaultTest, TwoDiscAppendsAtOnceMakeTheDiscTheirPlansSay) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::map<std::string, std::string> patterns = {{"base", "rgbtestsrc"}, {"a", "testsrc"}, {"b", "smptebars"}};
  std::map<std::string, std::size_t> track_of;  // a video's path -> the digest of its track
  for (const auto& [name, pattern] : patterns) {
    const std::string video = Path(name + ".mkv");
    ASSERT_NO_FATAL_FAILURE(MakeVideo(video, 4, pattern));
    ASSERT_NO_FATAL_FAILURE(MustRun({"disc", Path("alone-" + name), video}));
    track_of[video] = Digest(Path("alone-" + name + "/0.BIN"));
  }
  const std::string base = Path("alone-base"), disc = Path("disc");
  const std::string refusal = "razi: error: " + disc +
                              " is in use: another disc, a conversion, a finalization or a prepare is at work "
                              "in it; wait for it to end, then try again\n";
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(disc);
    ASSERT_NO_FATAL_FAILURE(CopyDisc(base, disc));
    const std::vector<RaziRun> runs = RunAtOnce(
        {{"disc", "--append", disc, Path("a.mkv")}, {"disc", "--append", "--no-pregap", disc, Path("b.mkv")}});
    std::map<std::string, std::string> planned{{"0.BIN", Path("base.mkv")}};
    int made = 0;
    for (const RaziRun& run : runs) {
      if (!Exited(run, 0)) {
        EXPECT_TRUE(Exited(run, 1) && run.err == refusal) << Describe(run);
        continue;
      }
      ++made;
      for (const auto& [track, video] : PlannedTracks(run.out)) {
        EXPECT_TRUE(planned.emplace(track, video).second) << "two plans gave " << track << " a video";
      }
    }
    ASSERT_GE(made, 1);
    EXPECT_EQ(planned.size(), static_cast<std::size_t>(1 + made));
    for (const auto& [track, video] : planned) {
      EXPECT_EQ(Digest(disc + "/" + track), track_of[video]) << track << " is not the track of " << video;
    }
    const RaziRun inspect = RunRazi({"inspect", disc});
    EXPECT_TRUE(Exited(inspect, 0)) << Describe(inspect);
    const std::vector<testing::SheetTrack> sheet = testing::ParseSheet(Slurp(disc + "/RAZI.cue"));
    EXPECT_EQ(sheet.size(), static_cast<std::size_t>(2 + made)) << "the tracks and the filler";
  }
  EXPECT_EQ(ProcessesLeft(folder_), std::vector<std::string>{});
}

// razi disc interrupted at each of its steps.

// Each file of a disc in `folder`, its tracks and its cue sheet, by name:
// its digest, or a filler's length (its bytes are zeros, razi inspect sees).
std::map<std::string, std::string> DiscFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : Entries(folder)) {
    if (!name.ends_with(".BIN") && name != "RAZI.cue") continue;
    const std::uintmax_t size = fs::file_size(folder + "/" + name);
    files[name] = size > kLargestDigested ? std::to_string(size) + " bytes"
                                          : std::to_string(Digest(folder + "/" + name));
  }
  return files;
}

// A moment of a razi disc, as the n-th call of a system call on its main
// thread, where the signal comes.
struct DiscMoment {
  const char* what;
  const char* syscall;
  int nth;
};

// From where a razi disc starts: a folder to make, or a finished disc to add to.
struct DiscStart {
  const char* what;
  bool append;
  std::vector<DiscMoment> moments;
};

// A razi disc interrupted (INT, TERM or HUP) in each of its steps leaves only
// whole tracks, a finished disc it added to finished again, and closing
// lines whose command finishes the disc, as one run would have made it; a
// run that says no command left the folder as it was, or the disc whole.
TEST_F(FaultTest, ADiscInterruptedInAnyStepIsFinishedByTheCommandItGives) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the moments are given by the system calls of x86-64";
#endif
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  if (testing::RunProgram("/bin/sh", {"-c", "command -v strace"}).exit_status != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  const std::string base = Path("base.mkv"), a = Path("a.mkv"), b = Path("b.mkv");
  ASSERT_NO_FATAL_FAILURE(MakeVideo(base, 4, "rgbtestsrc"));
  ASSERT_NO_FATAL_FAILURE(MakeVideo(a, 4, "testsrc"));
  ASSERT_NO_FATAL_FAILURE(MakeVideo(b, 5, "smptebars"));
  // The discs one undisturbed run makes: a new one, and a finished one added to.
  const std::string ready = Path("ready"), whole_new = Path("whole-new"), whole_added = Path("whole-added");
  ASSERT_NO_FATAL_FAILURE(MustRun({"disc", whole_new, a, b}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"disc", ready, base}));
  ASSERT_NO_FATAL_FAILURE(CopyDisc(ready, whole_added));
  ASSERT_NO_FATAL_FAILURE(MustRun({"disc", "--append", whole_added, a, b}));

  // On its main thread a new disc makes the folder, Files and its scratch
  // folder, and names the window program, then each track, then the sheet
  // and the filler; the filler is made at its length, and the check seeks
  // its data. Added to a finished disc, the first track removes the filler.
  const DiscStart starts[] = {
      {"a new disc",
       false,
       {{"as the plan is printed", "write", 1},
        {"as its scratch folder is made", "mkdir", 3},
        {"while the first track is named", "linkat", 2},
        {"while the last track is named", "linkat", 3},
        {"while the disc is finalized", "ftruncate", 1},
        {"while the disc is checked", "lseek", 1}}},
      {"added to a finished disc",
       true,
       {{"as the plan is printed", "write", 1},
        {"as its scratch folder is made", "mkdir", 1},
        {"as the first track takes the filler's place", "unlink", 1},
        {"while the last track is named", "linkat", 2},
        {"while the disc is finalized", "ftruncate", 1},
        {"while the disc is checked", "lseek", 1}}},
  };
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  const std::string disc = Path("disc");
  std::size_t turn = 0;
  for (const DiscStart& start : starts) {
    const std::string whole = start.append ? whole_added : whole_new;
    for (const DiscMoment& moment : start.moments) {
      // Every signal while the last track is named; one each elsewhere, in turn.
      const bool last_track = std::string(moment.what).find("last track") != std::string::npos;
      std::vector<int> signals(kSignals, kSignals + 3);
      if (!last_track) signals = {kSignals[turn++ % 3]};
      for (int signal_number : signals) {
        SCOPED_TRACE(std::string(start.what) + ", " + ::strsignal(signal_number) + " " + moment.what + " (call " +
                     std::to_string(moment.nth) + " of " + moment.syscall + ")");
        fs::remove_all(disc);
        if (start.append) {
          ASSERT_NO_FATAL_FAILURE(CopyDisc(ready, disc));
        }
        const Snapshot before = start.append ? TakeSnapshot(disc) : Snapshot{};
        std::vector<std::string> args{"disc", disc, a, b};
        if (start.append) args.insert(args.begin() + 1, "--append");
        RunOptions options;
        options.kill_on_syscall = moment.syscall;
        options.kill_on_call = moment.nth;
        options.kill_signal = signal_number;
        const RaziRun run = RunRazi(args, options);
        EXPECT_TRUE(!run.hung && WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal_number)
            << "the signal never came, or razi did not end by it: " << Describe(run);
        EXPECT_EQ(ProcessesLeft(folder_), std::vector<std::string>{}) << "processes outlived razi";

        // Only whole tracks of the disc, the window program and Files.
        const std::map<std::string, std::string> files = DiscFiles(disc), whole_files = DiscFiles(whole);
        for (const std::string& name : Entries(disc)) {
          EXPECT_TRUE(name == "zezoreduz" || name == "Files" || files.count(name)) << "a stray entry " << name;
        }
        const std::vector<testing::SheetTrack> sheet =
            files.count("RAZI.cue") ? testing::ParseSheet(Slurp(disc + "/RAZI.cue")) : std::vector<testing::SheetTrack>{};
        for (const auto& [name, digest] : files) {
          const bool filler = !sheet.empty() && name == sheet.back().file;
          if (name == "RAZI.cue" || filler) continue;
          const auto in_whole = whole_files.find(name);
          EXPECT_TRUE(in_whole != whole_files.end() && in_whole->second == digest) << name << " is not whole";
        }
        if (start.append) {
          const RaziRun inspect = RunRazi({"inspect", disc});
          EXPECT_TRUE(Exited(inspect, 0)) << "the finished disc is no longer: " << Describe(inspect);
        }

        // The command razi gives finishes the disc; where it gives none, the
        // disc is whole, or as it was, for the command as first given.
        constexpr char kFinish[] = "razi: to finish the disc: ";
        const std::size_t at = run.err.find(kFinish);
        std::string finish;
        if (at != std::string::npos) {
          finish = run.err.substr(at + std::strlen(kFinish));
          finish = finish.substr(0, finish.find('\n'));
          const testing::ProgramRun finished = testing::RunProgram("/bin/sh", {"-c", finish});
          EXPECT_EQ(finished.exit_status, 0) << finish << ": " << finished.err;
        } else if (files != whole_files) {
          if (start.append) {
            const Snapshot after = TakeSnapshot(disc);
            EXPECT_TRUE(after == before) << "changed, and no command said:" << Differences(after, before);
          } else {
            EXPECT_FALSE(fs::exists(disc)) << "made, and no command said: " << run.err;
          }
          const RaziRun again = RunRazi(args);
          EXPECT_TRUE(Exited(again, 0)) << Describe(again);
        }
        EXPECT_TRUE(DiscFiles(disc) == whole_files) << "not the disc one run makes; razi said: " << run.err
                                                    << "; then: " << finish;
      }
    }
  }
}

class TwoVideosTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    old_ = Path("old");
    ASSERT_NO_FATAL_FAILURE(MakeVideo(Path("one.mkv"), 2, "testsrc"));
    ASSERT_NO_FATAL_FAILURE(MakeVideo(Path("two.mkv"), 3, "smptebars"));
    ASSERT_NO_FATAL_FAILURE(MustRun({"sample", old_, "--frames", "20"}));
    testing::WriteFile(old_ + "/Files/notes.txt", {'n'});
    for (const char* video : {"one.mkv", "two.mkv"}) {
      const std::string replaced = Path(std::string("replaced-") + video);
      ASSERT_NO_FATAL_FAILURE(Prepare(Path(video), old_, replaced));
      replaced_.push_back(FilesOf(replaced));
      // What it makes in a new folder: the same, without the user's file.
      fresh_.push_back(replaced_.back());
      fresh_.back()->erase("notes.txt");
    }
  }

  std::string old_;
  std::vector<FilesState> replaced_, fresh_;
};

TEST_F(TwoVideosTest, TwoPreparesIntoOneFolderLeaveOneWholeFiles) {
  const std::string disc = Path("disc");
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(disc);
    Allowed allowed;
    std::vector<std::vector<std::string>> commands;
    // Every other trial replaces an old Files; the others make the folder.
    if (trial % 2 == 0) {
      CopyFolder(old_, disc);
      allowed.files = {FilesOf(old_), replaced_[0], replaced_[1]};
      commands = {{"prepare", Path("one.mkv"), disc, "--force"},
                  {"prepare", Path("two.mkv"), disc, "--force"}};
    } else {
      allowed.files = {std::nullopt, fresh_[0], fresh_[1]};
      allowed.folder_missing = true;
      commands = {{"prepare", Path("one.mkv"), disc}, {"prepare", Path("two.mkv"), disc}};
    }
    std::vector<RaziRun> runs = RunAtOnce(commands);
    for (const RaziRun& run : runs)
      EXPECT_TRUE(Exited(run, 0) || RefusedInOneLine(run)) << Describe(run);
    EXPECT_EQ(ProcessesLeft(folder_), std::vector<std::string>{});
    const DiscState state = CheckDisc(disc, allowed);
    EXPECT_TRUE(state.faults.empty()) << Faults(state);
    if (Exited(runs[0], 0) || Exited(runs[1], 0)) {
      EXPECT_NE(FilesOf(disc), allowed.files[0])
          << "a prepare said it was done, but nothing changed";
    }
  }
}

// Which frames of a track are byte for byte those of other tracks: runs of
// "frames A-B as in NAME" or "as in none".
std::string FrameOrigins(const std::string& track,
                         const std::vector<std::pair<std::string, std::string>>& others) {
  constexpr std::size_t kFrameBytes = 11760, kClosingBytes = 81620;
  const std::string bytes = Slurp(track);
  std::vector<std::string> other_bytes;
  for (const auto& other : others) other_bytes.push_back(Slurp(other.second));
  std::string text = track + ":";
  std::string last;
  std::size_t first = 0;
  const std::size_t frames =
      bytes.size() < kClosingBytes ? 0 : (bytes.size() - kClosingBytes) / kFrameBytes;
  for (std::size_t frame = 0; frame <= frames; ++frame) {
    std::string origin = "none";
    for (std::size_t k = 0; frame < frames && k < others.size(); ++k) {
      if (other_bytes[k].compare(frame * kFrameBytes, kFrameBytes, bytes, frame * kFrameBytes,
                                 kFrameBytes) == 0) {
        origin = others[k].first;
        break;
      }
    }
    if (frame == frames || (frame > 0 && origin != last)) {
      text += " frames " + std::to_string(first) + "-" + std::to_string(frame - 1) + " as in " +
              last + ";";
      first = frame;
    }
    last = origin;
  }
  return text;
}

// A user prepares the next video while the window still converts the last:
// the conversion, frozen halfway through its frames, goes on after the
// prepare has swapped in the new Files. Its track must be the old video's
// or none, never the first frames of one video and the rest of the other.
// This fails for now: prepare takes no lock on the program folder, and
// convert opens each image by its name as it reaches it, so the track holds
// the old video's first frames, then the new pictures with the old sound.
TEST_F(FaultTest, PrepareWhileAConversionRunsNeverMixesTwoVideosInOneTrack) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string disc = Path("disc");
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", disc, "--frames", "400"}));
  const std::string video = Path("long.mkv");
  ASSERT_NO_FATAL_FAILURE(MakeVideo(video, 30, "testsrc"));
  // The tracks each video alone makes.
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc}));
  const std::size_t old_track = Digest(disc + "/0.BIN");
  fs::rename(disc + "/0.BIN", Path("old.BIN"));
  const std::string other = Path("other");
  ASSERT_NO_FATAL_FAILURE(MustRun({"prepare", video, other}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", other}));
  // And the new pictures with the old sound, to name what a mixed track holds.
  const std::string mixed = Path("mixed");
  CopyFolder(other, mixed);
  fs::copy_file(disc + "/Files/audio.wav", mixed + "/Files/audio.wav",
                fs::copy_options::overwrite_existing);
  fs::remove(mixed + "/0.BIN");
  for (int k = 410; fs::remove(mixed + "/Files/" + std::to_string(k) + ".bmp"); ++k) {
  }
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", mixed}));
  const FilesState old_files = FilesOf(disc);

  StartedRazi convert({"convert", disc});
  // Stopped once it has read about a third of the images.
  while (BytesRead(convert.pid()) >= 0 && BytesRead(convert.pid()) < 130L * 19254) {
  }
  convert.Send(SIGSTOP, false);
  const bool stopped_halfway = BytesRead(convert.pid()) >= 0 && !fs::exists(disc + "/0.BIN");
  RaziRun prepare = RunRazi({"prepare", video, disc, "--force"});
  convert.Send(SIGCONT, false);
  RaziRun converted = convert.Wait();
  if (!stopped_halfway) GTEST_SKIP() << "the conversion ended before it could be stopped";

  EXPECT_TRUE(Exited(prepare, 0) || RefusedInOneLine(prepare)) << Describe(prepare);
  if (!Exited(prepare, 0)) {
    EXPECT_EQ(FilesOf(disc), old_files);
  }
  const Allowed allowed =
      Holding({old_files, FilesOf(other)}, {old_track, Digest(other + "/0.BIN")});
  const DiscState state = CheckDisc(disc, allowed);
  EXPECT_TRUE(state.faults.empty())
      << "convert: " << Describe(converted) << Faults(state) << "\n"
      << FrameOrigins(disc + "/0.BIN", {{"the old video's track", Path("old.BIN")},
                                        {"the new video's track", other + "/0.BIN"},
                                        {"the new pictures with the old sound", mixed + "/0.BIN"}});
}

// A full disk.

// A disk without room for data, one without room for another file, or a
// limit on the size of each file.
enum class FullDisk { kTmpfs, kNoInodes, kFileSizeLimit };

const char* Name(FullDisk kind) {
  switch (kind) {
    case FullDisk::kTmpfs:
      return "SmallTmpfs";
    case FullDisk::kNoInodes:
      return "NoFreeInodes";
    case FullDisk::kFileSizeLimit:
      return "FileSizeLimit";
  }
  return "";
}

void PrintTo(FullDisk kind, std::ostream* out) { *out << Name(kind); }

// The data that fill a file system up to `free_bytes` free, in `path`.
void FillUp(const std::string& path, std::uint64_t free_bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  const std::vector<char> block(1 << 16, 'j');
  off_t size = 0;
  for (std::size_t part = block.size(); part > 0; part /= 2) {
    for (ssize_t wrote; (wrote = ::write(fd, block.data(), part)) > 0;) size += wrote;
  }
  ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - static_cast<off_t>(free_bytes))), 0);
  ::close(fd);
}

// Takes the last free inodes of a file system with empty files in `folder`.
void TakeAllInodes(const std::string& folder) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
  for (int k = 0;; ++k) {
    const int fd =
        ::open((folder + "/" + std::to_string(k)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
}

// What the fuller disk leaves free, when it is a tmpfs: kAsItIs, or a few bytes.
constexpr std::uint64_t kAsItIs = ~std::uint64_t{0};

class FullDiskTest : public FaultTest, public ::testing::WithParamInterface<FullDisk> {
 public:
  void SetUp() override {
    FaultTest::SetUp();
    full_ = Path("full");
    side_ = Path("side");
    testing::MakeFolder(side_);
    // Tracks to read, made once, on a disk with room.
    ASSERT_NO_FATAL_FAILURE(MustRun({"sample", side_ + "/s", "--frames", "100"}));
    ASSERT_NO_FATAL_FAILURE(MustRun({"convert", side_ + "/s"}));
    if (HaveFfmpeg()) {
      ASSERT_NO_FATAL_FAILURE(MakeVideo(side_ + "/clip.mkv", 15));
    }
  }

  // Makes the folder `full_`: a tmpfs of 3 MB, or a plain folder where razi
  // will run under a file-size limit. False when no tmpfs can be mounted.
  bool MakeFullDisk() {
    testing::MakeFolder(full_);
    if (GetParam() == FullDisk::kFileSizeLimit) return true;
    const char* options = GetParam() == FullDisk::kTmpfs ? "size=3m" : "size=64m,nr_inodes=1000";
    if (::mount("tmpfs", full_.c_str(), "tmpfs", 0, options) != 0) {
      mount_error_ = std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }
  void RemoveFullDisk() {
    if (mounted_) ::umount2(full_.c_str(), MNT_DETACH);
    mounted_ = false;
    fs::remove_all(full_);
  }
  void TearDown() override {
    RemoveFullDisk();
    FaultTest::TearDown();
  }

  // A program folder on the full disk with `frames` frames of the sample.
  std::string SampleDisc(int frames) {
    const std::string disc = full_ + "/disc";
    MustRun({"sample", disc, "--frames", std::to_string(frames)});
    return disc;
  }
  // A finished disc of two one-frame tracks on the full disk.
  std::string FinishedDisc() {
    const std::string disc = full_ + "/disc";
    testing::MakeFolder(disc);
    MakeTracks(disc, 2);
    MustRun({"finalize", disc});
    return disc;
  }
  std::string Track() const { return side_ + "/s/0.BIN"; }
  std::string Video() const { return side_ + "/clip.mkv"; }

  std::string full_, side_;
  std::string mount_error_;
  bool mounted_ = false;
};

struct FullDiskCase {
  const char* what;
  // Makes the inputs with room to spare; returns razi's arguments.
  std::function<std::vector<std::string>(FullDiskTest&)> set_up;
  std::uint64_t tmpfs_free;  // what the tmpfs keeps free once the inputs are made
  std::uint64_t size_limit;  // the file-size limit; 0 where no limit can stop it
  bool needs_ffmpeg;
};

const FullDiskCase kFullDiskCases[] = {
    // The track does not fit beside its images.
    {"convert",
     [](FullDiskTest& t) {
       return std::vector<std::string>{"convert", t.SampleDisc(100)};
     },
     kAsItIs, 512 << 10, false},
    // The filler and the sheet must stay: the new track never came.
    {"convert on a finished disc",
     [](FullDiskTest& t) {
       const std::string disc = t.SampleDisc(100);
       t.MakeTracks(disc, 1);
       t.MustRun({"finalize", disc});
       return std::vector<std::string>{"convert", disc};
     },
     kAsItIs, 512 << 10, false},
    // The filler takes no room, but the sheet does; under a limit the filler is too long.
    {"finalize",
     [](FullDiskTest& t) {
       const std::string disc = t.full_ + "/disc";
       testing::MakeFolder(disc);
       t.MakeTracks(disc, 2);
       return std::vector<std::string>{"finalize", disc};
     },
     0, 512 << 10, false},
    {"finalize again, the pregap turned off",
     [](FullDiskTest& t) {
       return std::vector<std::string>{"finalize", "--no-pregap", t.FinishedDisc()};
     },
     0, 0, false},
    {"extract into a new folder",
     [](FullDiskTest& t) {
       return std::vector<std::string>{"extract", t.Track(), t.full_ + "/out"};
     },
     200 << 10, 128 << 10, false},
    {"extract into an empty folder",
     [](FullDiskTest& t) {
       testing::MakeFolder(t.full_ + "/out");
       return std::vector<std::string>{"extract", t.Track(), t.full_ + "/out"};
     },
     200 << 10, 128 << 10, false},
    {"preview",
     [](FullDiskTest& t) {
       return std::vector<std::string>{"preview", t.Track(), t.full_ + "/out.png"};
     },
     0, 4 << 10, false},
    {"preview --force over an old picture",
     [](FullDiskTest& t) {
       testing::WriteFile(t.full_ + "/out.png", testing::Bytes(100, 'p'));
       return std::vector<std::string>{"preview", t.Track(), t.full_ + "/out.png", "--force"};
     },
     0, 4 << 10, false},
    {"sample",
     [](FullDiskTest& t) {
       return std::vector<std::string>{"sample", t.full_ + "/new", "--frames", "100"};
     },
     1 << 20, 128 << 10, false},
    {"prepare over an old Files",
     [](FullDiskTest& t) {
       const std::string disc = t.SampleDisc(20);
       testing::WriteFile(disc + "/Files/notes.txt", {'n'});
       return std::vector<std::string>{"prepare", t.Video(), disc, "--force"};
     },
     kAsItIs, 256 << 10, true},
    {"prepare into a new folder",
     [](FullDiskTest& t) {
       return std::vector<std::string>{"prepare", t.Video(), t.full_ + "/new"};
     },
     kAsItIs, 256 << 10, true},
};

// Each command stops with one message that gives the system's reason, exit
// status 1, and leaves every file as it was: nothing new, nothing half
// written, nothing it was to replace gone.
TEST_P(FullDiskTest, EveryCommandStopsWithOneMessageAndLeavesEverythingAsItWas) {
  const bool tmpfs = GetParam() == FullDisk::kTmpfs;
  const bool limit = GetParam() == FullDisk::kFileSizeLimit;
  const std::string reason = limit ? "File too large" : "No space left on device";
  for (const FullDiskCase& c : kFullDiskCases) {
    SCOPED_TRACE(c.what);
    if ((limit && c.size_limit == 0) || (c.needs_ffmpeg && !HaveFfmpeg())) continue;
    if (!MakeFullDisk()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount_error_;
    std::vector<std::string> args = c.set_up(*this);
    ASSERT_FALSE(HasFatalFailure());
    if (tmpfs && c.tmpfs_free != kAsItIs) {
      ASSERT_NO_FATAL_FAILURE(FillUp(full_ + "/junk", c.tmpfs_free));
    }
    if (GetParam() == FullDisk::kNoInodes) {
      ASSERT_NO_FATAL_FAILURE(TakeAllInodes(full_ + "/junk"));
    }
    const Snapshot before = TakeSnapshot(folder_);

    RunOptions options;
    if (limit) options.file_size_limit = c.size_limit;
    const RaziRun run = RunRazi(args, options);
    EXPECT_TRUE(Exited(run, 1)) << Describe(run);
    EXPECT_EQ(run.out, "");
    const std::size_t lines = std::count(run.err.begin(), run.err.end(), '\n');
    EXPECT_TRUE(run.err.ends_with("\n") && lines == 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("razi: error: ")) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_EQ(ProcessesLeft(folder_), std::vector<std::string>{});
    const Snapshot after = TakeSnapshot(folder_);
    EXPECT_TRUE(after == before) << Differences(after, before);
    RemoveFullDisk();
  }
}

// A disk without room for a disc's tracks and the frames and sound made
// beside them: razi disc refuses before any work, saying how much is
// missing, where it would otherwise stop halfway.
TEST_F(FaultTest, ADiscWithoutRoomOnItsDiskIsRefusedBeforeAnyWork) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string small = Path("small");
  testing::MakeFolder(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  const std::string video = Path("clip.mkv");
  ASSERT_NO_FATAL_FAILURE(MakeVideo(video, 4));
  testing::MakeFolder(small + "/disc");
  for (const std::string& folder : {small + "/new", small + "/disc"}) {
    SCOPED_TRACE(folder);
    const Snapshot before = TakeSnapshot(small);
    const RaziRun run = RunRazi({"disc", "--append", folder, video});
    EXPECT_TRUE(Exited(run, 1)) << Describe(run);
    const std::regex refusal("razi: error: there is not enough room for the disc on the disk of " +
                             (folder.ends_with("new") ? small : folder) +
                             ": it needs [0-9]+ MB while it is made \\([0-9]+ MB of tracks, and [0-9]+ MB of frame "
                             "images and sound beside them\\), and [0-9]+ MB are free: [1-9][0-9]* MB more are "
                             "needed\n");
    EXPECT_TRUE(std::regex_match(run.err, refusal)) << run.err;
    const Snapshot after = TakeSnapshot(small);
    EXPECT_TRUE(after == before) << Differences(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDiskTest,
                         ::testing::Values(FullDisk::kTmpfs, FullDisk::kNoInodes,
                                           FullDisk::kFileSizeLimit),
                         [](const ::testing::TestParamInfo<FullDisk>& param) {
                           return Name(param.param);
                         });

// Hostile inputs under a memory limit.

// Far less than a run that reads gigabytes into memory takes, far more than
// razi needs.
constexpr std::uint64_t kMemoryLimit = 256 << 20;

// A frame image whose header puts its pixels 4 GB into a sparse file, and one
// whose pixels lie as far in as any may, in a file of 4 GB: the first is
// refused in one line, the second converts as the plain image does, and
// neither reads more than its pixels.
TEST_F(FaultTest, AFrameImageWhosePixelsLieGigabytesInIsReadWithinAMemoryLimit) {
  const std::string plain = Path("plain"), disc = Path("disc");
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", plain, "--frames", "20"}));
  CopyFolder(plain, disc);
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", plain}));
  const std::string image = disc + "/Files/3.bmp";
  const std::string classic = Slurp(image);
  // The image's header and pixels, the pixels at `offset`, in a file of `size` bytes.
  auto place_pixels = [&](std::uint32_t offset, off_t size) {
    std::string header = classic.substr(0, 54);
    for (int i = 0; i < 4; ++i) header[10 + i] = static_cast<char>(offset >> (8 * i));
    const int fd = ::open(image.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), 54);
    ASSERT_EQ(::pwrite(fd, classic.data() + 54, classic.size() - 54, offset),
              static_cast<ssize_t>(classic.size() - 54));
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  };
  RunOptions limited;
  limited.memory_limit = kMemoryLimit;

  ASSERT_NO_FATAL_FAILURE(place_pixels(0xFFFF0000u, off_t{0xFFFF0000u} + 19200));
  const Snapshot before = TakeSnapshot(disc);
  RaziRun refused = RunRazi({"convert", disc}, limited);
  EXPECT_TRUE(RefusedInOneLine(refused)) << Describe(refused);
  EXPECT_NE(refused.err.find(image + " cannot be a frame: it is a damaged BMP whose pixels start at "
                             "byte 4294901760, far past where an 80 \xC3\x97 80 image keeps them"),
            std::string::npos)
      << refused.err;
  const Snapshot after = TakeSnapshot(disc);
  EXPECT_TRUE(after == before) << Differences(after, before);

  ASSERT_NO_FATAL_FAILURE(place_pixels(1 << 20, off_t{1} << 32));
  RaziRun converted = RunRazi({"convert", disc}, limited);
  EXPECT_TRUE(Exited(converted, 0)) << Describe(converted);
  EXPECT_EQ(Digest(disc + "/0.BIN"), Digest(plain + "/0.BIN"));
}

// A disc's sheet and filler made to cost more than a disc: a filler grown
// to 16 TB (sparse), a sheet that lists one track 200 times, a sheet that
// points out of the folder. razi inspect says each is a fault without
// reading what is beyond a disc, and preview --video refuses it before any
// work, in one line, writing nothing.
TEST_F(FaultTest, ASheetOrAFillerBeyondOneDiscIsRefusedBeforeAnyWork) {
  const std::string disc = Path("disc"), other = Path("other");
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", disc, "--frames", "53"}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"finalize", disc}));
  CopyFolder(disc, other);
  const std::string sheet = disc + "/RAZI.cue", good_sheet = Slurp(sheet);
  const auto filler_size = static_cast<off_t>(fs::file_size(disc + "/1.BIN"));
  // The sheet of `first` and the filler, with `repeats` more entries for 0.BIN between them.
  auto write_sheet = [&](const std::string& first, int repeats) {
    auto entry = [](const std::string& file, int track) {
      return "FILE " + file + " BINARY\r\nTRACK " + (track < 10 ? "0" : "") + std::to_string(track) +
             " AUDIO\r\nINDEX 01 00:00:00\r\n";
    };
    std::string text = entry(first, 1);
    for (int n = 0; n < repeats; ++n) text += entry("0.BIN", n + 2);
    std::ofstream(sheet, std::ios::binary) << text + entry("1.BIN", repeats + 2);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string fault;         // in inspect's report
    std::string preview_says;  // in preview's refusal
  };
  const Case cases[] = {
      {"a filler of 16 TB",
       [&] { ASSERT_EQ(::truncate((disc + "/1.BIN").c_str(), off_t{16000000000000}), 0); },
       "track 02  1.BIN: the filler is 16000000000000 bytes, but must be 314312000",
       "1.BIN is 16000000000000 bytes, longer than the 314312000 it must be"},
      {"one track 200 times", [&] { write_sheet("0.BIN", 200); },
       "line 4: FILE 0.BIN names the file that line 1 names already",
       "line 4: FILE 0.BIN names the file that line 1 names already"},
      {"a track out of the folder", [&] { write_sheet("../other/0.BIN", 0); },
       "line 1: FILE ../other/0.BIN is not the name of a file in the program folder",
       "line 1: FILE ../other/0.BIN is not the name of a file in the program folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(c.change());
    RaziRun inspect = RunRazi({"inspect", disc});
    EXPECT_TRUE(RefusedInOneLine(inspect)) << Describe(inspect);
    EXPECT_NE(inspect.out.find(c.fault), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.err.find(c.fault), std::string::npos) << inspect.err;
    if (HaveFfmpeg()) {
      const std::vector<std::string> before = Entries(folder_);
      RaziRun preview = RunRazi({"preview", "--video", Path("disc.mp4"), disc, "--filler", "black"});
      EXPECT_TRUE(RefusedInOneLine(preview)) << Describe(preview);
      EXPECT_NE(preview.err.find(c.preview_says), std::string::npos) << preview.err;
      EXPECT_EQ(Entries(folder_), before) << "nothing written";
    }
    ASSERT_EQ(::truncate((disc + "/1.BIN").c_str(), filler_size), 0);
    std::ofstream(sheet, std::ios::binary) << good_sheet;
  }
  EXPECT_TRUE(Exited(RunRazi({"inspect", disc}), 0));
}

// A video cut short: the head of a file whose index, at its start, declares
// the whole length, as a download that stopped leaves it. prepare and razi
// disc refuse it in one line and write nothing, unless --allow-short; a
// good video whose sound runs on after its pictures is no such video.
TEST_F(FaultTest, AVideoCutShortIsRefusedAndTheOldFilesStayUnlessAllowed) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string whole = Path("whole.mp4"), head = Path("head.mp4"), longer_sound = Path("sound.mkv");
  auto ffmpeg = [](const std::vector<std::string>& args) {
    std::vector<std::string> all{"ffmpeg", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    testing::ProgramRun run = testing::RunProgram("/usr/bin/env", all);
    ASSERT_EQ(run.exit_status, 0) << run.err;
  };
  ASSERT_NO_FATAL_FAILURE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=40", "-f", "lavfi",
                                  "-i", "sine=duration=40", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac",
                                  "-movflags", "+faststart", whole}));
  const std::string bytes = Slurp(whole);
  testing::WriteFile(head, testing::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 5)));
  ASSERT_NO_FATAL_FAILURE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=80x80:rate=15:duration=10", "-f", "lavfi",
                                  "-i", "sine=duration=14", "-c:v", "ffv1", "-c:a", "pcm_s16le", longer_sound}));

  const std::string disc = Path("disc");
  ASSERT_NO_FATAL_FAILURE(MustRun({"prepare", whole, disc}));
  const Snapshot before = TakeSnapshot(disc);
  const RaziRun refused = RunRazi({"prepare", head, disc, "--force"});
  EXPECT_TRUE(RefusedInOneLine(refused)) << Describe(refused);
  EXPECT_NE(refused.err.find(head + ": it seems cut short: ffmpeg made "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("of the 600 (0:40.00) its length declares"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--allow-short"), std::string::npos) << refused.err;
  Snapshot after = TakeSnapshot(disc);
  EXPECT_TRUE(after == before) << Differences(after, before);

  // razi disc finds it out only as it makes its frames: the folder it made
  // for the disc goes again, one it was given stays as it was, and neither
  // is told to be finished.
  const std::string made = Path("made");
  const RaziRun disc_refused = RunRazi({"disc", made, head});
  EXPECT_TRUE(Exited(disc_refused, 1)) << Describe(disc_refused);
  EXPECT_NE(disc_refused.err.find(head + ": it seems cut short"), std::string::npos) << disc_refused.err;
  EXPECT_NE(disc_refused.err.find("razi: no track was written; " + made + ", which it had made, is removed again\n"),
            std::string::npos)
      << disc_refused.err;
  EXPECT_EQ(disc_refused.err.find("to finish"), std::string::npos) << disc_refused.err;
  EXPECT_FALSE(fs::exists(made));
  const Snapshot disc_before = TakeSnapshot(disc);
  const RaziRun append_refused = RunRazi({"disc", "--append", disc, head});
  EXPECT_NE(append_refused.err.find("razi: no track was written; " + disc + " is as it was\n"), std::string::npos)
      << append_refused.err;
  EXPECT_EQ(append_refused.err.find("to finish"), std::string::npos) << append_refused.err;
  const Snapshot disc_after = TakeSnapshot(disc);
  EXPECT_TRUE(disc_after == disc_before) << Differences(disc_after, disc_before);

  // Allowed, the frames that could be read are kept.
  const RaziRun allowed = RunRazi({"prepare", head, disc, "--force", "--allow-short"});
  EXPECT_TRUE(Exited(allowed, 0)) << Describe(allowed);
  EXPECT_TRUE(fs::exists(disc + "/Files/100.bmp"));
  EXPECT_FALSE(fs::exists(disc + "/Files/600.bmp"));
  ASSERT_NO_FATAL_FAILURE(MustRun({"disc", made, head, "--allow-short"}));
  EXPECT_TRUE(fs::exists(made + "/0.BIN"));

  // 10 s of pictures beside 14 s of sound: the file says 14 s, the pictures
  // 10, and all of them are there.
  const RaziRun good = RunRazi({"prepare", longer_sound, disc, "--force"});
  EXPECT_TRUE(Exited(good, 0)) << Describe(good);
  EXPECT_NE(good.out.find("(150 frames,"), std::string::npos) << good.out;
}

// Hostile names.

// How a program folder's inputs are stored.
enum class FilesLayout { kFiles, kLowerCase, kLinked };

struct HostileFolder {
  const char* what;
  const char* name;  // as a user types it, in the folder razi starts in
  FilesLayout layout;
};

const HostileFolder kHostileFolders[] = {
    {"a space", "my disc", FilesLayout::kFiles},
    {"quotes", "Bob's \"best\" disc", FilesLayout::kFiles},
    {"percent signs", "disc %d%s%%n %03d", FilesLayout::kFiles},
    {"a newline", "disc\nsecond line", FilesLayout::kFiles},
    {"a leading dash", "-disc", FilesLayout::kFiles},
    {"shell characters", "disc;$(touch gotcha)`touch gotcha`&|*", FilesLayout::kFiles},
    {"non-ASCII", "D\xC3\xAFsc \xC3\xB8 \xE2\x82\xAC \xF0\x9F\x98\x80", FilesLayout::kFiles},
    {"bytes that are no UTF-8", "disc \xFF\xFE", FilesLayout::kFiles},
    {"a files folder in lower case", "lower", FilesLayout::kLowerCase},
    {"Files as a link to another folder", "linked", FilesLayout::kLinked},
};

// Options first, then "--" where a path could pass for an option.
std::vector<std::string> Command(std::vector<std::string> args,
                                 const std::vector<std::string>& paths) {
  if (std::any_of(paths.begin(), paths.end(),
                  [](const std::string& path) { return path.starts_with("-"); })) {
    args.push_back("--");
  }
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

class HostileNameTest : public FaultTest {
 public:
  void SetUp() override {
    FaultTest::SetUp();
    // A stand-in for cdrdao that says where it ran.
    testing::MakeFolder(Path("bin"));
    std::ofstream(Path("bin/cdrdao")) << "#!/bin/sh\npwd -P > '" << Path("bin/cdrdao.log") << "'\n";
    fs::permissions(Path("bin/cdrdao"), fs::perms::owner_all);
    // The sample and its track, as they come out in a plain folder.
    ASSERT_NO_FATAL_FAILURE(MustRun({"sample", Path("plain"), "--frames", "53"}));
    sample_ = *FilesOf(Path("plain"));
    sample_.erase(".");
    ASSERT_NO_FATAL_FAILURE(MustRun({"convert", Path("plain")}));
    track_ = Digest(Path("plain/0.BIN"));
    if (HaveFfmpeg()) {
      ASSERT_NO_FATAL_FAILURE(MakeVideo(Path("video.mkv"), 4));
    }
  }

  // Runs razi in the test folder. Whatever it does, it changes nothing
  // outside the entries `own` names; it works, or it refuses with a message
  // and changes nothing at all.
  RaziRun Step(const std::vector<std::string>& args, const std::set<std::string>& own) {
    std::string command = "razi";
    for (const std::string& arg : args) command += " [" + arg + "]";
    SCOPED_TRACE(command);
    const Snapshot outside = TakeSnapshot(folder_, own);
    const Snapshot everything = TakeSnapshot(folder_);
    RunOptions options;
    options.working_folder = folder_;
    options.environment = {"PATH=" + Path("bin") + ":" + std::getenv("PATH")};
    RaziRun run = RunRazi(args, options);
    // Whatever the names hold, each line razi says shows as one line.
    for (const std::string* said : {&run.out, &run.err}) {
      std::istringstream lines(*said);
      for (std::string line; std::getline(lines, line);) EXPECT_EQ(PrintableText(line), line);
    }
    const Snapshot outside_after = TakeSnapshot(folder_, own);
    EXPECT_TRUE(outside_after == outside)
        << "written outside its folders:" << Differences(outside_after, outside);
    if (!Exited(run, 0)) {
      const bool refused = Exited(run, 1) || Exited(run, 2);
      EXPECT_TRUE(refused && (run.err.starts_with("razi: ") || args[0] == "inspect"))
          << Describe(run);
      const Snapshot everything_after = TakeSnapshot(folder_);
      EXPECT_TRUE(everything_after == everything)
          << "a refusal changed:" << Differences(everything_after, everything);
    }
    return run;
  }

  Snapshot sample_;
  std::size_t track_ = 0;
};

// Each command on a program folder with a hostile name, or whose inputs are
// stored in another way, from making its inputs to the line that burns it.
TEST_F(HostileNameTest, EveryCommandWorksOnTheFolderAndWritesNothingElsewhere) {
  for (const HostileFolder& h : kHostileFolders) {
    SCOPED_TRACE(h.what);
    const std::string name = h.name, path = Path(name);
    std::set<std::string> own = {name};
    std::string files = path + "/Files";
    if (h.layout == FilesLayout::kLinked) {
      own.insert("store");
      testing::MakeFolder(Path("store"));
      testing::MakeFolder(path);
      fs::create_directory_symlink("../store", path + "/Files");
    }

    RaziRun sample = Step(Command({"sample", "--frames", "53"}, {name}), own);
    if (!Exited(sample, 0)) CopyFolder(Path("plain/Files"), path + "/Files");
    if (h.layout == FilesLayout::kLowerCase) {
      files = path + "/files";
      fs::rename(path + "/Files", files);
    }
    Snapshot stored = TakeSnapshot(files);
    EXPECT_TRUE(stored == sample_) << Differences(stored, sample_);

    EXPECT_TRUE(Exited(Step(Command({"convert"}, {name}), own), 0));
    EXPECT_EQ(Digest(path + "/0.BIN"), track_) << "the track differs from the plain folder's";
    EXPECT_TRUE(Exited(Step(Command({"finalize"}, {name}), own), 0));
    EXPECT_TRUE(Exited(Step(Command({"inspect"}, {name, name + "/0.BIN"}), own), 0));
    EXPECT_TRUE(
        Exited(Step(Command({"preview"}, {name + "/0.BIN", name + "/preview.png"}), own), 0));
    EXPECT_TRUE(fs::is_regular_file(path + "/preview.png"));
    EXPECT_TRUE(Exited(Step(Command({"extract"}, {name + "/0.BIN", name + "/frames"}), own), 0));
    EXPECT_EQ(Entries(path + "/frames").size(), 54u) << "53 pictures and audio.wav";
    if (HaveFfmpeg()) {
      EXPECT_TRUE(Exited(Step(Command({"prepare", "--force"}, {"video.mkv", name}), own), 0));
      EXPECT_EQ(fs::is_symlink(path + "/Files"), h.layout == FilesLayout::kLinked);
      EXPECT_EQ(fs::file_size(files + "/audio.wav"), 44u + 2940 * 60) << "the video's sound is in";
      // The new track takes the filler's place.
      EXPECT_TRUE(Exited(Step(Command({"convert"}, {name}), own), 0));
      EXPECT_TRUE(Exited(Step(Command({"finalize"}, {name}), own), 0));
    }

    // The line that burns the disc, pasted into a shell, runs in the folder.
    RaziRun dry_run = Step(Command({"burn", "--dry-run"}, {name}), own);
    ASSERT_TRUE(Exited(dry_run, 0)) << Describe(dry_run);
    const std::size_t line = dry_run.out.rfind("\ncd ");
    ASSERT_NE(line, std::string::npos) << dry_run.out;
    fs::remove(Path("bin/cdrdao.log"));
    testing::ProgramRun pasted = testing::RunProgram(
        "/bin/sh", {"-c", "PATH=\"$1\"; " + dry_run.out.substr(line + 1), "sh", Path("bin")});
    EXPECT_EQ(pasted.exit_status, 0) << pasted.err;
    EXPECT_EQ(Slurp(Path("bin/cdrdao.log")), fs::canonical(path).string() + "\n") << dry_run.out;
    fs::remove_all(path);
    fs::remove_all(Path("store"));
  }
  EXPECT_FALSE(fs::exists(Path("gotcha")));
}

// A name that looks like an option is refused as one, and nothing is written.
TEST_F(HostileNameTest, AFolderNamedLikeAnOptionIsRefusedAsAnUnknownOption) {
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", Path("-disc"), "--frames", "20"}));
  for (const char* command : {"sample", "convert", "finalize", "inspect", "burn"}) {
    SCOPED_TRACE(command);
    RaziRun run = Step({command, "-disc"}, {});
    EXPECT_TRUE(Exited(run, 2)) << Describe(run);
    EXPECT_EQ(run.err, std::string("razi: unknown option -disc; see '" RAZI_PATH " help ") + command + "'\n");
  }
}

// Entries where razi expects a file, but finds a folder or a FIFO, which it
// could wait on for ever: each command refuses them, or works around them,
// and never hangs.
TEST_F(HostileNameTest, AFolderOrAFifoWhereAFileBelongsIsRefusedWithoutHanging) {
  struct Case {
    const char* what;
    const char* entry;  // in the program folder
    bool folder;        // a folder; otherwise a FIFO
    bool keep_track;    // with 0.BIN converted before
  };
  const Case cases[] = {
      {"the next track's name is a folder", "1.BIN", true, true},
      {"the next track's name is a FIFO", "1.BIN", false, true},
      {"the first track is a FIFO", "0.BIN", false, false},
      {"the cue sheet is a FIFO", "RAZI.cue", false, true},
      {"the audio is a FIFO", "Files/audio.wav", false, false},
      {"a frame image is a FIFO", "Files/5.bmp", false, false},
  };
  const std::string disc = Path("disc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(disc);
    ASSERT_NO_FATAL_FAILURE(MustRun({"sample", disc, "--frames", "20"}));
    if (c.keep_track) {
      ASSERT_NO_FATAL_FAILURE(MustRun({"convert", disc}));
    }
    const std::string entry = disc + "/" + c.entry;
    fs::remove(entry);
    if (c.folder) {
      testing::MakeFolder(entry);
      testing::WriteFile(entry + "/mine", {'m'});
    } else {
      ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0) << entry;
    }
    const std::set<std::string> own = {"disc", "out", "out.png"};
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"convert", disc},
                                               {"finalize", disc},
                                               {"inspect", disc, entry},
                                               {"preview", entry, Path("out.png")},
                                               {"extract", entry, Path("out")},
                                               {"burn", "--dry-run", disc}}) {
      RaziRun run = Step(args, own);
      EXPECT_FALSE(run.hung) << args[0];
      fs::remove(Path("out.png"));
      fs::remove_all(Path("out"));
    }
    EXPECT_EQ(fs::is_directory(fs::symlink_status(entry)), c.folder);
    // Only the sheet, razi's own file, may be replaced, by a finalization.
    if (std::string(c.entry) != "RAZI.cue") {
      EXPECT_EQ(fs::is_fifo(fs::symlink_status(entry)), !c.folder);
    }
  }
}

// Leftovers planted where razi makes its scratch folders, as an archive, a
// sync or another program may leave them.

// What stands in a leftover's name: a link to a folder elsewhere, absolute
// or relative, a link to nothing, a link to a file elsewhere, or a second
// name of a file elsewhere.
enum class Plant { kFolderLink, kRelativeLink, kDanglingLink, kFileLink, kHardLink };

constexpr Plant kFolderPlants[] = {Plant::kFolderLink, Plant::kRelativeLink, Plant::kDanglingLink};
constexpr Plant kFilePlants[] = {Plant::kFileLink, Plant::kHardLink};

const char* Name(Plant plant) {
  switch (plant) {
    case Plant::kFolderLink: return "a link to a folder elsewhere";
    case Plant::kRelativeLink: return "a relative link to a folder elsewhere";
    case Plant::kDanglingLink: return "a link to nothing";
    case Plant::kFileLink: return "a link to a file elsewhere";
    case Plant::kHardLink: return "a second name of a file elsewhere";
  }
  return "";
}

// A command that makes scratch folders and cleans up those a killed run left.
struct ScratchCase {
  const char* command;
  const char* prefix;                // of its scratch folders
  std::vector<std::string> folders;  // what a run makes in one as folders ("" for itself)
  std::vector<std::string> files;    // and as files, each in a folder of the first kind
  std::string parent;                // where they go, under the test's folder
  std::vector<std::string> (*args)(const std::string& root);
};

// Every scratch folder and every name a run makes in one, planted with each
// kind of link, the leftovers of killed runs: each command works, cleans
// up what it can without following a link, and nothing elsewhere changes,
// neither what the links lead to nor what lies beside them.
TEST_F(FaultTest, LinksPlantedInScratchFoldersNeverLeadOutOfTheFolder) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string root = folder_;
  ASSERT_NO_FATAL_FAILURE(MakeVideo(Path("clip.mkv"), 4));
  ASSERT_NO_FATAL_FAILURE(MustRun({"sample", Path("disc"), "--frames", "53"}));
  ASSERT_NO_FATAL_FAILURE(MustRun({"convert", Path("disc")}));
  // Elsewhere: every name a cleaner removes or moves, and a folder.
  const std::string outside = Path("outside");
  auto make_outside = [&] {
    fs::remove_all(outside);
    testing::MakeFolder(outside + "/0");
    for (const char* name : {"0.bmp", "3.bmp", "audio.wav", "notes.txt", "0.png", "sound.u8", "chapters.txt",
                             "video.mp4", "0/0.bmp"}) {
      testing::WriteFile(outside + "/" + name, {'o', 'u', 't'});
    }
    return TakeSnapshot(outside);
  };

  const ScratchCase cases[] = {
      {"prepare", ".razi-prepare-", {"", "Files", "old"}, {"Files/0.bmp", "old/audio.wav", "old/notes.txt"},
       "disc", [](const std::string& r) {
         return std::vector<std::string>{"prepare", r + "/clip.mkv", r + "/disc", "--force"};
       }},
      {"disc", ".razi-disc-", {"", "0"}, {"0/0.bmp", "0/audio.wav"}, "disc",
       [](const std::string& r) {
         return std::vector<std::string>{"disc", "--append", r + "/disc", r + "/clip.mkv"};
       }},
      {"sample", ".razi-sample-", {"", "new"}, {"new/0.bmp", "new/audio.wav"}, "sampled",
       [](const std::string& r) {
         return std::vector<std::string>{"sample", r + "/sampled", "--frames", "53"};
       }},
      {"extract", ".razi-extract-", {"", "new"}, {"new/0.png", "new/audio.wav"}, "extracted",
       [](const std::string& r) {
         return std::vector<std::string>{"extract", r + "/disc/0.BIN", r + "/extracted/out"};
       }},
      {"preview --video", ".razi-video-", {""}, {"sound.u8", "chapters.txt", "video.mp4"}, "videos",
       [](const std::string& r) {
         return std::vector<std::string>{"preview", "--video", r + "/videos/disc.mp4", r + "/disc/0.BIN"};
       }},
  };
  int planted = 0;
  for (const ScratchCase& c : cases) {
    SCOPED_TRACE(c.command);
    const Snapshot outside_before = make_outside();
    const std::string parent = Path(c.parent);
    if (!fs::exists(parent)) testing::MakeFolder(parent);
    // Each leftover holds one plant. A link in a scratch folder's own name
    // stays as it was; one in a name a run makes in it goes, and so does
    // the leftover.
    std::map<std::string, std::string> links, cleaned;
    auto leftover = [&]() { return parent + "/" + c.prefix + "plant" + std::to_string(++planted); };
    auto plant = [&](const std::string& at, Plant kind, const std::string& file) {
      switch (kind) {
        case Plant::kFolderLink: fs::create_directory_symlink(outside, at); break;
        case Plant::kRelativeLink:
          fs::create_directory_symlink(fs::relative(outside, fs::path(at).parent_path()), at);
          break;
        case Plant::kDanglingLink: fs::create_symlink(Path("nothing"), at); break;
        case Plant::kFileLink: fs::create_symlink(outside + "/" + file, at); break;
        case Plant::kHardLink: fs::create_hard_link(outside + "/" + file, at); break;
      }
    };
    for (const std::string& folder : c.folders) {
      for (Plant kind : kFolderPlants) {
        const std::string scratch = leftover();
        if (!folder.empty()) testing::MakeFolder(scratch);
        const std::string at = folder.empty() ? scratch : scratch + "/" + folder;
        plant(at, kind, "");
        (folder.empty() ? links : cleaned)[folder.empty() ? at : scratch] = Name(kind);
      }
    }
    for (const std::string& file : c.files) {
      for (Plant kind : kFilePlants) {
        const std::string scratch = leftover();
        const std::string at = scratch + "/" + file;
        testing::MakeFolder(fs::path(at).parent_path().string());
        plant(at, kind, fs::path(file).filename().string());
        cleaned[scratch] = Name(kind);
      }
    }
    // And one of another user's, which is none of razi's, whatever its name.
    const std::string others = leftover();
    if (::geteuid() == 0) {
      const std::string file = c.files.front();
      testing::MakeFolder(fs::path(others + "/" + file).parent_path().string());
      testing::WriteFile(others + "/" + file, {'x'});
      for (const fs::path& path : {fs::path(others + "/" + file), fs::path(others + "/" + file).parent_path(),
                                   fs::path(others)}) {
        ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
      }
    }
    const Snapshot others_before = TakeSnapshot(others);
    std::map<std::string, std::string> link_targets;
    for (const auto& [at, what] : links) link_targets[at] = fs::read_symlink(at).string();

    RaziRun run = RunRazi(c.args(root));
    EXPECT_TRUE(Exited(run, 0)) << Describe(run);
    const Snapshot outside_after = TakeSnapshot(outside);
    EXPECT_TRUE(outside_after == outside_before) << "changed elsewhere:" << Differences(outside_after, outside_before);
    for (const auto& [at, what] : links) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at)) && fs::read_symlink(at) == link_targets[at])
          << at << ", " << what << ", is not as it was";
    }
    for (const auto& [at, what] : cleaned) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << at << ", holding " << what << ", was not removed";
    }
    EXPECT_TRUE(TakeSnapshot(others) == others_before) << "another user's folder changed";
  }
}

}  // namespace
}  // namespace zezoreduz
