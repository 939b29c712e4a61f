#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a program's arguments are written into the one command line that
// Windows hands a new process, so that the program reads back exactly the
// words it was given; and how razi.exe reads its own. Plain text work, built
// on every system so that its rules are tested everywhere.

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

/// The words of a command line as razi.exe reads its own: the program's
/// path first, up to the first space or tab outside double quotes, the
/// quotes taken away; then each argument by the rules of the C runtime and
/// CommandLineToArgvW (spaces and tabs outside double quotes part them, a
/// double quote opens or closes a quoted part, `""` inside one is a double
/// quote, backslashes are themselves but before a double quote, where each
/// pair is one and one more makes the quote a character), but for a path's
/// last backslash as the command prompt's users write it: inside double
/// quotes, an odd run of backslashes and a double quote that the line's end
/// or a space or tab follows close the quotes, each backslash counted
/// whole. `"C:\My Discs\disc one" --force` so reads `C:\My Discs\disc one\`
/// and `--force`, where the rules alone give the one word
/// `C:\My Discs\disc one" --force`. No Windows path holds a double quote,
/// and no other argument of razi's.
std::vector<std::string> ReadWindowsCommandLine(std::string_view line);

}  // namespace zezoreduz
