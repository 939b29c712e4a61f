// razi: the converter's operations from a terminal, and the tools around them.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "system/console.h"
#include "system/files.h"
#include "system/interrupt.h"

namespace zezoreduz {
namespace {

int Main(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> words(arguments.begin(), arguments.end());
  if (words.empty()) {
    PrintLine(stderr, "razi: no command given; " + SeeHelp(""));
    return kExitUsage;
  }
  std::string_view name = words[0];
  words.erase(words.begin());
  if (name == "--version" || name == "-V") {
    PrintText(stdout, "razi " ZEZOREDUZ_VERSION "\n");
    return kExitDone;
  }
  // "razi --help convert" as "razi help convert".
  if (name == "--help" || name == "-h") name = kHelpCommand.name;
  const Command* command = FindCommand(name);
  if (command == nullptr) return UnknownCommand(name);
  Arguments args(*command);
  std::string err;
  if (!args.Parse(words, &err)) return args.UsageError(err);
  if (args.help()) {
    PrintText(stdout, CommandHelp(*command));
    return kExitDone;
  }
  return command->run(args);
}

}  // namespace
}  // namespace zezoreduz

int main(int argc, char** argv) {
  zezoreduz::KeepStandardStreamsOpen();
  zezoreduz::SetUpConsole();
  zezoreduz::InstallSignalHandling();
  zezoreduz::SetStartedAs(zezoreduz::StartedAs(argc, argv));
  return zezoreduz::FinishOutput(zezoreduz::Main(zezoreduz::CommandLineWords(argc, argv)));
}
