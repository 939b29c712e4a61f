#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a program's arguments are written into the one command line that
// Windows hands a new process, so that the program reads back exactly the
// words it was given.

namespace zezoreduz {

/// `argument` written so that CommandLineToArgvW, and the C runtime's own
/// reading of a command line, give it back exactly: unchanged when it is not
/// empty and holds no space, tab, line feed, vertical tab or double quote;
/// otherwise in double quotes, with a backslash before each double quote in
/// it and every run of backslashes doubled where a double quote follows it,
/// the closing one included.
std::string QuoteWindowsArgument(std::string_view argument);

/// The command line that starts the program at `program` with `arguments`:
/// the program's path in double quotes (Windows reads the first word with
/// no escapes), then each argument as QuoteWindowsArgument writes it, one
/// space apart. Empty when the path holds a double quote, which no Windows
/// path can.
std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace zezoreduz
