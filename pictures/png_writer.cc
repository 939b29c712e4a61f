#include "pictures/png_writer.h"

#include <cstring>

namespace zezoreduz {

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkHeadSize = 8;  // length and type
constexpr std::size_t kCrcSize = 4;
constexpr std::size_t kHeaderDataSize = 13;
constexpr std::size_t kPhysicalSizeDataSize = 9;
constexpr std::uint8_t kUnitMetre = 1;
// Compressed data per IDAT chunk. Viewers take any split; this keeps writes large
// and the buffer small.
constexpr std::size_t kChunkDataSize = 64 * 1024;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeGrey = 0;
// Each row is stored as its difference from the row above: cheap, and it turns
// the repeated rows of an enlarged picture into zeros.
constexpr std::uint8_t kFilterUp = 2;

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

// Frees the compressor of a picture given up before its end. Finish clears the flag, so it is not
// freed twice.
PngWriter::~PngWriter() {
  if (stream_open_) deflateEnd(&stream_);
}

bool PngWriter::Start(std::int64_t width, std::int64_t height, Sink sink, std::string* err,
                      std::uint32_t pixels_per_metre) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    *err = "a PNG picture cannot be " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels";
    return false;
  }
  if (stream_open_) deflateEnd(&stream_);
  stream_ = z_stream{};
  if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) {
    *err = "cannot start the compressor: out of memory";
    return false;
  }
  stream_open_ = true;
  sink_ = std::move(sink);
  width_ = width;
  height_ = height;
  rows_added_ = 0;
  row_.assign(static_cast<std::size_t>(width) + 1, kFilterUp);
  previous_.assign(static_cast<std::size_t>(width), 0);  // above the first row
  chunk_.assign(kChunkHeadSize + kChunkDataSize + kCrcSize, 0);
  chunk_used_ = 0;

  if (!sink_(kSignature, err)) return false;
  std::uint8_t* header = chunk_.data() + kChunkHeadSize;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = kBitDepth;
  header[9] = kColourTypeGrey;
  header[10] = 0;  // deflate
  header[11] = 0;  // filtering method 0: a filter type byte before each row
  header[12] = 0;  // not interlaced
  if (!WriteChunk("IHDR", kHeaderDataSize, err)) return false;
  if (pixels_per_metre == 0) return true;
  std::uint8_t* size = chunk_.data() + kChunkHeadSize;
  PutBigEndian(size, pixels_per_metre);
  PutBigEndian(size + 4, pixels_per_metre);
  size[8] = kUnitMetre;
  return WriteChunk("pHYs", kPhysicalSizeDataSize, err);
}

bool PngWriter::AddRow(std::span<const std::uint8_t> row, std::string* err) {
  // Checked before anything changes, so a refused row does no harm and the right one can still
  // follow. Before the first Start the height is 0 and every row is refused.
  if (static_cast<std::int64_t>(row.size()) != width_ || rows_added_ >= height_) {
    *err = rows_added_ >= height_ ? "more rows than the picture's " + std::to_string(height_)
                                  : "a row of " + std::to_string(row.size()) + " pixels in a picture " +
                                        std::to_string(width_) + " wide";
    return false;
  }
  for (std::size_t x = 0; x < row.size(); ++x) {
    // Wraps modulo 256: a 10 below a 250 is stored as 16, and a reader gets 250 + 16 = 266, which
    // is 10 again.
    row_[x + 1] = static_cast<std::uint8_t>(row[x] - previous_[x]);
  }
  std::memcpy(previous_.data(), row.data(), row.size());
  ++rows_added_;
  return Deflate(row_, Z_NO_FLUSH, err);
}

bool PngWriter::Finish(std::string* err) {
  if (!stream_open_ || rows_added_ != height_) {
    *err = "the picture has " + std::to_string(rows_added_) + " of its " + std::to_string(height_) +
           " rows";
    return false;
  }
  if (!Deflate({}, Z_FINISH, err)) return false;
  // A chunk filled to the last byte was already written by Deflate, which leaves chunk_used_ at 0.
  if (chunk_used_ > 0 && !WriteChunk("IDAT", chunk_used_, err)) return false;
  deflateEnd(&stream_);
  stream_open_ = false;
  return WriteChunk("IEND", 0, err);
}

bool PngWriter::Deflate(std::span<const std::uint8_t> data, int flush, std::string* err) {
  // zlib's API takes a non-const pointer but never writes through next_in.
  stream_.next_in = const_cast<Bytef*>(data.data());
  stream_.avail_in = static_cast<uInt>(data.size());
  for (;;) {
    stream_.next_out = chunk_.data() + kChunkHeadSize + chunk_used_;
    // Never 0 here: a full chunk is written at once, and that resets chunk_used_.
    stream_.avail_out = static_cast<uInt>(kChunkDataSize - chunk_used_);
    int result = deflate(&stream_, flush);
    // Z_BUF_ERROR is no failure here: it comes when the round after a full chunk finds nothing
    // left to do, and the test at the end of the loop then returns.
    if (result == Z_STREAM_ERROR) {
      *err = "the compressor failed";
      return false;
    }
    chunk_used_ = kChunkDataSize - stream_.avail_out;
    // Output space left over means deflate has taken all the input it was given.
    const bool full = stream_.avail_out == 0;
    if (full && !WriteChunk("IDAT", chunk_used_, err)) return false;
    // Finishing is done only at Z_STREAM_END. Otherwise a full chunk may mean that more output is
    // waiting, so another round is needed.
    if (flush == Z_FINISH ? result == Z_STREAM_END : !full) return true;
  }
}

// Expects the data already in place behind the 8 head bytes. The header's 13 bytes make a chunk of
// 8 + 13 + 4 = 25.
bool PngWriter::WriteChunk(const char type[4], std::size_t data_size, std::string* err) {
  std::uint8_t* head = chunk_.data();
  PutBigEndian(head, static_cast<std::uint32_t>(data_size));
  std::memcpy(head + 4, type, 4);
  // The CRC covers the type and the data, not the length.
  auto crc = crc32(0L, head + 4, static_cast<uInt>(4 + data_size));
  PutBigEndian(head + kChunkHeadSize + data_size, static_cast<std::uint32_t>(crc));
  chunk_used_ = 0;
  return sink_(std::span<const std::uint8_t>(head, kChunkHeadSize + data_size + kCrcSize), err);
}

std::vector<std::uint8_t> EncodeGreyPng(int width, int height, std::span<const std::uint8_t> pixels,
                                        std::string* err) {
  std::vector<std::uint8_t> png;
  // Sizes below 1 are left to Start, whose message names them; a negative one converted to size_t
  // would become huge.
  if (width > 0 && height > 0 &&
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    *err = std::to_string(pixels.size()) + " pixels for a picture of " + std::to_string(width) +
           " x " + std::to_string(height);
    return {};
  }
  PngWriter writer;
  auto append = [&png](std::span<const std::uint8_t> bytes, std::string*) {
    png.insert(png.end(), bytes.begin(), bytes.end());
    return true;
  };
  if (!writer.Start(width, height, append, err)) return {};
  for (int y = 0; y < height; ++y) {
    if (!writer.AddRow(pixels.subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                                      static_cast<std::size_t>(width)),
                       err)) {
      return {};
    }
  }
  if (!writer.Finish(err)) return {};
  return png;
}

}  // namespace zezoreduz
