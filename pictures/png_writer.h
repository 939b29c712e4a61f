#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zezoreduz {

/// Writes an 8-bit greyscale PNG file one row at a time, holding no more than
/// a row and the compressor's state: the signature and the header first, then
/// the compressed rows in chunks as they fill, then the end.
class PngWriter {
 public:
  /// Receives the file's bytes in order; returns false with *err set to stop.
  using Sink = std::function<bool(std::span<const std::uint8_t> bytes, std::string* err)>;

  /// The largest width and height a PNG file can state.
  static constexpr std::int64_t kMaxSide = 0x7FFFFFFF;

  PngWriter() = default;
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter();

  /// Starts a picture of `width` x `height` pixels (1 ... kMaxSide each) and
  /// hands its header to `sink`; with `pixels_per_metre`, the header says the
  /// size it prints at, as many pixels to the metre across and down. False
  /// and *err for other sizes or when the sink fails.
  bool Start(std::int64_t width, std::int64_t height, Sink sink, std::string* err,
             std::uint32_t pixels_per_metre = 0);
  /// Adds the next row, top first: exactly `width` bytes. False and *err for
  /// a row of another length, a row beyond the height, or a failing sink.
  bool AddRow(std::span<const std::uint8_t> row, std::string* err);
  /// Ends the picture once every row is in, writing what is left. False and
  /// *err when rows are missing or the sink fails.
  bool Finish(std::string* err);

 private:
  bool Deflate(std::span<const std::uint8_t> data, int flush, std::string* err);
  bool WriteChunk(const char type[4], std::size_t data_size, std::string* err);

  Sink sink_;
  z_stream stream_{};
  bool stream_open_ = false;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t rows_added_ = 0;
  std::vector<std::uint8_t> row_;       // the filter type byte, then the filtered row
  std::vector<std::uint8_t> previous_;  // the last row added, unfiltered
  std::vector<std::uint8_t> chunk_;  // length, type, data, then room for the CRC
  std::size_t chunk_used_ = 0;
  std::vector<std::uint8_t> prev_;       // data bytes in chunk_
};

/// The PNG file of an 8-bit greyscale picture of `width` x `height` pixels,
/// `pixels` row after row, top first; empty and *err on failure.
std::vector<std::uint8_t> EncodeGreyPng(int width, int height, std::span<const std::uint8_t> pixels,
                                        std::string* err);

}  // namespace zezoreduz
