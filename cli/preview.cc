// razi preview: one picture of what the disc will show.

#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/picture.h"
#include "track/track_reader.h"
#include "workspace/files.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kPreviewUsage[] =
    "Usage: razi preview TRACK OUT.png [--every N] [--force]\n"
    "\n"
    "Draws a contact sheet of the track file TRACK: every N-th frame, enlarged\n"
    "and labelled with its number (counted from 0, like the images it was made\n"
    "from) and its time. N defaults to a step that puts about 60 frames on the\n"
    "sheet. OUT.png is not replaced unless --force is given.\n";

constexpr int kScale = 2;
constexpr int kColumns = 10;
constexpr int kTargetFrames = 60;
constexpr int kMaxFrameStep = 1000000;
constexpr int kMargin = 6;
constexpr int kLabelHeight = kGlyphHeight + 4;
constexpr int kCellWidth = kFrameWidth * kScale + kMargin;
constexpr int kCellHeight = kFrameHeight * kScale + kLabelHeight + kMargin;
constexpr std::uint8_t kBackground = 40;
constexpr std::uint8_t kLabel = 230;

// "12  0:00.80": the frame's number and its time at 15 frames a second.
std::string Label(std::int64_t frame) { return std::to_string(frame) + "  " + PlayingTime(frame); }

void DrawFrame(GreyImage* sheet, int cell, std::int64_t frame, const FrameBuffer& picture) {
  GreyImage small = FramePicture(picture);
  int left = kMargin + (cell % kColumns) * kCellWidth;
  int top = kMargin + (cell / kColumns) * kCellHeight;
  for (int y = 0; y < kFrameHeight * kScale; ++y) {
    for (int x = 0; x < kFrameWidth * kScale; ++x) {
      sheet->at(left + x, top + y) = small.at(x / kScale, y / kScale);
    }
  }
  DrawText(sheet, left, top + kFrameHeight * kScale + 3, Label(frame), kLabel);
}

int RunPreview(const Args& args) {
  ParsedArgs parsed;
  std::string err;
  if (!ParseArgs(args, {"--force"}, {"--every"}, &parsed, &err)) return UsageError(err, kPreviewUsage);
  if (parsed.help) return ShowUsage(kPreviewUsage);
  if (parsed.positional.size() != 2) return UsageError("give a TRACK and an OUT.png", kPreviewUsage);
  const std::string& track = parsed.positional[0];
  const std::string out = NormalizeFolder(parsed.positional[1]);

  std::int64_t frames = 0;
  if (!TrackFramesOrProblem(track, &frames, &err)) return Fail(err);
  if (frames == 0) return Fail(track + " holds no frames to show");
  int every = static_cast<int>((frames + kTargetFrames - 1) / kTargetFrames);
  if (auto given = parsed.values.find("--every"); given != parsed.values.end() &&
      !ParseNumber(given->second, 1, kMaxFrameStep, &every)) {
    return UsageError("--every takes a number from 1 on, not " + given->second, kPreviewUsage);
  }
  const bool replace = parsed.flags.count("--force") > 0;
  if (!replace && NameTaken(out)) return Fail(out + " exists; give --force to replace it");

  const auto shown = static_cast<int>((frames + every - 1) / every);
  const int rows = (shown + kColumns - 1) / kColumns;
  GreyImage sheet(kMargin + std::min(shown, kColumns) * kCellWidth, kMargin + rows * kCellHeight,
                  kBackground);
  TrackCheck read = ReadTrack(track, [&](std::int64_t frame, const FrameBuffer& picture,
                                         std::span<const std::uint8_t, kAudioBytesPerFrame>) {
    if (frame % every == 0) DrawFrame(&sheet, static_cast<int>(frame / every), frame, picture);
    return true;
  });
  if (read.result != TrackCheck::Result::kSound) return Fail(track + " is not a sound track: " + read.problem);

  std::vector<std::uint8_t> png = EncodePng(sheet, &err);
  if (png.empty()) return Fail("cannot encode the preview: " + err);
  const std::filesystem::path out_path(out);
  PendingFile file;
  if (!file.Create(out_path.parent_path().string(), &err) || !file.Write(png, &err) ||
      !file.Commit(out_path.filename().string(),
                   replace ? PendingFile::Replace::kAllowed : PendingFile::Replace::kNever, &err)) {
    return Fail("cannot write " + out + ": " + err);
  }
  std::printf("Preview written: %s (%d of %lld frames, every %d)\n", out.c_str(), shown,
              static_cast<long long>(frames), every);
  return kExitDone;
}

}  // namespace

const Command kPreviewCommand{"preview", kPreviewUsage, RunPreview};

}  // namespace zezoreduz
