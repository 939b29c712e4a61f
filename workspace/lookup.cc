#include "workspace/lookup.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Orders names without regard to ASCII case, and names that differ only in case
// by their bytes, so that the first of several matches is always the same one.
bool FoldedLess(std::string_view a, std::string_view b) {
  auto folded_less = [](char x, char y) {
    return static_cast<unsigned char>(FoldCase(x)) < static_cast<unsigned char>(FoldCase(y));
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less);
}

bool SortedLess(const std::string& a, const std::string& b) {
  if (FoldedLess(a, b)) return true;
  if (FoldedLess(b, a)) return false;
  return a < b;
}

// Splits "/a/b/c" into "/a/b" and "c".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  return {FolderPart(path), NamePart(path)};
}

bool IsFolder(const std::string& path) { return Entry(path).kind == EntryKind::kFolder; }

bool EntryExists(const std::string& path) {
  return Entry(path, Links::kDoNotFollow).kind != EntryKind::kNone;
}

// The names this program looks up again and again: frame images, tracks, the
// audio, the cue sheet and the Files folder. Only these are kept of a
// folder's listing, so that a folder that also holds a million files of the
// user's costs no memory for them.
bool IsKeptName(const std::string& name) {
  return IsInputName(name) || NumberedName(name, ".bin") >= 0 || SameNameWithoutCase(name, kCueSheetName) ||
         SameNameWithoutCase(name, kFilesFolderName);
}

// Listings of the folders where a name had to be matched without regard to
// case. A listing is only a list of candidates: every answer is checked by
// opening the file, and a name is declared missing only after a fresh listing,
// so a stale listing costs time but never gives a wrong answer. Counting many
// images named 0.BMP, 1.BMP, ... thus lists their folder once, not per image.
// Of each listing only the names IsKeptName accepts are remembered; any
// other name is looked for in a fresh listing of its own.
class FolderListings {
 public:
  // The entries of `folder` equal to `name` without regard to case, in order,
  // from the remembered listing or, with `refresh` or none remembered, from a
  // new one; *listed_now tells which.
  std::vector<std::string> Matches(const std::string& folder, const std::string& name,
                                   bool refresh, bool* listed_now) {
    if (!IsKeptName(name)) {
      *listed_now = true;
      return ListMatches(folder, name);
    }
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.folder == folder; });
    *listed_now = refresh || found == entries_.end();
    if (found == entries_.end()) {
      if (entries_.size() == kMaxFolders) entries_.erase(entries_.begin());
      found = entries_.insert(entries_.end(), Entry{folder, {}});
    }
    if (*listed_now) {
      found->names.clear();
      found->names = ListKeptNames(folder);
    }
    auto [first, last] = std::equal_range(
        found->names.begin(), found->names.end(), name,
        [](const std::string& a, const std::string& b) { return FoldedLess(a, b); });
    return {first, last};
  }

  std::size_t listings_made() {
    std::lock_guard lock(mutex_);
    return listings_made_;
  }

 private:
  struct Entry {
    std::string folder;
    std::vector<std::string> names;
  };
  static constexpr std::size_t kMaxFolders = 8;

  std::vector<std::string> ListKeptNames(const std::string& folder) {
    ++listings_made_;
    std::vector<std::string> names;
    VisitFolder(folder, [&](const std::string& entry) {
      if (IsKeptName(entry)) names.push_back(entry);
      return true;
    });
    std::sort(names.begin(), names.end(), SortedLess);
    return names;
  }

  // The entries of `folder` equal to `name` without regard to case, in order,
  // from a listing that keeps nothing else.
  std::vector<std::string> ListMatches(const std::string& folder, const std::string& name) {
    {
      std::lock_guard lock(mutex_);
      ++listings_made_;
    }
    std::vector<std::string> names;
    VisitFolder(folder, [&](const std::string& entry) {
      if (SameNameWithoutCase(entry, name)) names.push_back(entry);
      return true;
    });
    std::sort(names.begin(), names.end(), SortedLess);
    return names;
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::size_t listings_made_ = 0;
};

FolderListings& Listings() {
  static FolderListings listings;
  return listings;
}

// Tries the case variants of `name` in `folder` (not `name` itself) with
// `accept`, first from the remembered listing, then from a fresh one.
template <typename Accept>
bool TryCaseVariants(const std::string& folder, const std::string& name, Accept accept) {
  bool listed_now = false;
  for (bool refresh : {false, true}) {
    if (refresh && listed_now) break;
    for (const std::string& variant : Listings().Matches(folder, name, refresh, &listed_now)) {
      if (variant != name && accept(JoinPath(folder, variant))) return true;
    }
  }
  return false;
}

std::optional<std::string> ResolveFolder(const std::string& path);

// Tries, with `accept`, the paths that name what `path` names in other cases
// of its letters (the folders' too); `path` itself is not tried.
template <typename Accept>
bool TryOtherCases(const std::string& path, Accept accept) {
  auto [folder, name] = SplitPath(path);
  if (name.empty()) return false;
  std::optional<std::string> real_folder = ResolveFolder(folder);
  if (!real_folder) return false;
  if (*real_folder != folder && accept(JoinPath(*real_folder, name))) return true;
  return TryCaseVariants(*real_folder, name, accept);
}

// The folder that `path` names without regard to case, or nothing.
std::optional<std::string> ResolveFolder(const std::string& path) {
  if (IsFolder(path)) return path;
  std::optional<std::string> found;
  TryOtherCases(path, [&](const std::string& candidate) {
    if (!IsFolder(candidate)) return false;
    found = candidate;
    return true;
  });
  return found;
}

}  // namespace

int OpenForReading(const std::string& path, OpenedFile* file) {
  int exact_error = OpenRegularFile(path, file);
  if (exact_error == 0) return 0;
  bool found = TryOtherCases(path, [&](const std::string& candidate) {
    return OpenRegularFile(candidate, file) == 0;
  });
  return found ? 0 : exact_error;
}

std::optional<std::int64_t> ProbeFile(const std::string& path) {
  OpenedFile file;
  if (OpenForReading(path, &file) != 0) return std::nullopt;
  return file.size;
}

bool FileExists(const std::string& path) { return ProbeFile(path).has_value(); }

std::optional<std::string> FindFile(const std::string& path) {
  OpenedFile file;
  if (OpenForReading(path, &file) != 0) return std::nullopt;
  return file.path;
}

bool NameTaken(const std::string& path) { return EntryExists(path) || TryOtherCases(path, EntryExists); }

std::vector<std::string> AllCaseVariants(const std::string& path) {
  auto [folder, name] = SplitPath(path);
  std::vector<std::string> found;
  std::optional<std::string> real_folder = ResolveFolder(folder);
  if (!real_folder) return found;
  bool listed_now = false;
  for (const std::string& variant : Listings().Matches(*real_folder, name, true, &listed_now)) {
    found.push_back(JoinPath(*real_folder, variant));
  }
  return found;
}

NameProbe ProbeName(const std::string& path) {
  NameProbe probe;
  OpenedFile file;
  int error = OpenForReading(path, &file);
  if (error == 0) {
    probe.found = NameProbe::Found::kFile;
    probe.path = file.path;
    probe.size = file.size;
    return probe;
  }
  // Without a free descriptor not even the folder can be listed: whatever is
  // there cannot be told apart from nothing, so it counts as unreadable.
  if (error == EMFILE || error == ENFILE) {
    probe.found = NameProbe::Found::kUnusable;
    probe.path = path;
    probe.reason = ErrorText(error);
    return probe;
  }
  std::string stored = path;
  if (!EntryExists(path)) {
    std::vector<std::string> variants = AllCaseVariants(path);
    if (variants.empty()) return probe;
    stored = variants.front();
    error = OpenRegularFile(stored, &file);
  }
  probe.found = NameProbe::Found::kUnusable;
  probe.path = stored;
  probe.reason = UnreadableReason(stored, error);
  return probe;
}

bool SameNameWithoutCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && !FoldedLess(a, b) && !FoldedLess(b, a);
}

int NumberedName(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size()) return -1;
  const std::size_t digits = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (FoldCase(name[digits + i]) != FoldCase(suffix[i])) return -1;
  }
  if (digits > 9 || (digits > 1 && name[0] == '0')) return -1;
  int number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

std::size_t FolderListingCount() { return Listings().listings_made(); }

}  // namespace zezoreduz
