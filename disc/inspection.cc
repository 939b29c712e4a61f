/*
 * Checks a finalized disc, or a single file of one, and tells the result line by line through the
 * caller's report callback. InspectPath chooses the kind of check from what the path leads to. For
 * a folder, FolderInspection reads the cue sheet, then compares it with the files: numbering,
 * tracks, filler, and last the files that the sheet does not list. An unusable sheet ends the
 * inspection, while later faults are collected, so that one run shows as many as it can; the
 * caller gets false and the first of them in *err.
 */
#include "disc/inspection.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc_folder.h"
#include "disc/disc_plan.h"
#include "system/files.h"
#include "track/track_reader.h"
#include "workspace/lookup.h"
#include "workspace/size_text.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

std::string TrackSummary(const TrackCheck& check) {
  return "ok, " + std::to_string(check.frames) + " frames (" + PlayingTime(check.frames) +
         " at " + std::to_string(kFramesPerSecond) + " frames a second), " + std::to_string(check.frames * kAudioBytesPerFrame) +
         " audio bytes";
}

std::string Number(std::int64_t value) { return std::to_string(value); }

// The one line that says why an inspection failed: its first fault, and how
// many more the report holds.
std::string FaultLine(const std::string& first, int count) {
  // With three faults the line ends "(and 2 more faults in the report)", with two "(and 1 more
  // fault in the report)".
  if (count <= 1) return first;
  return first + " (and " + Number(count - 1) + " more fault" + (count == 2 ? "" : "s") + " in the report)";
}

class FolderInspection {
 public:
  // The callback is kept by reference, so it must outlive this object.
  FolderInspection(std::string folder, const ReportLine& report)
      : workspace_{NormalizeFolder(folder)}, report_(report) {}

  bool Run(std::string* err) {
    const bool ok = Inspect();
    // *err is written on failure only; after a success it keeps what it held.
    if (!ok && err != nullptr) *err = FaultLine(first_fault_, faults_);
    return ok;
  }

 private:
  bool Inspect() {
    const std::string& folder = workspace_.program_folder;
    std::vector<CueSheetEntry> entries;
    // Without a usable sheet there is nothing to compare the files with. ReadSheet has already
    // reported why.
    if (!ReadSheet(&entries)) {
      report_(folder + ": not ok");
      return false;
    }
    report_(folder + ": program folder, cue sheet " + kCueSheetName + " with " +
            std::to_string(entries.size()) + " tracks");
    CheckNumbering(entries);
    // The tracks are read only as far as one disc holds, so that a sheet
    // that names huge files costs no more than a disc to check.
    std::int64_t kilobytes = 0;
    bool over = false;
    // Stops before the last entry, which is the filler and has its own check. Writing i + 1 on the
    // left keeps the unsigned size from being subtracted from.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      // Asked even once the tracks are over the limit, so that missing files further on are still
      // reported, though no longer read. A missing track adds no kilobytes, which makes the filler
      // length expected below longer by 1,000 bytes for each one it would have counted.
      std::optional<std::string> path = Present(entries[i]);
      if (!path || over) continue;
      kilobytes += IntegerPart(GetFileSize(*path));
      // At 315,000 kilobytes the filler's length would be zero. This is a looser limit than
      // kMostDiscKilobytes: tracks of 314,500 together pass here, and CheckFiller then finds their
      // filler of 500,000 bytes too short to burn.
      if (kilobytes >= kMaxDiscKilobytes) {
        Fault(TrackLabel(entries[i]) + ": with it the tracks count " + Number(kilobytes) +
              " KB, and those of one disc count fewer than " + Number(kMaxDiscKilobytes) +
              " together; it and the tracks after it are not read");
        over = true;
        continue;
      }
      CheckTrack(entries[i], *path);
    }
    std::optional<std::string> filler = Present(entries.back());
    // Skipped once the tracks are over the limit, because the rule would then give a length of
    // zero or less.
    if (filler && !over) CheckFiller(entries.back(), *filler, kilobytes);
    CheckRun(entries);
    std::int64_t pregaps = 0;
    for (const CueSheetEntry& entry : entries) pregaps += entry.pregap ? 1 : 0;
    // Pregaps are in no file, so their sectors are added to those of the files: three of 2 seconds
    // make 450. Files that are missing or were not read add nothing, so the total describes the
    // whole disc only when no fault was found.
    sectors_ += pregaps * kPregapSectors;
    report_("  disc      " + Number(sectors_) + " sectors of " + Number(kSectorSize) + " bytes, " +
            DiscTime(sectors_) + ", " + Number(pregaps) + " pregap" + (pregaps == 1 ? "" : "s") +
            " of 2 seconds included");
    report_(folder + ": " + (ok_ ? "ok" : "not ok"));
    return ok_;
  }

  void Fault(const std::string& text) {
    report_("  fault: " + text);
    // Keeps the first fault alone for *err, while the count goes on for FaultLine. A warning
    // touches neither, so it cannot make an inspection fail.
    if (faults_++ == 0) first_fault_ = text;
    ok_ = false;
  }
  void Warn(const std::string& text) { report_("  warning: " + text); }

  bool ReadSheet(std::vector<CueSheetEntry>* entries) {
    OpenedFile sheet;
    if (OpenForReading(workspace_.CueSheetPath(), &sheet) != 0) {
      Fault("there is no cue sheet " + std::string(kCueSheetName) + ": finalize the disc first");
      return false;
    }
    // The sheet under another case is only a warning, whereas Present makes a fault of it for the
    // files that the sheet names.
    if (sheet.path != workspace_.CueSheetPath()) {
      Warn("the cue sheet is stored as " + sheet.path + ", not as " + kCueSheetName);
    }
    // Tested before the buffer is made, so that a huge file under the sheet's name does not take
    // up as much memory.
    if (sheet.size > kLargestCueSheet) {
      Fault(sheet.path + " is too large to be a cue sheet");
      return false;
    }
    std::string text(static_cast<std::size_t>(sheet.size), '\0');
    std::size_t got = 0;
    if (int error = ReadFull(sheet.fd.get(), text.data(), text.size(), &got); error != 0) {
      Fault("cannot read " + sheet.path + ": " + ErrorText(error));
      return false;
    }
    // Reading can end early without an error, for example when the file is cut short after its
    // size was taken.
    if (got != text.size()) {
      Fault("cannot read " + sheet.path + ": it ended after " + std::to_string(got) + " of its " +
            std::to_string(text.size()) + " bytes");
      return false;
    }
    std::string err;
    if (!ParseCueSheet(text, entries, &err)) {
      Fault("cannot read " + sheet.path + ": " + err);
      return false;
    }
    // Nothing a sheet names outside the folder, or names twice, is read.
    if (std::optional<std::string> problem = EntriesProblem(*entries)) {
      Fault(sheet.path + ": " + *problem);
      return false;
    }
    return true;
  }

  void CheckNumbering(const std::vector<CueSheetEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // A sheet counts tracks from 1, while the files count from 0, so 0.BIN is track 01. Only the
      // first break is reported: in 01, 03, 04 the entry 03 is named, and 04 would merely repeat
      // the same gap.
      if (entries[i].track != static_cast<int>(i + 1)) {
        Fault("line " + std::to_string(entries[i].line) + " of the cue sheet: entry " +
              std::to_string(i + 1) + " is track " + std::to_string(entries[i].track) +
              ", but the tracks must run 01, 02, ... without a gap");
        return;
      }
    }
  }

  // The file that the entry names, if present under that very name; a fault
  // when it is missing, or present only under another case, which a burning
  // program on a case-sensitive file system does not find.
  std::optional<std::string> Present(const CueSheetEntry& entry) {
    std::string path = JoinPath(workspace_.program_folder, EscapedText(entry.file));
    if (Entry(path).kind == EntryKind::kFile) return path;
    if (std::optional<std::string> other = FindFile(path)) {
      Fault("the cue sheet names " + EscapedText(entry.file) + ", which is present only as " +
            *other + ": a burning program on a case-sensitive file system will not find it; "
            "finalize again");
      // The fault is recorded, but the file is handed on so that its contents are checked in the
      // same run.
      return other;
    }
    Fault("the cue sheet names " + EscapedText(entry.file) + ", which is missing");
    return std::nullopt;
  }

  void CheckTrack(const CueSheetEntry& entry, const std::string& path) {
    TrackCheck check = ReadTrack(path);
    // Added before the verdict, so a track with a fault still counts in the disc's sectors.
    AddSectors(check.length);
    if (check.result == TrackCheck::Result::kWellFormed) {
      if (check.frames < kShortestTrackFrames) {
        Fault(TrackLabel(entry) + ": " + TooShortText(check.length, true));
      } else {
        report_("  " + TrackLabel(entry) + "  " + TrackSummary(check));
      }
      return;
    }
    OpenedFile file;
    // Opened again only to word the fault: a filler left among the tracks asks for a new
    // finalization, while anything else gets the problem that ReadTrack found.
    if (OpenForReading(path, &file) == 0 && LooksLikeFiller(file)) {
      Fault(TrackLabel(entry) + ": a filler (" + std::to_string(file.size) + " bytes, all zero), but "
            "only the last track may be the filler: finalize again");
    } else {
      Fault(TrackLabel(entry) + ": " + check.problem);
    }
  }

  void CheckFiller(const CueSheetEntry& entry, const std::string& path, std::int64_t kilobytes) {
    // With tracks of 10,415 and 20,751 kilobytes, the filler must have 315,000,000 - 31,166,000 =
    // 283,834,000 bytes.
    const std::int64_t expected = FillerLength(kilobytes);
    OpenedFile filler;
    if (int error = OpenForReading(path, &filler); error != 0) {
      Fault(TrackLabel(entry) + ": cannot open it: " + UnreadableReason(path, error));
      return;
    }
    AddSectors(filler.size);
    bool ok = true;
    if (filler.size != expected) {
      Fault(TrackLabel(entry) + ": the filler is " + std::to_string(filler.size) +
            " bytes, but must be " + std::to_string(expected) + " (" + std::to_string(kFillerBase) +
            " less " + std::to_string(kFillerBytesPerKilobyte) + " for each of the " +
            std::to_string(kilobytes) + " KB of the other tracks)");
      ok = false;
    }
    // Only asked of a filler of the right length, so that one wrong length is not reported as two
    // faults.
    if (ok && SectorsOf(filler.size) < kShortestTrackSectors) {
      Fault(TrackLabel(entry) + ": the filler is too short: " + TooShortText(filler.size, false));
      ok = false;
    }
    // Of a filler longer than its rule allows only the part the rule allows is read.
    int error = 0;
    std::int64_t non_zero = FirstNonZero(filler.fd.get(), std::min(filler.size, expected), &error);
    // -2 stands for a failed read and zero or more for the place of the first non-zero byte. The
    // value left, -1, means all zero and adds no fault.
    if (non_zero == -2) {
      Fault(TrackLabel(entry) + ": cannot read it: " + ErrorText(error));
      ok = false;
    } else if (non_zero >= 0) {
      Fault(TrackLabel(entry) + ": the filler must be all zero, but byte " +
            std::to_string(non_zero) + " is not");
      ok = false;
    }
    if (ok) {
      report_("  " + TrackLabel(entry) + "  filler, " + Number(filler.size) + " bytes, all zero");
    }
  }

  // The run of track files 0.BIN, 1.BIN, ... in the folder: each must be a
  // track the sheet lists, or the sheet's filler.
  void CheckRun(const std::vector<CueSheetEntry>& entries) {
    for (int number = 0; number < kFinalizeSlots; ++number) {
      std::vector<std::string> stored = AllCaseVariants(workspace_.TrackPath(number));
      // The first free number ends the run, so files after a gap are not looked at, just as in
      // ScanDiscFolder.
      if (stored.empty()) return;
      if (stored.size() > 1) {
        Fault(stored[0] + " and " + stored[1] + " are two files for track " + std::to_string(number) +
              ": which one is meant cannot be told");
      }
      const std::string name = NamePart(stored[0]);
      bool listed = false;
      // Case is ignored here because Present has already reported a listed file that is stored
      // under another case.
      for (const CueSheetEntry& entry : entries) listed = listed || SameNameWithoutCase(entry.file, name);
      if (listed) continue;
      OpenedFile file;
      if (OpenForReading(stored[0], &file) != 0) return;  // a folder ends the run
      if (std::optional<std::string> problem = TrackShapeProblem(file)) {
        Fault(name + " is in the folder's run of track files, but is not a track: " + *problem);
      } else {
        Fault(name + " is a track, but the cue sheet does not list it (converted after "
              "finalizing?): finalize again");
      }
    }
  }

  static std::string TrackLabel(const CueSheetEntry& entry) {
    std::string number = std::to_string(entry.track);
    // Pads to two digits as in the cue sheet: 7 becomes "07", 12 stays.
    if (number.size() < 2) number.insert(0, "0");
    return "track " + number + "  " + EscapedText(entry.file);
  }

  // Each file is turned into sectors by itself, so one that ends within a sector takes up the
  // whole of it: 703,252 bytes are 299 full sectors and 4 bytes, which makes 300.
  void AddSectors(std::int64_t length) { sectors_ += SectorsOf(length); }

  Workspace workspace_;
  const ReportLine& report_;
  bool ok_ = true;
  int faults_ = 0;
  std::string first_fault_;
  std::int64_t sectors_ = 0;
};

bool InspectTrackFile(const std::string& path, const ReportLine& report, std::string* err) {
  TrackCheck check = ReadTrack(path);
  // A file that could not be read gets no report line, only *err, since nothing was learned about
  // its contents.
  if (check.result == TrackCheck::Result::kUnread) {
    *err = path + ": " + check.problem;
    return false;
  }
  std::string fault;
  if (check.result != TrackCheck::Result::kWellFormed) {
    // A length of no track's, or no header marker where the first frame
    // starts: most likely another kind of file, and said so first.
    OpenedFile file;
    // Tells a damaged track from a file of another kind: if the length and the first header marker
    // are right, the fault lies further in.
    const bool shaped = OpenForReading(path, &file) == 0 && !TrackShapeProblem(file);
    fault = (shaped ? "not a well-formed track: " : "not a track file: ") + check.problem;
  } else if (check.frames < kShortestTrackFrames) {
    fault = "a well-formed track, but too short to burn: " + TooShortText(check.length, true);
  }
  if (!fault.empty()) {
    report(path + ": " + fault);
    *err = path + ": " + fault;
    return false;
  }
  report(path + ": track ok");
  report("  frames       " + Number(check.frames) + ", playing " + PlayingTime(check.frames) + " at " +
         Number(kFramesPerSecond) + " frames a second");
  report("  audio bytes  " + Number(check.frames * static_cast<std::int64_t>(kAudioBytesPerFrame)));
  return true;
}

// The filler of the disc in the file's folder, given by itself: said to be
// what it is rather than called a faulty track. False when it is not one.
bool InspectedAsFiller(const std::string& path, const ReportLine& report) {
  const Workspace workspace{NormalizeFolder(FolderPart(path))};
  std::string sheet_path;
  std::optional<std::string> filler = CueSheetFiller(workspace, &sheet_path);
  OpenedFile file;
  // The cheap tests come first, so the file is read through only when the sheet names it last.
  if (!filler || !SameNameWithoutCase(*filler, NamePart(path)) || OpenForReading(path, &file) != 0 ||
      !LooksLikeFiller(file)) {
    return false;
  }
  report(path + ": the filler track of the disc in " + workspace.program_folder + ", " + Number(file.size) +
         " bytes, all zero; inspect the folder to check the whole disc");
  return true;
}

}  // namespace

bool InspectProgramFolder(const std::string& folder, const ReportLine& report, std::string* err) {
  return FolderInspection(folder, report).Run(err);
}

// Callers must pass a valid err: unlike FolderInspection, this function puts the folder's name in
// front of the fault without testing the pointer.
bool InspectPath(const std::string& path, const ReportLine& report, std::string* err) {
  if (Entry(path).kind == EntryKind::kFolder) {
    if (InspectProgramFolder(path, report, err)) return true;
    *err = NormalizeFolder(path) + ": " + *err;
    return false;
  }
  // A path that has the sheet's name but leads to no file goes on to the single-file checks below,
  // which report on the path as it was given.
  if (SameNameWithoutCase(NamePart(path), kCueSheetName) && FileExists(path)) {
    const std::string folder = NormalizeFolder(FolderPart(path));
    report(path + ": the cue sheet of the disc in " + folder);
    if (InspectProgramFolder(folder, report, err)) return true;
    *err = folder + ": " + *err;
    return false;
  }
  // The filler is tried first, because the track check would call it no track file.
  // InspectedAsFiller reports nothing when it returns false, so the report does not describe the
  // file twice.
  return InspectedAsFiller(path, report) || InspectTrackFile(path, report, err);
}

}  // namespace zezoreduz
