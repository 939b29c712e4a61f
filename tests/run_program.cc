#include "tests/run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zezoreduz::testing {

namespace {

// The pointers borrow the strings' own storage, so `program` and `args` must outlive the result.
// The closing null is how execv finds the end.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Gives the exit code of a child that exited, or -1 if a signal killed it. A signal arriving in
// this process only restarts the wait.
int ExitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// mkstemp fills in the X's in place and creates the file, which reserves the name. The descriptor
// is closed because the child opens the file again by its path.
std::string TempFile() {
  std::string path = "/tmp/zezoreduz-run-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  return path;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const EnvironmentChanges& environment) {
  // With files instead of pipes the child cannot block on a full pipe, so the parent may wait for
  // its end before reading anything.
  std::string out_path = TempFile(), err_path = TempFile();
  std::vector<char*> argv = Argv(program, args);
  pid_t pid = ::fork();
  // execv returns only on failure, and then the child leaves with 127, as a shell does for a
  // missing command. _exit keeps it from flushing stdio buffers copied from the parent.
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_TRUNC);
    int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // This runs in the child, so the test process keeps its own environment.
    for (const auto& [name, value] : environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  run.exit_status = ExitStatus(pid);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return run;
}

ProgramRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                         int columns) {
  std::vector<char*> argv = Argv(program, args);
  int terminal = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = static_cast<unsigned short>(columns);
  pid_t pid = ::forkpty(&terminal, nullptr, nullptr, columns > 0 ? &size : nullptr);
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO once the program has closed its end
    }
  }
  ::close(terminal);
  run.exit_status = ExitStatus(pid);
  return run;
}

std::vector<std::string> ProgressDraws(const std::string& terminal_output) {
  std::vector<std::string> draws;
  for (std::size_t start = terminal_output.find('\r'); start != std::string::npos;
       start = terminal_output.find('\r', start + 1)) {
    const std::size_t end = terminal_output.find_first_of("\r\n", start + 1);
    const std::string piece = terminal_output.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    if (piece.ends_with("\033[K")) draws.push_back(piece.substr(0, piece.size() - 3));
  }
  return draws;
}

pid_t StartQuietly(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = Argv(program, args);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Unlike ExitStatus this returns the raw status, so the caller can tell an exit from a signal with
// WIFEXITED and WIFSIGNALED.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

namespace {

// The state and parent of a process, from /proc/PID/stat, whose fields
// after the program's name (which may hold spaces and parentheses) are the
// state, then the parent.
bool ProcessState(pid_t pid, char* state, pid_t* parent) {
  const std::string text = Slurp("/proc/" + std::to_string(pid) + "/stat");
  // Searching from the end copes with parentheses in the name: "12 (a) b) S 7" yields state S and
  // parent 7. A process that is gone gives empty text, hence false.
  const std::size_t name_end = text.rfind(')');
  long parent_id = 0;
  if (name_end == std::string::npos ||
      std::sscanf(text.c_str() + name_end + 1, " %c %ld", state, &parent_id) != 2) {
    return false;
  }
  *parent = static_cast<pid_t>(parent_id);
  return true;
}

}  // namespace

pid_t FindChild(pid_t parent, const std::string& name, const std::string& argument) {
  DIR* proc = ::opendir("/proc");
  pid_t found = 0;
  while (const dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
    // Entries that are not numbers, such as "self", become 0 and are skipped below.
    const auto pid = static_cast<pid_t>(std::atol(entry->d_name));
    char state = 0;
    pid_t its_parent = 0;
    if (pid <= 0 || !ProcessState(pid, &state, &its_parent) || its_parent != parent) continue;
    // The kernel cuts comm to 15 characters, so a longer `name` never matches.
    std::string program = Slurp("/proc/" + std::to_string(pid) + "/comm");
    if (!program.empty() && program.back() == '\n') program.pop_back();
    if (program != name) continue;
    // Arguments in cmdline are separated by null bytes, so text spanning two of them is not found.
    // If several children match, the last one listed wins.
    if (Slurp("/proc/" + std::to_string(pid) + "/cmdline").find(argument) != std::string::npos) found = pid;
  }
  if (proc != nullptr) ::closedir(proc);
  return found;
}

bool ProcessEnded(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  // An ended child keeps its /proc entry until it is reaped, so the entry alone does not prove
  // that it still runs.
  return !ProcessState(pid, &state, &parent) || state == 'Z';
}

bool WaitFor(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The condition is tested before the clock, so one that already holds returns true without
  // sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool HaveFfmpeg() {
  return RunProgram("/bin/sh", {"-c", "command -v ffmpeg && command -v ffprobe"}).exit_status == 0;
}

ProgramRun Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  // execv does not search PATH, so env is started to find ffmpeg there.
  return RunProgram("/usr/bin/env", all);
}

void FfmpegFolderTest::SetUp() {
  TempFolderTest::SetUp();
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
}

void FfmpegFolderTest::Ffmpeg(const std::vector<std::string>& args) {
  // The qualifier is needed because the member function hides the free function of the same name.
  ProgramRun run = testing::Ffmpeg(args);
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

}  // namespace zezoreduz::testing
