#pragma once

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

}  // namespace zezoreduz
