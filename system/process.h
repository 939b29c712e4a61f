#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zezoreduz {

/// What a program run by RunProgram did.
struct ProgramResult {
  /// False when it could not be started at all; start_error then says why
  /// (ENOENT: not found on PATH), and start_reason in the system's words.
  bool started = false;
  int start_error = 0;
  std::string start_reason;
  /// Its exit status, or -1 when a signal ended it. On Windows the whole
  /// exit code, which may be an NTSTATUS such as 0xC0000005.
  int exit_status = -1;
  /// The signal that ended it, or 0 (always 0 on Windows).
  int end_signal = 0;
  /// True when a signal came to razi meanwhile (see DeferredInterrupt), so
  /// that RunProgram ended the program early.
  bool interrupted = false;
  /// What it wrote on stderr (the last 64 KB).
  std::string errors;
};

/// Writes `bytes` to a program's stdin, waiting while its pipe is full.
/// False once the program no longer reads it: it ended, or closed its stdin.
using InputWriter = std::function<bool(std::span<const std::uint8_t> bytes)>;

/// How RunProgram runs a program, what it reads and where its output goes.
struct ProgramOptions {
  /// The folder it runs in; empty for razi's own.
  std::string working_folder;
  /// Gets each line it writes on stdout, without the line end.
  std::function<void(std::string_view line)> on_line;
  /// Gets what it writes on stdout as it comes, in pieces of any size, in
  /// place of on_line. Returning false ends the program at once (SIGKILL).
  std::function<bool(std::span<const std::uint8_t> bytes)> on_output;
  /// When given, the program's stdin is a pipe, and on_input is called once,
  /// on a thread of its own, to write all it reads there with `write`; its
  /// stdin ends when on_input returns true. Returning false ends the program
  /// at once. It runs beside on_line and on_output.
  std::function<bool(const InputWriter& write)> on_input;
};

/// Runs the program argv[0], looked up on PATH, with the arguments as given:
/// no shell sees them. Its stdin is empty (unless on_input feeds it) and its
/// stderr is kept; a program that stops reading its stdin never ends razi by
/// a signal (SIGPIPE) but makes the writer return false. It is killed
/// should razi end first, however razi ends. When razi is interrupted while
/// it runs (see DeferredInterrupt), it is ended and RunProgram returns.
///
/// On Windows argv[0] is looked up as argv[0].exe in the folder razi.exe is
/// in, then in the folders on PATH (never in the current folder), started with CreateProcessW on a command
/// line that hands each argument over exactly (see WindowsCommandLine), in a
/// job object that ends it with razi, without a console of its own. A line
/// end of CR LF on its stdout counts as one.
ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options);

/// The same, handing each line it writes on stdout to `on_line`.
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::function<void(std::string_view line)>& on_line = {}) {
  ProgramOptions options;
  options.on_line = on_line;
  return RunProgram(argv, options);
}

/// How a program that ran ended, for messages: "exit status 1", "ended by
/// signal Killed", "exit status 0xC0000005".
std::string EndText(const ProgramResult& result);

/// The program `name` as found on PATH alone (on Windows, not beside razi.exe
/// first as RunProgram looks), made absolute so that it can be started in
/// another folder; nothing when no folder on PATH
/// holds a program of that name that razi may run (on Windows: NAME.exe).
std::optional<std::string> FindProgramOnPath(const std::string& name);

#ifndef _WIN32
// Running a program in razi's own terminal, as razi burn runs cdrdao: razi
// burns discs only on Linux.

/// Runs the program at `path` with `args` (args[0] its name) in `folder`,
/// sharing razi's terminal: its messages and questions go straight there,
/// after everything razi printed before, and Ctrl-C and Ctrl-\ at the
/// terminal reach only the program, which may need to stop cleanly, while
/// razi stays to say how it ended. Waits for it and sets *result's
/// exit_status or end_signal. False and *err ("cannot start PATH in FOLDER:
/// reason") when it cannot be started or waited for.
bool RunInTerminal(const std::string& path, const std::vector<std::string>& args,
                   const std::string& folder, ProgramResult* result, std::string* err);

/// The system's name of the signal `signal` ("Killed").
std::string SignalText(int signal);
#endif

}  // namespace zezoreduz
