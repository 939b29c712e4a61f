#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/png_writer.h"
#include "track/track_encoder.h"

// The sheet of a whole disc: a title and a few lines about the disc, then a
// row for each track, its label beside frames taken across it, on a white
// ground, to print as a label or an insert. As a PNG picture, its text in
// the built-in font; or as an SVG drawing, its text in the printer's own
// fonts and the frames as PNG pictures inside it.

namespace zezoreduz {

/// The frames a row shows of its track, side by side.
inline constexpr int kDiscSheetColumns = 8;
/// The characters a row's label holds across.
inline constexpr int kDiscSheetLabelCharacters = 26;
/// The width the sheet prints at, as its PNG file states: a CD case's insert.
inline constexpr double kDiscSheetPrintedMetres = 0.120;

/// How a sheet is written.
enum class SheetFormat { kPng, kSvg };

/// A track's row: its label, a line at a time, and its frames.
struct DiscSheetRow {
  std::vector<std::string> label;
  std::int64_t frames = 0;
};

/// The frames a row shows of a track of `frames` frames, in order: the middle
/// frame of each eighth of it, or every frame of a track of fewer than eight.
std::vector<std::int64_t> DiscSheetFrames(std::int64_t frames);

/// The picture of a sheet, written a row at a time as the frames arrive, so
/// that only that row is ever held. Texts are cut short, ending in "...",
/// where they would not fit. In a PNG picture they are drawn in the
/// built-in font, a character it lacks as "?"; in an SVG drawing the
/// control characters and bytes that are no UTF-8 of a text show as
/// escapes, as in messages. Positions and sizes are in the PNG picture's
/// pixels, the SVG drawing's units.
class DiscSheet {
 public:
  /// `title` across the top in large letters, the `heading` lines below it,
  /// then a row for each of `rows`.
  DiscSheet(std::string title, std::vector<std::string> heading, std::vector<DiscSheetRow> rows,
            SheetFormat format = SheetFormat::kPng);

  int width() const { return width_; }
  std::int64_t height() const;
  /// Where the picture of the `cell`-th frame of row `row` goes: its top
  /// left corner. Each frame is drawn twice its size, 160 x 160.
  int FrameLeft(int cell) const;
  std::int64_t FrameTop(std::size_t row) const;

  /// Starts the picture, handing its file's bytes to `sink`. False and *err
  /// when the sink fails.
  bool Start(PngWriter::Sink sink, std::string* err);
  /// Adds `picture`, frame DiscSheetFrames(...)[cell] of row `row`'s track;
  /// rows come in order, and the cells of a row in order. False and *err
  /// when the sink fails.
  bool Add(std::size_t row, int cell, const FrameBuffer& picture, std::string* err);
  /// Ends the picture. False and *err when the sink fails.
  bool Finish(std::string* err);

 private:
  bool BeginRow(std::string* err);
  bool Flush(const GreyImage& strip, std::string* err);
  bool EndRow(std::string* err);
  int HeadingHeight() const;
  // The SVG drawing's text.
  bool Write(const std::string& text, std::string* err);
  std::string SvgText(int x, std::int64_t y, const std::string& text, int characters, int scale) const;
  std::string SvgRule(std::int64_t y) const;

  std::string title_;
  std::vector<std::string> heading_;
  std::vector<DiscSheetRow> rows_;
  SheetFormat format_;
  int width_;
  GreyImage strip_;
  std::size_t row_ = 0;  // the row being drawn
  PngWriter png_;
  PngWriter::Sink sink_;  // the SVG drawing's
};

}  // namespace zezoreduz
