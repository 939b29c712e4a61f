#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zezoreduz {

/// The separator this system's paths use, as messages show them, and every
/// separator it accepts in a path.
#ifdef _WIN32
inline constexpr char kPathSeparator[] = "\\";
inline constexpr char kPathSeparators[] = "\\/";
#else
inline constexpr char kPathSeparator[] = "/";
inline constexpr char kPathSeparators[] = "/";
#endif

/// `name` in `folder`, joined with this system's separator.
std::string JoinPath(const std::string& folder, const std::string& name);
/// The folder that holds `path` ("." when it names none), and its last part.
std::string FolderPart(const std::string& path);
std::string NamePart(const std::string& path);

/// `path` made absolute against the current folder and normal, as the
/// system resolves it, without a trailing separator but for a root's. False,
/// with *why to follow "cannot use PATH: ", when it names nothing a file or
/// folder can be: on Windows a device ("NUL", "\\.\C:"), a computer without
/// its share, or a "\\?\" form other than a drive's or a share's.
bool AbsolutePath(const std::string& path, std::string* absolute, std::string* why);

/// Owns one open file descriptor and closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Closes the descriptor; returns 0, or the errno of a failed close.
  int Close();

 private:
  int fd_ = -1;
};

/// The operating system's text for an errno value ("No such file or directory").
std::string ErrorText(int error_number);

/// Reads up to `size` bytes, retrying partial reads until `size` or the end of
/// the file, and sets *got to the count read. Returns 0, or an errno value.
int ReadFull(int fd, void* buffer, std::size_t size, std::size_t* got);

/// Writes all of `data`. A write that stores nothing counts as a failure.
/// Returns 0, or an errno value.
int WriteAll(int fd, std::span<const std::uint8_t> data);

/// The offset of the first byte of the open file `fd` of `size` bytes that is
/// not zero, or -1 when all are zero. Holes in a sparse file are skipped
/// unread, so a filler of hundreds of megabytes costs nothing to check.
/// -2 with *error set when the file cannot be read.
std::int64_t FirstNonZero(int fd, std::int64_t size, int* error);

/// Reads up to `size` bytes from `offset` on, as ReadFull does, without
/// moving the file's position. Returns 0, or an errno value.
int ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size, std::size_t* got);

/// Writes all of `data` at `offset`, as WriteAll does, without moving the
/// file's position. Returns 0, or an errno value.
int WriteAt(int fd, std::int64_t offset, std::span<const std::uint8_t> data);

/// Cuts the open file `fd` to `length` bytes, or extends it with zeros.
/// Returns 0, or an errno value.
int ResizeOpenFile(int fd, std::int64_t length);

/// Sets *same to whether the regular files `a` and `b` hold the same bytes,
/// reading them only when their lengths agree. Returns 0, or the errno of
/// opening or reading one.
int SameContents(const std::string& a, const std::string& b, bool* same);

/// What kind of entry a path names.
enum class EntryKind {
  kNone, kFile, kFolder, kLink, kFifo, kCharacterDevice, kBlockDevice, kSocket, kOther
};

/// What a path names, and which file it is.
struct EntryInfo {
  EntryKind kind = EntryKind::kNone;  ///< kNone when nothing can be found there
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified = 0;  ///< when its data last changed, in seconds since 1970
  /// Owned by the user this process runs as; always true where the system
  /// keeps no owner to compare (Windows).
  bool owned = true;
};
enum class Links { kFollow, kDoNotFollow };

/// What `path` names, following symbolic links unless told not to; kind
/// kNone, and *error when given, when nothing can be found there.
EntryInfo Entry(const std::string& path, Links links = Links::kFollow, int* error = nullptr);

/// What the open file `fd` is; kind kNone, and *error when given, when the
/// system cannot tell.
EntryInfo OpenFileEntry(int fd, int* error = nullptr);

/// What an entry of `kind` is, for messages: "a regular file", "a folder",
/// "a symbolic link", "a FIFO", "a character device", ...
const char* KindText(EntryKind kind);

/// True when both paths name one and the same file.
bool SameFile(const std::string& a, const std::string& b);

/// Calls `visit` with each name in `folder` ("." and ".." aside, in no
/// particular order) until it returns false, holding no more than one name at
/// a time: a folder of a million files costs no memory. The entry just
/// visited may be removed or renamed meanwhile. Returns 0, or the errno of
/// listing it.
int VisitFolder(const std::string& folder, const std::function<bool(const std::string& name)>& visit);
/// Adds the names in `folder` ("." and ".." aside, in no particular order)
/// to *names. Returns 0, or the errno of listing it.
int ListFolder(const std::string& folder, std::vector<std::string>* names);
/// The names in `folder`; none when it cannot be listed.
std::vector<std::string> FolderEntries(const std::string& folder);

/// Makes the folder `path` (its parent must exist). Returns 0, or an errno value.
int MakeFolder(const std::string& path);
/// Removes the file `path`. Returns 0, or an errno value.
int RemoveFile(const std::string& path);
/// Gives the file `existing` the second name `link` (a hard link). Returns
/// 0, or an errno value (EEXIST when the name is taken).
int HardLink(const std::string& existing, const std::string& link);
/// Removes the empty folder `path`. Returns 0, or an errno value.
int RemoveFolder(const std::string& path);

/// Renames `from` to `to`, replacing a file of that name (where the system
/// allows, an empty folder too). Returns 0, or an errno value.
int Rename(const std::string& from, const std::string& to);
/// Renames the file or folder `from` to `to` unless something has that name
/// already. Returns 0, or an errno value (EEXIST when the name is taken).
int MoveNoReplace(const std::string& from, const std::string& to);
/// Swaps the entries `a` and `b` in one step. Returns 0, or an errno value:
/// EINVAL, ENOSYS, ENOTSUP or EOPNOTSUPP where the system or the file system
/// cannot (Windows never can).
int ExchangeEntries(const std::string& a, const std::string& b);

/// Makes a new folder in `parent` whose name is `prefix` and six random
/// letters or digits, and sets *path to it. Returns 0, or an errno value.
int MakeUniqueFolder(const std::string& parent, const std::string& prefix, std::string* path);

/// The absolute path of what `path` names, with every symbolic link (on
/// Windows every link or junction) resolved, and no "." or "..". Returns 0,
/// or an errno value.
int RealPath(const std::string& path, std::string* real);

/// Gives the folder `to` the permissions of the folder `from`, where the
/// system keeps them as bits; on Windows a new folder takes its parent's
/// permissions, so this does nothing there. Best effort.
void CopyFolderPermissions(const std::string& from, const std::string& to);

/// Creates the file `path`, which must not exist yet, and opens it for
/// writing. Returns 0, or an errno value (EEXIST when the name is taken).
int CreateNewFile(const std::string& path, UniqueFd* fd);

/// Creates the file `path`, which must not exist yet, with `bytes` in it.
/// It is seen under its name while it is written, and a failure may leave
/// part of it: for a scratch folder that no one else looks into. Returns 0,
/// or an errno value.
int CreateFileWith(const std::string& path, std::span<const std::uint8_t> bytes);

/// Puts what was written to the files in `folder` on disk. Where the system
/// can only flush a whole file system (Linux: syncfs), it flushes the one
/// that holds `folder`. Returns 0, or an errno value.
int FlushFolderToDisk(const std::string& folder);

/// The room left on the file system that holds `folder`, as far as this
/// user may fill it, and the size of the blocks in which files take it.
struct SpaceInfo {
  std::int64_t free_bytes = 0;
  std::int64_t block_size = 4096;
};
/// Sets *space for the file system of `folder`. Returns 0, or an errno value.
int FreeSpace(const std::string& folder, SpaceInfo* space);

/// True when `path` names a regular file this process may run as a program.
bool IsExecutableFile(const std::string& path);

/// What the names of programs end in on this system: ".exe" or nothing.
#ifdef _WIN32
inline constexpr char kExecutableSuffix[] = ".exe";
#else
inline constexpr char kExecutableSuffix[] = "";
#endif

/// The decimal separator of the user's number format, as the system tells it.
char SystemDecimalSeparator();

/// The running executable, absolute; empty when the system cannot tell.
std::string ExecutablePath();

/// The folder holding the running executable, absolute and without a
/// trailing separator; empty when the system cannot tell.
std::string ExecutableFolder();

/// A regular file opened for reading.
struct OpenedFile {
  UniqueFd fd;
  std::int64_t size = 0;
  /// The path actually opened, which may differ from the one asked for in case.
  std::string path;
};

/// Opens exactly `path` when it is a regular file that can be read, without
/// blocking on a FIFO. Returns 0, or an errno value: EISDIR for a folder,
/// EINVAL for an entry of another kind.
int OpenRegularFile(const std::string& path, OpenedFile* file);

/// Why the entry at `path` cannot be read as a file, given the errno of
/// opening it: "it is a folder", "it is a FIFO (named pipe), not a file", ...,
/// or the system's text for `error`.
std::string UnreadableReason(const std::string& path, int error);

/// What UseOrMakeFolder found or did.
enum class FolderUse {
  kMustBeEmpty,  ///< an existing folder must hold nothing
  kMayHoldFiles,
};
enum class FolderResult { kUsed, kMade, kNotEmpty, kFailed };

/// Makes the folder `path`, or takes it when it already is one (an empty
/// one, with FolderUse::kMustBeEmpty). Only the last part of the path is made,
/// as mkdir does, so that a mistyped path never grows a tree of folders. For
/// kNotEmpty and kFailed, *err names the path and says why ("is not a folder:
/// it is a regular file", "PARENT does not exist", "is not empty").
FolderResult UseOrMakeFolder(const std::string& path, FolderUse use, std::string* err);

/// A folder that a run makes, removed again when the run ends without Keep,
/// as long as it is empty by then.
class MadeFolder {
 public:
  MadeFolder() = default;
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
  ~MadeFolder() {
    if (!path_.empty()) RemoveFolder(path_);
  }
  /// Makes the folder `path`. False and *err ("cannot make PATH: REASON").
  bool Make(const std::string& path, std::string* err);
  /// UseOrMakeFolder, which this removes again only when it made it.
  FolderResult UseOrMake(const std::string& path, FolderUse use, std::string* err);
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

/// Flushes a folder's entries to disk, so that a rename in it survives a crash.
/// Best effort: some file systems cannot sync a folder, and the files' own data
/// were synced before.
void SyncFolder(const std::string& folder);

}  // namespace zezoreduz
