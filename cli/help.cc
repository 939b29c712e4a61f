// razi help: the overview of razi's commands, or one command's help.

#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace zezoreduz {

namespace {

// The column where the overview's summaries start.
constexpr std::size_t kSummaryColumn = 31;

// "  convert [FOLDER]             make the next track from FOLDER/Files", the
// summary on a line of its own after a synopsis too long for that.
std::string OverviewEntry(const Command& command) {
  // A command can have several synopses, each from its own pass of the loop and joined by line
  // breaks without a trailing one. The size tests below count on that: they look at the text of
  // the last line, not at an empty line after it.
  std::string entry;
  for (const std::vector<std::string>& synopsis : Synopses(command)) {
    if (!entry.empty()) entry += "\n";
    entry += "  " + WrappedWords(synopsis, 2, 2 + command.name.size() + 1);
  }
  // With no line break rfind gives npos, the largest size_t, and adding 1 wraps it to 0.
  const std::size_t line_start = entry.rfind('\n') + 1;  // 0 when there is one line
  // "  convert [FOLDER]" is 18 characters, so 13 spaces follow. The strict comparison leaves at
  // least one space before the summary, at 30 characters, and keeps the unsigned subtraction from
  // wrapping. An entry of several lines goes to the other branch even when its last line is short.
  if (line_start == 0 && entry.size() < kSummaryColumn) {
    entry += std::string(kSummaryColumn - entry.size(), ' ');
  } else {
    entry += "\n" + std::string(kSummaryColumn, ' ');
  }
  return entry + std::string(command.summary) + "\n";
}

int RunHelp(const Arguments& args) {
  if (args.positional().size() > 1) return args.UsageError("give at most one COMMAND");
  if (args.positional().empty()) {
    PrintText(stdout, Overview());
    return kExitDone;
  }
  const Command* command = FindCommand(args.positional()[0]);
  if (command == nullptr) return UnknownCommand(args.positional()[0]);
  PrintText(stdout, CommandHelp(*command));
  return kExitDone;
}

}  // namespace

// Compares the whole name, so a shortened command is not found. The result points at the command
// that kCommands lists, not at a copy, and is null when there is none, which callers must test.
const Command* FindCommand(std::string_view name) {
  for (const Command* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

int UnknownCommand(std::string_view name) {
  PrintLine(stderr, "razi: unknown command " + std::string(name) + "; " + SeeHelp(""));
  return kExitUsage;
}

std::string Overview() {
  std::string text =
      "Usage: razi COMMAND [ARGUMENTS]\n"
      "\n"
      "Builds the track files of a RAZI disc, as the ZEZoreduz window does, and\n"
      "helps around it.\n";
  // Groups are printed in the order their first command has in kCommands. Each group then gathers
  // its commands from the whole table, so they need not stand next to each other there.
  std::vector<std::string_view> groups;
  for (const Command* command : kCommands) {
    if (std::find(groups.begin(), groups.end(), command->group) == groups.end()) {
      groups.push_back(command->group);
    }
  }
  for (std::string_view group : groups) {
    text += "\n";
    // The nameless group, which help itself is in, gets the blank line but no heading.
    if (!group.empty()) text += std::string(group) + ":\n";
    for (const Command* command : kCommands) {
      if (command->group == group) text += OverviewEntry(*command);
    }
  }
  // Not a command in the table, so its line is padded by hand: 11 characters and 20 spaces reach
  // the summary column.
  const std::string version = "  --version";
  text += version + std::string(kSummaryColumn - version.size(), ' ') + "show razi's version\n";
  text +=
      "\n"
      "FOLDER is the program folder (default: the current folder).\n"
      "Exit status: 0 done, 1 stopped (the reason in one line on stderr), 2 a\n"
      "command line that cannot be used.\n";
  return text;
}

const Command kHelpCommand{
    .name = "help",
    .arguments = "[COMMAND]",
    .summary = "show this text, or a command's",
    .group = "",
    .options = {},
    .description =
        "Shows the overview of razi's commands, or the whole help of COMMAND: its\n"
        "synopsis, what it does, its options and its exit status. `razi COMMAND\n"
        "--help` shows the same.\n",
    .exit_status = "0 when the help was shown",
    .run = RunHelp,
};

}  // namespace zezoreduz
