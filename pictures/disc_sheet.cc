#include "pictures/disc_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "workspace/printable.h"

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

// `text`, UTF-8, cut to `characters` with "..." at its end when longer.
std::string FittedUtf8(const std::string& text, int characters) {
  std::vector<std::size_t> starts;  // where each character begins
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  const auto most = static_cast<std::size_t>(characters);
  if (starts.size() <= most) return text;
  return text.substr(0, starts[most - 3]) + "...";
}

// `text` as XML character data or an attribute's value.
std::string XmlText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? bytes[i + 2] : 0);
    text += kDigits[group >> 18 & 63];
    text += kDigits[group >> 12 & 63];
    text += left > 1 ? kDigits[group >> 6 & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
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

DiscSheet::DiscSheet(std::string title, std::vector<std::string> heading, std::vector<DiscSheetRow> rows,
                     SheetFormat format)
    : title_(std::move(title)),
      heading_(std::move(heading)),
      rows_(std::move(rows)),
      format_(format),
      width_(kWidth) {}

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
  row_ = 0;
  if (format_ == SheetFormat::kSvg) {
    sink_ = std::move(sink);
    // Its size on paper, that of the PNG picture's pixels as printed.
    char size[96];
    std::snprintf(size, sizeof size, "width=\"%.2fmm\" height=\"%.2fmm\"", kDiscSheetPrintedMetres * 1000,
                  kDiscSheetPrintedMetres * 1000 * static_cast<double>(height()) / width_);
    std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
                       size + " viewBox=\"0 0 " + std::to_string(width_) + " " + std::to_string(height()) +
                       "\">\n<rect width=\"" + std::to_string(width_) + "\" height=\"" + std::to_string(height()) +
                       "\" fill=\"#fff\"/>\n<g font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" "
                       "fill=\"#000\">\n";
    head += SvgText(kMargin, kMargin, title_, CharactersAcross(kTitleScale), kTitleScale);
    std::int64_t top = kMargin + kTitleHeight;
    for (const std::string& line : heading_) {
      head += SvgText(kMargin, top, line, CharactersAcross(kTextScale), kTextScale);
      top += kLineHeight;
    }
    return Write(head, err) && BeginRow(err);
  }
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
  return BeginRow(err);
}

bool DiscSheet::BeginRow(std::string* err) {
  if (format_ == SheetFormat::kSvg) {
    if (row_ >= rows_.size()) return true;
    const std::int64_t top = HeadingHeight() + static_cast<std::int64_t>(row_) * kRowHeight;
    std::string row = SvgRule(top);
    const std::vector<std::string>& label = rows_[row_].label;
    for (std::size_t line = 0; line < label.size() && line < static_cast<std::size_t>(kLabelLines); ++line) {
      row += SvgText(kMargin, top + kRuleHeight + kRowPadding + static_cast<int>(line) * kLineHeight, label[line],
                     kDiscSheetLabelCharacters, kTextScale);
    }
    return Write(row, err);
  }
  std::fill(strip_.pixels.begin(), strip_.pixels.end(), kGround);
  if (row_ >= rows_.size()) return true;
  std::fill_n(strip_.pixels.begin() + kMargin, width_ - 2 * kMargin, kRule);
  std::fill_n(strip_.pixels.begin() + width_ + kMargin, width_ - 2 * kMargin, kRule);
  const std::vector<std::string>& label = rows_[row_].label;
  for (std::size_t line = 0; line < label.size() && line < static_cast<std::size_t>(kLabelLines); ++line) {
    DrawText(&strip_, kMargin, kRuleHeight + kRowPadding + static_cast<int>(line) * kLineHeight,
             Fitted(label[line], kDiscSheetLabelCharacters), kInk, kTextScale);
  }
  return true;
}

bool DiscSheet::Add(std::size_t row, int cell, const FrameBuffer& picture, std::string* err) {
  while (row_ < row) {
    if (!EndRow(err)) return false;
  }
  const GreyImage small = FramePicture(picture);
  GreyImage large(kCellSize, kCellSize);
  for (int y = 0; y < kCellSize; ++y) {
    for (int x = 0; x < kCellSize; ++x) large.at(x, y) = small.pixels[static_cast<std::size_t>(
        (y / kFrameScale) * kFrameWidth + x / kFrameScale)];
  }
  if (format_ == SheetFormat::kSvg) {
    // The frame as a PNG picture of its own, at the size it is shown, so
    // that a renderer that smooths pictures leaves its pixels sharp.
    const std::vector<std::uint8_t> png = EncodePng(large, err);
    if (png.empty()) return false;
    return Write("<image x=\"" + std::to_string(FrameLeft(cell)) + "\" y=\"" + std::to_string(FrameTop(row)) +
                     "\" width=\"" + std::to_string(kCellSize) + "\" height=\"" + std::to_string(kCellSize) +
                     "\" style=\"image-rendering:optimizeSpeed;image-rendering:pixelated\" "
                     "xlink:href=\"data:image/png;base64," +
                     Base64(png) + "\"/>\n",
                 err);
  }
  const int left = FrameLeft(cell);
  for (int y = 0; y < kCellSize; ++y) {
    std::copy_n(&large.at(0, y), kCellSize, &strip_.at(left, kRuleHeight + kRowPadding + y));
  }
  return true;
}

bool DiscSheet::Finish(std::string* err) {
  while (row_ < rows_.size()) {
    if (!EndRow(err)) return false;
  }
  // The rule that closes the last row, and the margin below it.
  if (format_ == SheetFormat::kSvg) {
    return Write((rows_.empty() ? "" : SvgRule(height() - kMargin - kRuleHeight)) + "</g>\n</svg>\n", err);
  }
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

bool DiscSheet::EndRow(std::string* err) {
  if (format_ == SheetFormat::kPng && !Flush(strip_, err)) return false;
  ++row_;
  return BeginRow(err);
}

bool DiscSheet::Write(const std::string& text, std::string* err) {
  return sink_(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), err);
}

std::string DiscSheet::SvgText(int x, std::int64_t y, const std::string& text, int characters, int scale) const {
  // Its baseline where the built-in font's letters end, in a size whose
  // capitals are about as high.
  return "<text xml:space=\"preserve\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + kGlyphHeight * scale) +
         "\" font-size=\"" + std::to_string(kGlyphHeight * scale * 9 / 7) + "\">" +
         XmlText(FittedUtf8(PrintableText(text), characters)) + "</text>\n";
}

std::string DiscSheet::SvgRule(std::int64_t y) const {
  return "<rect x=\"" + std::to_string(kMargin) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         std::to_string(width_ - 2 * kMargin) + "\" height=\"" + std::to_string(kRuleHeight) + "\" fill=\"#aaa\"/>\n";
}

}  // namespace zezoreduz
