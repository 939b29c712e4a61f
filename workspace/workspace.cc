/*
 * Builds the numbered file names, tells which names are inputs, and gets folder paths from the
 * system layer, keeping the given text when normalizing fails.
 */
#include "workspace/workspace.h"

#include <regex>
#include <string_view>

#include "system/files.h"

namespace zezoreduz {

std::string ImageName(int k) { return std::to_string(k) + ".bmp"; }
std::string TrackName(int n) { return std::to_string(n) + ".BIN"; }
std::string TrackNameLower(int n) { return std::to_string(n) + ".bin"; }

bool IsInputName(const std::string& name) {
  // The match must cover the whole name: 007.BMP passes, 1.bmp.bak does not.
  static const std::regex kInput(R"(([0-9]+\.bmp|audio\.wav))", std::regex::icase);
  return std::regex_match(name, kInput);
}

std::string ProgramFolder() { return ExecutableFolder(); }

std::string NormalizeFolder(const std::string& folder) {
  std::string absolute, why;
  return AbsolutePath(folder, &absolute, &why) ? absolute : folder;
}

}  // namespace zezoreduz
