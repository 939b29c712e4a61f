// razi burn: a finished disc onto a blank CD, with cdrdao.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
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
// Where the system shows its CD drives: the SCSI CD driver names each srN,
// as a block device and as a node in /dev, whatever bus the drive is on.
constexpr const char* kDriveFolders[] = {"/sys/class/block", "/dev"};
constexpr char kDriveNamePrefix[] = "sr";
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
constexpr Option kDryRun{"--dry-run", "",
                         "check the disc and print the cdrdao command, running nothing\n"
                         "(no writer needed)"};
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

// The CD drives the system shows, as their devices: /dev/sr0, ... None on a
// machine without one, as in most virtual machines and containers.
std::vector<std::string> SystemCdDrives() {
  const auto is_drive = [](std::string_view name) {
    if (!name.starts_with(kDriveNamePrefix)) return false;
    name.remove_prefix(sizeof kDriveNamePrefix - 1);
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
  };
  std::set<std::string> drives;
  for (const char* folder : kDriveFolders) {
    for (const std::string& name : FolderEntries(folder)) {
      if (is_drive(name)) drives.insert("/dev/" + name);
    }
  }
  return {drives.begin(), drives.end()};
}

// The writers `cdrdao scanbus` lists, on either of its outputs, one a line as
// "DEVICE : VENDOR, MODEL, REVISION", DEVICE a path such as /dev/sr0 or a
// bus address such as 0,0,0 or ATA:1,0,0. None when it lists none or cannot
// run.
std::vector<std::string> ScannedWriters(const std::string& cdrdao) {
  std::string said;
  const ProgramResult result = RunProgram({cdrdao, "scanbus"}, [&said](std::string_view line) {
    said += std::string(line) + "\n";
  });
  said += result.errors;
  std::vector<std::string> writers;
  for (std::size_t start = 0, end; start < said.size(); start = end + 1) {
    end = std::min(said.find('\n', start), said.size());
    std::string_view line = std::string_view(said).substr(start, end - start);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    const std::size_t colon = line.find(" : ");
    if (colon == std::string_view::npos || colon == 0) continue;
    const std::string_view device = line.substr(0, colon);
    if (device.find(' ') == std::string_view::npos &&
        (device.starts_with("/dev/") || device.find(',') != std::string_view::npos)) {
      writers.emplace_back(device);
    }
  }
  return writers;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

constexpr char kWhatToCheck[] =
    "check that the writer is plugged in and switched on, and that lsblk shows it as a drive of "
    "TYPE rom (a virtual machine or a container must be given the drive)";

// Why the --device given names no writer; nothing when it may. cdrdao takes
// a bus address such as ATA:1,0,0 too: only a path can be looked for.
std::optional<std::string> NoSuchDevice(const std::string& device, const std::vector<std::string>& drives) {
  int error = 0;
  if (!device.starts_with("/") || Entry(device, Links::kFollow, &error).kind != EntryKind::kNone) {
    return std::nullopt;
  }
  return "there is no CD writer " + device + ": " + ErrorText(error) + "; " +
         (drives.empty() ? "the system has no CD drive at all: " + std::string(kWhatToCheck)
                         : "the system's CD drives: " + Listed(drives));
}

// Why cdrdao would find no writer to burn with, said plainly; nothing when
// there is one to try. Sets *scanned to the writers cdrdao scanbus lists.
std::optional<std::string> NoWriter(const BurnOptions& options, const std::string& cdrdao,
                                    const std::vector<std::string>& drives,
                                    std::vector<std::string>* scanned) {
  if (!options.device.empty()) return NoSuchDevice(options.device, drives);
  *scanned = ScannedWriters(cdrdao);
  if (!scanned->empty() || !drives.empty()) return std::nullopt;
  return "no CD writer was found: cdrdao scanbus lists none, and the system has no CD drive "
         "(/dev/sr0, /dev/sr1, ...); " +
         std::string(kWhatToCheck) + ", or name the writer with --device DEV";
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
  if (std::optional<Message> refusal = LockProgramFolderToRead(Workspace{options.folder}, &lock)) {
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
    PrintReportLine(line);
    return kExitDone;
  }
  std::optional<std::string> cdrdao = FindProgramOnPath(kCdrdao);
  if (!cdrdao) return Fail(kNoCdrdao);
  // Without a writer cdrdao says only what failed inside it: razi looks first.
  const std::vector<std::string> drives = SystemCdDrives();
  std::vector<std::string> scanned;
  if (std::optional<std::string> why = NoWriter(options, *cdrdao, drives, &scanned)) return Fail(*why);
  PrintReportLine("Running: " + line);
  ProgramResult result;
  if (!RunInTerminal(*cdrdao, cdrdao_args, options.folder, &result, &err)) return Fail(err);
  if (result.exit_status != 0) {
    std::string failed = HowItEnded(result) + " (see its messages above)";
    // The system shows a drive that cdrdao cannot reach: most often one the
    // user may not open.
    if (options.device.empty() && scanned.empty()) {
      failed += "; cdrdao scanbus lists no writer, though the system has " + Listed(drives) +
                ": check that you may use it (ls -l " + drives.front() +
                "; its group, usually cdrom, must be yours)";
    }
    return Fail(failed);
  }
  const std::string sheet_path = options.folder + "/" + sheet;
  PrintReportLine(options.simulate
                      ? "Burn simulated: " + sheet_path + " (cdrdao succeeded; nothing was burned)"
                      : "Disc burned: " + sheet_path);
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
        "printing the report, and burns nothing unless the disc is ok. Then it\n"
        "looks for a CD writer, with cdrdao scanbus and among the system's drives\n"
        "/dev/sr0, /dev/sr1, ..., and says what to check when there is none (or no\n"
        "DEV, when --device names a path). Then it runs, inside FOLDER,\n"
        "\n"
        "  cdrdao write --swap [--device DEV] [--speed N] [--simulate] RAZI.cue\n"
        "\n"
        "Without --swap cdrdao would read the tracks as big-endian samples and turn\n"
        "every pair of bytes around; with it, the bytes reach the disc in file order.\n"
        "cdrdao's own messages and questions go straight to the terminal.\n",
    .exit_status = "0 when cdrdao succeeded (or, with --dry-run, when the disc is ok), 1 when "
                   "the disc is not ready, no CD writer was found or cdrdao failed",
    .run = RunBurn,
};

}  // namespace zezoreduz
