#pragma once

#include <cstdint>
#include <string>

#include "pictures/picture.h"
#include "pictures/png_writer.h"
#include "track/track_encoder.h"

// A contact sheet: frames of a track side by side, enlarged and labelled,
// as one PNG picture.

namespace zezoreduz {

/// Ten thousand frames make a sheet 177,006 pixels high: about as much as
/// picture viewers open.
inline constexpr std::int64_t kMaxSheetFrames = 10000;

/// A sheet of `shown` frames in rows of ten, each twice its size with its
/// number and time beneath, handed to the PNG writer one row of frames at a
/// time as they arrive, so that only that row is ever held.
class ContactSheet {
 public:
  explicit ContactSheet(std::int64_t shown);

  /// Starts the picture, handing its bytes to `sink`. False and *err when
  /// the sink fails.
  bool Start(PngWriter::Sink sink, std::string* err);
  /// Adds `picture`, frame number `frame` of the track, in place `cell`
  /// (from 0, in order). False and *err when the sink fails.
  bool Add(std::int64_t cell, std::int64_t frame, const FrameBuffer& picture, std::string* err);
  /// Ends the picture. False and *err when the sink fails.
  bool Finish(std::string* err);

 private:
  void DrawFrame(int left, std::int64_t frame, const FrameBuffer& picture);
  bool FlushStrip(std::string* err);

  int width_;
  std::int64_t cell_rows_;
  GreyImage strip_;
  std::int64_t strip_row_ = 0;  // the row of cells that strip_ holds
  PngWriter png_;
};

}  // namespace zezoreduz
