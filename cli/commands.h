#pragma once

#include "cli/command_line.h"

namespace zezoreduz {

/// One of razi's commands.
struct Command {
  const char* name;
  const char* usage;  // the full text of `razi help NAME`
  int (*run)(const Args& args);
};

extern const Command kConvertCommand;
extern const Command kFinalizeCommand;
extern const Command kSampleCommand;
extern const Command kInspectCommand;
extern const Command kExtractCommand;
extern const Command kPreviewCommand;
extern const Command kPrepareCommand;
extern const Command kBurnCommand;
extern const Command kNewCommand;

}  // namespace zezoreduz
