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
#include "system/files.h"
#include "system/interrupt.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kScratchPrefix[] = ".razi-disc-";
// A track's writing counts for this share of its video's making: reading
// frame images is far quicker than decoding a video.
constexpr double kWritingWeight = 0.05;
constexpr auto kStateInterval = std::chrono::milliseconds(100);

// Videos made into frames at once: the first while the next are decoded on
// the other cores, and no more than the cores can take.
int PreparationsAtOnce() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores / 4), 2, 4);
}

// Removes what razi makes in a disc's scratch folder, a folder for each video
// of frame images and audio, and nothing else. Returns the paths left.
std::vector<std::string> RemoveDiscContents(const std::string& scratch) {
  std::vector<std::string> left;
  for (const std::string& name : FolderEntries(scratch)) {
    if (IsFolderLockFile(name)) continue;
    const std::string path = JoinPath(scratch, name);
    if (NumberedName(name, "") < 0 || Entry(path, Links::kDoNotFollow).kind != EntryKind::kFolder) {
      left.push_back(path);
      continue;
    }
    const std::size_t left_before = left.size();
    for (const std::string& entry : FolderEntries(path)) {
      const std::string inner = JoinPath(path, entry);
      if (!IsInputName(entry) || Entry(inner, Links::kDoNotFollow).kind != EntryKind::kFile ||
          RemoveFile(inner) != 0) {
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
    if (button == Button::kConvert && text.size() > 1 && text[0] == ' ') {
      counted_(std::atol(text.c_str() + 1));
    }
  }
  int CheckBoxState() override { return pregap_; }
  void MessageBox(const std::string& prompt, const std::string& title) override {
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
  std::atomic<long> made{0};
  bool finished = false;  // under the run's mutex
  bool ok = false;
  Frames frames;
  std::string err;
};

// The scratch folder of a disc's run, and its videos' preparations.
class DiscMaker {
 public:
  DiscMaker(const DiscRequest& request, const DiscRun& run, const DiscEvents& events)
      : request_(request), run_(run), events_(events), scratch_(RemoveDiscContents) {
    for (const PlannedVideo& video : run.videos) {
      if (!video.track.dropped) total_frames_ += video.track.frames;
    }
  }
  DiscMaker(const DiscMaker&) = delete;
  DiscMaker& operator=(const DiscMaker&) = delete;
  ~DiscMaker() {
    StopAll();
    const std::string path = scratch_.path();
    if (std::vector<std::string> left = scratch_.Remove(); !left.empty() && events_.warn) {
      events_.warn("could not remove all of " + path + ": " + JoinPaths(left) + " stayed");
    }
  }

  bool Make(DiscDone* done, std::string* err) {
    start_ = std::chrono::steady_clock::now();
    if (!CreateScratch(err)) return false;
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

 private:
  bool CreateScratch(std::string* err) {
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
    job.sound = request_.audio.empty() ? video.video.path : request_.audio;
    job.has_audio = request_.audio.empty() ? video.info.has_audio : true;
    job.settings = request_.settings;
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
      for (const std::string& note : MediaNotes(p.frames, request_.settings)) line += ", " + note;
      events_.step(line);
    }
    return true;
  }

  // Writes the k-th video's track from its frames and sound.
  bool Write(std::size_t k, std::size_t index, std::string* err) {
    Preparation& p = *preparations_[k];
    writing_ = p.frames.count;
    DiscServices services(request_.pregap ? 1 : 0, [&](long left) {
      written_now_ = std::max<long>(0, writing_ - left);
      TellSometimes(static_cast<int>(k), "writing the track");
    });
    ConvertReport report;
    if (ConvertTrack(services, request_.folder, &report, p.job.folder) != Outcome::kCompleted) {
      *err = run_.videos[index].video.path + ": " + services.LastMessage();
      return false;
    }
    written_frames_ += p.frames.count;
    written_now_ = 0;
    RemoveVideoFiles(p.job.folder);
    if (events_.step) {
      events_.step("Track written: " + report.track_path + " (" + std::to_string(report.frames) +
                   " frames, " + PlayingTime(report.frames) + ")");
    }
    return true;
  }

  // Removes a video's frame images and audio once its track is written.
  void RemoveVideoFiles(const std::string& folder) {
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

  void StopAll() {
    stop_.store(true);
    for (const std::unique_ptr<Preparation>& p : preparations_) {
      if (p->thread.joinable()) p->thread.join();
    }
  }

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
};

}  // namespace

bool PlanDiscRun(const DiscRequest& request, DiscRun* run, std::string* err) {
  // The videos are probed side by side: ffprobe takes a while to start.
  const std::size_t count = request.videos.size();
  std::vector<PlannedVideo> planned(count);
  std::vector<std::string> errors(count);
  std::vector<char> probed(count, 0);
  auto probe = [&](std::size_t i) {
    planned[i].video = request.videos[i];
    try {
      probed[i] = CheckReadableFile(request.videos[i].path, &errors[i]) &&
                  Probe(request.videos[i].path, &planned[i].info, &errors[i]);
    } catch (const std::bad_alloc&) {
      errors[i] = request.videos[i].path + ": there was not enough memory to read it";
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
  std::vector<std::int64_t> frames;
  for (std::size_t i = 0; i < count; ++i) {
    const DiscVideo& video = request.videos[i];
    if (!probed[i]) {
      *err = errors[i];
      return false;
    }
    if (!planned[i].info.has_video) {
      *err = video.path + ": the file holds no pictures";
      return false;
    }
    planned[i].part_frames = PartFrames(planned[i].info, video.part);
    if (planned[i].part_frames == 0) {
      *err = video.path + ": its part starts at " +
             PlayingTime(std::lround(video.part.start * kFramesPerSecond)) +
             ", at or after its end, at " +
             PlayingTime(std::lround(PictureSpan(planned[i].info, {}).end * kFramesPerSecond));
      return false;
    }
    frames.push_back(std::min<std::int64_t>(planned[i].part_frames, kMostPreparedFrames));
  }
  run->videos = planned;
  if (!request.audio.empty()) {
    MediaInfo sound;
    if (!CheckReadableFile(request.audio, err) || !Probe(request.audio, &sound, err)) return false;
    if (!sound.has_audio) {
      *err = request.audio + ": the file holds no sound";
      return false;
    }
  }
  const EntryInfo entry = Entry(request.folder);
  run->folder_exists = entry.kind != EntryKind::kNone;
  if (run->folder_exists) {
    if (entry.kind != EntryKind::kFolder) {
      *err = request.folder + " is not a folder: it is " + KindText(entry.kind);
      return false;
    }
    Message refusal;
    std::optional<DiscFolder> disc =
        ScanDiscFolder(Workspace(request.folder), kTrackSlots, &refusal);
    if (!disc) {
      *err = refusal.prompt;
      return false;
    }
    run->tracks_present = static_cast<int>(disc->tracks.size());
    run->kilobytes_present = disc->kilobytes;
    if (run->tracks_present > 0 && !request.append) {
      *err = request.folder + " holds " + std::to_string(run->tracks_present) + " track" +
             (run->tracks_present == 1 ? "" : "s") +
             " already; give --append to add the videos after " +
             (run->tracks_present == 1 ? "it" : "them") + ", or name a new folder";
      return false;
    }
  } else if (Entry(FolderPart(request.folder)).kind != EntryKind::kFolder) {
    *err = "cannot make " + request.folder + ": " + FolderPart(request.folder) + " does not exist";
    return false;
  }
  run->plan = PlanDisc(frames, run->tracks_present, run->kilobytes_present, request.fit);
  for (std::size_t i = 0; i < run->videos.size(); ++i) run->videos[i].track = run->plan.tracks[i];
  return true;
}

bool MakeDisc(const DiscRequest& request, const DiscRun& run,
              const std::function<bool(std::string* err)>& make_folder, const DiscEvents& events,
              DiscDone* done, std::string* err) {
  if (!run.folder_exists && !make_folder(err)) return false;
  DiscMaker maker(request, run, events);
  return maker.Make(done, err);
}

}  // namespace zezoreduz
