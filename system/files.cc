// The file helpers that need nothing of the system beyond the others.

#include "system/files.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace zezoreduz {

// Closes the descriptor held so far before taking the other's, and leaves -1 behind so that two
// objects never own one number. Without the self check, moving an object onto itself would close
// the descriptor it should keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// An error from closing is lost here; a writer that must know of it calls Close itself first, as
// CreateFileWith does.
UniqueFd::~UniqueFd() { Close(); }

// Adds a separator only where the folder does not end in one: "a" and "a/" with "b" both give
// "a/b". An empty folder still gets one before the name, so the current folder has to be passed as
// ".".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && std::string_view(kPathSeparators).find(folder.back()) != std::string_view::npos) {
    return folder + name;
  }
  return folder + kPathSeparator + name;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", as cutting the separator there would leave an
// empty path. A separator at the end counts too: "a/b/" gives "a/b".
std::string FolderPart(const std::string& path) {
  std::size_t separator = path.find_last_of(kPathSeparators);
  if (separator == std::string::npos) return ".";
  bool root = separator == 0;
#ifdef _WIN32
  // A drive's root keeps its separator: "C:" alone names the drive's current folder.
  root = root || (separator == 2 && path[1] == ':');
#endif
  return path.substr(0, root ? separator + 1 : separator);
}

// Empty when the path ends in a separator.
std::string NamePart(const std::string& path) {
  std::size_t separator = path.find_last_of(kPathSeparators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

const char* KindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::kFile: return "a regular file";
    case EntryKind::kFolder: return "a folder";
    case EntryKind::kLink: return "a symbolic link";
    case EntryKind::kFifo: return "a FIFO";
    case EntryKind::kCharacterDevice: return "a character device";
    case EntryKind::kBlockDevice: return "a block device";
    case EntryKind::kSocket: return "a socket";
    case EntryKind::kNone: return "nothing";
    case EntryKind::kOther: break;
  }
  return "a file of an unknown kind";
}

// Inode numbers are unique only within a device, so both are compared. The kinds are checked first
// because entries that are not there have no numbers worth comparing.
bool SameFile(const std::string& a, const std::string& b) {
  EntryInfo first = Entry(a), second = Entry(b);
  return first.kind != EntryKind::kNone && second.kind != EntryKind::kNone &&
         first.device == second.device && first.inode == second.inode;
}

// Returns 0 or an error number; *same is an answer only with 0, since a read that fails midway
// leaves it as it stood. Files of different sizes are told apart without reading them.
int SameContents(const std::string& a, const std::string& b, bool* same) {
  OpenedFile first, second;
  if (int error = OpenRegularFile(a, &first); error != 0) return error;
  if (int error = OpenRegularFile(b, &second); error != 0) return error;
  *same = first.size == second.size;
  std::vector<std::uint8_t> one(1 << 16), two(1 << 16);
  for (std::int64_t left = first.size; *same && left > 0;) {
    std::size_t got_one = 0, got_two = 0;
    // The last piece is shorter: 100,000 bytes are read as 65,536 and then 34,464. A file that has
    // shrunk since it was opened yields less than this and counts as different.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(one.size())));
    if (int error = ReadFull(first.fd.get(), one.data(), want, &got_one); error != 0) return error;
    if (int error = ReadFull(second.fd.get(), two.data(), want, &got_two); error != 0) return error;
    *same = got_one == want && got_two == want && std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(want), two.begin());
    left -= static_cast<std::int64_t>(want);
  }
  return 0;
}

// Returns the first error met. The file is closed after a failed write too, and a file written in
// part is left in place for the caller to deal with.
int CreateFileWith(const std::string& path, std::span<const std::uint8_t> bytes) {
  UniqueFd file;
  int error = CreateNewFile(path, &file);
  if (error == 0) error = WriteAll(file.get(), bytes);
  // Closing can report a write that failed late, so its error counts, but only where nothing
  // failed before it.
  if (int close_error = file.Close(); error == 0) error = close_error;
  return error;
}

// Appends to *names without clearing it.
int ListFolder(const std::string& folder, std::vector<std::string>* names) {
  return VisitFolder(folder, [names](const std::string& name) {
    names->push_back(name);
    return true;
  });
}

// Drops the error, so a folder that cannot be listed may look like an empty one; ListFolder tells
// them apart.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  ListFolder(folder, &names);
  return names;
}

// `error` is what the failed attempt gave. The path is looked at afresh, and what lies there
// explains more than the error's own text, which is used for the remaining cases.
std::string UnreadableReason(const std::string& path, int error) {
  int stat_error = 0;
  EntryInfo entry = Entry(path, Links::kFollow, &stat_error);
  switch (entry.kind) {
    case EntryKind::kNone:
      // Following a link to nothing gives ENOENT just as a missing path does; a second look at the
      // link itself tells them apart.
      if (stat_error == ENOENT && Entry(path, Links::kDoNotFollow).kind == EntryKind::kLink) {
        return "it is a symbolic link to nothing";
      }
      return ErrorText(error);
    case EntryKind::kFolder: return "it is a folder";
    case EntryKind::kFifo: return "it is a FIFO (named pipe), not a file";
    case EntryKind::kCharacterDevice:
    case EntryKind::kBlockDevice: return "it is a device, not a file";
    case EntryKind::kSocket: return "it is a socket, not a file";
    default: return ErrorText(error);
  }
}

// *err is written only for kFailed and kNotEmpty.
FolderResult UseOrMakeFolder(const std::string& path, FolderUse use, std::string* err) {
  EntryInfo entry = Entry(path);
  if (entry.kind != EntryKind::kNone) {
    if (entry.kind != EntryKind::kFolder) {
      *err = path + " is not a folder: it is " + KindText(entry.kind);
      return FolderResult::kFailed;
    }
    if (use == FolderUse::kMayHoldFiles) return FolderResult::kUsed;
    bool empty = true;
    // The assignment is also the value returned: the first entry marks the folder as not empty and
    // tells the visit that no more are needed.
    if (int error = VisitFolder(path, [&empty](const std::string&) { return empty = false; }); error != 0) {
      *err = path + " cannot be listed: " + ErrorText(error);
      return FolderResult::kFailed;
    }
    if (empty) return FolderResult::kUsed;
    *err = path + " is not empty";
    return FolderResult::kNotEmpty;
  }
  // The look above found nothing at the path, yet a link may still hold the name, so this is
  // checked before trying to make a folder there.
  if (Entry(path, Links::kDoNotFollow).kind == EntryKind::kLink) {
    *err = path + " is not a folder: it is a symbolic link to nothing";
    return FolderResult::kFailed;
  }
  // Only the last folder of the path is made. For "a/b" without "a", ENOENT becomes "a does not
  // exist", which names the part that is missing.
  if (int error = MakeFolder(path); error != 0) {
    *err = "cannot make " + path + ": " +
           (error == ENOENT ? FolderPart(path) + " does not exist" : ErrorText(error));
    return FolderResult::kFailed;
  }
  return FolderResult::kMade;
}

// The path is kept only once the folder has been made, so a failure leaves path_ as it was.
bool MadeFolder::Make(const std::string& path, std::string* err) {
  if (int error = MakeFolder(path); error != 0) {
    *err = "cannot make " + path + ": " + ErrorText(error);
    return false;
  }
  path_ = path;
  return true;
}

FolderResult MadeFolder::UseOrMake(const std::string& path, FolderUse use, std::string* err) {
  const FolderResult result = UseOrMakeFolder(path, use, err);
  // A folder that was there already is not recorded: path_ names only what this object made.
  if (result == FolderResult::kMade) path_ = path;
  return result;
}

}  // namespace zezoreduz
