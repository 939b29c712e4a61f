#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace zezoreduz::testing {

struct ProgramRun {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

/// Environment variables to give a program: each set to its value, or removed
/// where the value is nullopt; the rest as this process has them.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

/// Runs `program` with `args`, its output and errors captured apart, stdin empty.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const EnvironmentChanges& environment = {});

/// Runs it on a pseudo-terminal, as a user at a terminal would; everything it
/// writes to stdout and stderr comes back in `out`. The terminal is `columns`
/// wide, or says no width when that is 0.
ProgramRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                         int columns = 0);

/// The lines a progress line drew in what a program wrote to a terminal:
/// each text between a carriage return and the escape that clears the rest
/// of the line.
std::vector<std::string> ProgressDraws(const std::string& terminal_output);

/// Starts `program` with `args` and returns its pid at once; its stdin,
/// stdout and stderr are the null device. Reap it with WaitForExit.
pid_t StartQuietly(const std::string& program, const std::vector<std::string>& args);

/// Waits for the child `pid` to end; its wait status.
int WaitForExit(pid_t pid);

/// A child of `parent` whose program is `name` and whose command line holds
/// `argument` (any, when empty), from /proc; 0 when there is none.
pid_t FindChild(pid_t parent, const std::string& name, const std::string& argument = "");

/// Gone, or a zombie no one has reaped yet: either way it runs no more.
bool ProcessEnded(pid_t pid);

/// Waits for `done`, a minute at most; says whether it came.
bool WaitFor(const std::function<bool()>& done);

/// True when ffmpeg and ffprobe are on PATH.
bool HaveFfmpeg();

/// Runs ffmpeg with `args`, showing only its errors, asking nothing and
/// replacing what it writes.
ProgramRun Ffmpeg(const std::vector<std::string>& args);

/// A test of its own folder that needs ffmpeg: skipped without it.
class FfmpegFolderTest : public TempFolderTest {
 protected:
  void SetUp() override;

  /// Runs ffmpeg with `args`; the test fails when it does.
  void Ffmpeg(const std::vector<std::string>& args);
};

}  // namespace zezoreduz::testing
