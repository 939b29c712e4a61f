#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/window_services.h"
#include "track/track_encoder.h"

namespace zezoreduz {

/// An audio CD's geometry as the cue sheet and the burner see it.
inline constexpr std::int64_t kSectorSize = 2352;
inline constexpr std::int64_t kSectorsPerSecond = 75;
inline constexpr std::int64_t kPregapSeconds = 2;
inline constexpr std::int64_t kPregapSectors = kPregapSeconds * kSectorsPerSecond;
static_assert(kFrameSize == 5 * kSectorSize && kSectorsPerSecond / 5 == kFramesPerSecond,
              "a frame is five sectors, so 15 frames play a second");

/// The largest sheet worth reading: a sheet of 100 tracks is under 8 KB.
inline constexpr std::int64_t kLargestCueSheet = 1 << 20;

/// One entry of a cue sheet as this program writes it.
struct CueSheetEntry {
  std::string file;     // as the FILE line names it
  int track = 0;        // as the TRACK line numbers it
  bool pregap = false;  // a PREGAP 00:02:00 line
  int line = 0;         // of its FILE line, from 1
};

/// The cue sheet for `files` (the track files in order, the filler last): for
/// each, FILE, TRACK numbered from 01 with at least two digits, a 2-second
/// PREGAP for every entry but the first while the check box reads 1 (asked
/// afresh for each entry), and INDEX, each line ended by CR LF.
std::string CueSheetText(const std::vector<std::string>& files, WindowServices& window);

/// Reads a sheet written as CueSheetText writes it. False and *err saying
/// which line could not be read and why; the lines are shown with their
/// control bytes escaped.
bool ParseCueSheet(const std::string& text, std::vector<CueSheetEntry>* entries, std::string* err);

/// `text` with its control bytes and bytes above 126 shown as \xNN, for
/// messages that quote a file's contents.
std::string EscapedText(const std::string& text);

/// A length of `sectors` sectors as "m:ss:ff (minutes:seconds:sectors)".
std::string DiscTime(std::int64_t sectors);

}  // namespace zezoreduz
