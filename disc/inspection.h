#pragma once

#include <functional>
#include <string>

// The check before burning: a track file byte for byte, or a finished disc
// in its program folder against its cue sheet, told as a report of lines.

namespace zezoreduz {

/// Gets each line of an inspection's report, without its line end, as soon
/// as it is known: a long disc is reported track by track.
using ReportLine = std::function<void(const std::string& line)>;

/// Checks the finished disc in the program folder `folder`: its cue sheet,
/// every file it names (present under that very name), the tracks byte for
/// byte, the filler's length and zeros, and the folder's run of track files
/// against the sheet; every track must last the 4 seconds a burner takes at
/// least, and the tracks fit on one disc (those past it are not read).
/// Reports what it finds to `report`; true when the disc is ready to burn.
/// When not, and `err` is given, *err says the first fault in one line.
bool InspectProgramFolder(const std::string& folder, const ReportLine& report, std::string* err = nullptr);

/// Checks what `path` names: a program folder, a cue sheet (the disc of its
/// folder), the filler of a finished disc, or a track file. True when it is
/// ok. False with *err, one line that names the path: why a track file cannot
/// be read at all (then nothing is reported), or the first fault the report
/// tells.
bool InspectPath(const std::string& path, const ReportLine& report, std::string* err);

}  // namespace zezoreduz
