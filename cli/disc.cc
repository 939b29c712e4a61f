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
#include "list/disc_list.h"
#include "media/ffmpeg.h"
#include "system/pending_file.h"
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
constexpr Option kList{"--list", "FILE",
                       "make the disc of the tracks the disc list FILE holds,\n"
                       "a track a line in the words of VIDEO... (# begins a\n"
                       "note; names are found beside FILE)"};
constexpr Option kWriteList{"--write-list", "FILE",
                            "write the plan as a disc list to FILE, which --list\n"
                            "reads back to the same plan; a file there that is no\n"
                            "disc list is left alone"};
constexpr Option kAudioAcross{"--audio-across", "FILE",
                              "a song that plays on from track to track, for every\n"
                              "video that gives no audio= of its own, at one\n"
                              "loudness for all of it"};
constexpr Option kAudioAcrossFrom{"--audio-across-from", "TIME",
                                  "start the song across tracks at TIME, where the\n"
                                  "tracks of an interrupted disc left it (razi gives it)"};
constexpr Option kDiscOptions[] = {
    kPlan,          kList,          kWriteList,         kFit,           kCropOption,   kAppend,
    kNoPregap,      kAudioOption,   kAudioAcross,       kAudioAcrossFrom, kDeinterlaceOption, kLevelsOption,
    kSharpenOption, kDitherOption,  kAudioDitherOption, kLoudnessOption, kFadeOption,   kAllowShortOption};

// The longest disc list read: a few hundred bytes a track, 98 tracks.
constexpr std::int64_t kLongestList = 1 << 20;

// Whether `path` names anything, a file or a folder: a word that does is
// a video, whatever @, + or = it holds.
bool NamesSomething(const std::string& path) { return Entry(NormalizeFolder(path)).kind != EntryKind::kNone; }

// Whether `path` is absolute, so that a list's names are found beside the
// list only when they are not.
bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
  return (path.size() >= 2 && path[1] == ':') || path.starts_with('\\') || path.starts_with('/');
#else
  return path.starts_with("/");
#endif
}

// The tracks `tracks` as the disc's videos, their names found from `folder`
// (the current folder: "").
void TakeTracks(const std::vector<ListedTrack>& tracks, const std::string& folder, DiscRequest* request) {
  auto found = [&](const std::string& path) {
    return NormalizeFolder(folder.empty() || IsAbsolute(path) ? path : JoinPath(folder, path));
  };
  for (const ListedTrack& track : tracks) {
    DiscVideo video;
    video.path = found(track.parts.front().path);
    video.part = {track.parts.front().start, track.parts.front().duration};
    for (std::size_t k = 1; k < track.parts.size(); ++k) {
      video.more_pictures.push_back({found(track.parts[k].path), {track.parts[k].start, track.parts[k].duration}});
    }
    video.settings = track.settings;
    if (video.settings.audio && !video.settings.audio->empty()) video.settings.audio = found(*video.settings.audio);
    request->videos.push_back(video);
  }
}

// Reads the disc list `path` into *request. False and *err.
bool ReadList(const std::string& path, DiscRequest* request, std::string* err) {
  OpenedFile file;
  if (int error = OpenRegularFile(path, &file); error != 0) {
    *err = "cannot read the disc list " + path + ": " + UnreadableReason(path, error);
    return false;
  }
  if (file.size > kLongestList) {
    *err = path + " is no disc list: it is " + std::to_string(file.size) + " bytes long";
    return false;
  }
  std::string text(static_cast<std::size_t>(file.size), '\0');
  std::size_t got = 0;
  if (int error = ReadFull(file.fd.get(), text.data(), text.size(), &got); error != 0) {
    *err = "cannot read the disc list " + path + ": " + ErrorText(error);
    return false;
  }
  text.resize(got);
  const std::string folder = FolderPart(path);
  auto names_file = [&](const std::string& name) { return NamesSomething(IsAbsolute(name) ? name : JoinPath(folder, name)); };
  DiscList list;
  if (!ReadDiscList(text, names_file, &list, err)) {
    *err = path + ": " + *err;
    return false;
  }
  TakeTracks(list.tracks, folder, request);
  if (list.audio_across) {
    request->audio_across = NormalizeFolder(IsAbsolute(*list.audio_across) ? *list.audio_across
                                                                           : JoinPath(folder, *list.audio_across));
  }
  return true;
}

// The part of a video as the plan shows it: "0:00.00-2:00.00".
std::string PartText(const PlannedVideo& video) {
  return PartUsedText(video.video.part.start, video.track.frames);
}

// A file and its part as a word of the command line; the times in the
// fewest digits that read back as exactly them, so that a command that
// finishes a disc takes the very parts it was given.
std::string ExactTime(double seconds) {
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : std::to_string(seconds);
}

std::string PartWord(const std::string& path, const MediaPart& part) {
  std::string word = path;
  if (part.start > 0 || part.duration) {
    word += "@" + ExactTime(part.start);
    if (part.duration) word += "+" + ExactTime(*part.duration);
  }
  return ShellQuoted(word);
}

// How the command line names a video again, to finish a disc with: its
// parts and its own settings.
std::string VideoWord(const DiscVideo& video) {
  std::string words = PartWord(video.path, video.part);
  for (const DiscPart& more : video.more_pictures) words += " + " + PartWord(more.path, more.part);
  VideoSettings settings = video.settings;
  settings.audio.reset();
  for (const std::string& word : SettingWords(settings)) words += " " + ShellQuoted(word);
  if (video.settings.audio) {
    words += " " + ShellQuoted("audio=" + (video.settings.audio->empty() ? std::string("none") : *video.settings.audio));
  }
  return words;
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
    const std::string more = video.pictures.size() > 1
                                 ? " and " + std::to_string(video.pictures.size() - 1) + " more picture" +
                                       (video.pictures.size() == 2 ? "" : "s")
                                 : "";
    PrintReportLine(columns + video.video.path + more +
                    (video.track.dropped ? " (left out: it does not fit)" : ""));
  }
  for (const PlannedVideo& video : run.videos) {
    if (!video.silent || video.track.dropped) continue;
    PrintReportLine(NamePart(video.video.path) + (video.video.settings.audio ? ": its track is silent, as audio=none asks."
                                                  : video.info.still ? ": a picture, its track is silent."
                                                                     : " holds no sound: its track is silent."));
  }
  if (!request.audio_across.empty()) {
    PrintReportLine("The song " + NamePart(request.audio_across) + " plays on across the tracks that give no sound of "
                    "their own.");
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
  // Comes first because shortening cannot help here: a shorter video still takes a track. That is
  // why this message offers --fit drop but not --fit shorten.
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
  // Names the first such video and stops, so a user with several short parts learns of them one
  // run at a time.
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
  // Keeps a reference to the run, which must outlive this object, but its own copy of the order.
  // The order holds the indexes in run.videos of the videos that were not dropped.
  DiscProgress(const DiscRun& run, std::vector<std::size_t> order)
      : run_(run), order_(std::move(order)) {}

  // The callbacks hold a pointer to this object, so it must stay in place and alive as long as the
  // returned events are in use.
  DiscEvents Events() {
    DiscEvents events;
    events.state = [this](const DiscState& state) { Draw(state); };
    events.step = [this](const std::string& line) {
      // While the bar is drawn it already shows the step, so a line for it would be a repeat.
      if (line_.drawing()) return;
      PrintReportLine(line);
      // Without the flush, step lines sent to a pipe or a file could wait in the buffer until much
      // later.
      std::fflush(stdout);
    };
    events.report = [this](const std::string& line) {
      // The bar is taken off first, so that the report does not run into it on the same line.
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
// as the first ones were; and the song across tracks, from the command
// line or the list, to go on at `song_from` samples, where the tracks made
// left it.
std::string RepeatedOptions(const Arguments& args, const DiscRequest& request, std::int64_t song_from) {
  std::string words;
  for (const Option& option : kDiscOptions) {
    if (option.name == kPlan.name || option.name == kAppend.name || option.name == kList.name ||
        option.name == kWriteList.name || option.name == kAudioAcross.name ||
        option.name == kAudioAcrossFrom.name || !args.Has(option)) {
      continue;
    }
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
  if (!request.audio_across.empty()) {
    words += std::string(kAudioAcross.name) + " " + ShellQuoted(request.audio_across) + " ";
    if (song_from > 0) {
      // In microseconds, well within the sample's 22.7 that it rounds to.
      words += std::string(kAudioAcrossFrom.name) + " " +
               Decimal(static_cast<double>(song_from) / kAudioSampleRate, 6) + " ";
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
  std::optional<std::int64_t> song_from;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const PlannedVideo& video = run.videos[order[k]];
    if (static_cast<int>(k) < done.tracks_written) {
      written += (written.empty() ? "" : ", ") + NamePart(video.video.path);
    } else {
      rest += " " + VideoWord(video.video);
      if (video.across && !song_from) song_from = std::llround(video.sound_from * kAudioSampleRate);
    }
  }
  PrintLine(stderr, "razi: the tracks of " + written + " are done and on the disc" +
                        (done.finalized_again ? ", and the disc is finalized again with them" : ""));
  if (!rest.empty()) {
    PrintLine(stderr, "razi: to finish the disc: " +
                          RaziCommand("disc --append " + RepeatedOptions(args, request, song_from.value_or(0)) +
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
  const bool listed = args.Has(kList);
  if (args.positional().empty() || (args.positional().size() < 2 && !listed)) {
    return args.UsageError("give a FOLDER and at least one VIDEO, or a disc list with --list");
  }
  if (args.positional().size() > 1 && listed) {
    return args.UsageError("give the videos or a disc list with --list, not both");
  }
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
  if (std::optional<std::string> across = args.Value(kAudioAcross)) {
    if (!request->audio.empty()) return args.UsageError("give --audio for every video or --audio-across, not both");
    request->audio_across = NormalizeFolder(*across);
  }
  if (std::optional<std::string> from = args.Value(kAudioAcrossFrom)) {
    double seconds = 0;
    if (!ParseTime(*from, &seconds)) return args.UsageError("--audio-across-from takes a TIME, not " + *from);
    if (request->audio_across.empty() && !listed) {
      return args.UsageError("--audio-across-from starts the song of --audio-across, which is not given");
    }
    request->audio_across_from = std::llround(seconds * kAudioSampleRate);
  }
  std::vector<ListWord> words;
  for (std::size_t i = 1; i < args.positional().size(); ++i) words.push_back({args.positional()[i], 0});
  std::vector<ListedTrack> tracks;
  std::string err;
  if (!ParseTrackWords(words, NamesSomething, &tracks, &err)) return args.UsageError(err);
  TakeTracks(tracks, "", request);
  return kExitDone;
}

// Reads the disc list that --list names, when it does: after the command
// line, whose --audio-across it gives way to. False and *err.
bool ReadListed(const Arguments& args, DiscRequest* request, std::string* err) {
  const std::optional<std::string> list = args.Value(kList);
  if (!list) return true;
  const std::string across = request->audio_across;
  if (!ReadList(NormalizeFolder(*list), request, err)) return false;
  if (!across.empty()) request->audio_across = across;
  if (!request->audio.empty() && !request->audio_across.empty()) {
    *err = "a disc has either --audio for every video or a song across them (" + request->audio_across +
           "), not both";
    return false;
  }
  if (request->audio_across_from > 0 && request->audio_across.empty()) {
    *err = "--audio-across-from starts a song across tracks, and neither --audio-across nor the list gives one";
    return false;
  }
  return true;
}

// The disc list of the plan `run`: each track as it was planned (a part
// shortened to the frames it keeps, a track left out not there), with the
// settings and the sound it is made with, its names beside `folder` where
// they lie in it.
DiscList PlannedList(const DiscRequest& request, const DiscRun& run, const std::string& folder) {
  const std::string prefix = folder.ends_with(kPathSeparators[0]) ? folder : folder + kPathSeparators[0];
  auto named = [&](const std::string& path) { return path.starts_with(prefix) ? path.substr(prefix.size()) : path; };
  DiscList list;
  if (!request.audio_across.empty()) list.audio_across = named(request.audio_across);
  for (const PlannedVideo& video : run.videos) {
    if (video.track.dropped) continue;
    ListedTrack track;
    track.settings = SettingsBeside(video.settings);
    if (video.video.settings.audio) {
      track.settings.audio = video.video.settings.audio->empty() ? "" : named(*video.video.settings.audio);
    } else if (!video.across && !request.audio.empty()) {
      track.settings.audio = named(request.audio);
    }
    const bool shortened = video.track.frames < video.part_frames;
    if (video.pictures.empty()) {
      ListedPart part{named(video.video.path), video.video.part.start, video.video.part.duration};
      if (shortened) {
        // From the part's start to its first picture, then the frames it keeps.
        const double before = PictureSpan(video.info, video.video.part).start - video.video.part.start;
        part.duration = before + static_cast<double>(video.track.frames) / kFramesPerSecond;
      }
      track.parts.push_back(part);
    } else {
      // A slide show keeps its first pictures whole, as many frames as it has.
      std::int64_t left = video.track.frames;
      for (std::size_t k = 0; k < video.pictures.size() && left > 0; ++k) {
        const JobPicture& picture = video.pictures[k];
        const MediaPart part = k == 0 ? video.video.part : video.video.more_pictures[k - 1].part;
        ListedPart listed{named(picture.path), 0, part.duration};
        if (picture.frames > left) listed.duration = static_cast<double>(left) / kFramesPerSecond;
        left -= std::min<std::int64_t>(left, picture.frames);
        track.parts.push_back(listed);
      }
    }
    list.tracks.push_back(track);
  }
  return list;
}

// Writes the plan as the disc list `path`, in place of a list razi wrote
// there before but of no other file. False and *err.
bool WriteList(const std::string& path, const DiscRequest& request, const DiscRun& run, std::string* err) {
  for (const PlannedVideo& video : run.videos) {
    if (SameFile(video.video.path, path) || SameFile(video.sound, path)) {
      *err = "cannot write the disc list to " + path + ": it is " + video.video.path + "'s file";
      return false;
    }
  }
  const EntryInfo entry = Entry(path);
  if (entry.kind != EntryKind::kNone) {
    OpenedFile file;
    std::string first(kListHeading.size(), '\0');
    std::size_t got = 0;
    if (entry.kind != EntryKind::kFile || OpenRegularFile(path, &file) != 0 ||
        ReadFull(file.fd.get(), first.data(), first.size(), &got) != 0 || first.substr(0, got) != kListHeading) {
      *err = "cannot write the disc list to " + path + ": a file there is no disc list razi wrote; name another";
      return false;
    }
  }
  const std::string text = WriteDiscList(PlannedList(request, run, FolderPart(path)));
  PendingFile list;
  if (!list.Create(FolderPart(path), err) ||
      !list.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, err) ||
      !list.Commit(NamePart(path), PendingFile::Replace::kAllowed, err)) {
    *err = "cannot write the disc list to " + path + ": " + *err;
    return false;
  }
  return true;
}

int RunDisc(const Arguments& args) {
  DiscRequest request;
  if (int status = ReadDiscRequest(args, &request); status != kExitDone) return status;
  std::string err;
  if (!ReadListed(args, &request, &err)) return Fail(err);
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
  if (const std::optional<std::string> list = args.Value(kWriteList)) {
    const std::string path = NormalizeFolder(*list);
    if (!WriteList(path, request, run, &err)) return Fail(err);
    PrintReportLine("Disc list written: " + path);
  }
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
    .arguments = "FOLDER VIDEO[@START[+DURATION]] [NAME=VALUE]...",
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
        "A picture is shown for 5 seconds, or PICTURE@+TIME, and pictures joined by\n"
        "+ make one track of a slide show: a.jpg@+3 + b.jpg@+3. Words NAME=VALUE\n"
        "after a video are its own settings over the options: fit=, crop=,\n"
        "deinterlace=, levels=, sharpen=, dither=, audio-dither=, loudness= and\n"
        "fade= take the values of the options of those names, audio=FILE (or\n"
        "audio=none) gives its sound: portrait.mp4 crop=top film.mkv fit=pad. A word\n"
        "that names a file is a video. --list FILE takes the tracks from a disc\n"
        "list, a track a line in the same words; --write-list FILE writes the plan\n"
        "as one.\n"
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
