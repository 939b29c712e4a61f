// razi new: a program folder to make a disc in.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "workspace/files.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kWindowProgramName[] = "zezoreduz";

// The window program: beside razi in a build folder, or where an
// installation puts it, relative to razi's own folder.
std::optional<std::string> FindWindowProgram() {
  const std::string here = ProgramFolder();
  for (const std::string& candidate :
       {here + "/" + kWindowProgramName,
        here + "/" + ZEZOREDUZ_LIBEXEC_FROM_BIN + "/" + kWindowProgramName}) {
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return NormalizeFolder(candidate);
    }
  }
  return std::nullopt;
}

// Copies the program at `from` into `folder` as an executable, under no name
// until it is complete.
bool CopyProgram(const std::string& from, const std::string& folder, std::string* err) {
  OpenedFile source;
  if (int error = OpenForReading(from, &source); error != 0) {
    *err = "cannot read " + from + ": " + ErrorText(error);
    return false;
  }
  PendingFile copy;
  std::string reason;
  std::vector<std::uint8_t> block(1 << 20);
  bool copied = copy.Create(folder, &reason);
  for (std::size_t got = block.size(); copied && got == block.size();) {
    if (int error = ReadFull(source.fd.get(), block.data(), block.size(), &got); error != 0) {
      *err = "cannot read " + from + ": " + ErrorText(error);
      return false;
    }
    copied = copy.Write({block.data(), got}, &reason);
  }
  if (!copied || !copy.MakeExecutable(&reason) ||
      !copy.Commit(kWindowProgramName, PendingFile::Replace::kNever, &reason)) {
    *err = "cannot write " + folder + "/" + kWindowProgramName + ": " + reason;
    return false;
  }
  return true;
}

int RunNew(const Arguments& args) {
  if (args.positional().size() != 1) return args.UsageError("give one FOLDER");
  const std::string folder = NormalizeFolder(args.positional()[0]);
  std::string err;

  std::optional<std::string> program = FindWindowProgram();
  if (!program) {
    return Fail("the window program zezoreduz is not installed beside razi (" + ProgramFolder() +
                "); build it, or install the zezoreduz package");
  }
  const FolderResult use = UseOrMakeFolder(folder, FolderUse::kMustBeEmpty, &err);
  if (use == FolderResult::kNotEmpty) return Fail(err + "; a program folder starts empty");
  if (use == FolderResult::kFailed) return Fail(err);
  const Workspace workspace{folder};
  if (!CopyProgram(*program, folder, &err) || ::mkdir(workspace.FilesFolder().c_str(), 0777) != 0) {
    if (err.empty()) err = "cannot make " + workspace.FilesFolder() + ": " + ErrorText(errno);
    ::unlink((folder + "/" + kWindowProgramName).c_str());
    if (use == FolderResult::kMade) ::rmdir(folder.c_str());
    return Fail(err);
  }
  std::printf("Program folder made: %s\n"
              "Put the frame images 0.bmp, 1.bmp, ... and audio.wav of the first track into\n"
              "%s (razi prepare VIDEO %s makes them), then start %s/%s.\n",
              folder.c_str(), workspace.FilesFolder().c_str(), ShellQuoted(folder).c_str(),
              folder.c_str(), kWindowProgramName);
  return kExitDone;
}

}  // namespace

const Command kNewCommand{
    .name = "new",
    .arguments = "FOLDER",
    .summary = "make a program folder with the window program",
    .group = "Making a disc",
    .options = {},
    .description =
        "Makes a program folder: FOLDER (a new folder, or an empty one) with a copy of\n"
        "the window program zezoreduz and an empty Files folder for the frame images\n"
        "and audio of the first track. Start FOLDER/zezoreduz and press Convert for\n"
        "each track, then Finalize Disc; or do the same from a terminal with razi\n"
        "convert FOLDER and razi finalize FOLDER. Only the last folder of the path is\n"
        "made.\n",
    .exit_status = "0 when the folder was made, 1 when not (nothing made)",
    .run = RunNew,
};

}  // namespace zezoreduz
