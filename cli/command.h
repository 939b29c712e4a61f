#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/printable.h"
// ParseTime, for the options and arguments that take a time.
#include "disc/part_time.h"

namespace zezoreduz {

inline constexpr int kExitDone = 0;
inline constexpr int kExitStopped = 1;
inline constexpr int kExitUsage = 2;

/// An option of a command: a flag when it takes no value.
struct Option {
  std::string_view name;   ///< "--every"
  std::string_view value;  ///< what it takes, as the help shows it ("N"); empty for a flag
  std::string_view help;   ///< what it does; lines after the first end the help's lines
};

class Arguments;

/// One of razi's commands, as its help, razi's overview and the parser see it.
struct Command {
  std::string_view name;
  std::string_view arguments;  ///< what follows the options in its synopsis: "[FOLDER]"
  std::string_view summary;    ///< its line in razi's overview
  std::string_view group;      ///< the overview's heading it stands under
  std::span<const Option> options;
  std::string_view description;  ///< its help's text, before the options
  std::string_view exit_status;  ///< "0 when ..., 1 when ...": exit 2 is added
  int (*run)(const Arguments& args);
  /// For a command used in more than one form: the synopsis of each, in
  /// place of the one built from all its options and its arguments.
  std::span<const struct CommandForm> forms = {};
};

/// One way to use a command: the options it needs, those it may take, and
/// what follows them.
struct CommandForm {
  std::span<const Option> needed;
  std::span<const Option> optional;
  std::string_view arguments;
};

/// The command line of one command, taken apart.
class Arguments {
 public:
  explicit Arguments(const Command& command) : command_(&command) {}

  /// Takes apart the words after the command's name: its options, as
  /// "--every 5" or "--every=5", a word that asks for help (IsHelpWord), "--"
  /// before arguments that start with "-", and the other arguments. False and
  /// *err (one line) for an option the command has not, or a missing value.
  bool Parse(const std::vector<std::string_view>& words, std::string* err);

  bool Has(const Option& option) const { return values_.count(option.name) > 0; }
  /// The value given to `option`, the last when it was given more than once.
  std::optional<std::string> Value(const Option& option) const;
  /// Every value given to `option`, in order.
  std::vector<std::string> Values(const Option& option) const;
  const std::vector<std::string>& positional() const { return positional_; }
  bool help() const { return help_; }
  const Command& command() const { return *command_; }

  /// Prints "razi: MESSAGE; " and SeeHelp(NAME) on stderr, for a command
  /// line that cannot be used; returns kExitUsage.
  int UsageError(const std::string& message) const;

  /// Checks that every path given, each argument and each FILE or OUT of an
  /// option, names something a file or folder can be (on Windows not a
  /// device or another form the system cannot take), before anything is
  /// done with it. Returns kExitDone, or kExitStopped after saying which
  /// path and why.
  int CheckPaths() const;

 private:
  const Command* command_;
  std::vector<std::string> positional_;
  std::map<std::string, std::vector<std::string>, std::less<>> values_;  // flags with ""
  bool help_ = false;
};

/// The synopsis of each form of `command`, as the words that follow "razi":
/// its name, the options the form needs, those it may take in brackets, and
/// what follows them. A command of one form has every option in it.
std::vector<std::vector<std::string>> Synopses(const Command& command);

/// `words` joined by spaces in lines of at most 78 columns, the first word
/// at `column` and each line after the first indented by `indent` spaces.
std::string WrappedWords(const std::vector<std::string>& words, std::size_t column, std::size_t indent);

/// The whole help of `command`: its synopsis, its text, its options with
/// what each does, and its exit status.
std::string CommandHelp(const Command& command);

/// Prints `line` and a line end on `out` with its control characters
/// escaped (see PrintableText), so that a line stays one line whatever the
/// names in it hold. Every line razi says goes through here.
void PrintLine(std::FILE* out, const std::string& line);

/// Prints "razi: error: MESSAGE" on stderr, for anything that stopped the
/// work; returns kExitStopped.
int Fail(const std::string& message);

/// Prints "razi: warning: MESSAGE" on stderr, for something the user should
/// look at that did not stop the work.
void Warn(const std::string& message);

/// Prints one line of a report on stdout.
void PrintReportLine(const std::string& line);

/// Prints razi's own `text` on `out` as it is: its help, its version.
void PrintText(std::FILE* out, std::string_view text);

/// Flushes stdout, for a command that must know its report arrived before
/// it goes on. Returns 0, or the errno of what did not arrive (a full disk,
/// a stream that was closed); 0 too when razi was started without any
/// output, with nobody to tell.
int FlushReport();

/// Flushes stdout before razi ends with `status`. When something razi wrote
/// there did not arrive (a full disk, a stream that was closed), a command
/// that was done says so in one line on stderr and ends with kExitStopped.
int FinishOutput(int status);

/// A whole number from `low` to `high` written in `text`.
bool ParseNumber(std::string_view text, int low, int high, int* value);

/// Sets *folder to the program folder the command's arguments name (at most
/// one), or the current folder, made absolute. Returns kExitDone, or the exit
/// status after saying why it cannot be used.
int ProgramFolderArgument(const Arguments& args, std::string* folder);

/// Remembers the word razi was started by (see StartedAs), for RaziCommand.
void SetStartedAs(const std::string& word);

/// `rest` as a command line that runs this razi: "razi REST" when razi on
/// PATH is this very program, otherwise the path it was started by (or, when
/// that named no folder, the program's own), quoted for the shell.
std::string RaziCommand(const std::string& rest);

/// "see 'razi help NAME'", or "see 'razi help'" for no name, razi named as
/// RaziCommand names it. On Windows, whose command prompt takes no single
/// quotes: "for help, run: razi help NAME", the command at the end.
std::string SeeHelp(std::string_view name);

/// True for a word that asks for help: "--help", "-h", and on Windows "/?"
/// too.
bool IsHelpWord(std::string_view word);


}  // namespace zezoreduz
