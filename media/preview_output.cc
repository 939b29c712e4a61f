/*
 * Files are matched by device and inode rather than by path, so a hard link to an input is caught
 * too; AddPreviewInput records that pair and OutputProblem compares it with what stands at the
 * output name.
 */
#include "media/preview_output.h"

#include <cerrno>

#include "workspace/lookup.h"

namespace zezoreduz {

bool AddPreviewInput(const std::string& path, const std::string& what,
                     std::vector<PreviewInput>* inputs, std::string* err) {
  OpenedFile file;
  int error = OpenForReading(path, &file);
  EntryInfo info;
  // Asked of the open descriptor, so the identity is that of the file opened even if `path` is
  // renamed meanwhile.
  if (error == 0) info = OpenFileEntry(file.fd.get(), &error);
  if (error != 0) {
    *err = "cannot open " + path + ": " + ErrorText(error);
    return false;
  }
  inputs->push_back({what, info});
  return true;
}

std::string OutputProblem(const std::string& out, const std::vector<PreviewInput>& inputs,
                          bool replace) {
  int error = 0;
  const EntryInfo info = Entry(out, Links::kDoNotFollow, &error);
  if (info.kind == EntryKind::kNone) {
    // Only ENOENT shows that the name is free; after another error that is unknown, so the output
    // is refused.
    if (error != ENOENT) return "cannot write " + out + ": " + ErrorText(error);
    // Another case of the name counts as taken, as everywhere in this program.
    if (!replace && NameTaken(out)) return out + " exists; give --force to replace it";
    return "";
  }
  if (info.kind != EntryKind::kFile) {
    return "cannot replace " + out + ": it is " + KindText(info.kind) + ", not a regular file";
  }
  // Comes before the `replace` test, so an input is refused even when replacing is allowed.
  for (const PreviewInput& input : inputs) {
    if (info.device == input.info.device && info.inode == input.info.inode) {
      return "cannot replace " + out + ": it is " + input.what + " itself";
    }
  }
  if (!replace) return out + " exists; give --force to replace it";
  return "";
}

}  // namespace zezoreduz
