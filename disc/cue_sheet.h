#pragma once

#include <cstdint>
#include <optional>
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

/// The shortest track a burner takes: 4 seconds.
inline constexpr std::int64_t kShortestTrackSeconds = 4;
inline constexpr std::int64_t kShortestTrackSectors = kShortestTrackSeconds * kSectorsPerSecond;
/// The most tracks a CD holds, the filler among them.
inline constexpr int kMostCdTracks = 99;

/// The sectors a file of `length` bytes fills on the disc: a burning program
/// fills the last, partial sector with zeros.
constexpr std::int64_t SectorsOf(std::int64_t length) { return (length + kSectorSize - 1) / kSectorSize; }

/// The fewest frames of a track that lasts 4 seconds, its closing run counted.
inline constexpr std::int64_t kShortestTrackFrames =
    ((kShortestTrackSectors - 1) * kSectorSize - static_cast<std::int64_t>(kClosingRunSize)) /
        static_cast<std::int64_t>(kFrameSize) +
    1;
static_assert(SectorsOf(TrackLength(kShortestTrackFrames)) == kShortestTrackSectors &&
                  SectorsOf(TrackLength(kShortestTrackFrames - 1)) < kShortestTrackSectors,
              "53 frames and the closing run fill 300 sectors, 52 fill fewer");

/// Why a file of `length` bytes that fills fewer than 300 sectors is too
/// short for a burner to take as a track: what it lasts against the 4
/// seconds. A `track` is told in frames, the filler in bytes.
std::string TooShortText(std::int64_t length, bool track);

/// The largest sheet worth reading: a sheet of 100 tracks is under 8 KB.
inline constexpr std::int64_t kLargestCueSheet = 1 << 20;

/// One entry of a cue sheet as this program writes it.
struct CueSheetEntry {
  std::string file;     // as the FILE line names it, without quotes
  bool quoted = false;  // the FILE line names it in double quotes, as other programs write it
  int track = 0;        // as the TRACK line numbers it
  bool pregap = false;  // a PREGAP 00:02:00 line
  int line = 0;         // of its FILE line, from 1
};

/// The cue sheet for `files` (the track files in order, the filler last): for
/// each, FILE, TRACK numbered from 01 with at least two digits, a 2-second
/// PREGAP for every entry but the first while the check box reads 1 (asked
/// afresh for each entry), and INDEX, each line ended by CR LF.
std::string CueSheetText(const std::vector<std::string>& files, WindowServices& window);

/// Reads a sheet written as CueSheetText writes it, each FILE name bare or,
/// as other programs write it, in double quotes (FILE "0.BIN" BINARY). False
/// and *err saying which line could not be read and why; the lines are shown
/// with their control bytes escaped.
bool ParseCueSheet(const std::string& text, std::vector<CueSheetEntry>* entries, std::string* err);

/// Why the entries of a sheet that reads well cannot be a disc's: a FILE
/// line that names no file of the sheet's own folder (a path rather than a
/// name), two entries for one file (without regard to case), or more tracks
/// than a CD holds. Nothing when they can be.
std::optional<std::string> EntriesProblem(const std::vector<CueSheetEntry>& entries);

/// `text` with its control bytes and bytes above 126 shown as \xNN, for
/// messages that quote a file's contents.
std::string EscapedText(const std::string& text);

/// A length of `sectors` sectors as "m:ss:ff (minutes:seconds:sectors)".
std::string DiscTime(std::int64_t sectors);

}  // namespace zezoreduz
