#include "disc/cue_sheet.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "disc/disc_plan.h"

namespace zezoreduz {

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kPregapLine[] = "PREGAP 00:02:00";
constexpr char kIndexLine[] = "INDEX 01 00:00:00";

// A track number with at least two digits: 1 gives 01, 101 gives 101.
std::string TwoDigits(int number) {
  std::string digits = std::to_string(number);
  return digits.size() < 2 ? "0" + digits : digits;
}

// from_chars stops at the first byte that is no digit, so the number counts only when the whole
// text was used: 01 gives 1, but 01 followed by a zero byte is refused.
bool ParseTrackNumber(std::string_view text, int* number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size() && *number >= 1 && *number <= 999;
}

}  // namespace

std::string CueSheetText(const std::vector<std::string>& files, WindowServices& window) {
  std::string sheet;
  for (std::size_t i = 0; i < files.size(); ++i) {
    sheet += "FILE " + files[i] + " BINARY" + kCrLf;
    sheet += "TRACK " + TwoDigits(static_cast<int>(i + 1)) + " AUDIO" + kCrLf;
    // The box is asked before i is tested, so it is read for the first entry too; with the
    // operands swapped, three files would read it twice.
    if (window.CheckBoxState() == 1 && i > 0) sheet += std::string(kPregapLine) + kCrLf;
    sheet += std::string(kIndexLine) + kCrLf;
  }
  return sheet;
}

std::string EscapedText(const std::string& text) {
  std::string shown;
  for (char c : text) {
    // Without the cast a byte above 127 could be a negative char and print as more than two hex
    // digits.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

bool ParseCueSheet(const std::string& text, std::vector<CueSheetEntry>* entries, std::string* err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    std::size_t newline = text.find('\n', start);
    if (end == std::string::npos || newline < end) {
      *err = "line " + std::to_string(lines.size() + 1) + " does not end in CR LF";
      return false;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  auto line_number = [](std::size_t i) { return "line " + std::to_string(i + 1); };
  auto found = [&](std::size_t i) {
    return i < lines.size() ? "found \"" + EscapedText(lines[i]) + "\""
                            : std::string("found the end of the sheet");
  };
  for (std::size_t i = 0; i < lines.size();) {
    CueSheetEntry entry;
    entry.line = static_cast<int>(i + 1);
    const std::string& file = lines[i];
    if (!file.starts_with("FILE ") || !file.ends_with(" BINARY") || file.size() <= 12) {
      *err = line_number(i) + ": expected FILE <name> BINARY, " + found(i);
      return false;
    }
    entry.file = file.substr(5, file.size() - 12);
    entry.quoted = entry.file.size() >= 2 && entry.file.front() == '"' && entry.file.back() == '"';
    if (entry.quoted) entry.file = entry.file.substr(1, entry.file.size() - 2);
    if (entry.file.empty()) {
      *err = line_number(i) + ": expected FILE <name> BINARY, " + found(i);
      return false;
    }
    const std::string track = ++i < lines.size() ? lines[i] : "";
    if (!track.starts_with("TRACK ") || !track.ends_with(" AUDIO") || track.size() < 14 ||
        !ParseTrackNumber(std::string_view(track).substr(6, track.size() - 12), &entry.track)) {
      *err = line_number(i) + ": expected TRACK <number> AUDIO, " + found(i);
      return false;
    }
    if (++i < lines.size() && lines[i] == kPregapLine) {
      entry.pregap = true;
      ++i;
    }
    if (i == lines.size() || lines[i] != kIndexLine) {
      *err = line_number(i) + ": expected " + kIndexLine + ", " + found(i);
      return false;
    }
    ++i;
    entries->push_back(entry);
  }
  if (entries->empty()) {
    *err = "it lists no tracks";
    return false;
  }
  return true;
}

std::string TooShortText(std::int64_t length, bool track) {
  char seconds[32];
  // Whole sectors are timed, a partial one rounded up: 8000 bytes fill 4 sectors, and 4 / 75 gives
  // 0.05.
  std::snprintf(seconds, sizeof seconds, "%.2f",
                static_cast<double>(SectorsOf(length)) / static_cast<double>(kSectorsPerSecond));
  const std::string minimum = " a track on a CD must last at least " + std::to_string(kShortestTrackSeconds) +
                              " seconds, ";
  if (track) {
    const std::int64_t counted = (length - static_cast<std::int64_t>(kClosingRunSize)) /
                                 static_cast<std::int64_t>(kFrameSize);
    return "its " + std::to_string(counted) + (counted == 1 ? " frame lasts " : " frames last ") + seconds +
           " seconds with the closing run, and" + minimum + std::to_string(kShortestTrackFrames) +
           " frames: a burner refuses a shorter one";
  }
  return "it lasts " + std::string(seconds) + " seconds (" + std::to_string(length) + " bytes), and" + minimum +
         std::to_string(kShortestFillerLength) + " bytes: a burner refuses a shorter one";
}

// Names are looked at before the number of tracks, so 100 entries with a path among them are
// reported for the path.
std::optional<std::string> EntriesProblem(const std::vector<CueSheetEntry>& entries) {
  // Names folded to one case, each with the line of the entry that named it first.
  std::map<std::string, int> named;
  for (const CueSheetEntry& entry : entries) {
    const std::string& name = entry.file;
    const std::string line = "line " + std::to_string(entry.line);
    // A drive letter, a stream or a folder, on either system, leads out of the folder.
    if (name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
      return line + ": FILE " + EscapedText(name) +
             " is not the name of a file in the program folder; the sheet must name each track by its "
             "name alone";
    }
    std::string folded = name;
    for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // emplace leaves an existing entry alone, so on a repeat first->second is the line of the
    // earlier one.
    auto [first, added] = named.emplace(folded, entry.line);
    if (!added) {
      return line + ": FILE " + EscapedText(name) + " names the file that line " +
             std::to_string(first->second) + " names already; each track must be a file of its own";
    }
  }
  if (entries.size() > static_cast<std::size_t>(kMostCdTracks)) {
    return "it lists " + std::to_string(entries.size()) + " tracks, and a CD holds at most " +
           std::to_string(kMostCdTracks);
  }
  return std::nullopt;
}

std::string DiscTime(std::int64_t sectors) {
  char text[96];
  // Minutes are not carried into hours, so a long disc simply shows a larger first number.
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld (minutes:seconds:sectors)",
                static_cast<long long>(sectors / (60 * kSectorsPerSecond)),
                static_cast<long long>(sectors / kSectorsPerSecond % 60),
                static_cast<long long>(sectors % kSectorsPerSecond));
  return text;
}

}  // namespace zezoreduz
