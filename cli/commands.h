#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"

namespace zezoreduz {

// razi's commands, each defined beside its work.
extern const Command kNewCommand;
extern const Command kPrepareCommand;
extern const Command kConvertCommand;
extern const Command kFinalizeCommand;
extern const Command kInspectCommand;
extern const Command kPreviewCommand;
extern const Command kExtractCommand;
extern const Command kBurnCommand;
extern const Command kSampleCommand;
extern const Command kDiscCommand;
extern const Command kHelpCommand;

/// razi's commands, in the order its overview shows them.
inline constexpr const Command* kCommands[] = {
    &kNewCommand,     &kDiscCommand,    &kPrepareCommand, &kConvertCommand, &kFinalizeCommand,
    &kInspectCommand, &kPreviewCommand, &kExtractCommand, &kBurnCommand,    &kSampleCommand,
    &kHelpCommand,
};

/// The command named `name`, or null.
const Command* FindCommand(std::string_view name);

/// Prints "razi: unknown command NAME; see 'razi help'" on stderr (see
/// SeeHelp); returns kExitUsage.
int UnknownCommand(std::string_view name);

/// razi's overview: each command under its group, with the synopsis of each
/// of its forms and what it does, then how razi ends.
std::string Overview();

/// What razi says follows a finished disc in `folder`: burning it, where
/// razi can, with the razi burn command that does it.
std::string AfterFinalizing(const std::string& folder);

/// Makes the program folder `folder` as razi new does: a new or empty
/// folder with a copy of the window program and an empty Files folder. On
/// failure *err says why and nothing is left.
bool MakeProgramFolder(const std::string& folder, std::string* err);

/// Removes a program folder that MakeProgramFolder made, when it holds no
/// more than it put there: the window program and an empty Files. True
/// when it is gone.
bool RemoveNewProgramFolder(const std::string& folder);

}  // namespace zezoreduz
