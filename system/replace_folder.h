#pragma once

#include <functional>
#include <string>

namespace zezoreduz {

/// How ReplaceFolder swaps two folders.
enum class FolderSwap {
  /// In one step (renameat2 RENAME_EXCHANGE), or by kTwoRenames where the file
  /// system cannot exchange (Windows never can).
  kExchange,
  /// The old folder renamed aside, the new one into its place, and the old
  /// one back should the second rename fail.
  kTwoRenames,
};

/// Puts the complete folder `replacement` in the place of the folder `target`
/// (when `target` is missing, just renames it there); both must be on the
/// same file system. Entries of the old folder whose names `carry_over`
/// accepts then move over into the new one, and *old_folder names where the
/// rest of the old folder is now, for the caller to remove ("" when there was
/// none). `aside` is a free name beside `target`, for kTwoRenames.
/// On failure returns false with a one-line *err, and `target` is as it was,
/// unless even the way back failed, which *err then says.
bool ReplaceFolder(const std::string& replacement, const std::string& target, const std::string& aside,
                   const std::function<bool(const std::string& name)>& carry_over, FolderSwap swap,
                   std::string* old_folder, std::string* err);

}  // namespace zezoreduz
