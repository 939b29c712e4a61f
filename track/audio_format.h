#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zezoreduz {

/// The bytes of an audio file's start that CheckAudioFormat wants: its header
/// lies within them unless chunks of other data come before it.
inline constexpr std::size_t kAudioHeadBytes = 64 * 1024;

/// What an audio file's first bytes say about whether a disc can play it.
struct AudioFormatCheck {
  bool playable = true;
  /// For an unplayable file, the format found, for a message:
  /// "16-bit stereo PCM at 48000 Hz", "MP3 (format 0x0055)".
  std::string found;
};

/// Checks the start of an audio file, `head` (up to kAudioHeadBytes, or the
/// whole file if shorter). A disc plays a file's bytes as 8-bit unsigned mono
/// samples at 44,100 Hz, so a WAV file (RIFF/WAVE) is playable only in that
/// format; one whose format cannot be read is not. A file with no WAV header
/// is carried as it is and counts as playable.
AudioFormatCheck CheckAudioFormat(std::span<const std::uint8_t> head);

}  // namespace zezoreduz
