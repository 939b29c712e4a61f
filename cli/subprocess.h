#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zezoreduz {

/// What a program run by RunProgram did.
struct ProgramResult {
  /// False when it could not be started at all; start_error then says why
  /// (ENOENT: not found on PATH).
  bool started = false;
  int start_error = 0;
  /// Its exit status, or -1 when a signal ended it.
  int exit_status = -1;
  /// What it wrote on stderr (the last 64 KB).
  std::string errors;
};

/// Runs the program argv[0], looked up on PATH, with the arguments as given:
/// no shell sees them. Its stdin is empty; each line it writes on stdout is
/// handed to `on_line`; its stderr is kept.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::function<void(std::string_view line)>& on_line = {});

}  // namespace zezoreduz
