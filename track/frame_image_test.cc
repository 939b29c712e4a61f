#include "track/frame_image.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <functional>
#include <random>

#include "samples/bmp.h"
#ifndef _WIN32
#include "tests/run_program.h"
#endif
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::Bytes;

// The same six forms that OnePictureDecodesAlikeInEveryForm lists with their layouts.
// EveryShortenedFileIsRefused loops over this array, so a new form has to be added in both places,
// and to Name, to be covered fully.
constexpr BmpForm kForms[] = {BmpForm::kClassic,    BmpForm::kV5,    BmpForm::kV4Masks32,
                              BmpForm::kInfoMasks32, BmpForm::kRgb32, BmpForm::kTopRowFirst};

// Labels for SCOPED_TRACE, so a failure inside a loop tells which form was being tested.
const char* Name(BmpForm form) {
  switch (form) {
    case BmpForm::kClassic: return "classic";
    case BmpForm::kV5: return "V5";
    case BmpForm::kV4Masks32: return "V4 32-bit masks";
    case BmpForm::kInfoMasks32: return "40-byte header + masks";
    case BmpForm::kRgb32: return "32-bit without masks";
    case BmpForm::kTopRowFirst: return "top row first";
  }
  return "?";
}

// Every row and every column different, and not symmetric, so that a row or
// column out of place shows.
std::uint8_t TestGrey(int row, int col) {
  // The sum wraps modulo 256: row 10, column 10 gives 370 + 110 + 100 = 580, stored as 68. The
  // unequal factors break the symmetry: (2, 3) gives 113 but (3, 2) gives 139.
  return static_cast<std::uint8_t>(row * 37 + col * 11 + row * col);
}

int Level(int value) { return RoundHex(static_cast<std::int16_t>(value)); }

// The frame that `grey` should give, worked out from the picture itself.
FrameBuffer ExpectedFrame(const std::function<std::uint8_t(int, int)>& grey) {
  FrameBuffer frame;
  for (int row = 0; row < kFrameHeight; ++row) {
    for (int pair = 0; pair < kFrameWidth / 2; ++pair) {
      // Two pixels share a byte, the left one in the high nibble, so a row takes 40 bytes. With
      // TestGrey, row 0 and pair 1 cover columns 2 and 3, greys 22 and 33, levels 1 and 2, and the
      // byte is 0x12.
      frame[static_cast<std::size_t>(row * 40 + pair)] =
          static_cast<std::uint8_t>(Level(grey(row, 2 * pair)) * 16 + Level(grey(row, 2 * pair + 1)));
    }
  }
  return frame;
}

// Decodes with every decoder, expecting them to agree, and returns the frame.
FrameBuffer DecodeBoth(const FrameImageLayout& layout, const Bytes& image) {
  FrameBuffer portable, fastest;
  // The two frames start with different fill bytes, so a byte that both decoders leave unwritten
  // still makes the comparison fail.
  portable.fill(0xEE);
  fastest.fill(0xDD);
  DecodeFrameImage(layout, image, &portable, Decoder::kPortable);
  // kFastest falls back to the portable loop on a CPU without SSSE3 or a build for another
  // architecture; there the comparison only shows that the whole frame is written the same way
  // twice.
  DecodeFrameImage(layout, image, &fastest, Decoder::kFastest);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a frame.
  EXPECT_EQ(portable, fastest) << "the decoders disagree";
  return portable;
}

// Puts all five layout fields into one string, so a single comparison covers them and a mismatch
// is readable. The row order appears only when the top row is first.
std::string Describe(const FrameImageLayout& layout) {
  return "pixels at " + std::to_string(layout.pixel_offset) + ", " +
         std::to_string(layout.bytes_per_pixel) + " bytes each, green at " +
         std::to_string(layout.green_byte) + (layout.top_row_first ? ", top row first" : "") +
         ", needs " + std::to_string(layout.bytes_needed);
}

// Passes the whole file as the head, which ReadFrameImageHeader allows: it may be longer than
// kFrameImageHeadBytes.
std::optional<FrameImageLayout> Read(const Bytes& file, std::string* what) {
  return ReadFrameImageHeader(file, static_cast<std::int64_t>(file.size()), what);
}

// Overwrites four bytes in little-endian order, as BMP fields are stored; the buffer must already
// reach at + 4. The edits below use it on the pixel offset at 10, the info header size at 14,
// width at 18, height at 22, compression at 30 and the masks from 54. Writing 1078 at 10 gives 36
// 04 00 00 in hex.
void Put32(Bytes* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The bit count at 28 is only two bytes wide and compression starts at 30, so a four-byte write
// there would also clear half of the compression field.
void Put16(Bytes* bytes, std::size_t at, std::uint16_t value) {
  (*bytes)[at] = static_cast<std::uint8_t>(value);
  (*bytes)[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(FrameImage, OnePictureDecodesAlikeInEveryForm) {
  const FrameBuffer expected = ExpectedFrame(TestGrey);
  struct Case {
    BmpForm form;
    const char* layout;
  };
  // The sizes needed follow from the offset. With 24 bits it is offset + 6399 * 3 + 2, ending at
  // the last green byte: 54 + 19197 + 2 = 19253. With 32 bits it is offset + 6400 * 4: 122 + 25600
  // = 25722.
  const Case cases[] = {
      {BmpForm::kClassic, "pixels at 54, 3 bytes each, green at 1, needs 19253"},
      {BmpForm::kV5, "pixels at 138, 3 bytes each, green at 1, needs 19337"},
      {BmpForm::kV4Masks32, "pixels at 122, 4 bytes each, green at 1, needs 25722"},
      {BmpForm::kInfoMasks32, "pixels at 66, 4 bytes each, green at 1, needs 25666"},
      {BmpForm::kRgb32, "pixels at 54, 4 bytes each, green at 1, needs 25654"},
      {BmpForm::kTopRowFirst, "pixels at 54, 3 bytes each, green at 1, top row first, needs 19253"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.form));
    const Bytes file = GreyBmp(TestGrey, c.form);
    std::string what;
    // The header alone is enough to read the layout.
    const std::optional<FrameImageLayout> layout = ReadFrameImageHeader(
        std::span(file).first(kFrameImageHeadBytes), static_cast<std::int64_t>(file.size()), &what);
    // Fatal, because the lines below dereference the layout.
    ASSERT_TRUE(layout) << what;
    EXPECT_EQ(Describe(*layout), c.layout);
    EXPECT_LE(file.size(), kFrameImageReadBytes);
    EXPECT_EQ(DecodeBoth(*layout, file), expected);
  }
}

TEST(FrameImage, TheClassicFormDecodesAsTheFixedOffsetsDo) {
  const Bytes file = GreyBmp(TestGrey, BmpForm::kClassic);
  std::string what;
  const std::optional<FrameImageLayout> layout = Read(file, &what);
  ASSERT_TRUE(layout) << what;
  // Also pins the constant's bytes_needed, which is kImageBytesRead, to the value that the header
  // reader computes.
  ASSERT_EQ(Describe(*layout), Describe(kClassicFrameImageLayout));
  FrameBuffer fixed;
  // This overload takes no layout, only a span of exactly kImageBytesRead bytes, and serves as the
  // reference for the decoder that is told the layout.
  DecodeFrameImage(std::span<const std::uint8_t, kImageBytesRead>(file.data(), kImageBytesRead), &fixed);
  EXPECT_EQ(DecodeBoth(kClassicFrameImageLayout, file), fixed);
}

// Each edit that moves the pixels also rewrites the offset at 10, since the reader takes the
// position from that field alone. Only the layout is checked here, not the decoded picture.
TEST(FrameImage, UnusualButUsableHeaders) {
  struct Case {
    const char* name;
    BmpForm form;
    std::function<void(Bytes*)> edit;
    const char* layout;
  };
  const Case cases[] = {
      {"a colour table or gap before the pixels", BmpForm::kClassic,
       [](Bytes* b) {
         b->insert(b->begin() + 54, 1024, 0x33);
         Put32(b, 10, 54 + 1024);
       },
       "pixels at 1078, 3 bytes each, green at 1, needs 20277"},
      {"an odd pixel offset", BmpForm::kV5,
       [](Bytes* b) {
         b->insert(b->begin() + 138, 0x33);
         Put32(b, 10, 139);
       },
       "pixels at 139, 3 bytes each, green at 1, needs 19338"},
      {"masks of a V5 header without BI_BITFIELDS mean nothing", BmpForm::kV5,
       [](Bytes* b) { Put32(b, 58, 0x12345678); }, "pixels at 138, 3 bytes each, green at 1, needs 19337"},
      {"alpha, blue, green, red: green in byte 2", BmpForm::kV4Masks32,
       [](Bytes* b) {
         // The masks are red, green, blue, alpha in that order. Green's 0x00FF0000 is 0xFF shifted
         // by 16, hence byte 2, and alpha is exactly the byte the other three leave over, as the
         // reader demands.
         Put32(b, 54, 0xFF000000);
         Put32(b, 58, 0x00FF0000);
         Put32(b, 62, 0x0000FF00);
         Put32(b, 66, 0x000000FF);
       },
       "pixels at 122, 4 bytes each, green at 2, needs 25722"},
      {"no alpha mask", BmpForm::kV4Masks32, [](Bytes* b) { Put32(b, 66, 0); },
       "pixels at 122, 4 bytes each, green at 1, needs 25722"},
      {"four masks after a 40-byte header (BI_ALPHABITFIELDS)", BmpForm::kInfoMasks32,
       [](Bytes* b) {
         // Compression 6 makes the reader expect 16 bytes of masks after the 40-byte header
         // instead of 12. The inserted bytes are the alpha mask 0xFF000000, and the headers now
         // end at 14 + 40 + 16 = 70.
         Put32(b, 30, 6);
         b->insert(b->begin() + 66, {0, 0, 0, 0xFF});
         Put32(b, 10, 70);
       },
       "pixels at 70, 4 bytes each, green at 1, needs 25670"},
      {"a 56-byte header with four masks", BmpForm::kV4Masks32,
       [](Bytes* b) {
         // Keeps the four masks at 54 to 69 and drops the 52 header bytes after them, so the
         // pixels move from 122 to 70.
         Put32(b, 14, 56);
         b->erase(b->begin() + 14 + 56, b->begin() + 14 + 108);
         Put32(b, 10, 70);
       },
       "pixels at 70, 4 bytes each, green at 1, needs 25670"},
      {"pixels as far after the header as they may be", BmpForm::kClassic,
       [](Bytes* b) {
         // Lands exactly on the limit, which is still accepted; the refusal test goes one byte
         // further.
         b->insert(b->begin() + 54, kLargestPixelOffset - 54, 0x33);
         Put32(b, 10, kLargestPixelOffset);
       },
       "pixels at 1048576, 3 bytes each, green at 1, needs 1067775"},
  };
  for (const Case& c : cases) {
    Bytes file = GreyBmp(TestGrey, c.form);
    c.edit(&file);
    std::string what;
    const std::optional<FrameImageLayout> layout = Read(file, &what);
    ASSERT_TRUE(layout) << c.name << ": " << what;
    EXPECT_EQ(Describe(*layout), c.layout) << c.name;
  }
}

TEST(FrameImage, RefusedHeadersSayWhatTheFileIs) {
  struct Case {
    const char* name;
    BmpForm form;
    std::function<void(Bytes*)> edit;
    const char* what;
  };
  // The returned lambda holds its own copy of the bytes, because it is kept in a std::function
  // after the parameter is gone.
  auto becomes = [](Bytes bytes) { return [bytes](Bytes* b) { *b = bytes; }; };
  // The expected texts depend on the order of the reader's checks: signature, header size, picture
  // size, compression, depth, masks, pixel offset and last the file length. So a file claiming 640
  // x 480 is refused for its size, not as cut short, and the RLE cases name the compression, not
  // the palette.
  const Case cases[] = {
      // Another size, either row order.
      {"640 x 480", BmpForm::kClassic, [](Bytes* b) { Put32(b, 18, 640); Put32(b, 22, 480); },
       "640 \xC3\x97 480"},
      {"one row too many", BmpForm::kClassic, [](Bytes* b) { Put32(b, 22, 81); }, "80 \xC3\x97 81"},
      {"top row first, one row short", BmpForm::kTopRowFirst,
       [](Bytes* b) { Put32(b, 22, static_cast<std::uint32_t>(-79)); }, "80 \xC3\x97 79"},
      {"negative width", BmpForm::kClassic,
       [](Bytes* b) { Put32(b, 18, static_cast<std::uint32_t>(-80)); }, "-80 \xC3\x97 80"},
      // Depths other than 24 and 32 bits.
      {"8-bit", BmpForm::kClassic, [](Bytes* b) { Put16(b, 28, 8); }, "8-bit palette"},
      {"4-bit", BmpForm::kClassic, [](Bytes* b) { Put16(b, 28, 4); }, "4-bit palette"},
      {"1-bit", BmpForm::kClassic, [](Bytes* b) { Put16(b, 28, 1); }, "1-bit palette"},
      {"16-bit", BmpForm::kClassic, [](Bytes* b) { Put16(b, 28, 16); }, "16-bit colour"},
      {"16-bit with masks", BmpForm::kInfoMasks32, [](Bytes* b) { Put16(b, 28, 16); }, "16-bit colour"},
      {"64-bit", BmpForm::kClassic, [](Bytes* b) { Put16(b, 28, 64); }, "a BMP with 64 bits per pixel"},
      {"24-bit with masks", BmpForm::kInfoMasks32, [](Bytes* b) { Put16(b, 28, 24); },
       "24-bit with channel masks"},
      // Compression.
      {"RLE8", BmpForm::kClassic, [](Bytes* b) { Put32(b, 30, 1); Put16(b, 28, 8); }, "RLE-compressed"},
      {"RLE4", BmpForm::kClassic, [](Bytes* b) { Put32(b, 30, 2); Put16(b, 28, 4); }, "RLE-compressed"},
      {"JPEG", BmpForm::kClassic, [](Bytes* b) { Put32(b, 30, 4); Put16(b, 28, 0); }, "JPEG-compressed"},
      {"PNG", BmpForm::kV5, [](Bytes* b) { Put32(b, 30, 5); Put16(b, 28, 0); }, "PNG-compressed"},
      {"CMYK", BmpForm::kClassic, [](Bytes* b) { Put32(b, 30, 11); }, "compressed (method 11)"},
      // Channel masks that are not whole, distinct bytes.
      {"5-6-5 green mask", BmpForm::kInfoMasks32, [](Bytes* b) { Put32(b, 58, 0x000007E0); },
       "32-bit with unusual channel masks"},
      {"10-bit channels", BmpForm::kV4Masks32,
       [](Bytes* b) { Put32(b, 54, 0x3FF00000); Put32(b, 58, 0x000FFC00); Put32(b, 62, 0x000003FF); },
       "32-bit with unusual channel masks"},
      {"red and blue in one byte", BmpForm::kV4Masks32, [](Bytes* b) { Put32(b, 54, 0x000000FF); },
       "32-bit with unusual channel masks"},
      {"alpha over red", BmpForm::kV4Masks32, [](Bytes* b) { Put32(b, 66, 0x00FF0000); },
       "32-bit with unusual channel masks"},
      // Other headers.
      {"OS/2 1.x", BmpForm::kClassic, [](Bytes* b) { Put32(b, 14, 12); }, "an OS/2 bitmap"},
      {"OS/2 2.x", BmpForm::kClassic, [](Bytes* b) { Put32(b, 14, 64); }, "an OS/2 bitmap"},
      {"OS/2 bitmap array", BmpForm::kClassic, [](Bytes* b) { (*b)[1] = 'A'; }, "an OS/2 bitmap"},
      {"unknown header size", BmpForm::kClassic, [](Bytes* b) { Put32(b, 14, 200); },
       "a BMP with an unknown 200-byte header"},
      {"pixels inside the header", BmpForm::kV5, [](Bytes* b) { Put32(b, 10, 54); },
       "a damaged BMP whose pixels start inside its header"},
      {"masks after the pixel offset", BmpForm::kInfoMasks32, [](Bytes* b) { Put32(b, 10, 54); },
       "a damaged BMP whose pixels start inside its header"},
      // Pixels that no program puts so far in, whatever the file's size.
      {"pixels a byte too far in", BmpForm::kClassic, [](Bytes* b) { Put32(b, 10, kLargestPixelOffset + 1); },
       "a damaged BMP whose pixels start at byte 1048577, far past where an 80 \xC3\x97 80 image keeps them"},
      {"pixels at 4 GB", BmpForm::kClassic, [](Bytes* b) { Put32(b, 10, 0xFFFF0000); },
       "a damaged BMP whose pixels start at byte 4294901760, far past where an 80 \xC3\x97 80 image keeps them"},
      // Not BMPs at all.
      {"empty", BmpForm::kClassic, [](Bytes* b) { b->clear(); }, "empty"},
      {"PNG file", BmpForm::kClassic, becomes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}), "a PNG image"},
      {"JPEG file", BmpForm::kClassic, becomes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}), "a JPEG image"},
      {"GIF file", BmpForm::kClassic, becomes({'G', 'I', 'F', '8', '9', 'a'}), "a GIF image"},
      {"text", BmpForm::kClassic, becomes({'h', 'e', 'l', 'l', 'o', '\n'}), "not a BMP image"},
      {"one byte", BmpForm::kClassic, [](Bytes* b) { b->resize(1); }, "not a BMP image"},
      // Cut short inside the headers.
      {"cut in the file header", BmpForm::kClassic, [](Bytes* b) { b->resize(10); },
       "cut short: 10 bytes, but its header needs 54"},
      {"cut in the V5 header", BmpForm::kV5, [](Bytes* b) { b->resize(100); },
       "cut short: 100 bytes, but its header needs 138"},
      {"cut in the masks", BmpForm::kInfoMasks32, [](Bytes* b) { b->resize(60); },
       "cut short: 60 bytes, but its header needs 66"},
  };
  for (const Case& c : cases) {
    Bytes file = GreyBmp(TestGrey, c.form);
    c.edit(&file);
    // A new string for each case, so a refusal that sets no message cannot pass on the previous
    // case's text.
    std::string what;
    const std::optional<FrameImageLayout> layout = Read(file, &what);
    EXPECT_FALSE(layout) << c.name << ": " << Describe(layout.value_or(FrameImageLayout{}));
    EXPECT_EQ(what, c.what) << c.name;
  }
}

TEST(FrameImage, EveryShortenedFileIsRefused) {
  for (BmpForm form : kForms) {
    SCOPED_TRACE(Name(form));
    const Bytes file = GreyBmp(TestGrey, form);
    std::string what;
    ASSERT_TRUE(Read(file, &what)) << what;
    const std::size_t needed = Read(file, &what)->bytes_needed;
    // Tries each length from 0 to needed - 1, so cuts fall in the file header, the info header,
    // the masks and the pixels.
    for (std::size_t size = 0; size < needed; ++size) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
      ASSERT_FALSE(Read(cut, &what)) << "accepted at " << size << " bytes";
    }
    // Here `what` still holds the message of the last cut, one byte short of enough.
    EXPECT_EQ(what, "cut short: " + std::to_string(needed - 1) + " bytes, but its pixels need " +
                        std::to_string(needed));
    // A file cut after the last green byte still holds the whole picture.
    const Bytes whole_picture(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(needed));
    ASSERT_TRUE(Read(whole_picture, &what)) << what;
    // The buffer ends exactly at bytes_needed, and the comparison with the full picture shows that
    // this limit does not lose the last pixel.
    EXPECT_EQ(DecodeBoth(*Read(whole_picture, &what), whole_picture), ExpectedFrame(TestGrey));
    // The header may be read alone; the file's size still decides.
    EXPECT_FALSE(ReadFrameImageHeader(std::span(file).first(kFrameImageHeadBytes),
                                      static_cast<std::int64_t>(needed) - 1, &what));
  }
}

// The layouts are built by hand because the header reader gives green byte 1 for 24-bit files,
// while the decoders take any position. The loops cover 7 green positions, 8 offsets and 2 row
// orders, 112 layouts in all.
TEST(FrameImage, TheDecodersAgreeOnEveryLayout) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20240229);
  for (std::size_t bytes_per_pixel : {3, 4}) {
    for (std::size_t green_byte = 0; green_byte < bytes_per_pixel; ++green_byte) {
      for (std::size_t offset : {54, 55, 57, 66, 122, 138, 139, 1078}) {
        for (bool top_row_first : {false, true}) {
          FrameImageLayout layout{.pixel_offset = offset, .bytes_per_pixel = bytes_per_pixel,
                                  .green_byte = green_byte, .top_row_first = top_row_first,
                                  .bytes_needed = offset + 6399 * bytes_per_pixel +
                                                  (bytes_per_pixel == 3 ? green_byte + 1 : 4)};
          SCOPED_TRACE(Describe(layout));
          // Exactly as long as needed, so that a read past the end shows
          // under the address sanitizer.
          Bytes image(layout.bytes_needed);
          for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
          // No expected picture exists for random bytes; the comparison inside DecodeBoth is the
          // whole check.
          DecodeBoth(layout, image);
        }
      }
    }
  }
}

#ifndef _WIN32  // the tools are Linux programs, run with fork and exec
// Pictures written by the tools that users convert their frames with.
class FrameImageToolsTest : public testing::TempFolderTest {
 protected:
  // The shell searches PATH and exits with 0 when it finds the tool. The name is pasted into the
  // command line as it is, so pass only a plain program name.
  static bool Have(const std::string& tool) {
    return testing::RunProgram("/bin/sh", {"-c", "command -v " + tool}).exit_status == 0;
  }

  // A colour picture whose green is TestGrey, as a PPM file.
  std::string WritePpm() {
    // A binary PPM: the text header with size and largest value, then red, green and blue bytes,
    // row by row from the top.
    const std::string head = "P6\n80 80\n255\n";
    Bytes ppm(head.begin(), head.end());
    for (int row = 0; row < kFrameHeight; ++row) {
      for (int col = 0; col < kFrameWidth; ++col) {
        const std::uint8_t grey = TestGrey(row, col);
        // Flipping a different high bit in red and in blue keeps both apart from green, so
        // decoding the wrong channel shows. A grey of 49 gets red 113 and blue 177, which are
        // levels 3, 7 and 11.
        ppm.insert(ppm.end(),
                   {static_cast<std::uint8_t>(grey ^ 0x40), grey, static_cast<std::uint8_t>(grey ^ 0x80)});
      }
    }
    testing::WriteFile(Path("in.ppm"), ppm);
    return Path("in.ppm");
  }

  // Runs the tool, which writes out.bmp, and checks the BMP decodes to the picture.
  void ExpectReadable(const std::string& program, std::vector<std::string> args, const char* layout) {
    SCOPED_TRACE(program + " " + args.back());
    // Calls within one test share this path, so the earlier output is deleted first; otherwise a
    // tool that wrote nothing could pass with the old file.
    const std::string out = Path("out.bmp");
    ::unlink(out.c_str());
    // The caller's last argument is a prefix for the output path: "" leaves the path alone and
    // "BMP3:" puts the format in front of it. The list must therefore never be empty.
    args.back() = args.back() + out;
    const testing::ProgramRun run = testing::RunProgram(program, args);
    // A fatal failure here leaves only this helper, so the test's later calls still run.
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const Bytes file = testing::ReadFile(out);
    std::string what;
    const std::optional<FrameImageLayout> read = Read(file, &what);
    ASSERT_TRUE(read) << what;
    EXPECT_EQ(Describe(*read), layout);
    EXPECT_EQ(DecodeBoth(*read, file), ExpectedFrame(TestGrey));
  }
};

TEST_F(FrameImageToolsTest, ImageMagick) {
  const std::string convert = "/usr/bin/convert";
  if (::access(convert.c_str(), X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string in = WritePpm();
  ExpectReadable(convert, {in, ""}, "pixels at 138, 3 bytes each, green at 1, needs 19337");
  ExpectReadable(convert, {in, "BMP3:"}, "pixels at 54, 3 bytes each, green at 1, needs 19253");
  // An alpha channel makes the pixels four bytes: 138 + 25600 = 25738, the most that an image with
  // its pixels right after its headers can need.
  ExpectReadable(convert, {in, "-alpha", "on", ""}, "pixels at 138, 4 bytes each, green at 1, needs 25738");
}

TEST_F(FrameImageToolsTest, Ffmpeg) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string in = WritePpm();
  for (const char* pix_fmt : {"bgr24", "bgra"}) {
    // Started through env so that it is found on PATH, as Have looked for it. The layout is chosen
    // by comparing a string_view, since == on two char pointers would compare addresses.
    ExpectReadable("/usr/bin/env", {"ffmpeg", "-loglevel", "error", "-i", in, "-pix_fmt", pix_fmt, ""},
                   std::string_view(pix_fmt) == "bgr24"
                       ? "pixels at 54, 3 bytes each, green at 1, needs 19253"
                       : "pixels at 54, 4 bytes each, green at 1, needs 25654");
  }
}
#endif

}  // namespace
}  // namespace zezoreduz
