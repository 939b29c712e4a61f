// MakeMedia (media/prepare_media.h): a video's frame images and its sound,
// made by two runs of ffmpeg at once.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <exception>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "media/ffmpeg.h"
#include "media/prepare_media.h"
#include "samples/wav.h"
#include "signal/levels.h"
#include "signal/sound.h"
#include "system/files.h"
#include "track/audio_format.h"
#include "track/frame_image.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// Writes the new file `path`. The scratch folder it goes into is no one
// else's until it is complete, and a killed run's is removed whole.
int WriteImage(const std::string& path, std::span<const std::uint8_t> bytes) { return CreateFileWith(path, bytes); }

// A frame as ffmpeg hands it over (see PictureFilters): 16-bit luma,
// little-endian.
constexpr std::size_t kLumaFrameBytes = 2 * kGreyFrameBytes;

// The grey of every 16-bit luma sample in limited range.
const std::vector<std::uint8_t>& GreyOfLuma() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> greys(1 << 16);
    for (std::size_t luma = 0; luma < greys.size(); ++luma) greys[luma] = LumaGrey(static_cast<int>(luma), 16, true);
    return greys;
  }();
  return table;
}

bool Interlaced(FieldOrder fields) { return fields == FieldOrder::kTopFirst || fields == FieldOrder::kBottomFirst; }

// Whether the pictures of `job` are deinterlaced, and by which field
// order: as the stream says, or, where it does not, as ffmpeg's detector
// sees them from where they are read. kUnknown: by the pictures' own marks.
std::optional<FieldOrder> FieldsToJoin(const MediaJob& job, const PartRead& read) {
  const FieldOrder said = job.info.fields;
  if (job.settings.deinterlace == Deinterlace::kOff) return std::nullopt;
  if (Interlaced(said)) return said;
  if (said == FieldOrder::kUnknown) {
    if (std::optional<FieldOrder> seen = DetectFields(job.video, job.info, read.from); seen && Interlaced(*seen)) {
      return seen;
    }
  }
  if (job.settings.deinterlace == Deinterlace::kOn) return FieldOrder::kUnknown;
  return std::nullopt;
}

// Makes the frame images of `job` in its folder from `read` of the video:
// ffmpeg hands over each frame as 16-bit luma on a pipe, which becomes grey,
// then levels and then the image of those levels.
MediaResult MakeFrames(const MediaJob& job, const PartRead& read, const FrameCounter& counted, Frames* frames,
                       std::string* err) {
  std::vector<std::uint8_t> luma;
  luma.reserve(2 * kLumaFrameBytes);
  std::array<std::uint8_t, kGreyFrameBytes> grey{};
  std::array<std::uint8_t, kGreyFrameBytes> levels{};
  std::vector<std::uint8_t> image;
  const std::vector<std::uint8_t>& grey_of = GreyOfLuma();
  int made = 0;
  int error = 0;
  auto write = [&](const std::uint8_t* picture) {
    for (std::size_t i = 0; i < kGreyFrameBytes; ++i) {
      grey[i] = grey_of[static_cast<std::size_t>(picture[2 * i] | picture[2 * i + 1] << 8)];
    }
    QuantizeFrame(grey, job.settings.dither, levels);
    for (std::uint8_t& level : levels) level = LevelGrey(level);
    image = ClassicFrameImage(levels);
    error = WriteImage(JoinPath(job.folder, ImageName(made)), image);
    if (error != 0) return false;
    ++made;
    if (counted) counted(made, job.expected_frames);
    return true;
  };
  // One frame more than the most tells a part that is longer.
  ProgramOptions options;
  bool stopped = false;
  options.on_output = [&](std::span<const std::uint8_t> bytes) {
    if (job.stop != nullptr && job.stop->load()) {
      stopped = true;
      return false;
    }
    luma.insert(luma.end(), bytes.begin(), bytes.end());
    std::size_t used = 0;
    for (; luma.size() - used >= kLumaFrameBytes; used += kLumaFrameBytes) {
      if (made == job.most_frames) {
        frames->cut = true;
        break;
      }
      if (!write(luma.data() + used)) return false;
    }
    luma.erase(luma.begin(), luma.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
  };
  const std::optional<FieldOrder> fields = FieldsToJoin(job, read);
  frames->deinterlaced = fields.has_value();
  // ffmpeg's own number of filter threads, one for every core, costs more
  // than it gains on pictures this small: scaling is quickest on a few.
  std::vector<std::string> input{"-filter_threads", std::to_string(job.filter_threads)};
  if (TurnsHere(job.info, fields)) input.push_back("-noautorotate");
  PartRead pictures = read;
  pictures.seconds.reset();  // counted by frames
  std::vector<std::string> part = PartInput(job.video, pictures);
  input.insert(input.end(), part.begin(), part.end());
  std::vector<std::string> args = FfmpegArgs(input);
  const long most = std::min<long>(job.most_frames + 1, read.frames.value_or(job.most_frames + 1));
  args.insert(args.end(), {"-map", "0:" + std::to_string(job.info.video.index), "-vf",
                           PictureFilters(job.settings.fit, job.info, fields, read.lead), "-frames:v",
                           std::to_string(most), "-f", "rawvideo", "-pix_fmt", "gray16le", "pipe:1"});
  ProgramResult run = RunProgram(args, options);
  if (stopped) return MediaResult::kStopped;
  if (error != 0) {
    *err = "cannot write " + ImageName(made) + " for " + job.files + ": " + ErrorText(error);
    return MediaResult::kFailed;
  }
  if (RunFailed(run, "ffmpeg", err)) return MediaResult::kFailed;
  frames->count = made;
  if (frames->count == 0) {
    *err = "ffmpeg made no frames from the video";
    return MediaResult::kFailed;
  }
  if (!job.settings.allow_short && !frames->cut) {
    if (std::string problem = ShortVideoProblem(made, job.expected_frames, run.errors); !problem.empty()) {
      *err = problem;
      return MediaResult::kFailed;
    }
  }
  // The converter never uses the last ten images: repeat the last frame.
  for (int k = frames->count; error == 0 && k < frames->count + kUnusedImages; ++k) {
    error = WriteImage(JoinPath(job.folder, ImageName(k)), image);
  }
  if (error != 0) {
    *err = "cannot copy a frame image for " + job.files + ": " + ErrorText(error);
    return MediaResult::kFailed;
  }
  return MediaResult::kMade;
}

// Makes audio.wav with ffmpeg on a thread of its own while the frames are
// made: measures the loudness of the part the frames are likely to take,
// then writes the sound through SoundFilters, as much as the most frames
// take; Finish cuts it to the frames made, or fills it with silence, so
// that it holds exactly their bytes, and fades its ends.
class SoundMaker {
 public:
  SoundMaker(const MediaJob& job, const PartRead& read);
  SoundMaker(const SoundMaker&) = delete;
  SoundMaker& operator=(const SoundMaker&) = delete;
  // Stops the work, if it runs.
  ~SoundMaker();

  // Creates audio.wav and starts the work. False and *err when the file
  // cannot be made.
  bool Start(std::string* err);
  // Waits for the work and finishes audio.wav for `frames` frames. False
  // and *err on failure.
  bool Finish(int frames, std::string* err);
  // How many dB the limiter took off the loudest peaks; 0 when it had no
  // work. Known once Finish returns.
  double peaks_limited() const { return peaks_limited_; }

 private:
  void Make();
  // Make, on a thread of its own: an exception, memory that cannot be had,
  // fails the sound instead of ending razi.
  void MakeGuarded();
  // Finds the level of the sound: its gain, and the limiter where its peaks
  // need one. False when the sound cannot be measured.
  bool FindLevel(SoundLevel* level);
  // Fades the first and the last samples of the `sound` bytes of sound in
  // audio.wav (those after are silence). Returns 0, or an errno value.
  int FadeEnds(std::size_t sound);

  const MediaJob& job_;
  // Where the sound is read: the video's own part, or another file from
  // its start.
  PartRead read_;
  std::string path_;
  UniqueFd out_;
  std::thread thread_;
  // The bytes of sound wanted: as many as the most frames take until the
  // frames are counted; written by Finish, read by the thread.
  std::atomic<std::size_t> limit_;
  // The thread's, until it is joined.
  std::size_t written_ = 0;
  int error_ = 0;
  bool failed_ = false;
  std::string err_;
  double peaks_limited_ = 0;
};

SoundMaker::SoundMaker(const MediaJob& job, const PartRead& read)
    : job_(job),
      read_(job.sound == job.video ? read : ReadFromStart()),
      limit_(kAudioBytesPerFrame * static_cast<std::size_t>(job.most_frames)) {
  // The last frame plays on after the part's end up to the next frame's
  // time: its sound too.
  if (read_.seconds) *read_.seconds += 1.0 / kFramesPerSecond;
}

SoundMaker::~SoundMaker() {
  limit_.store(0);
  if (thread_.joinable()) thread_.join();
}

bool SoundMaker::Start(std::string* err) {
  path_ = JoinPath(job_.folder, kAudioFileName);
  if (int error = CreateNewFile(path_, &out_); error != 0) {
    *err = std::string("cannot write ") + kAudioFileName + " for " + job_.files + ": " + ErrorText(error);
    return false;
  }
  // The header is written once the samples are counted.
  error_ = WriteAll(out_.get(), WavHeader(0));
  if (error_ == 0 && job_.has_audio) {
    try {
      thread_ = std::thread([this] { MakeGuarded(); });
    } catch (const std::system_error&) {
      // No thread to be had: made after the frames instead.
    }
  }
  return true;
}

bool SoundMaker::FindLevel(SoundLevel* level) {
  const double target = *job_.settings.loudness;
  const double seconds = read_.lead + (job_.expected_frames + 1.0) / kFramesPerSecond;
  Loudness measured;
  if (!MeasureLoudness(job_.sound, read_, seconds, std::nullopt, &measured, &err_)) return false;
  *level = LevelFor(measured, target);
  if (!level->limit) return true;
  // The limiter takes some of the loudness with the peaks: measured through
  // it, the gain is raised by what is missing, by as much again as the
  // last step gave where the limiter took part of it.
  constexpr int kRounds = 3;
  constexpr double kClose = 0.2;
  double slope = 1, last_gain = 0, last_loudness = 0;
  for (int round = 0; round < kRounds; ++round) {
    Loudness limited;
    if (!MeasureLoudness(job_.sound, read_, seconds, level->gain_db, &limited, &err_)) return false;
    if (limited.silent) break;
    if (round > 0 && level->gain_db != last_gain) {
      slope = std::clamp((limited.integrated - last_loudness) / (level->gain_db - last_gain), 0.25, 1.0);
    }
    const double missing = target - limited.integrated;
    if (std::abs(missing) < kClose) break;
    last_gain = level->gain_db;
    last_loudness = limited.integrated;
    level->gain_db += missing / slope;
  }
  peaks_limited_ = measured.true_peak + level->gain_db - kTruePeakCeiling;
  return true;
}

void SoundMaker::Make() {
  SoundLevel level;
  if (job_.settings.loudness && !FindLevel(&level)) {
    failed_ = true;
    return;
  }
  if (limit_.load() == 0) return;  // the frames failed meanwhile
  ProgramOptions options;
  options.on_output = [&](std::span<const std::uint8_t> bytes) {
    if (job_.stop != nullptr && job_.stop->load()) return false;
    const std::size_t limit = limit_.load();
    bytes = bytes.first(std::min(bytes.size(), limit - std::min(limit, written_)));
    if (error_ == 0) error_ = WriteAll(out_.get(), bytes);
    written_ += bytes.size();
    return error_ == 0 && written_ < limit_.load();
  };
  std::vector<std::string> args = FfmpegArgs(PartInput(job_.sound, read_));
  // As long as one frame more than the most, after what is read before the
  // part: the frames end it.
  const double seconds = read_.lead + (job_.most_frames + 1.0) / kFramesPerSecond;
  args.insert(args.end(), {"-vn", "-sn", "-dn", "-t", std::to_string(static_cast<long>(std::ceil(seconds))), "-af",
                           SoundFilters(job_.settings, level, read_.lead), "-c:a", "pcm_u8", "-f", "u8", "pipe:1"});
  ProgramResult run = RunProgram(args, options);
  // ffmpeg is ended as soon as it has given enough.
  if (error_ == 0 && written_ < limit_.load() && RunFailed(run, "ffmpeg", &err_)) failed_ = true;
}

void SoundMaker::MakeGuarded() {
  try {
    Make();
  } catch (const std::bad_alloc&) {
    failed_ = true;
    err_ = "there was not enough memory to make the sound";
  } catch (const std::exception& failure) {
    failed_ = true;
    err_ = std::string("the sound could not be made: ") + failure.what();
  }
}

int SoundMaker::FadeEnds(std::size_t sound) {
  OpenedFile in;
  if (int error = OpenRegularFile(path_, &in); error != 0) return error;
  const std::size_t in_count = std::min(kFadeSamples, sound / 2);
  const std::size_t out_count = std::min(kFadeSamples, sound - in_count);
  std::vector<std::uint8_t> samples(std::max(in_count, out_count));
  auto fade = [&](std::size_t from, std::size_t count, void (*how)(std::span<std::uint8_t>)) {
    const std::int64_t at = static_cast<std::int64_t>(kWavHeaderSize + from);
    std::size_t got = 0;
    if (int error = ReadAt(in.fd.get(), at, samples.data(), count, &got); error != 0) return error;
    if (got != count) return EIO;
    how({samples.data(), count});
    return WriteAt(out_.get(), at, {samples.data(), count});
  };
  if (int error = fade(0, in_count, FadeIn); error != 0) return error;
  return fade(sound - out_count, out_count, FadeOut);
}

bool SoundMaker::Finish(int frames, std::string* err) {
  const std::size_t needed = kAudioBytesPerFrame * static_cast<std::size_t>(frames);
  limit_.store(needed);
  if (thread_.joinable()) {
    thread_.join();
  } else if (job_.has_audio && error_ == 0) {
    Make();
  }
  if (failed_) {
    *err = err_;
    return false;
  }
  const std::size_t sound = std::min(written_, needed);
  // Cut to the frames, or filled with silence where the sound ends first.
  std::vector<std::uint8_t> silence(std::min<std::size_t>(needed - std::min(needed, written_), 1 << 16),
                                    kSilentByte);
  while (error_ == 0 && written_ < needed) {
    std::size_t part = std::min(silence.size(), needed - written_);
    error_ = WriteAll(out_.get(), {silence.data(), part});
    written_ += part;
  }
  const auto length = static_cast<std::int64_t>(kWavHeaderSize + needed);
  if (error_ == 0) error_ = ResizeOpenFile(out_.get(), length);
  if (error_ == 0 && job_.settings.fade && sound > 0) error_ = FadeEnds(sound);
  if (error_ == 0) error_ = WriteAt(out_.get(), 0, WavHeader(static_cast<std::uint32_t>(needed)));
  if (int close_error = out_.Close(); error_ == 0) error_ = close_error;
  if (error_ != 0) {
    *err = std::string("cannot write ") + kAudioFileName + " for " + job_.files + ": " + ErrorText(error_);
    return false;
  }
  return true;
}

}  // namespace

MediaResult MakeMedia(const MediaJob& job, const FrameCounter& counted, Frames* frames, std::string* err) {
  const PartRead read = ReadOfPart(job.video, job.info, job.part);
  SoundMaker sound(job, read);
  if (!sound.Start(err)) return MediaResult::kFailed;
  if (MediaResult made = MakeFrames(job, read, counted, frames, err); made != MediaResult::kMade) return made;
  if (!sound.Finish(frames->count, err)) {
    return job.stop != nullptr && job.stop->load() ? MediaResult::kStopped : MediaResult::kFailed;
  }
  frames->peaks_limited = sound.peaks_limited();
  return MediaResult::kMade;
}

}  // namespace zezoreduz
