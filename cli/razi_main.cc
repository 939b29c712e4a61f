// razi: the converter's operations from a terminal, and the tools around them.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "system/console.h"
#include "system/files.h"
#include "system/interrupt.h"

namespace zezoreduz {
namespace {

// In the order the overview shows them.
constexpr const Command* kCommands[] = {
    &kNewCommand,     &kDiscCommand,    &kPrepareCommand, &kConvertCommand, &kFinalizeCommand,
    &kInspectCommand, &kPreviewCommand, &kExtractCommand, &kBurnCommand,    &kSampleCommand,
};

// "  convert [FOLDER]             make the next track from FOLDER/Files"
std::string OverviewLine(std::string_view usage, std::string_view summary) {
  constexpr std::size_t kColumn = 31;
  std::string line = "  " + std::string(usage);
  line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
  return line + std::string(summary) + "\n";
}

// razi's overview: each command under its group, with its arguments and
// flags (options that take a value are left to the command's own help).
std::string Overview() {
  std::string text =
      "Usage: razi COMMAND [ARGUMENTS]\n"
      "\n"
      "Builds the track files of a RAZI disc, as the ZEZoreduz window does, and\n"
      "helps around it.\n";
  std::vector<std::string_view> groups;
  for (const Command* command : kCommands) {
    if (std::find(groups.begin(), groups.end(), command->group) == groups.end()) {
      groups.push_back(command->group);
    }
  }
  for (std::string_view group : groups) {
    text += "\n";
    if (!group.empty()) text += std::string(group) + ":\n";
    for (const Command* command : kCommands) {
      if (command->group != group) continue;
      std::string usage(command->name);
      for (const Option& option : command->options) {
        if (option.value.empty()) usage += " [" + std::string(option.name) + "]";
      }
      if (!command->arguments.empty()) usage += " " + std::string(command->arguments);
      text += OverviewLine(usage, command->summary);
    }
  }
  text += OverviewLine("help [COMMAND]", "show this text, or a command's");
  text += OverviewLine("--version", "show razi's version");
  text +=
      "\n"
      "FOLDER is the program folder (default: the current folder).\n"
      "Exit status: 0 done, 1 stopped (the reason in one line on stderr), 2 a\n"
      "command line that cannot be used.\n";
  return text;
}

const Command* FindCommand(std::string_view name) {
  for (const Command* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

int UnknownCommand(std::string_view name) {
  std::fprintf(stderr, "razi: unknown command %.*s; see 'razi help'\n", static_cast<int>(name.size()),
               name.data());
  return kExitUsage;
}

int Main(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> words(arguments.begin(), arguments.end());
  if (words.empty()) {
    std::fputs("razi: no command given; see 'razi help'\n", stderr);
    return kExitUsage;
  }
  std::string_view name = words[0];
  words.erase(words.begin());
  if (name == "--version" || name == "-V") {
    std::printf("razi %s\n", ZEZOREDUZ_VERSION);
    return kExitDone;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    if (words.empty()) {
      std::fputs(Overview().c_str(), stdout);
      return kExitDone;
    }
    const Command* command = FindCommand(words[0]);
    if (command == nullptr) return UnknownCommand(words[0]);
    std::fputs(CommandHelp(*command).c_str(), stdout);
    return kExitDone;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UnknownCommand(name);
  Arguments args(*command);
  std::string err;
  if (!args.Parse(words, &err)) return args.UsageError(err);
  if (args.help()) {
    std::fputs(CommandHelp(*command).c_str(), stdout);
    return kExitDone;
  }
  // No exception leaves razi: memory that cannot be had anywhere stops the
  // command with a message, once the files it was writing were discarded on
  // the way out.
  try {
    return command->run(args);
  } catch (const std::bad_alloc&) {
    return Fail("there was not enough memory to go on, so razi " + std::string(command->name) +
                " stopped; no file it was writing was left behind");
  } catch (const std::exception& failure) {
    return Fail("razi " + std::string(command->name) + " stopped on a failure: " + failure.what() +
                "; no file it was writing was left behind");
  }
}

}  // namespace
}  // namespace zezoreduz

int main(int argc, char** argv) {
  zezoreduz::KeepStandardStreamsOpen();
  zezoreduz::SetUpConsole();
  zezoreduz::InstallSignalHandling();
  return zezoreduz::Main(zezoreduz::CommandLineWords(argc, argv));
}
