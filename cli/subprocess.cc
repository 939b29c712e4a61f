/*
 * Runs another program to its end and collects what it prints: stdout goes line by line to the
 * caller's callback, stderr is kept as text in the result. RunProgram makes a pipe for each,
 * spawns the child with them as its output, drains both in one poll loop, and only then waits for
 * the exit status. The call blocks until both pipes are closed.
 */
#include "cli/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "workspace/files.h"

extern char** environ;

namespace zezoreduz {

namespace {

constexpr std::size_t kKeptErrors = 64 * 1024;

// Both ends close on exec, so the child keeps only the copies that adddup2 makes for it as stdout
// and stderr.
bool MakePipe(UniqueFd* read_end, UniqueFd* write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  *read_end = UniqueFd(fds[0]);
  *write_end = UniqueFd(fds[1]);
  return true;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::function<void(std::string_view line)>& on_line) {
  ProgramResult result;
  UniqueFd out_read, out_write, err_read, err_write;
  if (!MakePipe(&out_read, &out_write) || !MakePipe(&err_read, &err_write)) {
    result.start_error = errno;
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // As long as this process held a write end, the matching read end would not reach end of file
  // and the loop below would not finish.
  out_write.Close();
  err_write.Close();
  if (error != 0) {
    result.start_error = error;
    return result;
  }
  result.started = true;

  // Read both pipes until both are closed, so that neither can fill and stall it.
  std::string pending;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  char buffer[8192];
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        // poll passes over a negative descriptor, so a pipe that has ended is not looked at again.
        fd.fd = -1;
        --open;
        continue;
      }
      if (fd.fd == out_read.get()) {
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          // The line is a view into pending, which the erase then changes: on_line must copy what
          // it wants to keep.
          if (on_line) on_line(std::string_view(pending).substr(0, end));
        }
      } else {
        result.errors.append(buffer, static_cast<std::size_t>(got));
        // The newest text stays: of 70,000 bytes the first 4,464 go and 65,536 are kept.
        if (result.errors.size() > kKeptErrors) result.errors.erase(0, result.errors.size() - kKeptErrors);
      }
    }
  }
  // Output that does not end in a line end still has a last line to hand over.
  if (on_line && !pending.empty()) on_line(pending);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace zezoreduz
