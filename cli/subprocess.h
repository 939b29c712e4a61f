#pragma once

#include <cstdint>
#include <functional>
#include <span>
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
  /// The signal that ended it, or 0.
  int end_signal = 0;
  /// True when a signal came to razi meanwhile (see DeferredInterrupt), so
  /// that RunProgram ended the program early.
  bool interrupted = false;
  /// What it wrote on stderr (the last 64 KB).
  std::string errors;
};

/// How RunProgram runs a program and where its output goes.
struct ProgramOptions {
  /// The folder it runs in; empty for razi's own.
  std::string working_folder;
  /// Gets each line it writes on stdout, without the line end.
  std::function<void(std::string_view line)> on_line;
  /// Gets what it writes on stdout as it comes, in pieces of any size, in
  /// place of on_line. Returning false ends the program at once (SIGKILL).
  std::function<bool(std::span<const std::uint8_t> bytes)> on_output;
};

/// Runs the program argv[0], looked up on PATH, with the arguments as given:
/// no shell sees them. Its stdin is empty and its stderr is kept; it is killed
/// should razi end first, however razi ends. When razi is interrupted while
/// it runs (see DeferredInterrupt), it is ended and RunProgram returns.
ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options);

/// The same, handing each line it writes on stdout to `on_line`.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::function<void(std::string_view line)>& on_line = {});

}  // namespace zezoreduz
