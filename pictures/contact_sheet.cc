/*
 * Lays frames out ten to a row on a grey ground and streams them to a PngWriter, keeping one row
 * of cells in strip_. Start writes the top margin, Add first writes out the rows before its cell
 * and then paints it, and Finish writes the rest, so the calls must come in that order. strip_row_
 * ties them together: it counts the strips written and is thereby the row now being painted.
 */
#include "pictures/contact_sheet.h"

#include <algorithm>
#include <span>
#include <vector>

namespace zezoreduz {

namespace {

constexpr int kScale = 2;
constexpr int kColumns = 10;
constexpr int kMargin = 6;
constexpr int kLabelHeight = kGlyphHeight + 4;
constexpr int kCellWidth = kFrameWidth * kScale + kMargin;
constexpr int kCellHeight = kFrameHeight * kScale + kLabelHeight + kMargin;
constexpr std::uint8_t kBackground = 40;
constexpr std::uint8_t kLabel = 230;

// "12  0:00.80": the frame's number and its time at 15 frames a second.
std::string Label(std::int64_t frame) { return std::to_string(frame) + "  " + PlayingTime(frame); }

}  // namespace

// For 13 frames the width is 6 + 10 * 166 = 1666 and there are (13 + 9) / 10 = 2 rows of cells.
// strip_ is built from width_, so width_ must stay declared before it.
ContactSheet::ContactSheet(std::int64_t shown)
    : width_(kMargin + static_cast<int>(std::min<std::int64_t>(shown, kColumns)) * kCellWidth),
      cell_rows_((shown + kColumns - 1) / kColumns),
      strip_(width_, kCellHeight, kBackground) {}

bool ContactSheet::Start(PngWriter::Sink sink, std::string* err) {
  if (!png_.Start(width_, kMargin + cell_rows_ * kCellHeight, std::move(sink), err)) return false;
  const std::vector<std::uint8_t> margin(static_cast<std::size_t>(width_), kBackground);
  for (int y = 0; y < kMargin; ++y) {
    if (!png_.AddRow(margin, err)) return false;
  }
  return true;
}

bool ContactSheet::Add(std::int64_t cell, std::int64_t frame, const FrameBuffer& picture,
                       std::string* err) {
  // Cell 20 needs strips 0 and 1 written first. A written strip cannot be reopened, which is why
  // cells must come in order.
  while (strip_row_ < cell / kColumns) {
    if (!FlushStrip(err)) return false;
  }
  DrawFrame(kMargin + static_cast<int>(cell % kColumns) * kCellWidth, frame, picture);
  return true;
}

bool ContactSheet::Finish(std::string* err) {
  while (strip_row_ < cell_rows_) {
    if (!FlushStrip(err)) return false;
  }
  return png_.Finish(err);
}

void ContactSheet::DrawFrame(int left, std::int64_t frame, const FrameBuffer& picture) {
  GreyImage small = FramePicture(picture);
  for (int y = 0; y < kFrameHeight * kScale; ++y) {
    for (int x = 0; x < kFrameWidth * kScale; ++x) {
      strip_.at(left + x, y) = small.at(x / kScale, y / kScale);
    }
  }
  DrawText(&strip_, left, kFrameHeight * kScale + 3, Label(frame), kLabel);
}

bool ContactSheet::FlushStrip(std::string* err) {
  for (int y = 0; y < kCellHeight; ++y) {
    if (!png_.AddRow(std::span(strip_.pixels)
                         .subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_),
                                  static_cast<std::size_t>(width_)),
                     err)) {
      return false;
    }
  }
  // Clears the old frames, so that a last row of fewer than ten ends in plain background.
  std::fill(strip_.pixels.begin(), strip_.pixels.end(), kBackground);
  ++strip_row_;
  return true;
}

}  // namespace zezoreduz
