// razi burn on Windows: the finished disc checked, and how to burn it.

#include <cstdio>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "disc/disc_folder.h"
#include "disc/inspection.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// How to burn the disc whose cue sheet is `sheet` with another program.
void PrintBurnAdvice(const std::string& sheet) {
  // Each element is spelled as a std::string because the one built from sheet already is: the
  // braced list needs one type to deduce, and a bare literal among them would not compile. The
  // empty first element sets the advice off from the report with a blank line.
  for (const std::string& line : {
           std::string(),
           std::string("The disc is ready to burn. razi burns discs only on Linux; on Windows, open"),
           std::string("its cue sheet"),
           "  " + sheet,
           std::string("in a burning program that reads cue sheets, and burn it as a disc at once"),
           std::string("(DAO), not track at once. The sheet's tracks are BINARY: raw audio whose"),
           std::string("bytes must go onto the disc in file order, so the program must neither swap"),
           std::string("nor convert them. Keep the track files beside the sheet."),
       }) {
    PrintReportLine(line);
  }
}

int RunBurn(const Arguments& args) {
  std::string folder;
  if (int status = ProgramFolderArgument(args, &folder); status != kExitDone) return status;
  const Workspace workspace{folder};
  // Held through the check, so that no conversion or finalization changes the
  // disc while it is read.
  FolderLock lock;
  if (std::optional<Message> refusal = LockProgramFolderToRead(workspace, &lock)) {
    return Fail(refusal->prompt);
  }
  if (std::string fault; !InspectProgramFolder(folder, PrintReportLine, &fault)) {
    std::fflush(stdout);
    return Fail("the disc in " + folder + " is not ready to burn: " + fault);
  }
  PrintBurnAdvice(FindFile(workspace.CueSheetPath()).value_or(workspace.CueSheetPath()));
  return kExitDone;
}

}  // namespace

// With no options listed, Arguments::Parse refuses any option but --help and -h, and CommandHelp
// leaves out the option table.
const Command kBurnCommand{
    .name = "burn",
    .arguments = "[FOLDER]",
    .summary = "check the disc, then say how to burn it",
    .group = "Burning it",
    .options = {},
    .description =
        "Checks the finished disc in FOLDER as `razi inspect FOLDER` does, printing\n"
        "the report, and when the disc is ok says how to burn it. razi burns discs\n"
        "only on Linux; on Windows its cue sheet RAZI.cue goes to a burning program\n"
        "that reads cue sheets, to be burned as a disc at once (DAO), with the BINARY\n"
        "tracks in file order. Nothing is burned and nothing is written.\n",
    .exit_status =
        "0 when the disc is ok and the advice was printed (nothing is burned), 1 when "
        "the disc is not ready",
    .run = RunBurn,
};

}  // namespace zezoreduz
