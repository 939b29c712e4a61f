// Reads the input as a cue sheet: what ParseCueSheet accepts must be what
// CueSheetText writes for the entries it found, and what it refuses it must
// describe in printable text. Then writes a sheet for track names taken from
// the input and requires ParseCueSheet to read it back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disc/cue_sheet.h"
#include "fuzz/invariant.h"
#include "services/window_services.h"

namespace zezoreduz {
namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kPregapLine[] = "PREGAP 00:02:00";

// Window services whose check box gives the answers it was handed, one per
// question, and that nothing else may use.
class ScriptedCheckBox : public WindowServices {
 public:
  explicit ScriptedCheckBox(std::vector<bool> answers) : answers_(std::move(answers)) {}

  std::size_t questions() const { return questions_; }

  std::string GetCaption(Button) override { return Unexpected(); }
  void SetCaption(Button, const std::string&) override { Unexpected(); }
  int CheckBoxState() override {
    const std::size_t question = questions_++;
    return question < answers_.size() && answers_[question] ? 1 : 0;
  }
  void MessageBox(const std::string&, const std::string&) override { Unexpected(); }
  void EndProgram() override { Unexpected(); }

 private:
  static std::string Unexpected() {
    Require(false, "CueSheetText asks only for the check box");
    return {};
  }

  std::vector<bool> answers_;
  std::size_t questions_ = 0;
};

bool IsPrintableAscii(std::string_view text) {
  for (char c : text) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}

// `text` cut at each CR LF; the last piece is what follows the last one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(kCrLf, start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// CueSheetText for `entries`, its check box ticked for the entries with a
// pregap. It never gives the first entry one, so that line is added here.
std::string SheetFor(const std::vector<CueSheetEntry>& entries) {
  std::vector<std::string> files;
  std::vector<bool> answers;
  for (const CueSheetEntry& entry : entries) {
    files.push_back(entry.quoted ? "\"" + entry.file + "\"" : entry.file);
    answers.push_back(entry.pregap);
  }
  ScriptedCheckBox window(answers);
  std::string sheet = CueSheetText(files, window);
  Require(window.questions() == files.size(), "CueSheetText asks the check box once per entry");
  if (entries.front().pregap) {
    const std::size_t second_line = sheet.find(kCrLf, sheet.find(kCrLf) + 2) + 2;
    sheet.insert(second_line, std::string(kPregapLine) + kCrLf);
  }
  return sheet;
}

// "TRACK <digits> AUDIO" whose digits, leading zeros aside, are `track`.
bool IsTrackLine(const std::string& line, int track) {
  if (line.size() < 12 || !line.starts_with("TRACK ") || !line.ends_with(" AUDIO")) return false;
  const std::string_view digits = std::string_view(line).substr(6, line.size() - 12);
  const std::size_t first = digits.find_first_not_of('0');
  return first != std::string_view::npos && digits.substr(first) == std::to_string(track);
}

void CheckAccepted(const std::string& text, const std::vector<CueSheetEntry>& entries) {
  Require(!entries.empty(), "an accepted sheet lists a track");
  const std::vector<std::string> input = Lines(text);
  for (const CueSheetEntry& entry : entries) {
    Require(entry.track >= 1 && entry.track <= 999, "track numbers are 1 ... 999");
    Require(!entry.file.empty(), "every entry names a file");
    Require(entry.line >= 1 && static_cast<std::size_t>(entry.line) <= input.size() &&
                input[entry.line - 1] ==
                    "FILE " + (entry.quoted ? "\"" + entry.file + "\"" : entry.file) + " BINARY",
            "an entry's line is its FILE line");
  }
  // The sheet written for the entries is the input line for line, but for
  // the track numbers, which the input may number otherwise.
  const std::vector<std::string> written = Lines(SheetFor(entries));
  Require(written.size() == input.size(), "the sheet written has the input's lines");
  std::size_t entry = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (written[i].starts_with("TRACK ")) {
      Require(IsTrackLine(input[i], entries[entry++].track), "a TRACK line holds its entry's number");
    } else {
      Require(written[i] == input[i], "the sheet written for the entries is the input");
    }
  }
}

void CheckEscaped(const std::string& text) {
  const std::string shown = EscapedText(text);
  Require(IsPrintableAscii(shown), "EscapedText gives printable ASCII");
  std::size_t at = 0;
  for (char c : text) {
    if (IsPrintableAscii(std::string_view(&c, 1))) {
      Require(at < shown.size() && shown[at] == c, "EscapedText keeps printable bytes");
      ++at;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      const std::string escaped = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      Require(shown.compare(at, 4, escaped) == 0, "EscapedText shows other bytes as \\xNN");
      at += 4;
    }
  }
  Require(at == shown.size(), "EscapedText adds nothing");
}

// Names of tracks from the input's pieces between line feeds (a sheet cannot
// hold a line feed in a name), with a pregap answer for each from its bits.
void CheckWrittenSheetReads(const std::string& text) {
  std::vector<std::string> files;
  std::vector<bool> answers;
  std::size_t start = 0;
  while (start <= text.size() && files.size() < 999) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A name in quotes reads as the name between them, and quotes alone
    // name nothing.
    if (end > start && text.compare(start, end - start, "\"\"") != 0) {
      files.push_back(text.substr(start, end - start));
      answers.push_back((static_cast<unsigned char>(text[start]) & 1) != 0);
    }
    start = end + 1;
  }
  if (files.empty()) return;
  ScriptedCheckBox window(answers);
  const std::string sheet = CueSheetText(files, window);
  std::vector<CueSheetEntry> entries;
  std::string err;
  Require(ParseCueSheet(sheet, &entries, &err), "a sheet CueSheetText writes is read");
  Require(entries.size() == files.size(), "every track written is read");
  int line = 1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool pregap = i > 0 && answers[i];
    const std::string& file = files[i];
    const bool quoted = file.size() >= 2 && file.front() == '"' && file.back() == '"';
    Require((quoted ? "\"" + entries[i].file + "\"" : entries[i].file) == file &&
                entries[i].quoted == quoted && entries[i].track == static_cast<int>(i + 1) &&
                entries[i].pregap == pregap && entries[i].line == line,
            "each entry reads back as written");
    line += pregap ? 4 : 3;
  }
}

// Of the entries of a sheet that reads, those said to be a disc's name each
// file once, by a name alone; a refusal says which line in printable text.
void CheckEntries(const std::vector<CueSheetEntry>& entries) {
  if (std::optional<std::string> problem = EntriesProblem(entries)) {
    Require(!problem->empty() && IsPrintableAscii(*problem), "a sheet's entries are refused in printable text");
    return;
  }
  Require(entries.size() <= static_cast<std::size_t>(kMostCdTracks), "at most a CD's tracks");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].file;
    Require(name != ".." && name.find_first_of("/\\:") == std::string::npos, "a name alone");
    for (std::size_t j = 0; j < i; ++j) {
      bool same = name.size() == entries[j].file.size();
      for (std::size_t k = 0; same && k < name.size(); ++k) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        same = fold(name[k]) == fold(entries[j].file[k]);
      }
      Require(!same, "no file named twice");
    }
  }
}

}  // namespace
}  // namespace zezoreduz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zezoreduz;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<CueSheetEntry> entries;
  std::string err;
  if (ParseCueSheet(text, &entries, &err)) {
    CheckAccepted(text, entries);
    CheckEntries(entries);
  } else {
    Require(!err.empty() && IsPrintableAscii(err), "a refusal says why in printable text");
  }
  CheckEscaped(text);
  CheckWrittenSheetReads(text);
  return 0;
}
