// razi inspect: the check a user runs before burning.

#include <cstdio>

#include "cli/commands.h"
#include "disc/inspection.h"

namespace zezoreduz {

namespace {

// Goes through all the paths even after one fails, so that a single run reports on each of them.
// One bad path is enough to make the exit status that of a failure, whatever comes after it.
int RunInspect(const Arguments& args) {
  if (args.positional().empty()) return args.UsageError("give a track file or a program folder");
  // Only ever cleared in the loop, so a good path cannot hide an earlier bad one.
  bool ok = true;
  for (const std::string& path : args.positional()) {
    std::string err;
    // The report is printed line by line through the callback while the check runs. The error text
    // comes back separately, in a string that is new for each path, so nothing carries over from
    // the path before.
    if (!InspectPath(path, PrintReportLine, &err)) {
      ok = false;
      // The report on stdout, then the one line of the error after it.
      std::fflush(stdout);
      // The status Fail returns is dropped on purpose: returning it here would leave the remaining
      // paths unchecked.
      Fail(err);
    }
  }
  return ok ? kExitDone : kExitStopped;
}

}  // namespace

// The lengths and sizes in this description are plain text, not built from constants, so a change
// to the checks' limits has to be made here by hand too.
const Command kInspectCommand{
    .name = "inspect",
    .arguments = "PATH...",
    .summary = "check track files and program folders",
    .group = "Checking it",
    .options = {},
    .description =
        "Checks track files and program folders before a disc is burned.\n"
        "\n"
        "A track file: its length, every marker of every frame, and the closing run\n"
        "of zeros. Prints its frames, playing time and audio bytes, or where the first\n"
        "fault is: the byte offset, frame and group, and what was expected and found.\n"
        "A track must last at least 4 seconds, 53 frames, for a burner to take it.\n"
        "\n"
        "A program folder: also its cue sheet RAZI.cue. Every file it names must be\n"
        "present under that very name (a burning program on a case-sensitive file\n"
        "system opens exactly that name), the tracks must run 01, 02, ... without a\n"
        "gap, and the last must be the all-zero filler of 315000000 bytes less 1000\n"
        "for every kilobyte of the others. Every track file in the folder's run 0.BIN,\n"
        "1.BIN, ... must be a track the sheet lists. The sheet names each file once,\n"
        "by its name alone, and at most 99; the filler too lasts 4 seconds or more, and\n"
        "the tracks fit on one disc. Prints the disc's length.\n"
        "\n"
        "The cue sheet or the filler given by itself is said to be what it is.\n"
        "The report goes to stdout; a path that is not ok also gets one error line,\n"
        "its first fault, on stderr.\n",
    .exit_status = "0 when everything is ok, 1 when not",
    .run = RunInspect,
};

}  // namespace zezoreduz
