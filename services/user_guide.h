#pragma once

#include <string>
#include <string_view>

namespace zezoreduz {

/// The words with which three of the operations' messages send the user to
/// the user guide: no frame images, no audio file, no track to finalize.
inline constexpr std::string_view kUserGuideWords = " please read user guide and try again.";

/// Whether `prompt` is a message that sends the user to the user guide.
inline bool SendsToUserGuide(std::string_view prompt) { return prompt.ends_with(kUserGuideWords); }

/// What a window shows beside such a message, the message itself kept as it
/// is: where the user guide is (`where`), and the part of it that tells.
inline std::string UserGuideNote(std::string_view where) {
  return "The user guide is " + std::string(where) +
         ". Its part \"When a message stops you\" says what this message means and what to do.";
}

}  // namespace zezoreduz
