// razi: the converter's operations from a terminal, and the tools around them.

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

// What razi says when it is started with a console of its own and nothing to
// do, as a double click in Explorer starts it: only what it is, how to give
// it a command, and the window program beside it, so that all of it stays
// on a console of 25 rows with the line that waits for a key.
int ExplainTheCommandLine() {
  PrintText(stdout,
            "razi.exe is a command-line program: it makes the track files of a RAZI\n"
            "disc from videos and checks them, when it is given a command in a terminal.\n"
            "\n"
            "To open a terminal in this folder, type cmd in Explorer's address bar and\n"
            "press Enter. Then run, for example:\n"
            "\n"
            "  razi help\n"
            "  razi disc C:\\Discs\\mine first.mp4 second.mp4\n"
            "\n"
            "To make tracks one at a time in a window instead, open zezoreduz.exe,\n"
            "the window program beside razi.exe.\n");
  return kExitDone;
}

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
  if (IsHelpWord(name)) name = kHelpCommand.name;
  const Command* command = FindCommand(name);
  if (command == nullptr) return UnknownCommand(name);
  Arguments args(*command);
  std::string err;
  if (!args.Parse(words, &err)) return args.UsageError(err);
  if (args.help()) {
    PrintText(stdout, CommandHelp(*command));
    return kExitDone;
  }
  if (int status = args.CheckPaths(); status != kExitDone) return status;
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
  zezoreduz::SetStartedAs(zezoreduz::StartedAs(argc, argv));
  const std::vector<std::string> words = zezoreduz::CommandLineWords(argc, argv);
  if (!zezoreduz::HasAConsoleOfItsOwn()) return zezoreduz::FinishOutput(zezoreduz::Main(words));
  // Started from Explorer, by a double click or with files dropped on it:
  // the console closes as razi ends, so it says what it is and waits.
  const int status =
      zezoreduz::FinishOutput(words.empty() ? zezoreduz::ExplainTheCommandLine() : zezoreduz::Main(words));
  zezoreduz::PrintText(stdout, "\nPress any key to close this window.");
  std::fflush(stdout);
  std::fflush(stderr);
  zezoreduz::WaitForAKey();
  zezoreduz::PrintText(stdout, "\n");
  return status;
}
