/*
 * Builds 80 x 80 BMP files field by field in several header and pixel layouts. ShapeOf turns a
 * form into header size, depth, compression and row order, and MakeBmp follows that shape through
 * the headers, the masks and the pixels. GreyBmp is MakeBmp with colours derived from one grey
 * value. Fields are appended in file order, so leaving one out or moving it shifts what lies
 * behind it.
 */
#include "samples/bmp.h"

#include "samples/byte_writer.h"

namespace zezoreduz {

namespace {

constexpr int kSize = 80;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;
// The masks apply to the four stored bytes read as one little-endian number: blue, first in the
// file, is the lowest byte.
constexpr std::uint32_t kRedMask = 0x00FF0000;
constexpr std::uint32_t kGreenMask = 0x0000FF00;
constexpr std::uint32_t kBlueMask = 0x000000FF;
constexpr std::uint32_t kAlphaMask = 0xFF000000;
constexpr std::uint32_t kSrgb = 0x73524742;  // "BGRs"
constexpr std::uint32_t kPictureIntent = 4;
constexpr std::uint32_t kDotsPerMetre = 2835;  // 72 dots per inch

struct Shape {
  std::uint32_t info_size;
  std::uint16_t bits;
  std::uint32_t compression;
  bool masks_follow;  // three masks after a 40-byte header
  bool top_row_first;
};

Shape ShapeOf(BmpForm form) {
  switch (form) {
    case BmpForm::kClassic: return {40, 24, kRgb, false, false};
    case BmpForm::kV5: return {124, 24, kRgb, false, false};
    case BmpForm::kV4Masks32: return {108, 32, kBitFields, false, false};
    case BmpForm::kInfoMasks32: return {40, 32, kBitFields, true, false};
    case BmpForm::kRgb32: return {40, 32, kRgb, false, false};
    case BmpForm::kTopRowFirst: return {40, 24, kRgb, false, true};
  }
  // Reached only by a value outside the enumerators, which gets the classic shape.
  return {40, 24, kRgb, false, false};
}

// The V4 and V5 fields after the 40 bytes of BITMAPINFOHEADER, as ImageMagick
// fills them: masks, sRGB, and no end points, gamma or profile.
void PutV4AndV5Fields(std::vector<std::uint8_t>* bmp, std::uint32_t info_size) {
  for (std::uint32_t mask : {kRedMask, kGreenMask, kBlueMask, kAlphaMask}) PutLittleEndian(bmp, mask, 4);
  PutLittleEndian(bmp, kSrgb, 4);
  // The 40 bytes before, 16 of masks, 4 of colour space and these 48 make the 108 of V4; the 16
  // written after the return below make the 124 of V5.
  for (int i = 0; i < 9 + 3; ++i) PutLittleEndian(bmp, 0, 4);  // end points, gamma
  if (info_size < 124) return;
  PutLittleEndian(bmp, kPictureIntent, 4);
  for (int i = 0; i < 3; ++i) PutLittleEndian(bmp, 0, 4);  // profile offset, size; reserved
}

}  // namespace

std::vector<std::uint8_t> MakeBmp(const std::function<BmpPixel(int row, int col)>& pixel, BmpForm form) {
  const Shape shape = ShapeOf(form);
  // 19,200 bytes at 24 bits and 25,600 at 32. A row takes 240 or 320 bytes, already a multiple of
  // four, so it needs none of the padding BMP asks for.
  const std::uint32_t pixel_bytes = kSize * kSize * shape.bits / 8u;
  // Comes to 54 for the classic form, 66 where masks follow, 122 for V4 and 138 for V5.
  const std::uint32_t pixel_offset = kFileHeaderSize + shape.info_size + (shape.masks_follow ? 12 : 0);
  std::vector<std::uint8_t> bmp;
  bmp.reserve(pixel_offset + pixel_bytes);
  PutText(&bmp, "BM");
  PutLittleEndian(&bmp, pixel_offset + pixel_bytes, 4);
  PutLittleEndian(&bmp, 0, 4);  // reserved
  PutLittleEndian(&bmp, pixel_offset, 4);
  PutLittleEndian(&bmp, shape.info_size, 4);
  PutLittleEndian(&bmp, kSize, 4);
  // -80 wraps to 0xFFFFFFB0 and is written as B0 FF FF FF; a negative height tells readers that
  // the top row comes first.
  PutLittleEndian(&bmp, static_cast<std::uint32_t>(shape.top_row_first ? -kSize : kSize), 4);
  PutLittleEndian(&bmp, 1, 2);  // planes
  PutLittleEndian(&bmp, shape.bits, 2);
  PutLittleEndian(&bmp, shape.compression, 4);
  PutLittleEndian(&bmp, pixel_bytes, 4);
  PutLittleEndian(&bmp, kDotsPerMetre, 4);
  PutLittleEndian(&bmp, kDotsPerMetre, 4);
  PutLittleEndian(&bmp, 0, 4);  // colours used
  PutLittleEndian(&bmp, 0, 4);  // colours important
  if (shape.info_size > 40) PutV4AndV5Fields(&bmp, shape.info_size);
  if (shape.masks_follow) {
    for (std::uint32_t mask : {kRedMask, kGreenMask, kBlueMask}) PutLittleEndian(&bmp, mask, 4);
  }
  for (int stored = 0; stored < kSize; ++stored) {
    // Unless the top row comes first, stored row 0 is picture row 79, so `pixel` is called from
    // the bottom row up.
    const int row = shape.top_row_first ? stored : kSize - 1 - stored;
    for (int col = 0; col < kSize; ++col) {
      const BmpPixel p = pixel(row, col);
      bmp.insert(bmp.end(), {p.blue, p.green, p.red});
      if (shape.bits == 32) bmp.push_back(static_cast<std::uint8_t>(p.green ^ 0xC0));
    }
  }
  return bmp;
}

std::vector<std::uint8_t> GreyBmp(const std::function<std::uint8_t(int row, int col)>& grey,
                                  BmpForm form) {
  // Flipping bit 7 (blue) or bit 6 (red) moves a value by 128 or 64, which is
  // always to another level.
  return MakeBmp(
      [&](int row, int col) {
        // A grey of 0x50 gives blue 0xD0, red 0x10 and, at 32 bits, a fourth byte of 0x90, so all
        // four differ in their high four bits.
        const std::uint8_t g = grey(row, col);
        return BmpPixel{.blue = static_cast<std::uint8_t>(g ^ 0x80),
                        .green = g,
                        .red = static_cast<std::uint8_t>(g ^ 0x40)};
      },
      form);
}

}  // namespace zezoreduz
