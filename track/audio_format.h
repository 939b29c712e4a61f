#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zezoreduz {

/// The bytes of an audio file's start that hold its header unless large
/// chunks of other data come before it.
inline constexpr std::size_t kAudioHeadBytes = 64 * 1024;

/// What an audio file's first bytes say about whether a disc can play it.
struct AudioFormatCheck {
  bool playable = true;
  /// For an unplayable file, the format found, for a message:
  /// "16-bit stereo PCM at 48000 Hz", "MP3 (format 0x0055)".
  std::string found;
};

/// Reads up to out.size() bytes of an audio file from `offset` on into `out`
/// and sets *got to the count read, fewer only at the file's end. Returns 0,
/// or an errno value.
using AudioReader =
    std::function<int(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got)>;

/// Checks the audio file of `size` bytes that `read` reads. A disc plays a
/// file's bytes as 8-bit unsigned mono samples at 44,100 Hz, so a WAV file
/// (RIFF/WAVE) is playable only in that format; one whose format cannot be
/// read is not. Its chunks may come in any order and be of any size: only
/// their headers are read on the way to the format, wherever it lies. A file
/// with no WAV header is carried as it is and counts as playable. When the
/// file cannot be read, *error is set to the errno and the answer means nothing.
AudioFormatCheck CheckAudioFile(std::uint64_t size, const AudioReader& read, int* error);

/// The same for an audio file's bytes in memory, `bytes`: the whole file, or
/// its start, which then holds its format only when that lies within it.
AudioFormatCheck CheckAudioFormat(std::span<const std::uint8_t> bytes);

/// The middle of 8-bit unsigned samples: silence.
inline constexpr std::uint8_t kSilentByte = 128;

/// What a disc carries of an audio file's bytes: of a WAV file (RIFF/WAVE)
/// only the samples of its "data" chunk are sound, and every other byte (the
/// header, a LIST or other chunk before the data, chunks after it) plays as
/// silence; a file without a WAV header is carried as it is. The bytes go
/// through in order, from the file's first byte on, in pieces of any size.
class SoundFilter {
 public:
  /// For the audio file whose first bytes are `head`: at least 12, which
  /// tell a WAV file, or the whole file when it is shorter.
  explicit SoundFilter(std::span<const std::uint8_t> head);

  /// Replaces with silence (128) each byte of `bytes`, the file's next bytes
  /// (its first ones at the first call), that is no sound.
  void Filter(std::span<std::uint8_t> bytes);

 private:
  enum class State { kRaw, kChunkHeader, kSilence, kSound };
  State state_;
  std::uint8_t header_[8] = {};  // the chunk header read so far
  std::size_t header_bytes_ = 0;
  std::uint64_t left_ = 0;  // of the chunk's body (and its pad byte)
  bool data_seen_ = false;
  bool pad_after_sound_ = false;  // a data chunk of odd length has a pad byte
};

}  // namespace zezoreduz
