#include "system/windows_command_line.h"

#include <utility>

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

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> ReadWindowsCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // The program's path: no escapes, quotes only taken away.
  std::string program;
  for (bool quoted = false; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
    if (line[at] == '"') {
      quoted = !quoted;
    } else {
      program += line[at];
    }
  }
  words.push_back(std::move(program));
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
      const char c = line[at];
      if (c == '\\') {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == '\\') {
          ++backslashes;
          ++at;
        }
        if (at >= line.size() || line[at] != '"') {
          word.append(backslashes, '\\');
        } else if (backslashes % 2 == 0) {
          word.append(backslashes / 2, '\\');  // and the quote opens or closes, below
        } else if (quoted && (at + 1 >= line.size() || IsBlank(line[at + 1]))) {
          // A quoted path's last backslash, as the command prompt's users write it.
          word.append(backslashes, '\\');
          quoted = false;
          ++at;
        } else {
          word.append(backslashes / 2, '\\');
          word += '"';
          ++at;
        }
        continue;
      }
      if (c == '"') {
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          word += '"';
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
        continue;
      }
      word += c;
      ++at;
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace zezoreduz
