#pragma once

#include <string>
#include <string_view>

// Outside text, such as a path, as a message shows it and as a shell takes
// it.

namespace zezoreduz {

/// `text` with every control character written as an escape, so that a
/// message that holds it stays one line and no name it holds can steer a
/// terminal: "\n", "\r" and "\t"; "\xNN" for the other bytes below 32, for
/// 127 and for every byte that is not part of valid UTF-8; "\u0080" to
/// "\u009F" for the C1 controls. Everything else stays as it is: letters of
/// any script, and the backslash of a Windows path.
std::string PrintableText(std::string_view text);

/// `text` as one word for a POSIX shell: unchanged when it holds only safe
/// characters, otherwise in single quotes, or, when it holds a control
/// character or bytes that are no UTF-8, as "$(printf '...')" with those
/// bytes in octal, so that the word shows on one line. On Windows, for its
/// command prompt and PowerShell: in double quotes unless it holds only safe
/// characters (a Windows path never holds a double quote).
std::string ShellQuoted(const std::string& text);

}  // namespace zezoreduz
