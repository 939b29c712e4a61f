/*
 * Checks the PNG writer against libpng as an independent decoder, and its refusals by their
 * messages. Decode gives back the pixels and CountChunks walks the raw file, so a test sees both
 * what a picture holds and how it was split. The other tests drive a PngWriter directly, with
 * sinks that discard the bytes or report a failure.
 */
#include "pictures/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <random>

namespace zezoreduz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes with libpng, which checks every chunk's CRC and the zlib stream.
bool Decode(const Bytes& png, int* width, int* height, Bytes* grey, std::string* message) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    *message = image.message;
    return false;
  }
  // Asks for one byte per pixel. It must be set before PNG_IMAGE_SIZE, which depends on the
  // format.
  image.format = PNG_FORMAT_GRAY;
  grey->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey->data(), 0, nullptr)) {
    *message = image.message;
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

std::size_t CountChunks(const Bytes& png, const std::string& type) {
  std::size_t count = 0;
  // Starts behind the 8-byte signature; 12 is the length, type and CRC around the data. The header
  // chunk at 8 holds 13 bytes, so the next one starts at 8 + 12 + 13 = 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                         (std::size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == type) {
      ++count;
    }
    at += 12 + length;
  }
  return count;
}

TEST(PngWriterTest, PicturesDecodeToTheirPixels) {
  struct Case {
    const char* what;
    int width, height;
    bool noise;  // noise barely compresses, so its data span several IDAT chunks
  };
  for (Case c : {Case{"one pixel", 1, 1, false}, Case{"a frame", 80, 80, false},
                 Case{"one long row", 70000, 1, false}, Case{"noise", 700, 400, true}}) {
    SCOPED_TRACE(c.what);
    Bytes pixels(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    std::mt19937 random(7);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // The pattern puts each pixel 80 * 7 + 1 = 561, or 49 modulo 256, above the one 80 places
      // before it, so the frame's rows do not filter to zeros.
      pixels[i] = c.noise ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i * 7 + i / 80);
    }
    std::string err, message;
    Bytes png = EncodeGreyPng(c.width, c.height, pixels, &err);
    ASSERT_FALSE(png.empty()) << err;
    int width = 0, height = 0;
    Bytes decoded;
    ASSERT_TRUE(Decode(png, &width, &height, &decoded, &message)) << message;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_TRUE(decoded == pixels);
    EXPECT_EQ(CountChunks(png, "IHDR"), 1u);
    EXPECT_EQ(CountChunks(png, "IEND"), 1u);
    if (c.noise) {
      // With its filter types the noise is 280,400 bytes, enough to fill four chunks of 65,536 and
      // begin a fifth.
      EXPECT_GT(CountChunks(png, "IDAT"), 3u);
    }
  }
}

TEST(PngWriterTest, RefusesWrongSizesAndRowCounts) {
  std::string err;
  PngWriter writer;
  auto ignore = [](std::span<const std::uint8_t>, std::string*) { return true; };
  EXPECT_FALSE(writer.Start(0, 5, ignore, &err));
  EXPECT_EQ(err, "a PNG picture cannot be 0 x 5 pixels");
  EXPECT_FALSE(writer.Start(1, PngWriter::kMaxSide + 1, ignore, &err));

  ASSERT_TRUE(writer.Start(3, 2, ignore, &err));
  const std::uint8_t row[3] = {1, 2, 3};
  EXPECT_FALSE(writer.AddRow(std::span(row, 2), &err));
  EXPECT_EQ(err, "a row of 2 pixels in a picture 3 wide");
  ASSERT_TRUE(writer.AddRow(row, &err));
  // An early Finish leaves the compressor open, so the missing row can still be added and the last
  // Finish succeeds.
  EXPECT_FALSE(writer.Finish(&err));
  EXPECT_EQ(err, "the picture has 1 of its 2 rows");
  ASSERT_TRUE(writer.AddRow(row, &err));
  EXPECT_FALSE(writer.AddRow(row, &err));
  EXPECT_EQ(err, "more rows than the picture's 2");
  EXPECT_TRUE(writer.Finish(&err)) << err;
}

TEST(PngWriterTest, StopsWhenTheSinkFails) {
  std::string err;
  PngWriter writer;
  int calls = 0;
  auto full = [&calls](std::span<const std::uint8_t>, std::string* sink_err) {
    *sink_err = "No space left on device";
    return ++calls < 2;  // the signature goes, the header does not
  };
  EXPECT_FALSE(writer.Start(4, 4, full, &err));
  EXPECT_EQ(err, "No space left on device");
  // Nothing more went to the sink after it refused.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace zezoreduz
