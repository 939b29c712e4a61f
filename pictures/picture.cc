/*
 * Turns packed four-bit frames into greyscale pictures, draws short labels into pictures from a
 * built-in bitmap font, and passes pictures to EncodeGreyPng to become files. FindGlyph is the one
 * lookup behind both InFont and DrawText, so a caller can ask beforehand whether a text has all
 * its glyphs. Nothing here keeps state between calls.
 */
#include "pictures/picture.h"

#include <algorithm>

#include "pictures/png_writer.h"

namespace zezoreduz {

GreyImage FramePicture(const FrameBuffer& frame) {
  GreyImage picture(kFrameWidth, kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      // Two pixels share a byte, the left one in the high four bits: 0x3A gives levels 3 and 10,
      // stored as 51 and 170. Level 15 becomes 255, full white.
      std::uint8_t pair = frame[static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(x / 2)];
      int level = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
      picture.at(x, y) = static_cast<std::uint8_t>(level * 17);
    }
  }
  return picture;
}

std::vector<std::uint8_t> EncodePng(const GreyImage& image, std::string* err) {
  return EncodeGreyPng(image.width, image.height, image.pixels, err);
}

namespace {

// Each row string needs its five characters, since DrawText reads columns 0 to 4 without looking
// for the string's end.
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
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'m', {"     ", "     ", "## # ", "# # #", "# # #", "#   #", "#   #"}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'s', {"     ", "     ", " ### ", "#    ", " ### ", "    #", "#### "}},
};

// Null for a character without a glyph, the space among them, so callers must test the result.
const Glyph* FindGlyph(char c) {
  for (const Glyph& glyph : kFont) {
    if (glyph.character == c) return &glyph;
  }
  return nullptr;
}

}  // namespace

bool InFont(std::string_view text) {
  // A space is drawn as the room every character takes.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || FindGlyph(c) != nullptr; });
}

void DrawText(GreyImage* image, int x, int y, const std::string& text, std::uint8_t shade) {
  for (char c : text) {
    if (const Glyph* glyph = FindGlyph(c)) {
      for (int row = 0; row < kGlyphHeight; ++row) {
        for (int col = 0; col < 5; ++col) {
          int px = x + col, py = y + row;
          // Clips pixel by pixel, so text may run over an edge. at() checks no bounds, and a px
          // past the right edge would land in the next row.
          if (glyph->rows[row][col] == '#' && px >= 0 && py >= 0 && px < image->width &&
              py < image->height) {
            image->at(px, py) = shade;
          }
        }
      }
    }
    // Moves on even where no glyph was found: in "1 2" the 2 starts 12 pixels after the 1.
    x += kGlyphAdvance;
  }
}

}  // namespace zezoreduz
