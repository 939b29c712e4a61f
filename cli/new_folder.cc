// razi new: a program folder to make a disc in.

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "system/files.h"
#include "system/pending_file.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// The search, the copy, the clean-up and the messages all take the name from here, so that they
// agree on it.
std::string WindowProgramName() { return std::string(kWindowProgramName) + kExecutableSuffix; }
// What to do when the window program is not beside razi.
#ifdef _WIN32
constexpr char kWindowProgramMissing[] = "keep razi.exe and zezoreduz.exe in one folder";
#else
constexpr char kWindowProgramMissing[] = "build it, or install the zezoreduz package";
#endif
// Where an installation puts the window program, relative to razi's folder;
// "." where the two are installed side by side.
constexpr char kLibexecFromBin[] = ZEZOREDUZ_LIBEXEC_FROM_BIN;

// The window program: beside razi in a build folder, or where an
// installation puts it, relative to razi's own folder.
std::optional<std::string> FindWindowProgram() {
  // The order matters, as the first executable candidate wins: a program beside razi is preferred
  // to an installed one.
  const std::string here = ProgramFolder();
  std::vector<std::string> candidates{JoinPath(here, WindowProgramName())};
  // With "." the second candidate would be the same folder again.
  if (std::string_view(kLibexecFromBin) != ".") {
    candidates.push_back(JoinPath(JoinPath(here, kLibexecFromBin), WindowProgramName()));
  }
  for (const std::string& candidate : candidates) {
    if (IsExecutableFile(candidate)) return NormalizeFolder(candidate);
  }
  return std::nullopt;
}

// Copies the program at `from` into `folder` as an executable, under no name
// until it is complete.
bool CopyProgram(const std::string& from, const std::string& folder, std::string* err) {
  // Nothing is committed until the whole source has been read and written, so each early return
  // leaves `folder` without a program under the final name.
  OpenedFile source;
  if (int error = OpenForReading(from, &source); error != 0) {
    *err = "cannot read " + from + ": " + ErrorText(error);
    return false;
  }
  PendingFile copy;
  std::string reason;
  std::vector<std::uint8_t> block(1 << 20);
  bool copied = copy.Create(folder, &reason);
  // `got` starts as a full block only to enter the loop; after that a short read marks the end of
  // the file. A program of 2.5 MiB takes reads of 1, 1 and 0.5 MiB. One of exactly 2 MiB takes a
  // third read of 0 bytes, which ends the loop after an empty write.
  for (std::size_t got = block.size(); copied && got == block.size();) {
    if (int error = ReadFull(source.fd.get(), block.data(), block.size(), &got); error != 0) {
      *err = "cannot read " + from + ": " + ErrorText(error);
      return false;
    }
    // A failed write ends the loop through `copied`, and its reason is reported below together
    // with those of the other steps.
    copied = copy.Write({block.data(), got}, &reason);
  }
  // The steps stop at the first failure, so `reason` belongs to the one that failed. The file is
  // made executable before it gets its name, so that nobody finds a program there that cannot be
  // started.
  if (!copied || !copy.MakeExecutable(&reason) ||
      !copy.Commit(WindowProgramName(), PendingFile::Replace::kNever, &reason)) {
    *err = "cannot write " + JoinPath(folder, WindowProgramName()) + ": " + reason;
    return false;
  }
  return true;
}

int RunNew(const Arguments& args) {
  if (args.positional().size() != 1) return args.UsageError("give one FOLDER");
  // Normalized once, before anything is made, so that the folder made and the paths printed below
  // are the same.
  const std::string folder = NormalizeFolder(args.positional()[0]);
  std::string err;
  if (!MakeProgramFolder(folder, &err)) return Fail(err);
  const Workspace workspace{folder};
  PrintReportLine("Program folder made: " + folder);
  PrintReportLine("Put the frame images 0.bmp, 1.bmp, ... and audio.wav of the first track into");
  PrintReportLine(workspace.FilesFolder() + " (" + RaziCommand("prepare VIDEO " + ShellQuoted(folder)) +
                  " makes them), then start " + JoinPath(folder, WindowProgramName()) + ".");
  return kExitDone;
}

}  // namespace

bool MakeProgramFolder(const std::string& folder, std::string* err) {
  std::optional<std::string> program = FindWindowProgram();
  if (!program) {
    *err = "the window program " + WindowProgramName() + " is not installed beside razi (" + ProgramFolder() +
           "); " + kWindowProgramMissing;
    return false;
  }
  const FolderResult use = UseOrMakeFolder(folder, FolderUse::kMustBeEmpty, err);
  if (use == FolderResult::kNotEmpty) {
    *err += "; a program folder starts empty";
    return false;
  }
  if (use == FolderResult::kFailed) return false;
  const Workspace workspace{folder};
  int error = 0;
  const bool copied = CopyProgram(*program, folder, err);
  if (!copied || (error = MakeFolder(workspace.FilesFolder())) != 0) {
    if (err->empty()) *err = "cannot make " + workspace.FilesFolder() + ": " + ErrorText(error);
    // Only its own copy: a program of that name made meanwhile is another's.
    if (copied) RemoveFile(JoinPath(folder, WindowProgramName()));
    if (use == FolderResult::kMade) RemoveFolder(folder);
    return false;
  }
  return true;
}

bool RemoveNewProgramFolder(const std::string& folder) {
  const Workspace workspace{folder};
  const std::string program = JoinPath(folder, WindowProgramName());
  bool only_its_own = true;
  VisitFolder(folder, [&](const std::string& name) {
    const std::string path = JoinPath(folder, name);
    only_its_own = (path == program && Entry(path, Links::kDoNotFollow).kind == EntryKind::kFile) ||
                   (path == workspace.FilesFolder() && Entry(path, Links::kDoNotFollow).kind == EntryKind::kFolder &&
                    FolderEntries(path).empty());
    return only_its_own;
  });
  if (!only_its_own || RemoveFolder(workspace.FilesFolder()) != 0 || RemoveFile(program) != 0) return false;
  return RemoveFolder(folder) == 0;
}

// The description exists once for Windows and once for other systems, so a change in what the
// command does belongs in both.
const Command kNewCommand{
    .name = "new",
    .arguments = "FOLDER",
    .summary = "make a program folder with the window program",
    .group = "Making a disc",
    .options = {},
    .description =
#ifdef _WIN32
        "Makes a program folder: FOLDER (a new folder, or an empty one) with a copy of\n"
        "the window program zezoreduz.exe, which must be beside razi.exe, and an empty\n"
        "Files folder for the frame images and audio of the first track. Start\n"
        "FOLDER\\zezoreduz.exe and press Convert for each track, then Finalize Disc;\n"
        "or do the same from a terminal with razi convert FOLDER and razi finalize\n"
        "FOLDER. Only the last folder of the path is made.\n",
#else
        "Makes a program folder: FOLDER (a new folder, or an empty one) with a copy of\n"
        "the window program zezoreduz and an empty Files folder for the frame images\n"
        "and audio of the first track. Start FOLDER/zezoreduz and press Convert for\n"
        "each track, then Finalize Disc; or do the same from a terminal with razi\n"
        "convert FOLDER and razi finalize FOLDER. Only the last folder of the path is\n"
        "made.\n",
#endif
    .exit_status = "0 when the folder was made, 1 when not (nothing made)",
    .run = RunNew,
};

}  // namespace zezoreduz
