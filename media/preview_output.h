#pragma once

#include <string>
#include <vector>

#include "system/files.h"

// Where razi preview may write what it draws: never over one of the files it
// reads, and over another file only when asked.

namespace zezoreduz {

/// A file a preview reads, which its output must never replace.
struct PreviewInput {
  std::string what;  ///< "the track /disc/0.BIN", as messages name it
  EntryInfo info;    ///< which file it is
};

/// Opens `path` to learn which file it is, for `inputs`. False and *err
/// ("cannot open PATH: reason") when it cannot be opened.
bool AddPreviewInput(const std::string& path, const std::string& what,
                     std::vector<PreviewInput>* inputs, std::string* err);

/// Why a preview may not be written to `out`, or "" when it may: nothing has
/// that name, or `replace` is given and it is a regular file that is none of
/// `inputs`. The name itself is looked at, not what a symbolic link points to.
std::string OutputProblem(const std::string& out, const std::vector<PreviewInput>& inputs,
                          bool replace);

}  // namespace zezoreduz
