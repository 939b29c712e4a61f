/*
 * Unpacks 4-bit frames into 8-bit grey pictures, writes small labels into such pictures and
 * encodes them as PNG bytes in memory. The functions share nothing but the GreyImage they are
 * handed: FramePicture makes one, DrawText changes one in place and EncodePng only reads one. Text
 * therefore has to be drawn before encoding to appear in the PNG.
 */
#include "cli/picture.h"

#include <png.h>

namespace zezoreduz {

GreyImage FramePicture(const FrameBuffer& frame) {
  GreyImage picture(kFrameWidth, kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      // Two pixels share a byte, the left one in the high four bits: x = 5 lands in byte 2 of its
      // row and, being odd, takes the low half.
      std::uint8_t pair = frame[static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(x / 2)];
      int level = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
      // Times 17 spreads the levels over the full grey range: 0 stays 0, 8 gives 136 and 15 gives
      // 255.
      picture.at(x, y) = static_cast<std::uint8_t>(level * 17);
    }
  }
  return picture;
}

std::vector<std::uint8_t> EncodePng(const GreyImage& image, std::string* err) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    *err = png.message;
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    *err = png.message;
    return {};
  }
  // size now holds the count really written, so a surplus from the measuring call is cut off.
  bytes.resize(size);
  return bytes;
}

namespace {

struct Glyph {
  char character;
  const char* rows[kGlyphHeight];  // 5 columns each, '#' set
};

constexpr Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'#', {" # # ", " # # ", "#####", " # # ", "#####", " # # ", " # # "}},
    {':', {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
};

// Null for a character without a glyph, a space included; DrawText then just leaves a gap.
const Glyph* FindGlyph(char c) {
  for (const Glyph& glyph : kFont) {
    if (glyph.character == c) return &glyph;
  }
  return nullptr;
}

}  // namespace

// x and y are the top left corner of the first character. Only set dots are painted, so the
// background shows through, and dots outside the image are dropped one by one, which lets a label
// run over an edge.
void DrawText(GreyImage* image, int x, int y, const std::string& text, std::uint8_t shade) {
  for (char c : text) {
    if (const Glyph* glyph = FindGlyph(c)) {
      for (int row = 0; row < kGlyphHeight; ++row) {
        for (int col = 0; col < 5; ++col) {
          int px = x + col, py = y + row;
          if (glyph->rows[row][col] == '#' && px >= 0 && py >= 0 && px < image->width &&
              py < image->height) {
            image->at(px, py) = shade;
          }
        }
      }
    }
    x += kGlyphAdvance;
  }
}

}  // namespace zezoreduz
