#pragma once

#include <cstdint>
#include <string>

#include "services/window_services.h"

namespace zezoreduz {

/// Track files a finalization scans at most: 0.bin ... 99.bin.
inline constexpr int kFinalizeSlots = 100;
/// Track files one disc takes: with the filler that makes 99, the most a CD holds.
inline constexpr int kMaxDiscTracks = 98;
/// The filler track is this many bytes less 1,000 for every kilobyte of the others.
inline constexpr std::int64_t kFillerBase = 315000000;
inline constexpr std::int64_t kFillerBytesPerKilobyte = 1000;

/// The cue sheet for `tracks` track files plus the filler after them: entries
/// for 0.BIN ... tracks.BIN, each line ended by CR LF. The pregap line goes
/// into every entry but the first while the check box reads 1, which is asked
/// afresh for each entry.
std::string CueSheetText(int tracks, WindowServices& window);

/// The Finalize Disc button's operation. Counts the track files 0.bin, 1.bin,
/// ... of `program_folder` up to the first missing one, writes "RAZI.cue" for
/// them plus a filler track after them, writes that filler as all zero bytes,
/// 315,000,000 less 1,000 per kilobyte counted, tells the user to burn, and
/// sets the captions to "Done!" and "Finished!".
///
/// A disc that cannot exist (too many tracks, or no room left for the filler)
/// and any failure to write are shown as a message; then nothing is written or
/// deleted and the previous sheet stays (Outcome::kStopped).
Outcome FinalizeDisc(WindowServices& window, const std::string& program_folder);

}  // namespace zezoreduz
