#include "workspace/workspace.h"

#include <filesystem>

#include "workspace/files.h"

namespace zezoreduz {

std::string ImageName(int k) { return std::to_string(k) + ".bmp"; }
std::string TrackName(int n) { return std::to_string(n) + ".BIN"; }
std::string TrackNameLower(int n) { return std::to_string(n) + ".bin"; }

std::string ProgramFolder() { return ExecutableFolder(); }

std::string NormalizeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(folder, error);
  if (error) path = folder;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace zezoreduz
