/*
 * Builds the fixed 44-byte head of a WAV file field by field in file order, so the samples can
 * follow it directly.
 */
#include "samples/wav.h"

#include "samples/byte_writer.h"
#include "track/track_encoder.h"

namespace zezoreduz {

std::vector<std::uint8_t> WavHeader(std::uint32_t data_size) {
  std::vector<std::uint8_t> header;
  header.reserve(kWavHeaderSize);
  PutText(&header, "RIFF");
  // The RIFF size leaves out its own 8-byte head: 2,940 bytes of samples give 36 + 2,940 = 2,976.
  PutLittleEndian(&header, static_cast<std::uint32_t>(kWavHeaderSize - 8) + data_size, 4);
  PutText(&header, "WAVEfmt ");
  PutLittleEndian(&header, 16, 4);
  PutLittleEndian(&header, 1, 2);  // PCM
  PutLittleEndian(&header, 1, 2);  // mono
  PutLittleEndian(&header, kAudioSampleRate, 4);
  PutLittleEndian(&header, kAudioSampleRate, 4);  // bytes per second
  PutLittleEndian(&header, 1, 2);               // bytes per sample
  PutLittleEndian(&header, 8, 2);               // bits per sample
  PutText(&header, "data");
  PutLittleEndian(&header, data_size, 4);
  return header;
}

}  // namespace zezoreduz
