#pragma once

#include <string>
#include <string_view>

// The forms of a full Windows path, and the one the system's wide-character
// calls take for a path of any length. Plain text work, built on every
// system so that its rules are tested everywhere.

namespace zezoreduz {

/// True when `path` starts with "\\?\": Windows then takes it as it stands,
/// with no "." or ".." resolved, "/" no separator and no length limit.
bool IsVerbatimWindowsPath(std::string_view path);

/// Checks a full path, as GetFullPathNameW gives it or as given in the
/// verbatim form: on a drive ("C:\..."), on a share ("\\server\share\..."),
/// or one of those written verbatim ("\\?\C:\...", "\\?\UNC\server\share\...",
/// with no "." or ".." and no "/" in it). Anything else names nothing a
/// program folder or its files can be: a device ("\\.\C:", "\\.\NUL", which
/// GetFullPathNameW makes of "NUL" or "C:\x\CON"), a computer without its
/// share, another verbatim form. False then, and *why says so, to follow
/// "cannot use PATH: ".
bool CheckWindowsPath(std::string_view full, std::string* why);

/// A checked full path without its trailing separators, but for a root's:
/// "C:\", "\\?\C:\"; a share's root is "\\server\share".
std::string TrimWindowsPath(std::string_view full);

/// A checked full path in the verbatim form, which the wide-character calls
/// take beyond 260 characters: "C:\a" becomes "\\?\C:\a", "\\server\share\a"
/// becomes "\\?\UNC\server\share\a"; a verbatim path stays as it is.
std::string VerbatimWindowsPath(std::string_view full);

}  // namespace zezoreduz
