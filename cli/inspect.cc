// razi inspect: the check a user runs before burning.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/inspect.h"

#include "cli/commands.h"
#include "finalize/finalize_disc.h"
#include "track/track_reader.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kInspectUsage[] =
    "Usage: razi inspect PATH...\n"
    "\n"
    "Checks track files and program folders before a disc is burned.\n"
    "\n"
    "A track file: its length, every marker of every frame, and the closing run\n"
    "of zeros. Prints its frames, playing time and audio bytes, or where the first\n"
    "fault is: the byte offset, frame and group, and what was expected and found.\n"
    "\n"
    "A program folder: also its cue sheet RAZI.cue. Every file it names must be\n"
    "present under that very name (a burning program on a case-sensitive file\n"
    "system opens exactly that name), the tracks must run 01, 02, ... without a\n"
    "gap, and the last must be the all-zero filler of 315000000 bytes less 1000\n"
    "for every kilobyte of the others. Prints the disc's length.\n"
    "\n"
    "Exit status: 0 when everything is sound, 1 when not, 2 for wrong usage.\n";

constexpr std::int64_t kSectorSize = 2352;
constexpr std::int64_t kSectorsPerSecond = 75;
constexpr std::int64_t kPregapSectors = 2 * kSectorsPerSecond;
constexpr std::int64_t kLargestSheet = 1 << 20;

std::string SoundSummary(const TrackCheck& check) {
  return "sound, " + std::to_string(check.frames) + " frames (" + PlayingTime(check.frames) +
         " at 15 frames a second), " + std::to_string(check.frames * kAudioBytesPerFrame) +
         " audio bytes";
}

bool InspectTrackFile(const std::string& path) {
  TrackCheck check = ReadTrack(path);
  if (check.result != TrackCheck::Result::kSound) {
    std::printf("%s: %s\n", path.c_str(), check.problem.c_str());
    return false;
  }
  std::printf("%s: sound track\n  frames       %lld, playing %s at 15 frames a second\n"
              "  audio bytes  %lld\n",
              path.c_str(), static_cast<long long>(check.frames), PlayingTime(check.frames).c_str(),
              static_cast<long long>(check.frames * kAudioBytesPerFrame));
  return true;
}

// One entry of a cue sheet as this program writes it.
struct SheetEntry {
  std::string file;
  int track = 0;
  bool pregap = false;
  int line = 0;  // of its FILE line, from 1
};

// Reads a sheet written as FinalizeDisc writes it; false and *err saying
// which line could not be read and why.
bool ParseSheet(const std::string& text, std::vector<SheetEntry>* entries, std::string* err) {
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
  auto found = [&](std::size_t i) {
    return i < lines.size() ? "found \"" + lines[i] + "\"" : std::string("found the end of the sheet");
  };
  for (std::size_t i = 0; i < lines.size();) {
    SheetEntry entry;
    entry.line = static_cast<int>(i + 1);
    const std::string& file = lines[i];
    if (!file.starts_with("FILE ") || !file.ends_with(" BINARY") || file.size() <= 12) {
      *err = "line " + std::to_string(i + 1) + ": expected FILE <name> BINARY, " + found(i);
      return false;
    }
    entry.file = file.substr(5, file.size() - 12);
    const std::string track = ++i < lines.size() ? lines[i] : "";
    int number = 0;
    if (!track.starts_with("TRACK ") || !track.ends_with(" AUDIO") || track.size() < 14 ||
        !ParseNumber(std::string_view(track).substr(6, track.size() - 12), 1, 999, &number)) {
      *err = "line " + std::to_string(i + 1) + ": expected TRACK <number> AUDIO, " + found(i);
      return false;
    }
    entry.track = number;
    if (++i < lines.size() && lines[i] == "PREGAP 00:02:00") {
      entry.pregap = true;
      ++i;
    }
    if (i == lines.size() || lines[i] != "INDEX 01 00:00:00") {
      *err = "line " + std::to_string(i + 1) + ": expected INDEX 01 00:00:00, " + found(i);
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

// The offset of the first byte of `fd` that is not zero, or -1 when all are
// zero; -2 when it cannot be read. Holes in a sparse file are skipped unread.
std::int64_t FirstNonZero(int fd, std::int64_t size) {
  std::vector<std::uint8_t> buffer(1 << 20);
  std::int64_t at = 0;
  while (at < size) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) return -1;  // only a hole is left
    if (data < 0) data = at;                    // no hole support: read everything
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    for (at = data; at < hole;) {
      auto want = static_cast<std::size_t>(std::min<std::int64_t>(hole - at, buffer.size()));
      ssize_t got = ::pread(fd, buffer.data(), want, at);
      if (got <= 0) return -2;
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[static_cast<std::size_t>(i)] != 0) return at + i;
      }
      at += got;
    }
  }
  return -1;
}

std::string TrackLabel(const SheetEntry& entry) {
  std::string number = std::to_string(entry.track);
  if (number.size() < 2) number.insert(0, "0");
  return "track " + number + "  " + entry.file;
}

class FolderInspection {
 public:
  explicit FolderInspection(std::string folder) : workspace_{NormalizeFolder(folder)} {}

  bool Run() {
    const std::string& folder = workspace_.program_folder;
    std::vector<SheetEntry> entries;
    if (!ReadSheet(&entries)) {
      std::printf("%s: not sound\n", folder.c_str());
      return false;
    }
    std::printf("%s: program folder, cue sheet %s with %zu tracks\n", folder.c_str(), kCueSheetName,
                entries.size());
    CheckNumbering(entries);
    std::int64_t kilobytes = 0;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      if (std::optional<std::string> path = Present(entries[i])) {
        CheckTrack(entries[i], *path);
        kilobytes += IntegerPart(GetFileSize(*path));
      }
    }
    if (std::optional<std::string> path = Present(entries.back())) {
      CheckFiller(entries.back(), *path, kilobytes);
    }
    std::int64_t pregaps = 0;
    for (const SheetEntry& entry : entries) pregaps += entry.pregap ? 1 : 0;
    sectors_ += pregaps * kPregapSectors;
    std::printf("  disc      %lld sectors of %lld bytes, %s, %lld pregap%s of 2 seconds included\n",
                static_cast<long long>(sectors_), static_cast<long long>(kSectorSize),
                DiscTime(sectors_).c_str(), static_cast<long long>(pregaps), pregaps == 1 ? "" : "s");
    std::printf("%s: %s\n", folder.c_str(), sound_ ? "sound" : "not sound");
    return sound_;
  }

 private:
  void Fault(const std::string& text) {
    std::printf("  fault: %s\n", text.c_str());
    sound_ = false;
  }
  static void Warn(const std::string& text) { std::printf("  warning: %s\n", text.c_str()); }

  bool ReadSheet(std::vector<SheetEntry>* entries) {
    OpenedFile sheet;
    if (OpenForReading(workspace_.CueSheetPath(), &sheet) != 0) {
      Fault("there is no cue sheet " + std::string(kCueSheetName) + ": finalize the disc first");
      return false;
    }
    if (sheet.path != workspace_.CueSheetPath()) {
      Warn("the cue sheet is stored as " + sheet.path + ", not as " + kCueSheetName);
    }
    if (sheet.size > kLargestSheet) {
      Fault(sheet.path + " is too large to be a cue sheet");
      return false;
    }
    std::string text(static_cast<std::size_t>(sheet.size), '\0');
    std::string err;
    if (ReadFull(sheet.fd.get(), text.data(), text.size()) != sheet.size) {
      Fault("cannot read " + sheet.path + ": " + ErrorText(errno));
      return false;
    }
    if (!ParseSheet(text, entries, &err)) {
      Fault("cannot read " + sheet.path + ": " + err);
      return false;
    }
    return true;
  }

  void CheckNumbering(const std::vector<SheetEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].track != static_cast<int>(i + 1)) {
        Fault("line " + std::to_string(entries[i].line) + " of the cue sheet: entry " +
              std::to_string(i + 1) + " is track " + std::to_string(entries[i].track) +
              ", but the tracks must run 01, 02, ... without a gap");
        return;
      }
    }
  }

  // The file that the entry names, if present; a warning when it is present
  // only under another case, a fault when it is missing.
  std::optional<std::string> Present(const SheetEntry& entry) {
    std::string path = workspace_.program_folder + "/" + entry.file;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
    if (std::optional<std::string> other = FindFile(path)) {
      Warn("the cue sheet names " + entry.file + ", which is present only as " + *other +
           ": a burning program on a case-sensitive file system will not find it");
      return other;
    }
    Fault("the cue sheet names " + entry.file + ", which is missing");
    return std::nullopt;
  }

  void CheckTrack(const SheetEntry& entry, const std::string& path) {
    TrackCheck check = ReadTrack(path);
    AddSectors(check.length);
    if (check.result == TrackCheck::Result::kSound) {
      std::printf("  %s  %s\n", TrackLabel(entry).c_str(), SoundSummary(check).c_str());
    } else {
      Fault(TrackLabel(entry) + ": " + check.problem);
    }
  }

  void CheckFiller(const SheetEntry& entry, const std::string& path, std::int64_t kilobytes) {
    const std::int64_t expected = kFillerBase - kFillerBytesPerKilobyte * kilobytes;
    OpenedFile filler;
    if (int error = OpenForReading(path, &filler); error != 0) {
      Fault(TrackLabel(entry) + ": cannot open it: " + ErrorText(error));
      return;
    }
    AddSectors(filler.size);
    bool ok = true;
    if (filler.size != expected) {
      Fault(TrackLabel(entry) + ": the filler is " + std::to_string(filler.size) +
            " bytes, but must be " + std::to_string(expected) + " (" + std::to_string(kFillerBase) +
            " less 1000 for each of the " + std::to_string(kilobytes) + " KB of the other tracks)");
      ok = false;
    }
    std::int64_t non_zero = FirstNonZero(filler.fd.get(), filler.size);
    if (non_zero == -2) {
      Fault(TrackLabel(entry) + ": cannot read it: " + ErrorText(errno));
      ok = false;
    } else if (non_zero >= 0) {
      Fault(TrackLabel(entry) + ": the filler must be all zero, but byte " +
            std::to_string(non_zero) + " is not");
      ok = false;
    }
    if (ok) {
      std::printf("  %s  filler, %lld bytes, all zero\n", TrackLabel(entry).c_str(),
                  static_cast<long long>(filler.size));
    }
  }

  // A burning program fills a track's last, partial sector with zeros.
  void AddSectors(std::int64_t length) { sectors_ += (length + kSectorSize - 1) / kSectorSize; }

  static std::string DiscTime(std::int64_t sectors) {
    char text[96];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld (minutes:seconds:sectors)",
                  static_cast<long long>(sectors / (60 * kSectorsPerSecond)),
                  static_cast<long long>(sectors / kSectorsPerSecond % 60),
                  static_cast<long long>(sectors % kSectorsPerSecond));
    return text;
  }

  Workspace workspace_;
  bool sound_ = true;
  std::int64_t sectors_ = 0;
};

int RunInspect(const Args& args) {
  ParsedArgs parsed;
  std::string err;
  if (!ParseArgs(args, {}, {}, &parsed, &err)) return UsageError(err, kInspectUsage);
  if (parsed.help) return ShowUsage(kInspectUsage);
  if (parsed.positional.empty()) return UsageError("give a track file or a program folder", kInspectUsage);
  bool sound = true;
  for (const std::string& path : parsed.positional) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      sound = InspectProgramFolder(path) && sound;
    } else {
      sound = InspectTrackFile(path) && sound;
    }
  }
  return sound ? kExitDone : kExitStopped;
}

}  // namespace

bool InspectProgramFolder(const std::string& folder) { return FolderInspection(folder).Run(); }

const Command kInspectCommand{"inspect", kInspectUsage, RunInspect};

}  // namespace zezoreduz
