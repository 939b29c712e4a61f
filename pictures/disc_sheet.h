#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/png_writer.h"
#include "track/track_encoder.h"

// The sheet of a whole disc: a title and a few lines about the disc, then a
// row for each track, its label beside frames taken across it, as one PNG
// picture on a white ground, to print as a label or an insert.

namespace zezoreduz {

/// The frames a row shows of its track, side by side.
inline constexpr int kDiscSheetColumns = 8;
/// The characters a row's label holds across.
inline constexpr int kDiscSheetLabelCharacters = 26;
/// The width the sheet prints at, as its PNG file states: a CD case's insert.
inline constexpr double kDiscSheetPrintedMetres = 0.120;

/// A track's row: its label, a line at a time, and its frames.
struct DiscSheetRow {
  std::vector<std::string> label;
  std::int64_t frames = 0;
};

/// The frames a row shows of a track of `frames` frames, in order: the middle
/// frame of each eighth of it, or every frame of a track of fewer than eight.
std::vector<std::int64_t> DiscSheetFrames(std::int64_t frames);

/// The picture of a sheet, handed to the PNG writer a row at a time as the
/// frames arrive, so that only that row is ever held. Texts are drawn in the
/// built-in font (a character it lacks as "?") and cut short, ending in
/// "...", where they would not fit.
class DiscSheet {
 public:
  /// `title` across the top in large letters, the `heading` lines below it,
  /// then a row for each of `rows`.
  DiscSheet(std::string title, std::vector<std::string> heading, std::vector<DiscSheetRow> rows);

  int width() const { return width_; }
  std::int64_t height() const;
  /// Where the picture of the `cell`-th frame of row `row` goes: its top
  /// left corner. Each frame is drawn twice its size, 160 x 160.
  int FrameLeft(int cell) const;
  std::int64_t FrameTop(std::size_t row) const;

  /// Starts the picture, handing its bytes to `sink`. False and *err when
  /// the sink fails.
  bool Start(PngWriter::Sink sink, std::string* err);
  /// Adds `picture`, frame DiscSheetFrames(...)[cell] of row `row`'s track;
  /// rows come in order, and the cells of a row in order. False and *err
  /// when the sink fails.
  bool Add(std::size_t row, int cell, const FrameBuffer& picture, std::string* err);
  /// Ends the picture. False and *err when the sink fails.
  bool Finish(std::string* err);

 private:
  void BeginRow();
  bool Flush(const GreyImage& strip, std::string* err);
  bool FlushRow(std::string* err);
  int HeadingHeight() const;

  std::string title_;
  std::vector<std::string> heading_;
  std::vector<DiscSheetRow> rows_;
  int width_;
  GreyImage strip_;
  std::size_t row_ = 0;  // the row that strip_ holds
  PngWriter png_;
};

}  // namespace zezoreduz
