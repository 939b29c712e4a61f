/*
 * Plans the video of one track or a whole disc and renders it frame by frame. A plan is a list of
 * parts, each a track, a silence or a card, with its number of frames. PlanTrackVideo makes one
 * from a track and PlanDiscVideo from the disc's cue sheet. VideoFrames and ChapterMetadata need
 * only the plan, so length and chapters are known before rendering. RenderVideo and RenderSound
 * walk the same parts in order and hand each frame to the caller's sink, which can end the run by
 * returning false. Failures return false with the reason in `err`.
 */
#include "media/disc_video.h"

#include <algorithm>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc_folder.h"
#include "disc/disc_plan.h"
#include "pictures/picture.h"
#include "system/files.h"
#include "track/track_reader.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr std::int64_t kPregapFrames = kPregapSeconds * kFramesPerSecond;
// The card is shown for three seconds, however long the filler plays.
constexpr std::int64_t kCardFrames = 3 * kFramesPerSecond;

// Pads to two digits: 1 gives "Track 01", 12 gives "Track 12".
std::string TrackChapter(int number) {
  std::string digits = std::to_string(number);
  return "Track " + std::string(digits.size() < 2 ? "0" : "") + digits;
}

// Reads, parses and checks the sheet; the entries may be used only when it returns true.
bool ReadSheet(const Workspace& workspace, std::vector<CueSheetEntry>* entries, std::string* err) {
  OpenedFile sheet;
  if (int error = OpenForReading(workspace.CueSheetPath(), &sheet); error != 0) {
    *err = "cannot read " + workspace.CueSheetPath() + ": " + UnreadableReason(workspace.CueSheetPath(), error) +
           "; finalize the disc first";
    return false;
  }
  // The limit is tested before the text is allocated, because the file's size decides how much
  // memory that takes.
  if (sheet.size > kLargestCueSheet) {
    *err = sheet.path + " is too large to be a cue sheet";
    return false;
  }
  std::string text(static_cast<std::size_t>(sheet.size), '\0');
  std::size_t got = 0;
  // The size was taken at opening, so a file that has shrunk since gives fewer bytes without an
  // error; comparing `got` catches that.
  if (int error = ReadFull(sheet.fd.get(), text.data(), text.size(), &got); error != 0 || got != text.size()) {
    *err = "cannot read " + sheet.path + ": " + (error != 0 ? ErrorText(error) : "it ended early");
    return false;
  }
  std::string reason;
  if (!ParseCueSheet(text, entries, &reason)) {
    *err = "cannot read " + sheet.path + ": " + reason;
    return false;
  }
  // Nothing a sheet names outside the folder, or names twice, is read.
  if (std::optional<std::string> problem = EntriesProblem(*entries)) {
    *err = sheet.path + ": " + *problem;
    return false;
  }
  return true;
}

// The card that closes a disc's video: the filler's length, each line of the
// text centred on a frame's picture, which holds 13 letters across.
void DrawCard(const std::string& text, std::vector<std::uint8_t>* picture) {
  constexpr int kLineHeight = kGlyphHeight + 4;
  GreyImage card(kFrameWidth, kFrameHeight, 0);
  std::vector<std::string> lines;
  // A missing newline makes find return npos, which min turns into the text's end. "FILLER\n45 s"
  // has 11 characters: the first line is 0 to 6, the second 7 to 11, and start = 12 ends the loop.
  for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
    end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
  }
  // The + 4 takes back the gap below the last line, so that the visible text is centred. The width
  // below drops one column after the last letter for the same reason.
  int top = (kFrameHeight - static_cast<int>(lines.size()) * kLineHeight + 4) / 2;
  for (const std::string& line : lines) {
    const int width = static_cast<int>(line.size()) * kGlyphAdvance - 1;
    DrawText(&card, (kFrameWidth - width) / 2, top, line, 255);
    top += kLineHeight;
  }
  // Each card pixel becomes a square of kVideoScale by kVideoScale, as in ScaleFrame. The whole
  // picture is overwritten, so nothing of the track before shows through.
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = 0; x < kVideoWidth; ++x) {
      (*picture)[static_cast<std::size_t>(y) * kVideoWidth + static_cast<std::size_t>(x)] =
          card.at(x / kVideoScale, y / kVideoScale);
    }
  }
}

}  // namespace

// Each frame byte holds two pixels, the left one in the high four bits. Multiplying by 17 spreads
// 0 ... 15 evenly over 0 ... 255, so 0xF8 gives 255 on the left and 136 on the right.
void ScaleFrame(const FrameBuffer& frame, std::span<std::uint8_t, kVideoFrameBytes> out) {
  for (int y = 0; y < kFrameHeight; ++y) {
    std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * kVideoScale * kVideoWidth;
    for (int pair = 0; pair < static_cast<int>(kRowBytes); ++pair) {
      const std::uint8_t levels = frame[static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(pair)];
      const std::uint8_t left = static_cast<std::uint8_t>((levels >> 4) * 17);
      const std::uint8_t right = static_cast<std::uint8_t>((levels & 0x0F) * 17);
      std::fill_n(row + 2 * pair * kVideoScale, kVideoScale, left);
      std::fill_n(row + (2 * pair + 1) * kVideoScale, kVideoScale, right);
    }
    // Only the first of the kVideoScale rows is worked out pixel by pixel. Copying starts at 1
    // because row 0 is the source.
    for (int copy = 1; copy < kVideoScale; ++copy) {
      std::copy_n(row, kVideoWidth, row + static_cast<std::size_t>(copy) * kVideoWidth);
    }
  }
}

// Appends one part to `parts`, or none on failure. The part is always chapter 1, since a lone
// track has no sheet to number it.
bool PlanTrackVideo(const std::string& track, std::vector<VideoPart>* parts, std::string* err) {
  std::int64_t frames = 0;
  if (!TrackFramesOrProblem(track, &frames, err)) return false;
  // A track that no disc could hold is no track of a disc: its video would
  // cost more than a whole disc's.
  if (const std::int64_t kilobytes = TrackKilobytes(frames); kilobytes >= kMaxDiscKilobytes) {
    *err = track + " counts " + std::to_string(kilobytes) + " KB, and the tracks of one disc count fewer than " +
           std::to_string(kMaxDiscKilobytes) + " together; razi inspect tells more";
    return false;
  }
  parts->push_back({VideoPart::Kind::kTrack, track, frames, TrackChapter(1), ""});
  return true;
}

// The last entry of the sheet is taken as the filler by its position, not by its name; those
// before it are tracks. On failure `parts` may already hold the parts planned so far, so use it
// only after true.
bool PlanDiscVideo(const std::string& folder, FillerShown filler, std::vector<VideoPart>* parts,
                   std::string* err) {
  const Workspace workspace{NormalizeFolder(folder)};
  std::vector<CueSheetEntry> entries;
  if (!ReadSheet(workspace, &entries, err)) return false;
  // The video lasts no longer than a disc plays: the tracks must fit on one,
  // and the filler be no longer than they leave it.
  std::int64_t kilobytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CueSheetEntry& entry = entries[i];
    const std::string path = JoinPath(workspace.program_folder, entry.file);
    if (i + 1 < entries.size()) {
      std::string chapter = TrackChapter(entry.track);
      if (entry.pregap) {
        // The silence takes the chapter's title and the track after it gets none, so the chapter
        // starts with the pregap and is not listed twice.
        parts->push_back({VideoPart::Kind::kSilence, "", kPregapFrames, chapter, "", false});
        chapter.clear();
      }
      std::int64_t frames = 0;
      if (!TrackFramesOrProblem(path, &frames, err)) return false;
      kilobytes += TrackKilobytes(frames);
      // The sum is tested after each track, so the message names the track that crosses the limit.
      // Reaching kMaxDiscKilobytes exactly is already too much.
      if (kilobytes >= kMaxDiscKilobytes) {
        *err = "the tracks of " + workspace.CueSheetPath() + " up to " + path + " count " +
               std::to_string(kilobytes) + " KB, and those of one disc count fewer than " +
               std::to_string(kMaxDiscKilobytes) + " together; razi inspect tells more";
        return false;
      }
      parts->push_back({VideoPart::Kind::kTrack, path, frames, chapter, "", false});
      continue;
    }
    NameProbe probe = ProbeName(path);
    if (probe.found != NameProbe::Found::kFile) {
      *err = "the cue sheet's filler " + path + " is missing; finalize the disc again";
      return false;
    }
    // The more the tracks count, the less the filler may hold. Only a longer file is refused; a
    // shorter one passes, as it cannot stretch the video.
    if (const std::int64_t longest = FillerLength(kilobytes); probe.size > longest) {
      *err = "the cue sheet's filler " + path + " is " + std::to_string(probe.size) +
             " bytes, longer than the " + std::to_string(longest) + " it must be (" +
             std::to_string(kFillerBase) + " less " + std::to_string(kFillerBytesPerKilobyte) +
             " for each of the " + std::to_string(kilobytes) + " KB of the other tracks); finalize the "
             "disc again";
      return false;
    }
    // Rounds up to whole sectors: one byte counts as one sector, kSectorSize + 1 bytes as two.
    const std::int64_t sectors = (probe.size + kSectorSize - 1) / kSectorSize;
    if (filler == FillerShown::kBlack) {
      // The filler, its pregap first, plays as black and silence for as long as it lasts.
      if (entry.pregap) parts->push_back({VideoPart::Kind::kSilence, path, kPregapFrames, "", "", true});
      // A frame of video stands for kFrameSize bytes of disc, so this many frames last as long as
      // the filler plays. A remainder smaller than a frame is dropped.
      parts->push_back({VideoPart::Kind::kSilence, path,
                        sectors * kSectorSize / static_cast<std::int64_t>(kFrameSize), "", "", true});
    } else {
      // The card stands for the filler as a whole, so a pregap adds no part of its own here.
      parts->push_back({VideoPart::Kind::kCard, path, kCardFrames, "", FillerCardText(sectors), true});
    }
  }
  return true;
}

// Rounds to the nearest second by adding half a second of sectors first. 45 seconds read "45 s",
// 125 read "2 min 5 s" and 60 read "1 min 0 s".
std::string FillerCardText(std::int64_t sectors) {
  const std::int64_t seconds = (sectors + kSectorsPerSecond / 2) / kSectorsPerSecond;
  const std::string minutes = seconds >= 60 ? std::to_string(seconds / 60) + " min " : "";
  return "FILLER\n" + minutes + std::to_string(seconds % 60) + " s";
}

std::int64_t VideoFrames(const std::vector<VideoPart>& parts) {
  std::int64_t frames = 0;
  for (const VideoPart& part : parts) frames += part.frames;
  return frames;
}

std::string ChapterMetadata(const std::vector<VideoPart>& parts) {
  // A chapter runs up to the next one, or to the filler, or to the end.
  std::string text = ";FFMETADATA1\n";
  std::int64_t at = 0;
  // `at` is the frame at which part i starts. It is advanced in the loop's step, before i, so that
  // parts skipped by `continue` still move it on.
  for (std::size_t i = 0; i < parts.size(); at += parts[i].frames, ++i) {
    if (parts[i].chapter.empty()) continue;
    std::int64_t end = at;
    // The test j == i lets in the part that carries the title; after it only untitled parts join.
    // A titled pregap of 2 seconds and its untitled track of 60 thus make one chapter of 62
    // seconds.
    for (std::size_t j = i; j < parts.size() && !parts[j].filler && (j == i || parts[j].chapter.empty()); ++j) {
      end += parts[j].frames;
    }
    // Multiplying before dividing keeps the milliseconds. The end of one chapter and the start of
    // the next come from the same frame number and round alike, so they meet without a gap. Titles
    // from TrackChapter hold nothing that this format needs escaped.
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(at * 1000 / kFramesPerSecond) +
            "\nEND=" + std::to_string(end * 1000 / kFramesPerSecond) + "\ntitle=" + parts[i].chapter + "\n";
  }
  return text;
}

namespace {

// Every frame of the parts in order, with its picture when `pictures` says so
// (an empty one otherwise).
bool Render(const std::vector<VideoPart>& parts, bool pictures, const VideoFrameSink& sink, std::string* err) {
  // For sound alone the picture is empty, so the fill further down does nothing and the sink gets
  // an empty span.
  std::vector<std::uint8_t> picture(pictures ? kVideoFrameBytes : 0, 0);
  const std::vector<std::uint8_t> silence(kAudioBytesPerFrame, kSilentSample);
  for (const VideoPart& part : parts) {
    if (part.kind == VideoPart::Kind::kTrack) {
      bool stopped = false;
      TrackCheck check = ReadTrack(part.track_path, [&](std::int64_t, const FrameBuffer& frame,
                                                        std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
        if (pictures) ScaleFrame(frame, std::span<std::uint8_t, kVideoFrameBytes>(picture.data(), kVideoFrameBytes));
        stopped = !sink(picture, audio);
        return !stopped;
      });
      // This must come before the test of check.result: a stopped reading is not kWellFormed
      // either, and would be reported as a broken track.
      if (stopped) {
        *err = "the video could not take more frames";
        return false;
      }
      // The track is checked while it is played, so the sink may already have taken frames when a
      // fault is found. A caller must discard its output when this returns false.
      if (check.result != TrackCheck::Result::kWellFormed) {
        *err = part.track_path + " is not a well-formed track: " + check.problem;
        return false;
      }
      continue;
    }
    if (pictures && part.kind == VideoPart::Kind::kCard) {
      DrawCard(part.card_text, &picture);
    } else {
      // Clears what the last track or card left in the shared picture. With sound alone, cards
      // also come through here.
      std::fill(picture.begin(), picture.end(), 0);
    }
    for (std::int64_t frame = 0; frame < part.frames; ++frame) {
      if (!sink(picture, silence)) {
        *err = "the video could not take more frames";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool RenderVideo(const std::vector<VideoPart>& parts, const VideoFrameSink& sink, std::string* err) {
  return Render(parts, true, sink, err);
}

bool RenderSound(const std::vector<VideoPart>& parts, const VideoSoundSink& sink, std::string* err) {
  // Drops the empty picture and passes on the sound, so both renderings share one loop and give
  // the same number of frames for a plan.
  return Render(
      parts, false, [&sink](std::span<const std::uint8_t>, std::span<const std::uint8_t> sound) { return sink(sound); },
      err);
}

}  // namespace zezoreduz
