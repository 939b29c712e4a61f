#pragma once

#include <cstdint>
#include <vector>

namespace zezoreduz {

/// Appends `value` as `bytes` bytes, least significant first.
inline void PutLittleEndian(std::vector<std::uint8_t>* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// Appends the characters of `text`, without its terminating zero.
inline void PutText(std::vector<std::uint8_t>* out, const char* text) {
  for (; *text != 0; ++text) out->push_back(static_cast<std::uint8_t>(*text));
}

}  // namespace zezoreduz
