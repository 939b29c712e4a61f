#pragma once

#include <string>

namespace zezoreduz::win32 {

/// UTF-8 text, as the core keeps it, in UTF-16 for the system's wide calls,
/// and back. Invalid sequences become U+FFFD.
std::wstring Utf16(const std::string& text);
std::string Utf8(const std::wstring& text);

}  // namespace zezoreduz::win32
