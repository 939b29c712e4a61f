// razi burn: a finished disc onto a blank CD, with cdrdao.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "disc/disc_folder.h"
#include "disc/inspection.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/process.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kNoCdrdao[] =
    "razi burn needs cdrdao to write the disc; install the Debian package cdrdao "
    "(sudo apt-get install cdrdao)";

constexpr char kCdrdao[] = "cdrdao";
constexpr int kLowestSpeed = 1;
constexpr int kHighestSpeed = 52;  // the fastest CD writers made

struct BurnOptions {
  std::string folder;
  std::string device;  // empty: cdrdao's choice
  int speed = 0;       // 0: the drive's fastest
  bool simulate = false;
  bool dry_run = false;
};

constexpr Option kDevice{"--device", "DEV",
                         "the CD writer, such as /dev/sr0 or ATA:0,0,0\n"
                         "(default: the one cdrdao finds)"};
constexpr Option kSpeed{"--speed", "N", "the writing speed, 1 to 52 (default: the drive's fastest)"};
constexpr Option kSimulate{"--simulate", "",
                           "go through the whole burn with the laser off: the blank\n"
                           "stays blank"};
constexpr Option kDryRun{"--dry-run", "", "check the disc and print the cdrdao command, running nothing"};
constexpr Option kBurnOptions[] = {kDevice, kSpeed, kSimulate, kDryRun};

// False and *err for an option a user gave wrong.
bool ReadOptions(const Arguments& args, BurnOptions* options, std::string* err) {
  if (std::optional<std::string> device = args.Value(kDevice)) {
    options->device = *device;
    // cdrdao would take a name starting with "-" for one of its options.
    if (options->device.empty() || options->device.starts_with("-")) {
      *err = "--device takes a CD writer such as /dev/sr0 or ATA:0,0,0, not \"" +
             options->device + "\"";
      return false;
    }
  }
  if (std::optional<std::string> speed = args.Value(kSpeed);
      speed && !ParseNumber(*speed, kLowestSpeed, kHighestSpeed, &options->speed)) {
    *err = "--speed takes a whole number from " + std::to_string(kLowestSpeed) + " to " +
           std::to_string(kHighestSpeed) + ", not \"" + *speed + "\"";
    return false;
  }
  options->simulate = args.Has(kSimulate);
  options->dry_run = args.Has(kDryRun);
  return true;
}

// The cue sheet's name in the folder. The inspection accepts a sheet stored
// under another letter case, so cdrdao must be given the name that is there.
std::string SheetName(const std::string& folder) {
  std::optional<std::string> found = FindFile(Workspace{folder}.CueSheetPath());
  return found ? std::filesystem::path(*found).filename().string() : kCueSheetName;
}

std::vector<std::string> CdrdaoArgs(const BurnOptions& options, const std::string& sheet) {
  std::vector<std::string> args{kCdrdao, "write", "--swap"};
  if (!options.device.empty()) args.insert(args.end(), {"--device", options.device});
  if (options.speed != 0) args.insert(args.end(), {"--speed", std::to_string(options.speed)});
  if (options.simulate) args.emplace_back("--simulate");
  args.push_back(sheet);
  return args;
}

std::string CommandLine(const std::string& folder, const std::vector<std::string>& args) {
  std::string line = "cd " + ShellQuoted(folder) + " &&";
  for (const std::string& arg : args) line += " " + ShellQuoted(arg);
  return line;
}

// How cdrdao ended, when it failed.
std::string HowItEnded(const ProgramResult& result) {
  if (result.end_signal == 0) {
    return "cdrdao failed with exit status " + std::to_string(result.exit_status);
  }
  return "cdrdao was ended by signal " + std::to_string(result.end_signal) + " (" +
         SignalText(result.end_signal) + ")";
}

int RunBurn(const Arguments& args) {
  BurnOptions options;
  std::string err;
  if (!ReadOptions(args, &options, &err)) return args.UsageError(err);
  if (int status = ProgramFolderArgument(args, &options.folder); status != kExitDone) return status;

  // Held through the burn, so that no conversion or finalization changes the
  // disc while cdrdao reads it.
  FolderLock lock;
  if (std::optional<Message> refusal = LockProgramFolder(Workspace{options.folder}, &lock)) {
    return Fail(refusal->prompt);
  }
  if (std::string fault; !InspectProgramFolder(options.folder, PrintReportLine, &fault)) {
    std::fflush(stdout);
    return Fail("the disc in " + options.folder + " is not ready to burn: " + fault);
  }
  const std::string sheet = SheetName(options.folder);
  const std::vector<std::string> cdrdao_args = CdrdaoArgs(options, sheet);
  const std::string line = CommandLine(options.folder, cdrdao_args);
  if (options.dry_run) {
    std::printf("%s\n", line.c_str());
    return kExitDone;
  }
  std::optional<std::string> cdrdao = FindProgramOnPath(kCdrdao);
  if (!cdrdao) return Fail(kNoCdrdao);
  std::printf("Running: %s\n", line.c_str());
  ProgramResult result;
  if (!RunInTerminal(*cdrdao, cdrdao_args, options.folder, &result, &err)) return Fail(err);
  if (result.exit_status != 0) return Fail(HowItEnded(result) + " (see its messages above)");
  const std::string sheet_path = options.folder + "/" + sheet;
  if (options.simulate) {
    std::printf("Burn simulated: %s (cdrdao succeeded; nothing was burned)\n", sheet_path.c_str());
  } else {
    std::printf("Disc burned: %s\n", sheet_path.c_str());
  }
  return kExitDone;
}

}  // namespace

const Command kBurnCommand{
    .name = "burn",
    .arguments = "[FOLDER]",
    .summary = "check the disc, then burn it with cdrdao",
    .group = "Burning it",
    .options = kBurnOptions,
    .description =
        "Burns the finished disc in FOLDER onto a blank CD with cdrdao (Debian\n"
        "package cdrdao). It first checks the disc as `razi inspect FOLDER` does,\n"
        "printing the report, and burns nothing unless the disc is ok. Then it runs,\n"
        "inside FOLDER,\n"
        "\n"
        "  cdrdao write --swap [--device DEV] [--speed N] [--simulate] RAZI.cue\n"
        "\n"
        "Without --swap cdrdao would read the tracks as big-endian samples and turn\n"
        "every pair of bytes around; with it, the bytes reach the disc in file order.\n"
        "cdrdao's own messages and questions go straight to the terminal.\n",
    .exit_status = "0 when cdrdao succeeded (or, with --dry-run, when the disc is ok), 1 when "
                   "the disc is not ready or cdrdao failed",
    .run = RunBurn,
};

}  // namespace zezoreduz
