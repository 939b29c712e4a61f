/*
 * Builds a command line by quoting each argument on its own and joining the results behind the
 * quoted program path; backslashes are held back until the character after them decides how many
 * to write.
 */
#include "system/windows_command_line.h"

namespace zezoreduz {

std::string QuoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a double quote.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so a trailing run doubles: `a b\` is written `"a b\\"`.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

std::string WindowsCommandLine(std::string_view program,
                               const std::vector<std::string>& arguments) {
  if (program.find('"') != std::string_view::npos) return {};
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& argument : arguments) line += " " + QuoteWindowsArgument(argument);
  return line;
}

}  // namespace zezoreduz
