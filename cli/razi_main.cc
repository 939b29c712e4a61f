// razi: the converter's operations from a terminal, and the tools around them.

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/interrupt.h"

namespace zezoreduz {
namespace {

constexpr const Command* kCommands[] = {
    &kNewCommand,     &kConvertCommand, &kFinalizeCommand, &kSampleCommand, &kInspectCommand,
    &kExtractCommand, &kPreviewCommand, &kPrepareCommand,  &kBurnCommand,
};

constexpr char kUsage[] =
    "Usage: razi COMMAND [ARGUMENTS]\n"
    "\n"
    "Builds the track files of a RAZI disc, as the ZEZoreduz window does, and\n"
    "helps around it.\n"
    "\n"
    "Making a disc:\n"
    "  new FOLDER                   make a program folder with the window program\n"
    "  prepare VIDEO FOLDER         make FOLDER/Files from a video, with ffmpeg\n"
    "  convert [FOLDER]             make the next track from FOLDER/Files\n"
    "  finalize [--no-pregap] [FOLDER]\n"
    "                               write the cue sheet RAZI.cue and the filler track\n"
    "\n"
    "Checking it:\n"
    "  inspect PATH...              check track files and program folders\n"
    "  preview TRACK OUT.png        draw a contact sheet of a track's frames\n"
    "  extract TRACK OUTDIR         get a track's frames and audio back as files\n"
    "\n"
    "Burning it:\n"
    "  burn [--simulate] [--device DEV] [FOLDER]\n"
    "                               check the disc, then burn it with cdrdao\n"
    "\n"
    "  sample FOLDER [--frames N]   write a ready workspace with a test video\n"
    "  help [COMMAND]               show this text, or a command's\n"
    "  --version                    show razi's version\n"
    "\n"
    "FOLDER is the program folder (default: the current folder).\n"
    "Exit status: 0 done, 1 stopped with a message, 2 wrong usage.\n";

const Command* FindCommand(std::string_view name) {
  for (const Command* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

int Main(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given", kUsage);
  std::string_view name = args[0];
  args.erase(args.begin());
  if (name == "--version" || name == "-V") {
    std::printf("razi %s\n", ZEZOREDUZ_VERSION);
    return kExitDone;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    if (args.empty()) return ShowUsage(kUsage);
    const Command* command = FindCommand(args[0]);
    if (command == nullptr) return UsageError("unknown command " + std::string(args[0]), kUsage);
    return ShowUsage(command->usage);
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageError("unknown command " + std::string(name), kUsage);
  return command->run(args);
}

}  // namespace
}  // namespace zezoreduz

int main(int argc, char** argv) {
  zezoreduz::InstallSignalHandling();
  return zezoreduz::Main(argc, argv);
}
