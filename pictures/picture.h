#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "track/track_encoder.h"

namespace zezoreduz {

/// An 8-bit greyscale picture, rows top first.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height

  GreyImage() = default;
  GreyImage(int w, int h, std::uint8_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  std::uint8_t& at(int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

/// A frame's picture, 80 x 80, each level 0 ... 15 shown as 17 x level.
GreyImage FramePicture(const FrameBuffer& frame);

/// The PNG file of `image`; empty and *err on failure.
std::vector<std::uint8_t> EncodePng(const GreyImage& image, std::string* err);

/// The built-in font: the size of its glyphs above the line and the rows its
/// tails take below it, and the width each character takes, at a scale of 1.
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphDescent = 2;
inline constexpr int kGlyphAdvance = 6;

/// Draws `text` with its top left at x, y in `shade`, each pixel of the font
/// drawn as `scale` x `scale` pixels. The font knows the printable ASCII
/// characters; others are skipped, leaving their place empty.
void DrawText(GreyImage* image, int x, int y, std::string_view text, std::uint8_t shade, int scale = 1);

/// True when the font knows every character of `text`.
bool InFont(std::string_view text);

/// `text` as the font can draw it: each character it does not know (a
/// control character, or one beyond ASCII, whatever its UTF-8 bytes) as "?".
std::string FontText(std::string_view text);

}  // namespace zezoreduz
