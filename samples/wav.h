#pragma once

#include <cstdint>
#include <vector>

namespace zezoreduz {

inline constexpr std::size_t kWavHeaderSize = 44;

/// The header of an 8-bit mono 44,100 Hz PCM WAV file holding `data_size`
/// bytes of samples: RIFF, a 16-byte "fmt " chunk and the "data" chunk's head.
std::vector<std::uint8_t> WavHeader(std::uint32_t data_size);

}  // namespace zezoreduz
