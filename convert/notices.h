#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/convert_track.h"

// What follows an operation's own message: the track written and the room
// left on the disc, what a user should know before going on (a track the
// same as the one before it, a finalization undone, a track a burner would
// refuse), and how to burn a finalized disc. razi says these on the
// terminal; the window shows them in a message box of their own.

namespace zezoreduz {

/// A message of several paragraphs. Each paragraph is one line of text
/// holding names as they are, for the window or the terminal to make
/// printable.
struct Notice {
  std::string title;
  std::vector<std::string> paragraphs;
};

/// "Track written: /disc/1.BIN (150 frames, 0:10.00 at 15 frames a second)".
std::string TrackWrittenText(const ConvertReport& report);

/// That the new track took the filler's place, removing the filler and the
/// cue sheet of the last finalization, so that the disc must be finalized
/// again; nothing when it did not.
std::optional<std::string> FinalizationUndoneText(const ConvertReport& report);

/// That frame images numbered after a missing one were not used; nothing
/// when there were none.
std::optional<std::string> ImagesNotUsedText(const ConvertReport& report);

/// That the new track holds the same frames and sound as the track before
/// it in `program_folder`, most likely because Files was not refilled;
/// nothing when it does not. Reads both tracks.
std::optional<std::string> RepeatText(const std::string& program_folder, const ConvertReport& report);

/// That the new track is too short for a burner to take; nothing when it is not.
std::optional<std::string> TooShortTrackText(const ConvertReport& report);

/// The notice after Convert's message: what above applies, then the track
/// written and the room left on the disc, under a title that names the most
/// pressing of them.
Notice ConvertNotice(const std::string& program_folder, const ConvertReport& report);

/// What to do with a finalized disc, `burn_command` being the command that
/// checks and burns it: "Burn it on Linux with: razi burn /disc", and on
/// Windows, where razi burns nothing, "Check it and see how to burn it
/// with: ...".
std::string AfterFinalizingText(const std::string& burn_command);

/// "burn FOLDER", the folder quoted for the shell: razi's arguments that
/// burn the disc in `program_folder`.
std::string BurnArguments(const std::string& program_folder);

/// For each file of the disc in `program_folder` too short for a burner to
/// take, its name and why ("1.BIN: its 5 frames last ...").
std::vector<std::string> TooShortToBurn(const std::string& program_folder);

/// The notice after Finalize's message, for a program without a terminal:
/// the files a burner would refuse, or else how to burn the disc, razi
/// named as it is found (on PATH, or beside this program).
Notice FinalizeNotice(const std::string& program_folder);

}  // namespace zezoreduz
