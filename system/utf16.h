#pragma once

#include <string>

// Text at the door of Windows' wide-character calls.

namespace zezoreduz {

/// UTF-8 `text`, as paths and messages are held inside the program, in the
/// UTF-16 that the system's wide-character calls take; and back. Invalid
/// sequences become U+FFFD.
std::wstring Utf16(const std::string& text);
std::string Utf8(const std::wstring& text);

}  // namespace zezoreduz
