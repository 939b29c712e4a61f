#pragma once

// What the Windows sources of the system's file layer share: the one
// currency their errors are told in, descriptors over Windows handles, and
// the names and times they make and read. Only those sources include it.

#include <windows.h>

#include <cstdint>
#include <string>

namespace zezoreduz {

/// The errno value that stands for a Windows error, so that every helper
/// answers in one currency; and that of GetLastError().
int ErrnoOf(DWORD error);
int LastErrno();

/// The Windows handle of the descriptor `fd`.
HANDLE HandleOf(int fd);

/// Wraps a Windows handle as a descriptor, which then owns it; -1 (with the
/// handle closed) when no descriptor is free.
int DescriptorOf(HANDLE handle, int flags);

/// `path` as the wide-character calls take it at any length: absolute, in
/// the verbatim form ("\\?\C:\...", "\\?\UNC\server\share\..."). Empty for
/// a path that names no file or folder (a device such as NUL), so that the
/// call it is given to fails.
std::wstring SystemPath(const std::string& path);

/// Twelve random hexadecimal digits, different in every process and call.
std::string RandomSuffix();

/// A file time as seconds since 1970.
std::int64_t FileTimeSeconds(const FILETIME& time);

}  // namespace zezoreduz
