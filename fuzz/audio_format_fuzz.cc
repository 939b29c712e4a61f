// Reads the input as the start of an audio file: CheckAudioFormat must give
// an answer for any bytes, a file without a WAV header must be carried as it
// is, and an unplayable one must be described in printable text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/invariant.h"
#include "track/audio_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zezoreduz;
  const std::span<const std::uint8_t> head(data, size);
  const AudioFormatCheck check = CheckAudioFormat(head);
  const std::string_view start(reinterpret_cast<const char*>(data), size < 4 ? size : 4);
  const bool riff_like = start == "RIFF" || start == "RF64" || start == "BW64";
  Require(riff_like || check.playable, "a file with no WAV header is carried as it is");
  if (!check.playable) {
    Require(!check.found.empty(), "an unplayable file says what it is");
    for (char c : check.found) {
      Require(c >= 32 && c < 127, "the description is printable text");
    }
  }
  return 0;
}
