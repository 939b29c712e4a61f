// What a pending file does alike on every system.

#include "system/pending_file.h"

namespace zezoreduz {

bool PendingFile::Write(std::span<const std::uint8_t> data, std::string* err) {
  if (int error = WriteAll(fd_.get(), data); error != 0) {
    *err = ErrorText(error);
    return false;
  }
  // Bytes added after an earlier Flush may not be on disk yet, so the next one must sync again.
  flushed_ = false;
  return true;
}

bool PendingFile::Commit(const std::string& name, Replace replace, std::string* err) {
  const std::string target = JoinPath(folder_, name);
  int error = 0;
  // Flush goes first, so that the name never appears before the data are on disk.
  bool named = Flush(err) && (temporary_path_.empty() ? CommitUnnamed(target, replace, &error)
                                                       : CommitNamed(target, replace, &error));
  if (!named) {
    // The error is still 0 when Flush failed, which has set *err itself.
    if (error != 0) *err = ErrorText(error);
    Discard();
    return false;
  }
  SyncFolder(folder_);
  return true;
}

}  // namespace zezoreduz
