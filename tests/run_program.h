#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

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
/// writes to stdout and stderr comes back in `out`.
ProgramRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args);

}  // namespace zezoreduz::testing
