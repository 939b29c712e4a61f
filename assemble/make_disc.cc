#include "assemble/make_disc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "convert/convert_track.h"
#include "disc/disc_folder.h"
#include "disc/inspection.h"
#include "finalize/finalize_disc.h"
#include "media/prepare_workspace.h"
#include "samples/wav.h"
#include "system/files.h"
#include "system/interrupt.h"
#include "track/frame_image.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// Names this run's scratch folder and also finds those left by interrupted runs, so a changed
// prefix would leave older folders unnoticed.
constexpr char kScratchPrefix[] = ".razi-disc-";
// A track's writing counts for this share of its video's making: reading
// frame images is far quicker than decoding a video.
constexpr double kWritingWeight = 0.05;
// Sets both how often the state is told and how long Wait sleeps before it looks for an interrupt
// again.
constexpr auto kStateInterval = std::chrono::milliseconds(100);

// Videos made into frames at once: the first while the next are decoded on
// the other cores, and no more than the cores can take.
int PreparationsAtOnce() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 2. 12
  // cores give 3, and 16 or more give 4.
  return std::clamp(static_cast<int>(cores / 4), 2, 4);
}

// Removes what razi makes in a disc's scratch folder, a folder for each video
// of frame images and audio, and nothing else. Returns the paths left.
std::vector<std::string> RemoveDiscContents(const std::string& scratch) {
  std::vector<std::string> left;
  for (const std::string& name : FolderEntries(scratch)) {
    if (IsFolderLockFile(name)) continue;
    const std::string path = JoinPath(scratch, name);
    const bool made_name = NumberedName(name, "") >= 0;
    if (!made_name || !IsOwnFolder(path)) {
      // A video's folder is a folder: a link of its name goes unfollowed.
      if (!made_name || !RemoveIfLink(path)) left.push_back(path);
      continue;
    }
    const std::size_t left_before = left.size();
    for (const std::string& entry : FolderEntries(path)) {
      const std::string inner = JoinPath(path, entry);
      if (!IsInputName(entry) || !IsFileOrLink(inner) || RemoveFile(inner) != 0) {
        left.push_back(inner);
      }
    }
    if (RemoveFolder(path) != 0 && left.size() == left_before) left.push_back(path);
  }
  return left;
}

// The window services the disc's conversions and finalization talk to: the
// Convert caption's countdown tells how far a track is written, messages
// are kept.
class DiscServices final : public WindowServices {
 public:
  DiscServices(int pregap, std::function<void(long left)> counted)
      : pregap_(pregap), counted_(std::move(counted)) {}

  std::string GetCaption(Button button) override {
    return button == Button::kConvert ? convert_ : finalize_;
  }
  void SetCaption(Button button, const std::string& text) override {
    (button == Button::kConvert ? convert_ : finalize_) = text;
    // A countdown caption is a space and a number: " 120" passes on 120 frames left. Other
    // captions are stored but not counted.
    if (button == Button::kConvert && text.size() > 1 && text[0] == ' ') {
      counted_(std::atol(text.c_str() + 1));
    }
  }
  int CheckBoxState() override { return pregap_; }
  void MessageBox(const std::string& prompt, const std::string& title) override {
    // Nobody is there to answer a box, so the text is kept, and LastMessage turns it into the
    // error when an operation does not complete.
    messages_.push_back({prompt, title});
  }
  void EndProgram() override {}

  // The last message, as one line.
  std::string LastMessage() const {
    return messages_.empty() ? "" : messages_.back().title + " " + messages_.back().prompt;
  }
  // Back to a fresh window, for the next operation.
  void Reset() {
    convert_ = kConvertCaption;
    finalize_ = kFinalizeCaption;
    messages_.clear();
  }

 private:
  int pregap_;
  std::function<void(long left)> counted_;
  std::string convert_ = kConvertCaption;
  std::string finalize_ = kFinalizeCaption;
  std::vector<Message> messages_;
};

// One video made into frames and sound, on a thread of its own.
struct Preparation {
  MediaJob job;
  std::thread thread;
  // Atomic because the worker stores it while Tell reads it on the calling thread without the
  // mutex.
  std::atomic<long> made{0};
  bool finished = false;  // under the run's mutex
  // The worker sets ok, frames and err before it sets finished under the mutex, so the calling
  // thread may read them without a lock, but only after Wait has seen finished.
  bool ok = false;
  Frames frames;
  std::string err;
};

// The scratch folder of a disc's run, and its videos' preparations.
class DiscMaker {
 public:
  // Keeps references to the request, the run and the events, so all three must outlive the maker.
  DiscMaker(const DiscRequest& request, const DiscRun& run, const DiscEvents& events)
      : request_(request), run_(run), events_(events), scratch_(RemoveDiscContents) {
    for (const PlannedVideo& video : run.videos) {
      if (!video.track.dropped) total_frames_ += video.track.frames;
    }
  }
  DiscMaker(const DiscMaker&) = delete;
  DiscMaker& operator=(const DiscMaker&) = delete;
  ~DiscMaker() {
    // The workers write into the scratch folder, so they must have ended before it is removed. A
    // thread still joinable when its Preparation is destroyed would also end the program.
    StopAll();
    const std::string path = scratch_.path();
    if (std::vector<std::string> left = scratch_.Remove(); !left.empty() && events_.warn) {
      events_.warn("could not remove all of " + path + ": " + JoinPaths(left) + " stayed");
    }
  }

  bool Make(DiscDone* done, std::string* err) {
    if (MakeTracksAndFinish(done, err)) return true;
    // A finished disc whose filler a new track took is finished again, with
    // the tracks written so far: it was ready before, and stays so.
    StopAll();
    if (run_.finalized && !done->finalized && !finalize_failed_ && !StillFinalized()) FinalizeAgain(done);
    return false;
  }

 private:
  bool MakeTracksAndFinish(DiscDone* done, std::string* err) {
    start_ = std::chrono::steady_clock::now();
    if (!CreateScratch(err) || !FindAcrossLevel(err)) return false;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < run_.videos.size(); ++i) {
      if (!run_.videos[i].track.dropped) order.push_back(i);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
      preparations_.push_back(std::make_unique<Preparation>());
    }
    const std::size_t at_once = static_cast<std::size_t>(PreparationsAtOnce());
    std::size_t started = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      for (; started < order.size() && started < k + at_once; ++started) {
        Start(started, order[started]);
      }
      if (!Wait(k, order[k], err) || !Write(k, order[k], err)) return false;
      // Counted before the interrupt is looked at: the track is on the disc.
      ++done->tracks_written;
      if (PendingInterrupt() != 0) {
        *err = "interrupted";
        return false;
      }
    }
    return Finish(done, err);
  }

  // The song across tracks is brought to the disc's loudness by one gain
  // for all of it, as a listener hears it: measured over all it plays, from
  // its start even where it goes on from the tracks of an interrupted disc,
  // so that the tracks still to make take the gain those had.
  bool FindAcrossLevel(std::string* err) {
    double seconds = 0;
    for (std::size_t i = 0; i < run_.videos.size(); ++i) {
      const PlannedVideo& video = run_.videos[i];
      if (!video.across || video.track.dropped) continue;
      if (first_across_ == kNone) first_across_ = i;
      last_across_ = i;
      seconds = video.sound_from + (static_cast<double>(video.track.frames) + 1) / kFramesPerSecond;
    }
    if (first_across_ == kNone || !request_.settings.loudness) return true;
    Tell(kWholeDisc, "measuring the song's loudness");
    const PartRead read = ReadFromStart();
    SoundLevel level;
    if (!FindSoundLevel(request_.audio_across, read, read.lead + seconds, *request_.settings.loudness, &level,
                        &across_peaks_limited_, err)) {
      *err = request_.audio_across + ": " + *err;
      return false;
    }
    across_level_ = level;
    return true;
  }

  bool CreateScratch(std::string* err) {
    // Folders left by earlier runs are cleared before this run makes its own. What cannot be
    // removed only causes a warning and does not stop the disc.
    ForEachAbandonedFolder(
        request_.folder, kScratchPrefix, [&](const std::string& path, FolderLock* lock) {
          if (std::vector<std::string> left = RemoveScratchFolder(path, lock, RemoveDiscContents);
              !left.empty() && events_.warn) {
            events_.warn(
                path +
                " is left over from an interrupted disc; razi removed its frame images and audio, "
                "but not " +
                JoinPaths(left) + ": look through it and remove it");
          }
        });
    if (int error = scratch_.Make(request_.folder, kScratchPrefix); error != 0) {
      *err = "cannot make a scratch folder in " + request_.folder + ": " + ErrorText(error);
      return false;
    }
    // If locking fails the folder already exists; the destructor still removes it.
    if (int error = scratch_.Lock(); error != 0) {
      *err = "cannot lock the scratch folder " + scratch_.path() + ": " + ErrorText(error);
      return false;
    }
    return true;
  }

  // Starts making the frames and sound of the k-th video to be written,
  // video `index` of the request.
  void Start(std::size_t k, std::size_t index) {
    const PlannedVideo& video = run_.videos[index];
    Preparation& p = *preparations_[k];
    MediaJob& job = p.job;
    job.video = video.video.path;
    job.info = video.info;
    job.part = video.video.part;
    job.pictures = video.pictures;
    job.sound = video.silent ? video.video.path : video.sound;
    job.has_audio = !video.silent;
    job.settings = video.settings;
    if (video.across) {
      job.sound_from = video.sound_from;
      job.level = across_level_;
      job.peaks_limited = across_peaks_limited_;
      // With no pregap between them the song plays on from one track into
      // the next: only its very start and end are faded (where it goes on
      // from the tracks of an interrupted disc, it started there).
      if (!request_.pregap) {
        job.fade_in = index == first_across_ && request_.audio_across_from == 0;
        job.fade_out = index == last_across_;
      }
    }
    job.most_frames = static_cast<int>(video.track.frames);
    job.expected_frames = std::min<long>(video.part_frames, job.most_frames);
    job.folder = scratch_.Path(std::to_string(k));
    job.files = job.folder;
    job.filter_threads = 1;  // the others' pictures are scaled beside it
    job.stop = &stop_;
    auto work = [this, &p] {
      // An exception, memory that cannot be had, fails this video only.
      try {
        if (int error = MakeFolder(p.job.folder); error != 0) {
          p.err = "cannot make " + p.job.folder + ": " + ErrorText(error);
        } else {
          p.ok = MakeMedia(p.job, [&p](long made, long) { p.made.store(made); }, &p.frames, &p.err) ==
                 MediaResult::kMade;
        }
      } catch (const std::bad_alloc&) {
        p.ok = false;
        p.err = "there was not enough memory to make its frames and sound";
      } catch (const std::exception& failure) {
        p.ok = false;
        p.err = std::string("its frames and sound could not be made: ") + failure.what();
      }
      std::lock_guard<std::mutex> hold(mutex_);
      p.finished = true;
      ready_.notify_all();
    };
    try {
      p.thread = std::thread(work);
    } catch (const std::system_error&) {
      work();  // no thread to be had: made here, one after another
    }
  }

  // Waits for the k-th video's frames and sound, telling where the disc has
  // come meanwhile.
  bool Wait(std::size_t k, std::size_t index, std::string* err) {
    Preparation& p = *preparations_[k];
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(mutex_);
        if (ready_.wait_for(hold, kStateInterval, [&] { return p.finished; })) break;
      }
      if (PendingInterrupt() != 0) {
        *err = "interrupted";
        return false;
      }
      Tell(static_cast<int>(k), "making frames");
    }
    if (p.thread.joinable()) p.thread.join();
    if (PendingInterrupt() != 0) {
      *err = "interrupted";
      return false;
    }
    if (!p.ok) {
      *err = run_.videos[index].video.path + ": " + p.err;
      return false;
    }
    if (events_.step) {
      std::string line = run_.videos[index].video.path + ": " + std::to_string(p.frames.count) +
                         " frames made (" + PlayingTime(p.frames.count) + ")";
      if (std::string shortfall = ShortfallNote(p.frames.count, p.job.most_frames); !shortfall.empty()) {
        line += ", " + shortfall;
      }
      for (const std::string& note : MediaNotes(p.frames, p.job.settings)) line += ", " + note;
      if (p.job.pictures.size() > 1) line += ", a slide show of " + std::to_string(p.job.pictures.size()) + " pictures";
      if (!p.job.has_audio) line += ", silent";
      events_.step(line);
    }
    return true;
  }

  // Writes the k-th video's track from its frames and sound.
  bool Write(std::size_t k, std::size_t index, std::string* err) {
    Preparation& p = *preparations_[k];
    writing_ = p.frames.count;
    DiscServices services(request_.pregap ? 1 : 0, [&](long left) {
      // The countdown gives frames left, the progress needs frames written: of 300 frames with 120
      // left, 180 are written. The max keeps a countdown that starts above the frame count from
      // giving a negative number.
      written_now_ = std::max<long>(0, writing_ - left);
      TellSometimes(static_cast<int>(k), "writing the track");
    });
    ConvertReport report;
    if (ConvertTrack(services, request_.folder, &report, p.job.folder) != Outcome::kCompleted) {
      *err = run_.videos[index].video.path + ": " + services.LastMessage();
      return false;
    }
    written_frames_ += p.frames.count;
    // These frames are now part of written_frames_; leaving them here too would count them twice.
    written_now_ = 0;
    // Removing them now, not at the end, keeps the scratch folder to the frames of the few videos
    // in the window.
    RemoveVideoFiles(p.job.folder);
    if (events_.step) {
      events_.step("Track written: " + report.track_path + " (" + std::to_string(report.frames) +
                   " frames, " + PlayingTime(report.frames) + ")");
    }
    return true;
  }

  // Removes a video's frame images and audio once its track is written.
  void RemoveVideoFiles(const std::string& folder) {
    // Failures are passed over here, because the destructor goes through the scratch folder again
    // and warns about what stayed.
    for (const std::string& entry : FolderEntries(folder)) {
      if (IsInputName(entry)) RemoveFile(JoinPath(folder, entry));
    }
    RemoveFolder(folder);
  }

  bool Finish(DiscDone* done, std::string* err) {
    Tell(kWholeDisc, "finalizing the disc");
    DiscServices services(request_.pregap ? 1 : 0, [](long) {});
    if (FinalizeDisc(services, request_.folder) != Outcome::kCompleted) {
      *err = services.LastMessage();
      finalize_failed_ = true;
      return false;
    }
    done->finalized = true;
    if (events_.step) events_.step("Disc finalized: " + Workspace(request_.folder).CueSheetPath());
    Tell(kWholeDisc, "checking the disc");
    const ReportLine ignore = [](const std::string&) {};
    done->inspected_ok =
        InspectProgramFolder(request_.folder, events_.report ? events_.report : ignore);
    if (!done->inspected_ok) {
      *err = "the disc in " + request_.folder + " did not pass the check (see the report above)";
      return false;
    }
    return true;
  }

  // Whether the folder still holds the filler of its sheet.
  bool StillFinalized() const {
    Message refusal;
    std::optional<DiscFolder> disc = ScanDiscFolder(Workspace(request_.folder), kTrackSlots, &refusal);
    return disc && disc->filler;
  }

  void FinalizeAgain(DiscDone* done) {
    DiscServices services(request_.pregap ? 1 : 0, [](long) {});
    done->finalized_again = FinalizeDisc(services, request_.folder) == Outcome::kCompleted;
    if (!done->finalized_again && events_.warn) {
      events_.warn("could not finalize the disc again: " + services.LastMessage());
    }
  }

  void StopAll() {
    // The flag is set before the first join, so all workers wind down together rather than one
    // after another.
    stop_.store(true);
    for (const std::unique_ptr<Preparation>& p : preparations_) {
      if (p->thread.joinable()) p->thread.join();
    }
  }

  // For the track countdown, which may change far more often than the state is worth telling. Tell
  // notes the time, so its direct calls push back the next one here too.
  void TellSometimes(int k, const char* step) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_told_ < kStateInterval) return;
    Tell(k, step);
  }

  // The "video" of the steps that finalize and check the whole disc.
  static constexpr int kWholeDisc = -1;

  void Tell(int k, const char* step) {
    last_told_ = std::chrono::steady_clock::now();
    if (!events_.state) return;
    double made = 0;
    for (const std::unique_ptr<Preparation>& p : preparations_) {
      made += static_cast<double>(p->made.load());
    }
    // The whole is every planned frame made once plus its small share for writing. For 1000 frames
    // it is 1050; with 515 made and 200 written, done is (515 + 10) / 1050 = 0.5. A disc without
    // frames counts as done, which also avoids dividing by zero.
    const double whole = static_cast<double>(total_frames_) * (1 + kWritingWeight);
    DiscState state;
    state.video = k;
    state.step = step;
    state.done = whole <= 0
                     ? 1
                     : std::min(1.0, (made + kWritingWeight * static_cast<double>(written_frames_ +
                                                                                  written_now_)) /
                                         whole);
    const double elapsed = std::chrono::duration<double>(last_told_ - start_).count();
    // Assumes the rest goes at the pace so far: half done after 60 seconds leaves 60 more. Up to 2
    // percent there is too little to judge by, and seconds_left stays -1.
    if (state.done > 0.02) state.seconds_left = elapsed * (1 - state.done) / state.done;
    events_.state(state);
  }

  const DiscRequest& request_;
  const DiscRun& run_;
  const DiscEvents& events_;
  ScratchFolder scratch_;
  std::vector<std::unique_ptr<Preparation>> preparations_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::int64_t total_frames_ = 0;
  std::int64_t written_frames_ = 0;
  long writing_ = 0;
  long written_now_ = 0;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point last_told_{};
  bool finalize_failed_ = false;
  // The song across tracks: its level, and the first and last videos it plays in.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::optional<SoundLevel> across_level_;
  double across_peaks_limited_ = 0;
  std::size_t first_across_ = kNone;
  std::size_t last_across_ = kNone;
};

}  // namespace

namespace {

// Probes every video, side by side: ffprobe takes a while to start. False
// and *err, the error of the first video that cannot be read.
bool ProbeVideos(const std::vector<DiscVideo>& videos, std::vector<PlannedVideo>* planned, std::string* err) {
  const std::size_t count = videos.size();
  planned->assign(count, PlannedVideo{});
  std::vector<std::string> errors(count);
  std::vector<char> probed(count, 0);
  auto probe = [&](std::size_t i) {
    PlannedVideo& video = (*planned)[i];
    video.video = videos[i];
    try {
      probed[i] = CheckReadableFile(videos[i].path, &errors[i]) && Probe(videos[i].path, &video.info, &errors[i]);
      for (const DiscPart& more : videos[i].more_pictures) {
        JobPicture picture{more.path, {}, 0};
        probed[i] = probed[i] && CheckReadableFile(more.path, &errors[i]) &&
                    Probe(more.path, &picture.info, &errors[i]);
        video.pictures.push_back(picture);
      }
    } catch (const std::bad_alloc&) {
      errors[i] = videos[i].path + ": there was not enough memory to read it";
    }
  };
  std::vector<std::thread> probes;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      probes.emplace_back(probe, i);
    } catch (const std::system_error&) {
      probe(i);
    }
  }
  for (std::thread& thread : probes) thread.join();
  for (std::size_t i = 0; i < count; ++i) {
    if (!probed[i]) {
      *err = errors[i];
      return false;
    }
  }
  return true;
}

// Counts the frames of each video's part. False and *err for a video that
// holds no pictures, or a part that holds no frame of them.
bool MeasureParts(std::vector<PlannedVideo>* videos, std::string* err) {
  for (PlannedVideo& video : *videos) {
    if (!video.info.has_video) {
      *err = video.video.path + ": the file holds no pictures";
      return false;
    }
    video.part_frames = PartFrames(video.info, video.video.part);
    if (video.part_frames == 0) {
      *err = video.video.path + ": " + EmptyPartReason(video.info, video.video.part, PartNaming::kVideoWord);
      return false;
    }
    if (!video.info.still) {
      if (video.pictures.empty()) continue;
      *err = video.video.path + ": a slide show is made of pictures, and this is a video; give it a track of its own";
      return false;
    }
    // A still, or the pictures of a slide show, one after the other.
    std::vector<JobPicture> more = std::move(video.pictures);
    video.pictures = {{video.video.path, video.info, video.part_frames}};
    for (std::size_t k = 0; k < more.size(); ++k) {
      JobPicture& picture = more[k];
      const MediaPart& part = video.video.more_pictures[k].part;
      picture.frames = PartFrames(picture.info, part);
      if (!picture.info.has_video || !picture.info.still) {
        *err = picture.path + ": a slide show is made of pictures, and this is " +
               (picture.info.has_video ? "a video" : "no picture");
        return false;
      }
      if (picture.frames == 0) {
        *err = picture.path + ": " + EmptyPartReason(picture.info, part, PartNaming::kVideoWord);
        return false;
      }
      video.part_frames += picture.frames;
      video.pictures.push_back(picture);
    }
  }
  return true;
}

bool CheckSound(const std::string& audio, std::string* err);

// Where each video's sound comes from, and the settings it is made with:
// its own, over the disc's.
bool ChooseSounds(const DiscRequest& request, std::vector<PlannedVideo>* videos, std::string* err) {
  std::vector<std::string> checked;
  for (PlannedVideo& video : *videos) {
    static_cast<TrackSettings&>(video.settings) = SettingsOver(request.settings, video.video.settings);
    video.settings.allow_short = request.settings.allow_short;
    const std::optional<std::string>& own = video.video.settings.audio;
    if (own) {
      video.sound = *own;
    } else if (!request.audio_across.empty()) {
      video.sound = request.audio_across;
      video.across = true;
    } else if (!request.audio.empty()) {
      video.sound = request.audio;
    } else if (video.info.has_audio && !video.info.still) {
      video.sound = video.video.path;
    }
    video.silent = video.sound.empty();
    if (video.silent || video.sound == video.video.path) continue;
    if (std::find(checked.begin(), checked.end(), video.sound) != checked.end()) continue;
    if (!CheckSound(video.sound, err)) return false;
    checked.push_back(video.sound);
  }
  return true;
}

// Checks the file that the sound of every video comes from.
bool CheckSound(const std::string& audio, std::string* err) {
  MediaInfo sound;
  if (!CheckReadableFile(audio, err) || !Probe(audio, &sound, err)) return false;
  if (!sound.has_audio) {
    *err = audio + ": the file holds no sound";
    return false;
  }
  return true;
}

// Reads the program folder, when it exists: the tracks it holds, which it
// may only with --append, and whether they are a finished disc.
bool ReadFolder(const DiscRequest& request, DiscRun* run, std::string* err) {
  const EntryInfo entry = Entry(request.folder);
  run->folder_exists = entry.kind != EntryKind::kNone;
  if (!run->folder_exists) {
    if (Entry(FolderPart(request.folder)).kind == EntryKind::kFolder) return true;
    *err = "cannot make " + request.folder + ": " + FolderPart(request.folder) + " does not exist";
    return false;
  }
  if (entry.kind != EntryKind::kFolder) {
    *err = request.folder + " is not a folder: it is " + KindText(entry.kind);
    return false;
  }
  Message refusal;
  std::optional<DiscFolder> disc = ScanDiscFolder(Workspace(request.folder), kTrackSlots, &refusal);
  if (!disc) {
    *err = refusal.prompt;
    return false;
  }
  run->tracks_present = static_cast<int>(disc->tracks.size());
  run->kilobytes_present = disc->kilobytes;
  run->finalized = disc->filler.has_value();
  if (run->tracks_present > 0 && !request.append) {
    *err = request.folder + " holds " + std::to_string(run->tracks_present) + " track" +
           (run->tracks_present == 1 ? "" : "s") + " already; give --append to add the videos after " +
           (run->tracks_present == 1 ? "it" : "them") + ", or name a new folder";
    return false;
  }
  return true;
}

// Plans a track for each video, after the tracks present.
void PlanTracks(PlanFit fit, DiscRun* run) {
  std::vector<std::int64_t> frames;
  for (const PlannedVideo& video : run->videos) {
    frames.push_back(std::min<std::int64_t>(video.part_frames, kMostPreparedFrames));
  }
  run->plan = PlanDisc(frames, run->tracks_present, run->kilobytes_present, fit);
  for (std::size_t i = 0; i < run->videos.size(); ++i) run->videos[i].track = run->plan.tracks[i];
}

}  // namespace

bool PlanDiscRun(const DiscRequest& request, DiscRun* run, std::string* err) {
  if (!ProbeVideos(request.videos, &run->videos, err) || !MeasureParts(&run->videos, err)) return false;
  if (!request.audio.empty() && !CheckSound(request.audio, err)) return false;
  if (!ChooseSounds(request, &run->videos, err)) return false;
  if (!ReadFolder(request, run, err)) return false;
  PlanTracks(request.fit, run);
  // The song across tracks plays on from the sample where the track before
  // left it (SongStarts): a track plays the samples of its audio.wav from
  // byte 43 on, the last byte of the header first, as silence.
  static_assert(kWavHeaderSize - kAudioSkip == kHeaderBytesPlayed);
  std::vector<std::int64_t> across;
  for (const PlannedVideo& video : run->videos) {
    if (video.across && !video.track.dropped) across.push_back(video.track.frames);
  }
  const std::vector<double> starts = SongStarts(across, request.audio_across_from);
  std::size_t next = 0;
  for (PlannedVideo& video : run->videos) {
    if (video.across && !video.track.dropped) video.sound_from = starts[next++];
  }
  return true;
}

namespace {

// Why the folder no longer holds the tracks the plan was made beside, or "".
std::string ChangedSincePlanned(const DiscRequest& request, const DiscRun& run) {
  Message refusal;
  std::optional<DiscFolder> disc = ScanDiscFolder(Workspace(request.folder), kTrackSlots, &refusal);
  if (!disc) return refusal.prompt;
  const int tracks = static_cast<int>(disc->tracks.size());
  if (tracks == run.tracks_present && disc->kilobytes == run.kilobytes_present) return "";
  return request.folder + " changed while the disc was planned: it holds " + std::to_string(tracks) +
         " tracks of " + std::to_string(disc->kilobytes) + " KB now, and the plan was made beside " +
         std::to_string(run.tracks_present) + " of " + std::to_string(run.kilobytes_present) +
         " KB; run the command again to plan the disc anew";
}

std::string Megabytes(std::int64_t bytes) {
  constexpr std::int64_t kMegabyte = 1 << 20;
  return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

// Checks that the disk the disc is made on has room for it; where the
// system cannot tell, the run finds out as it writes.
bool CheckRoom(const DiscRequest& request, const DiscRun& run, std::string* err) {
  const std::string where = run.folder_exists ? request.folder : FolderPart(request.folder);
  SpaceInfo space;
  if (FreeSpace(where, &space) != 0) return true;
  const DiscRoom room = RoomForDisc(run, space.block_size);
  const std::int64_t needed = room.tracks + room.scratch;
  if (needed <= space.free_bytes) return true;
  *err = "there is not enough room for the disc on the disk of " + where + ": it needs " + Megabytes(needed) +
         " while it is made (" + Megabytes(room.tracks) + " of tracks, and " + Megabytes(room.scratch) +
         " of frame images and sound beside them), and " + Megabytes(space.free_bytes) + " are free: " +
         Megabytes(needed - space.free_bytes) + " more are needed";
  return false;
}

std::int64_t InBlocks(std::int64_t bytes, std::int64_t block) {
  return block <= 0 ? bytes : (bytes + block - 1) / block * block;
}

}  // namespace

DiscRoom RoomForDisc(const DiscRun& run, std::int64_t block) {
  DiscRoom room;
  // What each video's frame images and sound take, in the order they are made.
  std::vector<std::int64_t> scratch;
  for (const PlannedVideo& video : run.videos) {
    if (video.track.dropped) continue;
    const std::int64_t frames = video.track.frames;
    room.tracks += InBlocks(TrackLength(frames), block);
    scratch.push_back((frames + kUnusedImages) * InBlocks(static_cast<std::int64_t>(kClassicFrameImageSize), block) +
                      InBlocks(AudioBytesNeeded(frames) + 1, block) + block);
  }
  // The scratch folder holds the videos made at once, and each goes once its
  // track is written.
  const std::size_t at_once = static_cast<std::size_t>(PreparationsAtOnce());
  for (std::size_t k = 0; k < scratch.size(); ++k) {
    std::int64_t together = 0;
    for (std::size_t j = k; j < std::min(scratch.size(), k + at_once); ++j) together += scratch[j];
    room.scratch = std::max(room.scratch, together);
  }
  return room;
}

bool MakeDisc(const DiscRequest& request, const DiscRun& run,
              const std::function<bool(std::string* err)>& make_folder, ProgramFolderHold* hold,
              const DiscEvents& events, DiscDone* done, std::string* err) {
  if (!CheckRoom(request, run, err)) return false;
  if (!run.folder_exists) {
    if (!make_folder(err)) return false;
    done->made_folder = true;
  }
  if (!hold->held()) {
    if (!hold->Take(request.folder, err)) return false;
    if (std::string changed = ChangedSincePlanned(request, run); !changed.empty()) {
      *err = changed;
      return false;
    }
  }
  done->began = true;
  DiscMaker maker(request, run, events);
  return maker.Make(done, err);
}

}  // namespace zezoreduz
