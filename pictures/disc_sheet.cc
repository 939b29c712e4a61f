#include "pictures/disc_sheet.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace zezoreduz {

namespace {

constexpr int kMargin = 32;
constexpr int kFrameScale = 2;
constexpr int kCellSize = kFrameWidth * kFrameScale;
constexpr int kFrameGap = 8;
// Letters three times the font's size, the title's five times: about 6 and
// 10 points as the sheet prints.
constexpr int kTextScale = 3;
constexpr int kTitleScale = 5;
constexpr int kLineHeight = (kGlyphHeight + 3) * kTextScale;
constexpr int kTitleHeight = (kGlyphHeight + 3) * kTitleScale;
constexpr int kLabelWidth = kDiscSheetLabelCharacters * kGlyphAdvance * kTextScale;
constexpr int kLabelGap = 24;
constexpr int kRowPadding = 12;
constexpr int kRuleHeight = 2;
constexpr int kRowHeight = kRuleHeight + kRowPadding + kCellSize + kRowPadding;
constexpr int kLabelLines = (kCellSize + kLineHeight - 1) / kLineHeight;
constexpr int kWidth = kMargin + kLabelWidth + kLabelGap + kDiscSheetColumns * kCellSize +
                       (kDiscSheetColumns - 1) * kFrameGap + kMargin;

constexpr std::uint8_t kGround = 255;
constexpr std::uint8_t kInk = 0;
constexpr std::uint8_t kRule = 170;

// `text` as the font draws it, cut to `characters` with "..." at its end
// when longer.
std::string Fitted(const std::string& text, int characters) {
  std::string shown = FontText(text);
  const auto most = static_cast<std::size_t>(characters);
  if (shown.size() > most) shown = shown.substr(0, most - 3) + "...";
  return shown;
}

int CharactersAcross(int scale) {
  return (kWidth - 2 * kMargin + kGlyphAdvance * scale - kGlyphWidth * scale) / (kGlyphAdvance * scale);
}

}  // namespace

std::vector<std::int64_t> DiscSheetFrames(std::int64_t frames) {
  std::vector<std::int64_t> shown;
  if (frames < kDiscSheetColumns) {
    for (std::int64_t frame = 0; frame < frames; ++frame) shown.push_back(frame);
    return shown;
  }
  for (int cell = 0; cell < kDiscSheetColumns; ++cell) {
    shown.push_back((2 * cell + 1) * frames / (2 * kDiscSheetColumns));
  }
  return shown;
}

DiscSheet::DiscSheet(std::string title, std::vector<std::string> heading, std::vector<DiscSheetRow> rows)
    : title_(std::move(title)), heading_(std::move(heading)), rows_(std::move(rows)), width_(kWidth) {}

int DiscSheet::HeadingHeight() const {
  return kMargin + kTitleHeight + static_cast<int>(heading_.size()) * kLineHeight + kRowPadding;
}

std::int64_t DiscSheet::height() const {
  return HeadingHeight() + static_cast<std::int64_t>(rows_.size()) * kRowHeight + kRuleHeight + kMargin;
}

int DiscSheet::FrameLeft(int cell) const {
  return kMargin + kLabelWidth + kLabelGap + cell * (kCellSize + kFrameGap);
}

std::int64_t DiscSheet::FrameTop(std::size_t row) const {
  return HeadingHeight() + static_cast<std::int64_t>(row) * kRowHeight + kRuleHeight + kRowPadding;
}

bool DiscSheet::Start(PngWriter::Sink sink, std::string* err) {
  const auto pixels_per_metre = static_cast<std::uint32_t>(std::lround(kWidth / kDiscSheetPrintedMetres));
  if (!png_.Start(width_, height(), std::move(sink), err, pixels_per_metre)) return false;
  GreyImage heading(width_, HeadingHeight(), kGround);
  DrawText(&heading, kMargin, kMargin, Fitted(title_, CharactersAcross(kTitleScale)), kInk, kTitleScale);
  int top = kMargin + kTitleHeight;
  for (const std::string& line : heading_) {
    DrawText(&heading, kMargin, top, Fitted(line, CharactersAcross(kTextScale)), kInk, kTextScale);
    top += kLineHeight;
  }
  if (!Flush(heading, err)) return false;
  strip_ = GreyImage(width_, kRowHeight, kGround);
  BeginRow();
  return true;
}

void DiscSheet::BeginRow() {
  std::fill(strip_.pixels.begin(), strip_.pixels.end(), kGround);
  if (row_ >= rows_.size()) return;
  std::fill_n(strip_.pixels.begin() + kMargin, width_ - 2 * kMargin, kRule);
  std::fill_n(strip_.pixels.begin() + width_ + kMargin, width_ - 2 * kMargin, kRule);
  const std::vector<std::string>& label = rows_[row_].label;
  for (std::size_t line = 0; line < label.size() && line < static_cast<std::size_t>(kLabelLines); ++line) {
    DrawText(&strip_, kMargin, kRuleHeight + kRowPadding + static_cast<int>(line) * kLineHeight,
             Fitted(label[line], kDiscSheetLabelCharacters), kInk, kTextScale);
  }
}

bool DiscSheet::Add(std::size_t row, int cell, const FrameBuffer& picture, std::string* err) {
  while (row_ < row) {
    if (!FlushRow(err)) return false;
  }
  const GreyImage small = FramePicture(picture);
  const int left = FrameLeft(cell);
  for (int y = 0; y < kCellSize; ++y) {
    std::uint8_t* out = &strip_.at(left, kRuleHeight + kRowPadding + y);
    for (int x = 0; x < kFrameWidth; ++x) {
      out[kFrameScale * x] = out[kFrameScale * x + 1] = small.pixels[static_cast<std::size_t>(
          (y / kFrameScale) * kFrameWidth + x)];
    }
  }
  return true;
}

bool DiscSheet::Finish(std::string* err) {
  while (row_ < rows_.size()) {
    if (!FlushRow(err)) return false;
  }
  // The rule that closes the last row, and the margin below it.
  GreyImage end(width_, kRuleHeight + kMargin, kGround);
  if (!rows_.empty()) std::fill_n(end.pixels.begin() + kMargin, width_ - 2 * kMargin, kRule);
  if (!rows_.empty()) std::fill_n(end.pixels.begin() + width_ + kMargin, width_ - 2 * kMargin, kRule);
  return Flush(end, err) && png_.Finish(err);
}

bool DiscSheet::Flush(const GreyImage& strip, std::string* err) {
  for (int y = 0; y < strip.height; ++y) {
    if (!png_.AddRow(std::span(strip.pixels)
                         .subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_),
                                  static_cast<std::size_t>(width_)),
                     err)) {
      return false;
    }
  }
  return true;
}

bool DiscSheet::FlushRow(std::string* err) {
  if (!Flush(strip_, err)) return false;
  ++row_;
  BeginRow();
  return true;
}

}  // namespace zezoreduz
