#include "system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "system/files.h"
#include "system/interrupt.h"
#include "system/program_output.h"

extern char** environ;

namespace zezoreduz {

namespace {

constexpr std::size_t kKeptErrors = 64 * 1024;
// Where execvp looks when there is no PATH.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";

// A program's stdin pipe holds this much, so that one of razi's writes of a
// large piece seldom has to wait for the program's next read.
constexpr int kInputPipeBytes = 1 << 20;

bool MakePipe(UniqueFd* read_end, UniqueFd* write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  *read_end = UniqueFd(fds[0]);
  *write_end = UniqueFd(fds[1]);
  return true;
}

// The file that execvp would run for `name`: `name` itself when it holds a
// slash, otherwise the first executable file of that name on PATH. It is
// looked up here, before the fork, because the child may only make calls that
// are safe between fork and exec. Returns 0, or ENOENT or EACCES.
int FindProgram(const std::string& name, std::string* path) {
  if (name.find('/') != std::string::npos) {
    *path = name;
    return 0;
  }
  if (name.empty()) return ENOENT;
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : kDefaultSearchPath;
  int error = ENOENT;
  for (;;) {
    const std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        *path = std::move(candidate);
        return 0;
      }
      error = EACCES;
    }
    if (colon == std::string_view::npos) return error;
    folders.remove_prefix(colon + 1);
  }
}

// The child's side, between fork and exec, with every signal blocked. Only
// calls that are safe after a fork; a failure is reported through `status`.
[[noreturn]] void StartChild(const char* path, char* const* args, const char* folder, int in_pipe, int out,
                             int err, int status, pid_t parent) {
  // Should razi end, however it ends, the child goes too. razi may already
  // have ended before this took hold; then its parent is another process.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  // razi's handlers must not run here; a signal razi ignores stays ignored.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      ::signal(signal_number, SIG_DFL);
    }
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = 0;
  const int in = in_pipe >= 0 ? in_pipe : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(err, STDERR_FILENO) < 0 || (folder != nullptr && ::chdir(folder) != 0)) {
    error = errno;
  } else {
    ::execve(path, args, environ);
    error = errno;
  }
  ssize_t ignored = ::write(status, &error, sizeof error);
  static_cast<void>(ignored);
  ::_exit(127);
}

// Waits for the child to end; while waiting, an interrupt ends it.
void Reap(pid_t pid, const std::function<void()>& on_interrupt, ProgramResult* result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
    if (PendingInterrupt() != 0) on_interrupt();
  }
  if (WIFEXITED(status)) result->exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->end_signal = WTERMSIG(status);
}

// Writes a program's stdin on a thread of its own, so that reading its
// outputs never waits for a full pipe. The thread starts with every signal
// blocked: razi's handlers run on its main thread only, and a write to a
// program that has stopped reading fails with EPIPE instead of raising
// SIGPIPE, which stays pending on this thread and goes with it.
class InputFeeder {
 public:
  InputFeeder() = default;
  InputFeeder(const InputFeeder&) = delete;
  InputFeeder& operator=(const InputFeeder&) = delete;
  ~InputFeeder() { Join(); }

  // Starts `feed` writing into `pipe`. False with errno when it cannot.
  bool Start(const std::function<bool(const InputWriter&)>& feed, UniqueFd pipe) {
    UniqueFd done_write;
    if (!MakePipe(&done_read_, &done_write)) return false;
    in_ = std::move(pipe);
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      thread_ = std::thread([this, &feed, done = std::move(done_write)]() mutable {
        const InputWriter write = [this](std::span<const std::uint8_t> bytes) {
          const int error = WriteAll(in_.get(), bytes);
          if (error == EPIPE) refused_ = true;
          return error == 0;
        };
        // An exception, memory that cannot be had, gives up the feed here
        // and goes on from Run on its caller's thread.
        bool fed = false;
        try {
          fed = feed(write);
        } catch (...) {
          failure_ = std::current_exception();
        }
        // Only a whole feed ends its stdin: one that gave up must not look
        // like a whole one to the program before it is ended.
        if (fed) in_.Close();
        fed_ = fed;
        done.Close();
      });
    } catch (const std::system_error& error) {
      errno = error.code().value();
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread_.joinable();
  }

  // Readable once the feed has returned; -1 when there is none.
  int done_fd() const { return done_read_.get(); }
  // Once done_fd() is readable: whether the feed stopped short of its own
  // accord, not because the program closed its stdin. A program that closed
  // it ends by itself, and its own exit status tells how it went.
  bool gave_up() const { return !fed_.load() && !refused_.load(); }

  void Join() {
    if (thread_.joinable()) thread_.join();
    in_.Close();
  }

  // Once joined: the exception the feed ended with, if any.
  std::exception_ptr failure() const { return failure_; }

 private:
  UniqueFd in_;  // written by the thread only, until it is joined
  std::exception_ptr failure_;  // the thread's, until it is joined
  UniqueFd done_read_;
  std::atomic<bool> fed_{false};
  std::atomic<bool> refused_{false};  // a write failed as the program no longer reads
  std::thread thread_;
};

// A started program, and razi's ends of its pipes.
struct Child {
  pid_t pid = -1;
  UniqueFd in;  // the writing end of its stdin, when razi feeds it
  UniqueFd out, err;
  bool killed = false;

  // Ends it at once, if that was not done yet.
  void End() {
    if (!killed) ::kill(pid, SIGKILL);
    killed = true;
  }
};

// Starts the program argv[0] with its stdin on /dev/null, or on a pipe when
// razi feeds it, and its outputs on pipes. False and result->start_error
// when it cannot.
bool Start(const std::vector<std::string>& argv, const ProgramOptions& options, Child* child,
           ProgramResult* result) {
  std::string path;
  if (int error = FindProgram(argv.empty() ? std::string() : argv[0], &path); error != 0) {
    result->start_error = error;
    return false;
  }
  UniqueFd in_read, out_write, err_write, status_read, status_write;
  if ((options.on_input && !MakePipe(&in_read, &child->in)) || !MakePipe(&child->out, &out_write) ||
      !MakePipe(&child->err, &err_write) || !MakePipe(&status_read, &status_write)) {
    result->start_error = errno;
    return false;
  }
  if (child->in.valid()) ::fcntl(child->in.get(), F_SETPIPE_SZ, kInputPipeBytes);  // best effort
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* folder = options.working_folder.empty() ? nullptr : options.working_folder.c_str();

  // Every signal stays blocked across the fork, so that none reaches razi's
  // handlers in the child before it has reset them.
  sigset_t all, old;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &old);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    StartChild(path.c_str(), args.data(), folder, in_read.get(), out_write.get(), err_write.get(),
               status_write.get(), parent);
  }
  const int fork_error = errno;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    result->start_error = fork_error;
    return false;
  }
  child->pid = pid;
  in_read.Close();
  out_write.Close();
  err_write.Close();
  status_write.Close();

  // The status pipe closes at the exec; before that, the child reports why it
  // could not start.
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(status_read.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    Reap(pid, [child] { child->End(); }, result);
    *result = ProgramResult{};
    result->start_error = exec_error;
    return false;
  }
  return true;
}

// Keeps the end of what the program wrote on stderr.
void KeepErrors(std::span<const std::uint8_t> bytes, std::string* errors) {
  errors->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (errors->size() > kKeptErrors) errors->erase(0, errors->size() - kKeptErrors);
}

// Reads both of the program's outputs until both are closed, so that
// neither can fill and stall it, and until its stdin is written; ends it
// early on an interrupt, on a feed that gave up, or when the output's taker
// asks to.
void ReadOutputs(Child* child, const InputFeeder& feeder, ProgramOutput* output,
                 ProgramResult* result) {
  pollfd fds[4] = {{child->out.get(), POLLIN, 0},
                   {child->err.get(), POLLIN, 0},
                   {InterruptWakeFd(), POLLIN, 0},
                   {feeder.done_fd(), POLLIN, 0}};
  std::uint8_t buffer[8192];
  int open = 2;
  while ((open > 0 || fds[3].fd >= 0) && !child->killed) {
    if (PendingInterrupt() != 0) {
      result->interrupted = true;
      child->End();
      return;
    }
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      child->End();
      return;
    }
    if (fds[3].fd >= 0 && fds[3].revents != 0) {
      fds[3].fd = -1;
      if (feeder.gave_up()) child->End();
    }
    for (int i = 0; i < 2 && !child->killed; ++i) {
      pollfd& fd = fds[i];
      if (fd.fd < 0 || fd.revents == 0) continue;
      ssize_t count = ::read(fd.fd, buffer, sizeof buffer);
      if (count <= 0) {
        if (count < 0 && errno == EINTR) continue;
        fd.fd = -1;
        --open;
        continue;
      }
      const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
      if (i == 1) {
        KeepErrors(bytes, &result->errors);
      } else if (!output->Take(bytes)) {
        child->End();
      }
    }
  }
  if (!child->killed) output->Finish();
}

ProgramResult Run(const std::vector<std::string>& argv, const ProgramOptions& options) {
  ProgramResult result;
  if (PendingInterrupt() != 0) {
    result.interrupted = true;
    result.start_error = EINTR;
    return result;
  }
  Child child;
  if (!Start(argv, options, &child, &result)) return result;
  result.started = true;
  InputFeeder feeder;
  if (options.on_input && !feeder.Start(options.on_input, std::move(child.in))) {
    result.errors = "razi cannot start writing its input: " + ErrorText(errno) + "\n";
    child.End();
  }
  // An exception from the caller's handlers, memory that cannot be had, ends
  // the program first and goes on once it is reaped.
  std::exception_ptr failure;
  ProgramOutput output(options);
  try {
    ReadOutputs(&child, feeder, &output, &result);
  } catch (...) {
    failure = std::current_exception();
    child.End();
  }
  child.out.Close();
  child.err.Close();
  // An ended program's stdin is gone, so a write still waiting fails now.
  feeder.Join();
  Reap(
      child.pid,
      [&] {
        result.interrupted = true;
        child.End();
      },
      &result);
  if (!failure) failure = feeder.failure();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  ProgramResult result = Run(argv, options);
  if (!result.started) result.start_reason = ErrorText(result.start_error);
  return result;
}

std::string SignalText(int signal) { return ::strsignal(signal); }

std::string EndText(const ProgramResult& result) {
  if (result.end_signal != 0) return "ended by signal " + SignalText(result.end_signal);
  return "exit status " + std::to_string(result.exit_status);
}

std::optional<std::string> FindProgramOnPath(const std::string& name) {
  std::string path;
  if (name.find('/') != std::string::npos || FindProgram(name, &path) != 0) return std::nullopt;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

namespace {

// While it lives, Ctrl-C and Ctrl-\ at the terminal reach only the program
// being run, and not razi, which must stay to report how it ended.
class TerminalSignalsIgnored {
 public:
  TerminalSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~TerminalSignalsIgnored() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  TerminalSignalsIgnored(const TerminalSignalsIgnored&) = delete;
  TerminalSignalsIgnored& operator=(const TerminalSignalsIgnored&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

}  // namespace

bool RunInTerminal(const std::string& path, const std::vector<std::string>& args,
                   const std::string& folder, ProgramResult* result, std::string* err) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGINT);
  ::sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::fflush(stdout);
  std::fflush(stderr);
  TerminalSignalsIgnored ignored;
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    *err = "cannot start " + path + " in " + folder + ": " + ErrorText(error);
    return false;
  }
  result->started = true;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *err = "cannot wait for " + path + ": " + ErrorText(errno);
      return false;
    }
  }
  result->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result->end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

}  // namespace zezoreduz
