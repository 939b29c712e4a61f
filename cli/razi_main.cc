// razi: the converter's operations from a terminal, and tools around them.

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/sample.h"
#include "cli/terminal_services.h"
#include "finalize/finalize_disc.h"
#include "track/convert_track.h"
#include "workspace/workspace.h"

namespace zezoreduz {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitStopped = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: razi COMMAND [ARGUMENTS]\n"
    "\n"
    "Builds the track files of a RAZI disc, as the ZEZoreduz window does.\n"
    "\n"
    "Commands:\n"
    "  convert [FOLDER]             make the next track from FOLDER/Files\n"
    "  finalize [--no-pregap] [FOLDER]\n"
    "                               write the cue sheet RAZI.cue and the filler track\n"
    "  sample FOLDER [--frames N]   write a ready workspace with a test video\n"
    "  help [COMMAND]               show this text, or a command's\n"
    "\n"
    "FOLDER is the program folder (default: the current folder).\n"
    "Exit status: 0 done, 1 stopped with a message, 2 wrong usage.\n";

constexpr char kConvertUsage[] =
    "Usage: razi convert [FOLDER]\n"
    "\n"
    "Converts the frame images FOLDER/Files/0.bmp, 1.bmp, ... (all but the last\n"
    "ten) and FOLDER/Files/audio.wav into the next track file FOLDER/N.BIN, where\n"
    "N is the number of track files 0.BIN ... 98.BIN present, then reports the\n"
    "kilobytes of the tracks made so far. FOLDER defaults to the current folder.\n"
    "\n"
    "Exit status: 0 when a track was written, 1 when it stopped with a message\n"
    "(nothing written), 2 for wrong usage.\n";

constexpr char kFinalizeUsage[] =
    "Usage: razi finalize [--no-pregap] [FOLDER]\n"
    "\n"
    "Finishes the disc in FOLDER: lists the track files 0.BIN, 1.BIN, ... up to\n"
    "the first missing one in the cue sheet FOLDER/RAZI.cue, with one more track\n"
    "after them, and writes that track as the all-zero filler that completes the\n"
    "disc. Then burn the disc from RAZI.cue. FOLDER defaults to the current folder.\n"
    "\n"
    "  --no-pregap   no 2-second pregap before the tracks after the first\n"
    "\n"
    "Exit status: 0 when finalized, 1 when it stopped with a message (nothing\n"
    "written), 2 for wrong usage.\n";

constexpr char kSampleUsage[] =
    "Usage: razi sample FOLDER [--frames N]\n"
    "\n"
    "Writes a ready workspace into FOLDER (made if missing): N frames of a moving\n"
    "test picture as FOLDER/Files/0.bmp ... plus the ten spare images the\n"
    "converter never uses, and an 8-bit mono 44,100 Hz tone as\n"
    "FOLDER/Files/audio.wav. N defaults to 150 (ten seconds).\n"
    "FOLDER/Files must be empty or missing.\n";

struct Arguments {
  std::vector<std::string_view> positional;
  std::vector<std::string_view> options;  // each "--name" or "--name=value" as given
};

int UsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "razi: %s\n\n%s", message.c_str(), usage);
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "razi: error: %s\n", message.c_str());
  return kExitStopped;
}

bool WantsHelp(const std::vector<std::string_view>& args) {
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

bool ParseCount(std::string_view text, int max, int* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value >= 0 && *value <= max;
}

// The program folder named on the command line, or the current folder.
bool ProgramFolderArgument(const std::vector<std::string_view>& positional, std::string* folder,
                           std::string* err) {
  if (positional.size() > 1) {
    *err = "too many folders given";
    return false;
  }
  std::string given = positional.empty() ? "." : std::string(positional[0]);
  std::error_code error;
  if (!std::filesystem::is_directory(given, error)) {
    *err = given + " is not a folder";
    return false;
  }
  *folder = NormalizeFolder(given);
  return true;
}

// Runs an operation's results onto the terminal: the messages of a finished
// operation on stdout, those of a stopped one on stderr.
int Report(TerminalServices& services, Outcome outcome) {
  services.ClearProgress();
  if (outcome == Outcome::kStopped) {
    services.PrintMessages(stderr, "razi: ");
    return kExitStopped;
  }
  services.PrintMessages(stdout, "");
  return kExitDone;
}

std::FILE* ProgressStream() { return ::isatty(STDERR_FILENO) ? stderr : nullptr; }

int Convert(const std::vector<std::string_view>& args) {
  if (WantsHelp(args)) return std::fputs(kConvertUsage, stdout), kExitDone;
  std::vector<std::string_view> positional;
  for (std::string_view arg : args) {
    if (arg.starts_with("-")) return UsageError("unknown option " + std::string(arg), kConvertUsage);
    positional.push_back(arg);
  }
  std::string folder, err;
  if (!ProgramFolderArgument(positional, &folder, &err)) return UsageError(err, kConvertUsage);
  TerminalServices services(1, ProgressStream());
  std::string track_path;
  Outcome outcome = ConvertTrack(services, folder, &track_path);
  int status = Report(services, outcome);
  if (outcome == Outcome::kCompleted) std::printf("Track written: %s\n", track_path.c_str());
  return status;
}

int Finalize(const std::vector<std::string_view>& args) {
  if (WantsHelp(args)) return std::fputs(kFinalizeUsage, stdout), kExitDone;
  std::vector<std::string_view> positional;
  bool pregap = true;  // as the window's check box starts ticked
  for (std::string_view arg : args) {
    if (arg == "--no-pregap") {
      pregap = false;
    } else if (arg.starts_with("-")) {
      return UsageError("unknown option " + std::string(arg), kFinalizeUsage);
    } else {
      positional.push_back(arg);
    }
  }
  std::string folder, err;
  if (!ProgramFolderArgument(positional, &folder, &err)) return UsageError(err, kFinalizeUsage);
  TerminalServices services(pregap ? 1 : 0, nullptr);
  Outcome outcome = FinalizeDisc(services, folder);
  int status = Report(services, outcome);
  if (outcome == Outcome::kCompleted) {
    std::printf("Cue sheet written: %s\n", Workspace{folder}.CueSheetPath().c_str());
  }
  return status;
}

int Sample(const std::vector<std::string_view>& args) {
  if (WantsHelp(args)) return std::fputs(kSampleUsage, stdout), kExitDone;
  std::vector<std::string_view> positional;
  int frames = kSampleDefaultFrames;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--frames" || arg.starts_with("--frames=")) {
      std::string_view value;
      if (arg == "--frames") {
        if (++i == args.size()) return UsageError("--frames needs a number", kSampleUsage);
        value = args[i];
      } else {
        value = arg.substr(std::strlen("--frames="));
      }
      if (!ParseCount(value, kMaxImages - kSampleSpareImages, &frames)) {
        return UsageError("--frames takes a number from 0 to 99990, not " + std::string(value),
                          kSampleUsage);
      }
    } else if (arg.starts_with("-")) {
      return UsageError("unknown option " + std::string(arg), kSampleUsage);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 1) return UsageError("give one FOLDER", kSampleUsage);
  std::string err;
  if (!WriteSample(std::string(positional[0]), frames, &err)) return Fail(err);
  Workspace workspace{NormalizeFolder(std::string(positional[0]))};
  std::printf("Sample workspace written: %s (%d frames, %d images and %s)\n",
              workspace.FilesFolder().c_str(), frames, frames + kSampleSpareImages, kAudioFileName);
  return kExitDone;
}

struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string_view>& args);
  const char* usage;
};

constexpr Command kCommands[] = {
    {"convert", Convert, kConvertUsage},
    {"finalize", Finalize, kFinalizeUsage},
    {"sample", Sample, kSampleUsage},
};

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

int Main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given", kUsage);
  std::string_view name = args[0];
  args.erase(args.begin());
  if (name == "--help" || name == "-h" || name == "help") {
    if (args.empty()) return std::fputs(kUsage, stdout), kExitDone;
    const Command* command = FindCommand(args[0]);
    if (command == nullptr) return UsageError("unknown command " + std::string(args[0]), kUsage);
    return std::fputs(command->usage, stdout), kExitDone;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageError("unknown command " + std::string(name), kUsage);
  return command->run(args);
}

}  // namespace
}  // namespace zezoreduz

int main(int argc, char** argv) { return zezoreduz::Main(argc, argv); }
