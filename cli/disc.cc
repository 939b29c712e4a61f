// razi disc: a whole disc from videos in one step.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "assemble/make_disc.h"
#include "cli/commands.h"
#include "cli/media_options.h"
#include "cli/progress_line.h"
#include "disc/cue_sheet.h"
#include "disc/disc_folder.h"
#include "disc/part_time.h"
#include "system/console.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr Option kPlan{"--plan", "", "print the plan and stop there: nothing is written"};
constexpr Option kFit{"--fit", "pad|crop|stretch|shorten|drop",
                      "pad, crop or stretch: how each picture fills 80 x 80,\n"
                      "as razi prepare --fit does (pad by default); shorten\n"
                      "or drop: when the videos do not fit on the disc\n"
                      "together, cut each by the same share (none below the 4\n"
                      "seconds of a track), or leave out the last ones (by\n"
                      "default razi disc refuses). May be given twice, once\n"
                      "of each kind"};
constexpr Option kAppend{"--append", "",
                         "add the videos after the tracks FOLDER holds, and\n"
                         "finalize again"};
constexpr Option kNoPregap{"--no-pregap", "",
                           "no 2-second pregap before the tracks after the first"};
constexpr Option kDiscOptions[] = {
    kPlan,           kFit,       kAppend,         kNoPregap,         kAudioOption, kDeinterlaceOption,
    kDitherOption,   kAudioDitherOption, kLoudnessOption, kFadeOption, kAllowShortOption};

// "talk.mp4", or "talk.mp4@1:20" from 1:20 on, or "talk.mp4@1:20+45" for
// 45 seconds from 1:20. A name that holds an @ of its own is taken whole
// when a file has that name.
bool ParseVideo(const std::string& word, DiscVideo* video, std::string* err) {
  video->path = NormalizeFolder(word);
  const std::size_t at = word.rfind('@');
  if (at == std::string::npos || Entry(video->path).kind != EntryKind::kNone) return true;
  const std::string part = word.substr(at + 1);
  const std::size_t plus = part.find('+');
  double start = 0, duration = 0;
  if (!ParseTime(part.substr(0, plus), &start) ||
      (plus != std::string::npos &&
       (!ParseTime(part.substr(plus + 1), &duration) || duration <= 0))) {
    *err =
        "a video is VIDEO, VIDEO@START or VIDEO@START+DURATION, each time in seconds or "
        "[h:]mm:ss[.ff], not " +
        word;
    return false;
  }
  video->path = NormalizeFolder(word.substr(0, at));
  video->part.start = start;
  if (plus != std::string::npos) video->part.duration = duration;
  return true;
}

// The part of a video as the plan shows it: "0:00.00-2:00.00".
std::string PartText(const PlannedVideo& video) {
  return PartUsedText(video.video.part.start, video.track.frames);
}

// A time in seconds in the fewest digits that read back as exactly that
// time: a command that finishes a disc takes the very parts it was given.
std::string TimeWord(double seconds) {
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : std::to_string(seconds);
}

// How the command line names a video again, to finish a disc with.
std::string VideoWord(const DiscVideo& video) {
  std::string word = video.path;
  if (video.part.start > 0 || video.part.duration) {
    word += "@" + TimeWord(video.part.start);
    if (video.part.duration) word += "+" + TimeWord(*video.part.duration);
  }
  return ShellQuoted(word);
}

// Prints the plan; false when it did not arrive, and *err says so.
bool PrintPlan(const DiscRequest& request, const DiscRun& run, std::string* err) {
  std::string heading = "Plan for " + request.folder + ": " + std::to_string(run.videos.size()) + " video" +
                        (run.videos.size() == 1 ? "" : "s");
  if (run.tracks_present > 0) {
    heading += " after " + std::to_string(run.tracks_present) + " track" +
               (run.tracks_present == 1 ? "" : "s") + " of " + std::to_string(run.kilobytes_present) + " KB";
  }
  PrintReportLine(heading);
  char columns[160];
  std::snprintf(columns, sizeof columns, "  %-6s  %-23s  %7s  %-8s  %9s  %9s  ", "track", "part used",
                "frames", "playing", "kilobytes", "room left");
  PrintReportLine(columns + std::string("video"));
  for (const PlannedVideo& video : run.videos) {
    const std::string track = video.track.dropped ? "--" : TrackName(video.track.number);
    std::snprintf(columns, sizeof columns, "  %-6s  %-23s  %7lld  %-8s  %9lld  %9lld  ", track.c_str(),
                  PartText(video).c_str(), static_cast<long long>(video.track.frames),
                  PlayingTime(video.track.frames).c_str(), static_cast<long long>(video.track.kilobytes),
                  static_cast<long long>(video.track.room_left));
    PrintReportLine(columns + video.video.path +
                    (video.track.dropped ? " (left out: it does not fit)" : ""));
  }
  if (run.plan.fits && run.plan.share < 1) {
    char share[96];
    std::snprintf(share, sizeof share, "Each video keeps %.1f%% of its part, so that the disc holds them all.",
                  100 * run.plan.share);
    PrintReportLine(share);
    std::string kept;
    for (const PlannedVideo& video : run.videos) {
      if (!video.track.kept_shortest) continue;
      kept += (kept.empty() ? "" : ", ") + NamePart(video.video.path) + " keeps " +
              std::to_string(video.track.frames) + " frames (" + PlayingTime(video.track.frames) + ")";
    }
    if (!kept.empty()) {
      PrintReportLine("A track must last " + std::to_string(kShortestTrackSeconds) +
                      " seconds for a burner to take it, so more of a short part stays: " + kept + ".");
    }
  }
  if (int error = FlushReport(); error != 0) {
    *err = "cannot write the plan to stdout: " + ErrorText(error) + "; nothing was made";
    return false;
  }
  return true;
}

// Why the plan does not fit, for the error line.
std::string WhyItDoesNotFit(const DiscRun& run) {
  if (run.plan.too_many_tracks) {
    return "the videos do not fit on one disc: with the " + std::to_string(run.tracks_present) +
           " tracks present they make more than the " + std::to_string(kMaxDiscTracks) +
           " tracks a disc holds; give fewer videos, or --fit drop";
  }
  return "the videos do not fit on one disc: they are " + std::to_string(run.plan.kilobytes_over) +
         " KB over what it holds beside the tracks present; give --fit shorten to cut each by the "
         "same share, "
         "or --fit drop to leave out the last ones";
}

// Why a video's track would be too short for a burner to take, or "".
std::string TooShortPart(const DiscRun& run) {
  for (const PlannedVideo& video : run.videos) {
    if (!TooShortToBurn(video.track)) continue;
    return video.video.path + " would make a track of " + std::to_string(video.track.frames) +
           " frames, and a track on a CD must last at least " + std::to_string(kShortestTrackSeconds) +
           " seconds, " + std::to_string(kShortestTrackFrames) + " frames: give a longer part";
  }
  return "";
}

// How far the disc has come, as one bar on a terminal or a line per step
// elsewhere.
class DiscProgress {
 public:
  DiscProgress(const DiscRun& run, std::vector<std::size_t> order)
      : run_(run), order_(std::move(order)) {}

  DiscEvents Events() {
    DiscEvents events;
    events.state = [this](const DiscState& state) { Draw(state); };
    events.step = [this](const std::string& line) {
      if (line_.drawing()) return;
      PrintReportLine(line);
      std::fflush(stdout);
    };
    events.report = [this](const std::string& line) {
      line_.Clear();
      PrintReportLine(line);
    };
    events.warn = [this](const std::string& message) {
      line_.Clear();
      Warn(message);
    };
    return events;
  }

  void Clear() { line_.Clear(); }

 private:
  void Draw(const DiscState& state) {
    if (!line_.drawing()) return;
    // On a narrow terminal the video's name gives up what the line lacks.
    std::string before, name, after = state.step;
    if (state.video >= 0) {
      const std::size_t k = std::min(static_cast<std::size_t>(state.video), order_.size() - 1);
      before = "video " + std::to_string(k + 1) + " of " + std::to_string(order_.size()) + ", ";
      name = NamePart(run_.videos[order_[k]].video.path);
      after = ": " + state.step;
    }
    std::string left;
    if (state.seconds_left >= 0) {
      const long seconds = std::lround(state.seconds_left);
      char text[32];
      std::snprintf(text, sizeof text, ", %ld:%02ld left", seconds / 60, seconds % 60);
      left = text;
    }
    // A narrow terminal gets a shorter bar.
    const int bar = line_.Room() != 0 && line_.Room() < 100 ? 10 : 20;
    line_.Show("Disc " + ProgressBar(std::lround(state.done * 1000), 1000, bar) + "  " + before, name,
               after + left);
  }

  const DiscRun& run_;
  std::vector<std::size_t> order_;
  ProgressLine line_ = ProgressLine::OnTerminal();
};

// The options of the command line `args` that shape the tracks, each with
// its values, as words for the command that finishes the disc: every one
// given but --plan and --append, so that the tracks still to make are made
// as the first ones were.
std::string RepeatedOptions(const Arguments& args, const DiscRequest& request) {
  std::string words;
  for (const Option& option : kDiscOptions) {
    if (option.name == kPlan.name || option.name == kAppend.name || !args.Has(option)) continue;
    if (option.value.empty()) {
      words += std::string(option.name) + " ";
    } else if (option.name == kAudioOption.name) {
      words += std::string(option.name) + " " + ShellQuoted(request.audio) + " ";
    } else {
      for (const std::string& value : args.Values(option)) {
        words += std::string(option.name) + " " + ShellQuoted(value) + " ";
      }
    }
  }
  return words;
}

// What razi says when a disc stopped: the tracks that are done, and the
// command that finishes the disc when something is left to do.
void SayWhatIsDone(const Arguments& args, const DiscRequest& request, const DiscRun& run,
                   const std::vector<std::size_t>& order, const DiscDone& done) {
  if (done.tracks_written == 0) {
    const bool removed = done.made_folder && RemoveNewProgramFolder(request.folder);
    PrintLine(stderr, "razi: no track was written; " + request.folder +
                          (done.finalized_again ? " is finalized again"
                           : !done.made_folder  ? " is as it was"
                           : removed            ? ", which it had made, is removed again"
                                                : ", which it had made, holds the window program and an empty Files"));
    return;
  }
  std::string written, rest;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const PlannedVideo& video = run.videos[order[k]];
    if (static_cast<int>(k) < done.tracks_written) {
      written += (written.empty() ? "" : ", ") + NamePart(video.video.path);
    } else {
      rest += " " + VideoWord(video.video);
    }
  }
  PrintLine(stderr, "razi: the tracks of " + written + " are done and on the disc" +
                        (done.finalized_again ? ", and the disc is finalized again with them" : ""));
  if (!rest.empty()) {
    PrintLine(stderr, "razi: to finish the disc: " +
                          RaziCommand("disc --append " + RepeatedOptions(args, request) +
                                      ShellQuoted(request.folder) + rest));
  } else if (!done.finalized_again) {
    PrintLine(stderr, "razi: to finish the disc: " +
                          RaziCommand(std::string("finalize ") + (request.pregap ? "" : "--no-pregap ") +
                                      ShellQuoted(request.folder)));
  }
}

// The disc the command line asks for. Returns kExitDone, or the exit status
// after saying why the command line cannot be used.
int ReadDiscRequest(const Arguments& args, DiscRequest* request) {
  if (args.positional().size() < 2) return args.UsageError("give a FOLDER and at least one VIDEO");
  if (args.positional()[0].empty()) return args.UsageError("the FOLDER is an empty name, which names none");
  request->folder = NormalizeFolder(args.positional()[0]);
  std::optional<std::string> picture_fit, disc_fit;
  for (const std::string& fit : args.Values(kFit)) {
    std::optional<std::string>& slot = PictureFitNamed(fit) ? picture_fit : disc_fit;
    if ((fit != "shorten" && fit != "drop" && !PictureFitNamed(fit)) || slot) {
      return args.UsageError(
          "--fit takes pad, crop or stretch, and shorten or drop, each once, not " + fit);
    }
    slot = fit;
  }
  request->fit = !disc_fit                ? PlanFit::kRefuse
                 : *disc_fit == "shorten" ? PlanFit::kShorten
                                          : PlanFit::kDrop;
  if (int status = ReadMediaSettings(args, picture_fit, &request->settings); status != kExitDone) return status;
  request->pregap = !args.Has(kNoPregap);
  request->append = args.Has(kAppend);
  if (std::optional<std::string> audio = args.Value(kAudioOption)) {
    request->audio = NormalizeFolder(*audio);
  }
  for (std::size_t i = 1; i < args.positional().size(); ++i) {
    DiscVideo video;
    std::string err;
    if (!ParseVideo(args.positional()[i], &video, &err)) return args.UsageError(err);
    request->videos.push_back(video);
  }
  return kExitDone;
}

int RunDisc(const Arguments& args) {
  DiscRequest request;
  if (int status = ReadDiscRequest(args, &request); status != kExitDone) return status;
  std::string err;
  // The plan of a disc to be made is made under the folder's lock, held to
  // the end, so that no other run adds tracks beside the planned ones.
  ProgramFolderHold hold;
  if (!args.Has(kPlan) && Entry(request.folder).kind == EntryKind::kFolder && !hold.Take(request.folder, &err)) {
    return Fail(err);
  }
  DiscRun run;
  if (!PlanDiscRun(request, &run, &err)) return Fail(err);
  if (!PrintPlan(request, run, &err)) return Fail(err);
  if (!run.plan.fits) return Fail(WhyItDoesNotFit(run));
  if (std::string problem = TooShortPart(run); !problem.empty()) return Fail(problem);
  if (args.Has(kPlan)) return kExitDone;

  // From here on a signal lets the run clean up first: ffmpeg is ended, the
  // scratch folder removed, and then razi ends as the signal would have it.
  DeferredInterrupt defer;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < run.videos.size(); ++i) {
    if (!run.videos[i].track.dropped) order.push_back(i);
  }
  DiscProgress progress(run, order);
  const DiscEvents events = progress.Events();
  DiscDone done;
  auto make_folder = [&](std::string* why) { return MakeProgramFolder(request.folder, why); };
  const bool made = MakeDisc(request, run, make_folder, &hold, events, &done, &err);
  progress.Clear();
  hold.Release();
  if (!made) {
    if (err != "interrupted") Fail(err);
    if (!done.finalized && (done.began || done.made_folder)) SayWhatIsDone(args, request, run, order, done);
    return kExitStopped;
  }
  PrintReportLine("Disc made: " + request.folder + " (" + std::to_string(done.tracks_written) + " track" +
                  (done.tracks_written == 1 ? "" : "s") + " and the filler)");
  PrintReportLine(AfterFinalizing(request.folder));
  return kExitDone;
}

}  // namespace

const Command kDiscCommand{
    .name = "disc",
    .arguments = "FOLDER VIDEO[@START[+DURATION]]...",
    .summary = "make a whole disc from videos in one step",
    .group = "Making a disc",
    .options = kDiscOptions,
    .description =
        "Makes the whole disc in FOLDER from the videos, a track each, in order:\n"
        "plans it first and prints the plan (each video's track, the part used, its\n"
        "frames, playing time and kilobytes, and the room left on the disc), then\n"
        "makes each video's frames and sound as razi prepare does and converts them\n"
        "into the next track, the next videos decoded while a track is written,\n"
        "then finalizes the disc and checks it as razi inspect does. VIDEO@START\n"
        "takes a video from START on, VIDEO@START+DURATION for DURATION, each in\n"
        "seconds or [h:]mm:ss[.ff]. When the videos do not fit, nothing is written\n"
        "unless --fit shorten or --fit drop says what to do.\n"
        "\n"
        "FOLDER is made when missing, with the window program in it, as razi new\n"
        "makes it; one that exists must hold no tracks unless --append is given.\n"
        "Its Files folder is left as it is. The folder is held from the plan to the\n"
        "check: another disc, conversion or finalization there waits for it, or\n"
        "gives up. A disk without room for the tracks and the frames made beside\n"
        "them is refused before any work. A failure or an interrupt leaves the\n"
        "tracks written so far whole and nothing else, a finished disc that took\n"
        "new tracks finalized again, and says how to finish the disc: with\n"
        "--append and the videos not yet on it, or with razi finalize.\n",
    .exit_status = "0 when the disc was made (or, with --plan, when it fits), 1 when not",
    .run = RunDisc,
};

}  // namespace zezoreduz
