#pragma once

#include <string>

#include "services/window_services.h"

namespace zezoreduz {

/// The message of a finalization that finds no track 0 in `program_folder`.
Message NoTracksMessage(const std::string& program_folder);

/// The Finalize Disc button's operation. Counts the track files 0.bin, 1.bin,
/// ... of `program_folder` up to the first missing one, writes "RAZI.cue" for
/// them plus a filler track after them, writes that filler as all zero bytes,
/// 315,000,000 less 1,000 per kilobyte counted, tells the user to burn, and
/// sets the captions to "Done!" and "Finished!". The filler of the sheet it
/// replaces is no track: finalizing again gives the same sheet and filler.
///
/// A disc that cannot exist (too many tracks, or no room left for the filler),
/// a file in the run that is no track, another conversion or finalization at
/// work in the folder, and any failure to write are shown as a message; then
/// nothing is written or deleted and the previous sheet stays
/// (Outcome::kStopped).
Outcome FinalizeDisc(WindowServices& window, const std::string& program_folder);

}  // namespace zezoreduz
