#pragma once

#include <string>
#include <vector>

namespace zezoreduz::testing {

struct ProgramRun {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

/// Runs `program` with `args`, its output and errors captured apart, stdin empty.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args);

/// Runs it on a pseudo-terminal, as a user at a terminal would; everything it
/// writes to stdout and stderr comes back in `out`.
ProgramRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args);

}  // namespace zezoreduz::testing
