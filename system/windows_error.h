#pragma once

#include <string>

// Windows' own words for its errors.

namespace zezoreduz {

/// The system's text for the Windows error code `error` (a GetLastError()
/// value), as one line with no full stop at its end, to follow a colon:
/// "Access is denied"; "Windows error N" when the system has none.
std::string WindowsErrorText(unsigned long error);

}  // namespace zezoreduz
