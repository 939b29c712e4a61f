// razi preview: one picture of what the disc will show.

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "media/video_preview.h"
#include "pictures/contact_sheet.h"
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
// The text names 99990 and 60 outright, while RunPreview works with kMaxTrackFrames and
// kTargetFrames; they have to be changed together.
constexpr Option kEvery{"--every", "N",
                        "show every N-th frame, N from 1 to 99990 (default: a step that puts\n"
                        "about 60 frames on the sheet)"};
constexpr Option kForce{"--force", "",
                        "replace OUT.png, or the video's OUT, when it is a regular\n"
                        "file (never one of the files it is made from)"};
constexpr Option kPreviewOptions[] = {kVideoOption, kFillerOption, kLosslessOption, kEvery, kForce};
constexpr Option kSheetOptions[] = {kEvery, kForce};
constexpr Option kVideoNeeded[] = {kVideoOption};
constexpr Option kVideoOptions[] = {kFillerOption, kLosslessOption, kForce};
// The sheet form needs no option, the video form needs --video. --every appears only in the first
// and --filler and --lossless only in the second, which matches what RunPreview refuses.
constexpr CommandForm kPreviewForms[] = {
    {{}, kSheetOptions, "TRACK OUT.png"},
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

// Hands over to RunVideoPreview when --video is given and otherwise draws the contact sheet. For
// the sheet it settles the step, looks at the output name, reads the track once while the picture
// is written to a pending file, and gives that file its name last. An early return therefore
// leaves nothing under OUT.png.
int RunPreview(const Arguments& args) {
  if (args.Has(kVideoOption)) {
    if (args.Has(kEvery)) return args.UsageError("--every is for the contact sheet, not for --video");
    return RunVideoPreview(args, args.Has(kForce));
  }
  for (const Option& option : {kFillerOption, kLosslessOption}) {
    if (args.Has(option)) return args.UsageError(std::string(option.name) + " goes with --video");
  }
  if (args.positional().size() != 2) return args.UsageError("give a TRACK and an OUT.png");
  // 0 stands for no --every given. It cannot clash with a real value, because ParseNumber accepts
  // only 1 and up.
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

  std::int64_t frames = 0;
  if (!TrackFramesOrProblem(track, &frames, &err)) return Fail(err);
  // Stops an empty track here, since the step worked out below would be 0 and then be divided by.
  if (frames == 0) return Fail(track + " holds no frames to show");
  // Rounds up, so the default never puts more than kTargetFrames on the sheet: 1000 frames give
  // (1000 + 59) / 60 = 17, and 60 or fewer give 1.
  const std::int64_t every = given_every > 0 ? given_every : (frames + kTargetFrames - 1) / kTargetFrames;
  // Also rounds up, because frame 0 is always shown: 1000 frames at every 17th make 59 pictures,
  // the last of them frame 986.
  const std::int64_t shown = (frames + every - 1) / every;
  // In practice a small --every leads here. The step suggested is the smallest that fits: with
  // room for 10000, a track of 45000 frames gets 5, as 4 would still make 11250 pictures.
  if (shown > kMaxSheetFrames) {
    return Fail("--every " + std::to_string(every) + " would put " + std::to_string(shown) +
                " frames on the sheet, which shows at most " + std::to_string(kMaxSheetFrames) +
                "; give --every " + std::to_string((frames + kMaxSheetFrames - 1) / kMaxSheetFrames) +
                " or more");
  }
  // Records the track as a source of the picture, so that OutputProblem can tell when OUT.png
  // names the very file being read. Asking before the track is read spares the user a long wait
  // for a refusal.
  std::vector<PreviewInput> inputs;
  if (!AddPreviewInput(track, "the track " + track, &inputs, &err)) return Fail(err);
  if (std::string problem = OutputProblem(out, inputs, replace); !problem.empty()) {
    return Fail(problem);
  }

  // The picture goes straight into a file without a name, which is named only
  // once the whole track has been found sound.
  PendingFile file;
  ContactSheet sheet(shown);
  // Holds file by reference; the sheet writes through it from Start to Finish, so file has to
  // outlive that work.
  auto to_file = [&file](std::span<const std::uint8_t> bytes, std::string* write_err) {
    return file.Write(bytes, write_err);
  };
  if (!file.Create(FolderPart(out), &err) || !sheet.Start(to_file, &err)) {
    return Fail("cannot write " + out + ": " + err);
  }
  // Every frame of the track is read, even those not shown, because the whole track has to prove
  // well-formed before the picture gets its name.
  TrackCheck read = ReadTrack(track, [&](std::int64_t frame, const FrameBuffer& picture,
                                         std::span<const std::uint8_t, kAudioBytesPerFrame>) {
    // Returning true goes on to the next frame. With a step of 17, frame 34 becomes picture 2 and
    // frame 35 is passed over; false comes only from a failed Add, which leaves its reason in err.
    return frame % every != 0 || sheet.Add(frame / every, frame, picture, &err);
  });
  // The callback stops the reading only when Add fails, so this result means a problem with the
  // output and not with the track.
  if (read.result == TrackCheck::Result::kStopped) return Fail("cannot write " + out + ": " + err);
  if (read.result != TrackCheck::Result::kWellFormed) return Fail(track + " is not a well-formed track: " + read.problem);
  if (!sheet.Finish(&err)) return Fail("cannot write " + out + ": " + err);
  // Reading took a while: look again at what the name holds now.
  if (std::string problem = OutputProblem(out, inputs, replace); !problem.empty()) {
    return Fail(problem);
  }
  // The rule on replacing is handed to Commit as well, so a file that turns up under the name
  // after the last look is still covered by it.
  if (!file.Commit(NamePart(out),
                   replace ? PendingFile::Replace::kAllowed : PendingFile::Replace::kNever, &err)) {
    return Fail("cannot write " + out + ": " + err);
  }
  PrintReportLine("Preview written: " + out + " (" + std::to_string(shown) + " of " + std::to_string(frames) +
                  " frames, every " + std::to_string(every) + ")");
  return kExitDone;
}

}  // namespace

// RunPreview serves both forms; the limit of 10000 and the file endings in the description are
// plain text and have to follow the code by hand.
const Command kPreviewCommand{
    .name = "preview",
    .arguments = "TRACK OUT.png | --video OUT TRACK|FOLDER",
    .summary = "draw a track's contact sheet, or make a video",
    .group = "Checking it",
    .options = kPreviewOptions,
    .description =
        "Draws a contact sheet of the track file TRACK: every N-th frame, enlarged\n"
        "and labelled with its number (counted from 0, like the images it was made\n"
        "from) and its time. A sheet shows at most 10000 frames. OUT.png is not\n"
        "replaced unless --force is given, and never named as a video, a disc's\n"
        "or a workspace's file (.bin, .cue, .wav, .bmp) or the window program.\n"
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
