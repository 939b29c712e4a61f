#pragma once

#include <string>

namespace zezoreduz {

/// Checks the finished disc in the program folder `folder` as `razi inspect
/// FOLDER` does, printing its report on stdout. True when the disc is ready
/// to burn.
bool InspectProgramFolder(const std::string& folder);

}  // namespace zezoreduz
