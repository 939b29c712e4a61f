#include "cli/command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "system/console.h"
#include "system/files.h"
#include "system/process.h"
#include "workspace/printable.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// The name is compared whole, dashes included, so abbreviations do not match. The pointer leads
// into the command's own table and lives as long as that does.
const Option* FindOption(const Command& command, std::string_view name) {
  for (const Option& option : command.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// "--every N" or "--force".
std::string OptionText(const Option& option) {
  std::string text(option.name);
  if (!option.value.empty()) text += " " + std::string(option.value);
  return text;
}

// The reason the first write to stdout failed, or 0.
int stdout_error = 0;

void Write(std::FILE* out, std::string_view text) {
  const int error = WriteText(out, text);
  if (error != 0 && out == stdout && stdout_error == 0) stdout_error = error;
}

}  // namespace

bool IsHelpWord(std::string_view word) {
#ifdef _WIN32
  // What Windows' own programs take.
  if (word == "/?") return true;
#endif
  return word == "--help" || word == "-h";
}

bool Arguments::Parse(const std::vector<std::string_view>& words, std::string* err) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (IsHelpWord(word)) {
      help_ = true;
      continue;
    }
    if (word == "--") {
      for (++i; i < words.size(); ++i) positional_.emplace_back(words[i]);
      break;
    }
    if (!word.starts_with("-") || word == "-") {
      positional_.emplace_back(word);
      continue;
    }
    std::size_t equals = word.find('=');
    std::string_view name = word.substr(0, equals);
    const Option* option = FindOption(*command_, name);
    if (option == nullptr) {
      *err = "unknown option " + std::string(word);
      return false;
    }
    if (option->value.empty()) {
      if (equals != std::string_view::npos) {
        *err = std::string(name) + " takes no value";
        return false;
      }
      values_[std::string(name)].emplace_back();
    } else if (equals != std::string_view::npos) {
      values_[std::string(name)].emplace_back(word.substr(equals + 1));
    } else if (i + 1 < words.size()) {
      values_[std::string(name)].emplace_back(words[++i]);
    } else {
      *err = std::string(name) + " needs a value (" + std::string(option->value) + ")";
      return false;
    }
  }
  return true;
}

std::optional<std::string> Arguments::Value(const Option& option) const {
  auto found = values_.find(option.name);
  if (found == values_.end()) return std::nullopt;
  // The last of repeated options wins. back() is valid because Parse creates an entry only while
  // adding a value to it.
  return found->second.back();
}

std::vector<std::string> Arguments::Values(const Option& option) const {
  auto found = values_.find(option.name);
  return found == values_.end() ? std::vector<std::string>{} : found->second;
}

int Arguments::UsageError(const std::string& message) const {
  PrintLine(stderr, "razi: " + message + "; " + SeeHelp(command_->name));
  return kExitUsage;
}

std::vector<std::vector<std::string>> Synopses(const Command& command) {
  // A command without forms of its own gets this one, with all its options optional. The span
  // below may point at this local, so the words are copied out as strings before returning.
  const CommandForm every_option{{}, command.options, command.arguments};
  const std::span<const CommandForm> forms =
      command.forms.empty() ? std::span<const CommandForm>(&every_option, 1) : command.forms;
  std::vector<std::vector<std::string>> synopses;
  for (const CommandForm& form : forms) {
    std::vector<std::string>& words = synopses.emplace_back(1, std::string(command.name));
    for (const Option& option : form.needed) words.push_back(OptionText(option));
    for (const Option& option : form.optional) words.push_back("[" + OptionText(option) + "]");
    if (!form.arguments.empty()) words.emplace_back(form.arguments);
  }
  return synopses;
}

// column is where the caller's text already ends, and indent is where further lines start. From
// column 70 a word of 7 still fits (70 + 1 + 7 = 78), while one of 8 moves down. Words are never
// split, so a very long one overruns the width.
std::string WrappedWords(const std::vector<std::string>& words, std::size_t column, std::size_t indent) {
  constexpr std::size_t kWidth = 78;
  std::string text;
  for (const std::string& word : words) {
    if (text.empty()) {
      // The first word goes where the caller's text ends, however long.
    } else if (column + 1 + word.size() > kWidth) {
      text += "\n" + std::string(indent, ' ');
      column = indent;
    } else {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
  }
  return text;
}

std::string CommandHelp(const Command& command) {
  std::string help;
  for (const std::vector<std::string>& synopsis : Synopses(command)) {
    const std::string start = help.empty() ? "Usage: razi " : "       razi ";
    // Both starts are 12 characters long, so the synopses line up. For burn, wrapped lines are
    // indented by 12 + 4 + 1 = 17, under the first word after the name.
    help += start + WrappedWords(synopsis, start.size(), start.size() + command.name.size() + 1) + "\n";
  }
  help += "\n" + std::string(command.description);
  if (!command.options.empty()) {
    std::size_t column = 0;
    for (const Option& option : command.options) column = std::max(column, OptionText(option).size());
    help += "\n";
    for (const Option& option : command.options) {
      std::string text = OptionText(option);
      std::string_view lines = option.help;
      // Help starts at the widest option plus 5. If that is 12 wide, "--speed N" (9) gets 2 spaces
      // before it and 12 + 3 - 9 = 6 after it, ending at 17, the same column the further lines are
      // indented to.
      help += "  " + text + std::string(column + 3 - text.size(), ' ');
      // The help's further lines line up under its first.
      for (std::size_t newline; (newline = lines.find('\n')) != std::string_view::npos;) {
        help += std::string(lines.substr(0, newline + 1));
        lines.remove_prefix(newline + 1);
        if (!lines.empty()) help += std::string(column + 5, ' ');
      }
      if (!lines.empty()) help += std::string(lines) + "\n";
    }
  }
  std::vector<std::string> status;
  // Reading word by word drops whatever spacing the command's text has, so the whole sentence is
  // wrapped afresh.
  std::istringstream words("Exit status: " + std::string(command.exit_status) +
                           ", 2 for a command line that cannot be used.");
  for (std::string word; words >> word;) status.push_back(word);
  return help + "\n" + WrappedWords(status, 0, 0) + "\n";
}

void PrintLine(std::FILE* out, const std::string& line) { Write(out, PrintableText(line) + "\n"); }

void PrintText(std::FILE* out, std::string_view text) { Write(out, text); }

int FlushReport() {
  errno = 0;
  if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
  if (stdout_error == 0 && std::ferror(stdout)) stdout_error = EIO;
  return HasStandardOutput() ? stdout_error : 0;
}

int FinishOutput(int status) {
  FlushReport();
  // A command that stopped has said why; the report it could not print
  // changes nothing. Started without any output (on Windows, without a
  // console), razi had nobody to tell, and the work is done all the same.
  if (stdout_error == 0 || status != kExitDone || !HasStandardOutput()) return status;
  return Fail("cannot write to stdout: " + ErrorText(stdout_error));
}

// Returns the status so that a caller can report and stop in one statement: return Fail(...).
int Fail(const std::string& message) {
  PrintLine(stderr, "razi: error: " + message);
  return kExitStopped;
}

void Warn(const std::string& message) { PrintLine(stderr, "razi: warning: " + message); }

void PrintReportLine(const std::string& line) { PrintLine(stdout, line); }

// The whole text must be the number, without spaces or a plus sign. *value may already hold an
// out-of-range number when this returns false, so use it only on true.
bool ParseNumber(std::string_view text, int low, int high, int* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value >= low && *value <= high;
}

int Arguments::CheckPaths() const {
  std::vector<std::string> paths = positional_;
  for (const Option& option : command_->options) {
    // The placeholder shown in the help decides what counts as a path: an option whose value is
    // called anything else is not checked here. Positional arguments all are.
    if (option.value != "FILE" && option.value != "OUT") continue;
    for (const std::string& value : Values(option)) paths.push_back(value);
  }
  for (const std::string& path : paths) {
    std::string absolute, why;
    // Only whether the path can be made absolute matters; the result is dropped.
    if (!AbsolutePath(path, &absolute, &why)) return Fail("cannot use " + path + ": " + why);
  }
  return kExitDone;
}

namespace {

std::string started_as;

}  // namespace

void SetStartedAs(const std::string& word) { started_as = word; }

std::string SeeHelp(std::string_view name) {
  const std::string command = RaziCommand(name.empty() ? "help" : "help " + std::string(name));
#ifdef _WIN32
  // The command prompt takes no single quotes, and double quotes around the
  // whole command would make one word of it: the command ends the line, so
  // that it can be pasted as it stands.
  return "for help, run: " + command;
#else
  // A program's path in quotes of its own goes in the other kind.
  return command.find('\'') == std::string::npos ? "see '" + command + "'" : "see \"" + command + "\"";
#endif
}

std::string RaziCommand(const std::string& rest) {
  // Looked up once: the answer cannot change while razi runs.
  static const std::string razi = [] {
    const std::string self = ExecutablePath();
    const std::optional<std::string> on_path = FindProgramOnPath("razi");
    // The bare name is offered only if PATH leads to this very program; otherwise the pasted
    // command could start another razi or none.
    if (on_path && !self.empty() && SameFile(*on_path, self)) return std::string("razi");
    // A word with a separator is a path that worked in the user's current folder, so it is
    // repeated as typed. A bare word is not, as PATH did not lead here.
    if (started_as.find_first_of(kPathSeparators) != std::string::npos) return ShellQuoted(started_as);
    return self.empty() ? std::string("razi") : ShellQuoted(self);
  }();
  return razi + " " + rest;
}

int ProgramFolderArgument(const Arguments& args, std::string* folder) {
  if (args.positional().size() > 1) return args.UsageError("give at most one FOLDER");
  std::string given = args.positional().empty() ? "." : args.positional()[0];
  int error = 0;
  // Links are followed, so a link to a folder is accepted. *folder is set only when kExitDone is
  // returned.
  EntryInfo entry = Entry(given, Links::kFollow, &error);
  if (entry.kind == EntryKind::kNone) {
    return Fail("cannot use " + given + " as the program folder: " + ErrorText(error));
  }
  if (entry.kind != EntryKind::kFolder) {
    return Fail(given + " is not a folder: it is " + KindText(entry.kind));
  }
  *folder = NormalizeFolder(given);
  return kExitDone;
}

}  // namespace zezoreduz
