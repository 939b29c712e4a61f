#include "workspace/workspace.h"

#include <filesystem>
#include <regex>
#include <string_view>

#include "system/files.h"

namespace zezoreduz {

std::string ImageName(int k) { return std::to_string(k) + ".bmp"; }
std::string TrackName(int n) { return std::to_string(n) + ".BIN"; }
std::string TrackNameLower(int n) { return std::to_string(n) + ".bin"; }

bool IsInputName(const std::string& name) {
  static const std::regex kInput(R"(([0-9]+\.bmp|audio\.wav))", std::regex::icase);
  return std::regex_match(name, kInput);
}

std::string ProgramFolder() { return ExecutableFolder(); }

std::string NormalizeFolder(const std::string& folder) {
  // Paths are UTF-8 text throughout; the path type is told so on every system.
  const std::filesystem::path given(std::u8string(folder.begin(), folder.end()));
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(given, error);
  if (error) path = given;
  const std::u8string normal = path.lexically_normal().u8string();
  std::string text(normal.begin(), normal.end());
  while (text.size() > 1 && std::string_view(kPathSeparators).find(text.back()) != std::string_view::npos &&
         !(text.size() == 3 && text[1] == ':')) {  // "C:\" stays whole
    text.pop_back();
  }
  return text;
}

}  // namespace zezoreduz
