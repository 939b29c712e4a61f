#include "system/windows_path.h"

#include <cctype>

namespace zezoreduz {

namespace {

constexpr std::string_view kVerbatim = "\\\\?\\";
constexpr std::string_view kVerbatimShare = "UNC\\";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The cast matters for UTF-8 bytes above 0x7F: where char is signed they would reach isalpha as
// negative values, which it does not define.
bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// "C:" at the start of `path`, followed by its end or a separator.
bool StartsWithDrive(std::string_view path) {
  // The third character decides: `C:x` is relative to a folder on the drive, so it does not count.
  return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':' &&
         (path.size() == 2 || IsSeparator(path[2]));
}

bool StartsWithShareOfVerbatim(std::string_view rest) {
  if (rest.size() < kVerbatimShare.size()) return false;
  for (std::size_t i = 0; i < kVerbatimShare.size(); ++i) {
    // The constant is in upper case already, so raising the path's side alone makes `unc\` match
    // too.
    if (std::toupper(static_cast<unsigned char>(rest[i])) != kVerbatimShare[i]) return false;
  }
  return true;
}

// Checks the names after a path's root for the characters no name on
// Windows may hold, naming the first: < > : " | ? *, and the control
// characters. (A colon names a file's stream, and "?" and "*" match names.)
bool CheckNameCharacters(std::string_view names, std::string* why) {
  for (char c : names) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      *why = "Windows allows no " + std::string(1, c) + " in a file or folder name";
      return false;
    }
  }
  return true;
}

// Checks the names after a verbatim path's root, which Windows takes as they
// stand: no name may be empty (a trailing separator aside), "." or "..", nor
// end in a dot or a space, which every other program (Explorer first) drops
// from a name and so cannot open.
bool CheckVerbatimNames(std::string_view names, std::string* why) {
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find('\\', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view name = names.substr(start, end - start);
    if ((name.empty() && end < names.size()) || name == "." || name == "..") {
      *why = "a \\\\?\\ path is taken as it stands, so it cannot hold . or .. or an empty name";
      return false;
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
      const std::string last = name.back() == '.' ? "dot" : "space";
      *why = "the name \"" + std::string(name) + "\" ends in a " + last +
             ", which Explorer and most programs cannot open: leave out the " + last;
      return false;
    }
    start = end + 1;
  }
  return CheckNameCharacters(names, why);
}

// The server and share of "\\server\share..." or of "UNC\server\share...":
// `path` from the server on.
bool CheckShare(std::string_view path, std::string_view shown, std::string* why) {
  std::size_t server_end = 0;
  while (server_end < path.size() && !IsSeparator(path[server_end])) ++server_end;
  const std::string_view server = path.substr(0, server_end);
  if (server.empty()) {
    *why = "it names no computer: a share is written \\\\server\\share\\...";
    return false;
  }
  std::size_t share_end = server_end + 1;
  while (share_end < path.size() && !IsSeparator(path[share_end])) ++share_end;
  // Two ways to lack a share: `server` ends at its size, 6, with no separator, while `server\` has
  // one but its share would start and end at 7.
  if (server_end >= path.size() || share_end == server_end + 1) {
    *why = "it names the computer \\\\" + std::string(server) + ", not a folder it shares: give " +
           std::string(shown) + "\\SHARE\\...";
    return false;
  }
  return true;
}

}  // namespace

bool IsVerbatimWindowsPath(std::string_view path) { return path.starts_with(kVerbatim); }

bool CheckWindowsPath(std::string_view full, std::string* why) {
  if (IsVerbatimWindowsPath(full)) {
    const std::string_view rest = full.substr(kVerbatim.size());
    if (rest.find('/') != std::string_view::npos) {
      *why = "in a \\\\?\\ path every separator must be \\";
      return false;
    }
    if (StartsWithDrive(rest)) return CheckVerbatimNames(rest.substr(std::min<std::size_t>(3, rest.size())), why);
    if (StartsWithShareOfVerbatim(rest)) {
      const std::string_view share = rest.substr(kVerbatimShare.size());
      if (!CheckShare(share, full.substr(0, kVerbatim.size() + kVerbatimShare.size() + share.find('\\')), why)) {
        return false;
      }
      return CheckVerbatimNames(share, why);
    }
    *why = "a \\\\?\\ path must lead to a drive (\\\\?\\C:\\...) or a share (\\\\?\\UNC\\server\\share\\...)";
    return false;
  }
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
    if (full.size() >= 3 && (full[2] == '.' || full[2] == '?') && (full.size() == 3 || IsSeparator(full[3]))) {
      *why = "it names the device " + std::string(full) + ", not a file or folder";
      return false;
    }
    const std::string_view path = full.substr(2);
    std::size_t server_end = 0;
    while (server_end < path.size() && !IsSeparator(path[server_end])) ++server_end;
    return CheckShare(path, full.substr(0, 2 + server_end), why) && CheckNameCharacters(path, why);
  }
  if (StartsWithDrive(full) && full.size() >= 3) return CheckNameCharacters(full.substr(2), why);
  *why = "it is no full path";
  return false;
}

std::string TrimWindowsPath(std::string_view full) {
  std::string path(full);
  if (IsVerbatimWindowsPath(path) && path.size() == kVerbatim.size() + 2 && StartsWithDrive(path.substr(4))) {
    path += '\\';  // "\\?\C:" is the drive's root
  }
  std::size_t root = 0;
  // The root's length is what the loop below may not cut: 3 keeps the separator of `C:\`, 7 that
  // of `\\?\C:\`. A share keeps 0, so `\\server\share\` loses its last one.
  if (StartsWithDrive(path)) root = 3;
  if (IsVerbatimWindowsPath(path) && StartsWithDrive(std::string_view(path).substr(4))) root = 7;
  while (path.size() > root && IsSeparator(path.back())) path.pop_back();
  return path;
}

std::string VerbatimWindowsPath(std::string_view full) {
  if (IsVerbatimWindowsPath(full)) return std::string(full);
  // Only "\" separates names in the verbatim form.
  std::string plain(full);
  for (char& c : plain) {
    if (c == '/') c = '\\';
  }
  // Slashes are turned by now, so `//server/share` is seen as a share too. Its two leading
  // backslashes go, as the prefix brings its own.
  if (plain.starts_with("\\\\")) return std::string(kVerbatim) + std::string(kVerbatimShare) + plain.substr(2);
  return std::string(kVerbatim) + plain;
}

}  // namespace zezoreduz
