// razi preview: one picture of what the disc will show.

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "disc/cue_sheet.h"
#include "disc/disc_folder.h"
#include "disc/disc_plan.h"
#include "media/video_preview.h"
#include "pictures/contact_sheet.h"
#include "pictures/disc_sheet.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "system/pending_file.h"
#include "track/track_encoder.h"
#include "track/track_reader.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// The contact sheet's default step puts about this many frames on it.
constexpr std::int64_t kTargetFrames = 60;

constexpr Option kVideoOption{"--video", "OUT",
                              "write a video of TRACK, or of the finished disc in\n"
                              "FOLDER, to OUT instead of a contact sheet"};
constexpr Option kFillerOption{"--filler", "black|skip",
                               "with --video of a disc: play the filler as the black\n"
                               "and silence it is, or skip it and end on a card that\n"
                               "gives its length (the default)"};
constexpr Option kLosslessOption{"--lossless", "",
                                 "make the video FFV1 and 8-bit PCM in Matroska, every\n"
                                 "frame and sample exact (default: H.264 and AAC in MP4)"};
constexpr Option kEvery{"--every", "N",
                        "show every N-th frame of TRACK, N from 1 to 99990 (default: a\n"
                        "step that puts about 60 frames on the sheet)"};
constexpr Option kForce{"--force", "",
                        "replace OUT.png, or the video's OUT, when it is a regular\n"
                        "file (never one of the files it is made from)"};
constexpr Option kPreviewOptions[] = {kVideoOption, kFillerOption, kLosslessOption, kEvery, kForce};
constexpr Option kSheetOptions[] = {kEvery, kForce};
constexpr Option kVideoNeeded[] = {kVideoOption};
constexpr Option kVideoOptions[] = {kFillerOption, kLosslessOption, kForce};
constexpr CommandForm kPreviewForms[] = {
    {{}, kSheetOptions, "TRACK|FOLDER OUT.png"},
    {kVideoNeeded, kVideoOptions, "TRACK|FOLDER"},
};

// razi preview --video OUT SOURCE, replacing an existing OUT only when
// `replace`. Prints nothing when interrupted.
int RunVideoPreview(const Arguments& args, bool replace) {
  // The sheet takes two names, but here OUT is the value of --video, so only the source is left as
  // a positional argument.
  if (args.positional().size() != 1) {
    return args.UsageError("with --video give one TRACK or FOLDER");
  }
  VideoRequest request;
  // The value is read without a test: callers must have made sure that --video was given, as
  // RunPreview does.
  request.out = NormalizeFolder(*args.Value(kVideoOption));
  request.lossless = args.Has(kLosslessOption);
  request.replace = replace;
  // Without --filler the request keeps its own default. Any word but the two known ones is
  // refused, so the choice below needs to test for black alone.
  if (std::optional<std::string> filler = args.Value(kFillerOption); filler) {
    if (*filler != "black" && *filler != "skip") {
      return args.UsageError("--filler takes black or skip, not " + *filler);
    }
    request.filler = *filler == "black" ? FillerShown::kBlack : FillerShown::kSkip;
  }
  // The fitting ending depends on --lossless, .mkv with it and .mp4 without, so this has to follow
  // the reading of that option.
  if (std::string problem = VideoNameProblem(request.out, request.lossless); !problem.empty()) {
    return args.UsageError(problem);
  }
  request.source = FindVideoSource(args.positional()[0]);
  // Only the lookup of the source tells a disc from a single track, so this usage check cannot
  // come any earlier.
  if (!request.source.disc && args.Has(kFillerOption)) {
    return args.UsageError("--filler is for a disc, and " + request.source.path + " is no folder");
  }
  std::string err;
  VideoPlan plan;
  if (!PlanVideo(request, &plan, &err)) return Fail(err);

  // From here on a signal lets the run clean up first: ffmpeg is ended, the
  // scratch folder removed, and then razi ends as the signal would have it.
  DeferredInterrupt defer;
  ProgressLine progress = ProgressLine::OnTerminal();
  // Flushes after each line, since stdout may be buffered when it is no terminal and the note
  // would otherwise show up only long after the step it tells of.
  auto note = [](const std::string& line) {
    PrintReportLine(line);
    std::fflush(stdout);
  };
  if (!MakeVideo(plan, &progress, note, Warn, &err)) {
    // An interrupted run ends without a message, as the exit status says enough; any other failure
    // is printed from err.
    return PendingInterrupt() != 0 ? kExitStopped : Fail(err);
  }
  const int chapters = ChapterCount(plan.parts);
  PrintReportLine("Video written: " + request.out + " (" + std::to_string(plan.frames) + " frames, " +
                  PlayingTime(plan.frames) + ", " + VideoEncodingWords(request.lossless) + ", " +
                  std::to_string(chapters) + " chapter" + (chapters == 1 ? "" : "s") + ")");
  return kExitDone;
}

// What a sheet is drawn of: a track file, or the disc in a program folder,
// given as the folder, its Files folder or its cue sheet.
struct SheetSource {
  std::string path;
  bool disc = false;
};

bool HoldsADisc(const Workspace& workspace) {
  return FileExists(workspace.TrackPath(0)) || FileExists(workspace.CueSheetPath());
}

SheetSource FindSheetSource(const std::string& given) {
  const std::string path = NormalizeFolder(given);
  const EntryKind kind = Entry(path).kind;
  if (kind == EntryKind::kFolder) {
    const std::string parent = FolderPart(path);
    if (SameNameWithoutCase(NamePart(path), kFilesFolderName) && !HoldsADisc(Workspace{path}) &&
        HoldsADisc(Workspace{parent})) {
      return {parent, true};
    }
    return {path, true};
  }
  if (kind == EntryKind::kFile && SameNameWithoutCase(NamePart(path), kCueSheetName)) {
    return {FolderPart(path), true};
  }
  return {path, false};
}

// The entries of the cue sheet at `path`, when it reads as one this program
// writes; nothing otherwise.
std::optional<std::vector<CueSheetEntry>> SheetEntries(const std::string& path) {
  OpenedFile sheet;
  if (OpenForReading(path, &sheet) != 0 || sheet.size > kLargestCueSheet) return std::nullopt;
  std::string text(static_cast<std::size_t>(sheet.size), '\0');
  std::size_t got = 0;
  if (ReadFull(sheet.fd.get(), text.data(), text.size(), &got) != 0 || got != text.size()) return std::nullopt;
  std::vector<CueSheetEntry> entries;
  std::string ignored;
  if (!ParseCueSheet(text, &entries, &ignored)) return std::nullopt;
  return entries;
}

// "01", "12": a track's number as the disc plays it, from 1.
std::string DiscTrackNumber(std::size_t index) {
  const std::string digits = std::to_string(index + 1);
  return digits.size() < 2 ? "0" + digits : digits;
}

// A disc's sheet named .svg is an SVG drawing; any other name, a PNG picture.
bool IsSvgName(const std::string& out) {
  const std::string name = NamePart(out);
  return name.size() > 4 && SameNameWithoutCase(name.substr(name.size() - 4), ".svg");
}

// razi preview FOLDER OUT.png: the sheet of the disc in the program folder
// `folder`, every track read whole before the sheet is named.
int RunDiscSheet(const std::string& folder, const std::string& out, bool replace) {
  const Workspace workspace{folder};
  Message refusal;
  std::optional<DiscFolder> disc = ScanDiscFolder(workspace, kFinalizeSlots, &refusal);
  if (!disc) return Fail(refusal.prompt);
  if (disc->tracks.empty()) {
    return Fail(folder + " holds no track to draw: its first track file " + TrackName(0) +
                " is missing; make it with " + RaziCommand("convert " + ShellQuoted(folder)));
  }
  if (disc->tracks.size() > static_cast<std::size_t>(kMaxDiscTracks)) {
    return Fail(folder + " holds " + std::to_string(disc->tracks.size()) + " track files, and a disc holds " +
                std::to_string(kMaxDiscTracks) + " beside its filler; razi inspect tells more");
  }
  if (disc->kilobytes >= kMaxDiscKilobytes) {
    return Fail("the tracks of " + folder + " count " + std::to_string(disc->kilobytes) +
                " KB, and those of one disc count fewer than " + std::to_string(kMaxDiscKilobytes) +
                " together; razi inspect tells more");
  }

  // The disc as its cue sheet burns it, when the sheet lists these very
  // tracks and the filler; otherwise the tracks as they follow each other.
  std::optional<std::vector<CueSheetEntry>> entries;
  if (disc->sheet_path) entries = SheetEntries(*disc->sheet_path);
  bool finalized = disc->filler && entries && entries->size() == disc->tracks.size() + 1 &&
                   entries->back().file == disc->filler->name;
  for (std::size_t i = 0; finalized && i < disc->tracks.size(); ++i) {
    finalized = (*entries)[i].file == disc->tracks[i].name;
  }
  bool pregaps = false;
  std::vector<DiscSheetRow> rows;
  std::vector<PreviewInput> inputs;
  std::string err;
  std::vector<std::int64_t> track_frames;
  std::int64_t at = 0, frames_in_all = 0;
  for (std::size_t i = 0; i < disc->tracks.size(); ++i) {
    const StoredTrack& track = disc->tracks[i];
    std::int64_t frames = 0;
    if (!TrackFramesOrProblem(track.path, &frames, &err)) return Fail(err);
    track_frames.push_back(frames);
    if (finalized && (*entries)[i].pregap) {
      pregaps = true;
      at += kPregapSeconds * kFramesPerSecond;
    }
    std::vector<std::string> label = {
        DiscTrackNumber(i) + "  " + track.name, PlayingTime(frames),
        "from " + PlayingTime(at) + " to " + PlayingTime(at + frames),
        std::to_string(frames) + " frames, " + std::to_string(TrackKilobytes(frames)) + " KB"};
    if (frames < kShortestTrackFrames) label.push_back("too short to burn");
    rows.push_back({std::move(label), frames});
    at += frames;
    frames_in_all += frames;
    if (!AddPreviewInput(track.path, "the track " + track.path, &inputs, &err)) return Fail(err);
  }
  if (disc->sheet_path &&
      !AddPreviewInput(*disc->sheet_path, "the cue sheet " + *disc->sheet_path, &inputs, &err)) {
    return Fail(err);
  }
  if (disc->filler && !AddPreviewInput(disc->filler->path, "the filler " + disc->filler->path, &inputs, &err)) {
    return Fail(err);
  }
  if (std::string problem = OutputProblem(out, inputs, replace); !problem.empty()) return Fail(problem);

  const std::size_t count = disc->tracks.size();
  std::string state;
  if (finalized) {
    const std::int64_t seconds = (SectorsOf(disc->filler->size) + kSectorsPerSecond / 2) / kSectorsPerSecond;
    state = "Finalized in " + NamePart(*disc->sheet_path) + (pregaps ? ", 2-second pregaps" : ", no pregaps") +
            ", the filler " + disc->filler->name + " of " +
            (seconds >= 60 ? std::to_string(seconds / 60) + " min " : "") + std::to_string(seconds % 60) + " s";
  } else if (disc->sheet_path) {
    state = NamePart(*disc->sheet_path) + " does not list these tracks: finalize the disc again";
  } else {
    state = std::string("Not finalized: there is no ") + kCueSheetName + " yet";
  }
  DiscSheet sheet(NamePart(folder),
                  {std::to_string(count) + (count == 1 ? " track, " : " tracks, ") + PlayingTime(at) +
                       " in all, " + std::to_string(disc->kilobytes) + " KB",
                   RoomLeftText(disc->kilobytes), state},
                  std::move(rows), IsSvgName(out) ? SheetFormat::kSvg : SheetFormat::kPng);

  // The picture goes straight into a file without a name, which is named only
  // once every track has been found sound.
  PendingFile file;
  auto to_file = [&file](std::span<const std::uint8_t> bytes, std::string* write_err) {
    return file.Write(bytes, write_err);
  };
  if (!file.Create(FolderPart(out), &err) || !sheet.Start(to_file, &err)) {
    return Fail("cannot write " + out + ": " + err);
  }
  std::int64_t shown_in_all = 0;
  for (std::size_t row = 0; row < count; ++row) {
    const StoredTrack& track = disc->tracks[row];
    const std::vector<std::int64_t> shown = DiscSheetFrames(track_frames[row]);
    std::size_t next = 0;
    TrackCheck read = ReadTrack(track.path, [&](std::int64_t frame, const FrameBuffer& picture,
                                                std::span<const std::uint8_t, kAudioBytesPerFrame>) {
      if (next == shown.size() || frame != shown[next]) return true;
      return sheet.Add(row, static_cast<int>(next++), picture, &err);
    });
    if (read.result == TrackCheck::Result::kStopped) return Fail("cannot write " + out + ": " + err);
    if (read.result != TrackCheck::Result::kWellFormed) {
      return Fail(track.path + " is not a well-formed track: " + read.problem);
    }
    shown_in_all += static_cast<std::int64_t>(shown.size());
  }
  if (!sheet.Finish(&err)) return Fail("cannot write " + out + ": " + err);
  // Reading took a while: look again at what the name holds now.
  if (std::string problem = OutputProblem(out, inputs, replace); !problem.empty()) return Fail(problem);
  if (!file.Commit(NamePart(out), replace ? PendingFile::Replace::kAllowed : PendingFile::Replace::kNever,
                   &err)) {
    return Fail("cannot write " + out + ": " + err);
  }
  PrintReportLine("Disc sheet written: " + out + " (" + std::to_string(count) +
                  (count == 1 ? " track, " : " tracks, ") + std::to_string(shown_in_all) + " of " +
                  std::to_string(frames_in_all) + " frames shown)");
  return kExitDone;
}

int RunPreview(const Arguments& args) {
  if (args.Has(kVideoOption)) {
    if (args.Has(kEvery)) return args.UsageError("--every is for the contact sheet, not for --video");
    return RunVideoPreview(args, args.Has(kForce));
  }
  for (const Option& option : {kFillerOption, kLosslessOption}) {
    if (args.Has(option)) return args.UsageError(std::string(option.name) + " goes with --video");
  }
  if (args.positional().size() != 2) return args.UsageError("give a TRACK or FOLDER and an OUT.png");
  const SheetSource source = FindSheetSource(args.positional()[0]);
  if (source.disc && args.Has(kEvery)) {
    return args.UsageError("--every is for the contact sheet of a track; a disc's sheet shows " +
                           std::to_string(kDiscSheetColumns) + " frames of each");
  }
  int given_every = 0;
  if (std::optional<std::string> given = args.Value(kEvery);
      given && !ParseNumber(*given, 1, kMaxTrackFrames, &given_every)) {
    return args.UsageError("--every takes a number from 1 to " + std::to_string(kMaxTrackFrames) +
                           ", not " + *given);
  }
  std::string err;
  const std::string& track = args.positional()[0];
  const std::string out = NormalizeFolder(args.positional()[1]);
  const bool replace = args.Has(kForce);
  if (std::string problem = SheetNameProblem(out); !problem.empty()) return args.UsageError(problem);
  if (source.disc) return RunDiscSheet(source.path, out, replace);
  if (IsSvgName(out)) {
    return args.UsageError("a track's contact sheet is a PNG picture and cannot be named .svg; name it .png "
                           "(a disc's sheet may be .svg)");
  }

  std::int64_t frames = 0;
  if (!TrackFramesOrProblem(track, &frames, &err)) return Fail(err);
  if (frames == 0) return Fail(track + " holds no frames to show");
  const std::int64_t every = given_every > 0 ? given_every : (frames + kTargetFrames - 1) / kTargetFrames;
  const std::int64_t shown = (frames + every - 1) / every;
  if (shown > kMaxSheetFrames) {
    return Fail("--every " + std::to_string(every) + " would put " + std::to_string(shown) +
                " frames on the sheet, which shows at most " + std::to_string(kMaxSheetFrames) +
                "; give --every " + std::to_string((frames + kMaxSheetFrames - 1) / kMaxSheetFrames) +
                " or more");
  }
  std::vector<PreviewInput> inputs;
  if (!AddPreviewInput(track, "the track " + track, &inputs, &err)) return Fail(err);
  if (std::string problem = OutputProblem(out, inputs, replace); !problem.empty()) {
    return Fail(problem);
  }

  // The picture goes straight into a file without a name, which is named only
  // once the whole track has been found sound.
  PendingFile file;
  ContactSheet sheet(shown);
  auto to_file = [&file](std::span<const std::uint8_t> bytes, std::string* write_err) {
    return file.Write(bytes, write_err);
  };
  if (!file.Create(FolderPart(out), &err) || !sheet.Start(to_file, &err)) {
    return Fail("cannot write " + out + ": " + err);
  }
  TrackCheck read = ReadTrack(track, [&](std::int64_t frame, const FrameBuffer& picture,
                                         std::span<const std::uint8_t, kAudioBytesPerFrame>) {
    return frame % every != 0 || sheet.Add(frame / every, frame, picture, &err);
  });
  if (read.result == TrackCheck::Result::kStopped) return Fail("cannot write " + out + ": " + err);
  if (read.result != TrackCheck::Result::kWellFormed) return Fail(track + " is not a well-formed track: " + read.problem);
  if (!sheet.Finish(&err)) return Fail("cannot write " + out + ": " + err);
  // Reading took a while: look again at what the name holds now.
  if (std::string problem = OutputProblem(out, inputs, replace); !problem.empty()) {
    return Fail(problem);
  }
  if (!file.Commit(NamePart(out),
                   replace ? PendingFile::Replace::kAllowed : PendingFile::Replace::kNever, &err)) {
    return Fail("cannot write " + out + ": " + err);
  }
  PrintReportLine("Preview written: " + out + " (" + std::to_string(shown) + " of " + std::to_string(frames) +
                  " frames, every " + std::to_string(every) + ")");
  return kExitDone;
}

}  // namespace

const Command kPreviewCommand{
    .name = "preview",
    .arguments = "TRACK|FOLDER OUT.png | --video OUT TRACK|FOLDER",
    .summary = "draw a track's or a disc's sheet, or a video",
    .group = "Checking it",
    .options = kPreviewOptions,
    .description =
        "Draws a contact sheet of the track file TRACK: every N-th frame, enlarged\n"
        "and labelled with its number (counted from 0, like the images it was made\n"
        "from) and its time. A sheet shows at most 10000 frames. OUT.png is not\n"
        "replaced unless --force is given, and never named as a video, a disc's\n"
        "or a workspace's file (.bin, .cue, .wav, .bmp) or the window program.\n"
        "\n"
        "Of the disc in FOLDER (the program folder, its Files folder or RAZI.cue),\n"
        "draws the disc's sheet, to print as a label or an insert (120 mm wide): a\n"
        "row for each track with its number, file name, playing time, place on the\n"
        "disc, frames and kilobytes beside 8 frames taken across it, under the\n"
        "disc's total, the room left and whether it is finalized; named .svg, an\n"
        "SVG drawing of it, its texts in the printer's fonts. Every track is read\n"
        "whole first.\n"
        "\n"
        "With --video OUT, makes a video instead, to watch and hear before burning:\n"
        "of the track file TRACK, or of the whole finished disc in FOLDER (the\n"
        "program folder, its Files folder or RAZI.cue) in the cue sheet's order,\n"
        "with each pregap as 2 seconds of black and silence and each track a\n"
        "chapter \"Track 01\", \"Track 02\", ... The frames play at 15 a second,\n"
        "enlarged 4 times to 320 x 320, with the sound the tracks carry. OUT is\n"
        "named .mp4 (.mkv with --lossless), written only once the video is whole,\n"
        "and not replaced unless --force is given. Needs ffmpeg.\n",
    .exit_status = "0 when the sheet or video was written, 1 when not (nothing written)",
    .run = RunPreview,
    .forms = kPreviewForms,
};

}  // namespace zezoreduz
