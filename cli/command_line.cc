/*
 * Takes a command's words apart, checks what they name, and ends a command with a message and its
 * exit status. ParseArgs comes first; the positional arguments it collects can then go to
 * ProgramFolderArgument, and an option's value to ParseNumber. The parsing and checking functions
 * that take err leave the printing to their caller, while UsageError, Fail and ShowUsage print and
 * return the status, so that a command can return their result directly.
 */
#include "cli/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <filesystem>

#include "track/track_reader.h"
#include "workspace/workspace.h"

namespace zezoreduz {

bool ParseArgs(const Args& args, const std::vector<std::string_view>& flags,
               const std::vector<std::string_view>& valued, ParsedArgs* parsed, std::string* err) {
  auto known = [](const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed->help = true;
    } else if (arg == "--") {
      // The inner loop uses up the remaining words, so even "--help" after "--" is positional and
      // the outer loop ends with it.
      for (++i; i < args.size(); ++i) parsed->positional.emplace_back(args[i]);
    } else if (!arg.starts_with("-") || arg == "-") {
      parsed->positional.emplace_back(arg);
    } else if (known(flags, arg)) {
      parsed->flags.emplace(arg);
    } else if (std::size_t equals = arg.find('='); equals != std::string_view::npos &&
                                                   known(valued, arg.substr(0, equals))) {
      // A repeated option keeps its last value, and "--every=" stores an empty one.
      parsed->values[std::string(arg.substr(0, equals))] = arg.substr(equals + 1);
    } else if (known(valued, arg)) {
      if (i + 1 == args.size()) {
        *err = std::string(arg) + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like: "--every --force" stores "--force" as the
      // value and sets no flag.
      parsed->values[std::string(arg)] = args[++i];
    } else {
      *err = "unknown option " + std::string(arg);
      return false;
    }
  }
  return true;
}

int UsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "razi: %s\n\n%s", message.c_str(), usage);
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "razi: error: %s\n", message.c_str());
  return kExitStopped;
}

int ShowUsage(const char* usage) {
  std::fputs(usage, stdout);
  return kExitDone;
}

bool ParseNumber(std::string_view text, int low, int high, int* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // Requiring end to be the end of text refuses "5x". The number is already in *value when the
  // range is checked, so after a false return *value may have changed.
  return error == std::errc() && end == text.data() + text.size() && *value >= low && *value <= high;
}

bool ProgramFolderArgument(const std::vector<std::string>& positional, std::string* folder,
                           std::string* err) {
  if (positional.size() > 1) {
    *err = "too many folders given";
    return false;
  }
  std::string given = positional.empty() ? "." : positional[0];
  std::error_code error;
  if (!std::filesystem::is_directory(given, error)) {
    *err = given + " is not a folder";
    return false;
  }
  *folder = NormalizeFolder(given);
  return true;
}

bool TrackFramesOrProblem(const std::string& track, std::int64_t* frames, std::string* err) {
  std::optional<std::int64_t> size = ProbeFile(track);
  std::optional<std::int64_t> counted = size ? TrackFrames(*size) : std::nullopt;
  // A length that stands for too many frames is refused here, before anything reads the file's
  // contents.
  if (counted && *counted > kMaxTrackFrames) {
    *err = track + " is not a sound track: its length, " + std::to_string(*size) +
           " bytes, is that of " + std::to_string(*counted) + " frames, and a track holds at most " +
           std::to_string(kMaxTrackFrames);
    return false;
  }
  if (counted) {
    *frames = *counted;
    return true;
  }
  // ReadTrack stops at once on a file it cannot open or a wrong length, and says which.
  *err = track + " is not a sound track: " + ReadTrack(track).problem;
  return false;
}

std::string ShellQuoted(const std::string& text) {
  const bool safe = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:@%=", c) != nullptr;
  });
  if (safe) return text;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
  // quote and opens it again: Bob's becomes 'Bob'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string PlayingTime(long long frames) {
  // Integer division cuts off rather than rounds: 1000 frames are 6666 hundredths, shown as
  // 1:06.66.
  long long hundredths = frames * 100 / 15;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60,
                hundredths % 100);
  return text;
}

}  // namespace zezoreduz
