#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

// How the web core's fuzz target reads its input: calls of the page's C API,
// one after another, each an operation byte and then its numbers, as the
// page could hand them over (any double, NaN and infinities among them, any
// int), little-endian and of fixed sizes, so that make_seeds can write
// inputs that call what it means to.

namespace zezoreduz {

/// The operations of an input, by their byte (taken modulo kWebApiOperations).
enum class WebApiOperation : std::uint8_t {
  kPlan,         ///< count (int), tracks (int), kilobytes (double), fit (byte), then up to 16 doubles
  kTimes,        ///< text (byte length, bytes), then seconds, start, duration, frames (doubles)
  kLengths,      ///< a double for each of the length functions, an int for the names
  kCueSheet,     ///< files (int), pregap (int)
  kSound,        ///< rate (int), channels (int), gain (double), dither (byte), moments (int), then floats
  kMeter,        ///< rate (int), channels (int), target (double), moments (int), then floats
  kPushed,       ///< most frames (int), dither (byte), pictures (byte), sound bytes (int), take frames (int)
  kPicture,      ///< width, height, stride (ints), limited (byte), fit (byte)
  kReadFrame,    ///< frame (double), then the frame's bytes
};
inline constexpr std::uint8_t kWebApiOperations = 9;

/// The input, taken from the front; what is missing reads as zeros.
class WebApiInput {
 public:
  explicit WebApiInput(std::span<const std::uint8_t> data) : data_(data) {}

  bool empty() const { return at_ >= data_.size(); }
  std::size_t left() const { return empty() ? 0 : data_.size() - at_; }

  std::uint8_t Byte() {
    std::uint8_t value = 0;
    Take(&value, 1);
    return value;
  }
  std::int32_t Int() {
    std::int32_t value = 0;
    Take(&value, sizeof value);
    return value;
  }
  double Double() {
    double value = 0;
    Take(&value, sizeof value);
    return value;
  }
  float Float() {
    float value = 0;
    Take(&value, sizeof value);
    return value;
  }
  /// A text of as many bytes as its first byte says.
  std::string Text() {
    std::string text(Byte(), '\0');
    Take(text.data(), text.size());
    return text;
  }
  /// The next `count` bytes, zeros where the input ends.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count, 0);
    Take(bytes.data(), count);
    return bytes;
  }

 private:
  void Take(void* out, std::size_t size) {
    const std::size_t have = std::min(size, left());
    if (have > 0) std::memcpy(out, data_.data() + at_, have);
    at_ += size;
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

/// Writes inputs WebApiInput reads, for the seeds.
class WebApiInputWriter {
 public:
  WebApiInputWriter& Operation(WebApiOperation operation) { return Byte(static_cast<std::uint8_t>(operation)); }
  WebApiInputWriter& Byte(std::uint8_t value) { return Put(&value, 1); }
  WebApiInputWriter& Int(std::int32_t value) { return Put(&value, sizeof value); }
  WebApiInputWriter& Double(double value) { return Put(&value, sizeof value); }
  WebApiInputWriter& Float(float value) { return Put(&value, sizeof value); }
  WebApiInputWriter& Text(const std::string& text) {
    Byte(static_cast<std::uint8_t>(text.size()));
    return Put(text.data(), text.size());
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  WebApiInputWriter& Put(const void* value, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace zezoreduz
