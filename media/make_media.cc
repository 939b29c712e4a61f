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
#include "signal/grey_adjust.h"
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

// Writes the frame images of a job, one luma picture at a time: made
// grey, then levels, then the image of those levels.
class FrameWriter {
 public:
  FrameWriter(const MediaJob& job, const FrameCounter& counted)
      : job_(job), counted_(counted), adjuster_(job.settings.levels, job.settings.sharpen) {}

  // Writes the next frame from `picture`, 16-bit luma as ffmpeg hands it
  // over, placed in the frame at `place`; a picture that follows none
  // (`restart`) is adjusted by itself. False when it cannot be written (see
  // error()).
  bool Write(const std::uint8_t* picture, const Placement& place, bool restart = false) {
    static const std::vector<std::uint8_t>& grey_of = GreyOfLuma();
    for (std::size_t i = 0; i < kGreyFrameBytes; ++i) {
      grey_[i] = grey_of[static_cast<std::size_t>(picture[2 * i] | picture[2 * i + 1] << 8)];
    }
    if (adjuster_.active()) {
      if (restart) adjuster_.Restart();
      adjuster_.Adjust(grey_, place);
    }
    QuantizeFrame(grey_, job_.settings.dither, levels_);
    for (std::uint8_t& level : levels_) level = LevelGrey(level);
    image_ = ClassicFrameImage(levels_);
    return WriteLast();
  }
  // Writes the last frame's image once more.
  bool WriteLast() {
    error_ = WriteImage(JoinPath(job_.folder, ImageName(made_)), image_);
    if (error_ != 0) return false;
    ++made_;
    if (counted_) counted_(made_, job_.expected_frames);
    return true;
  }
  int made() const { return made_; }
  int error() const { return error_; }
  const std::vector<std::uint8_t>& image() const { return image_; }

 private:
  const MediaJob& job_;
  const FrameCounter& counted_;
  GreyAdjuster adjuster_;
  std::array<std::uint8_t, kGreyFrameBytes> grey_{};
  std::array<std::uint8_t, kGreyFrameBytes> levels_{};
  std::vector<std::uint8_t> image_;
  int made_ = 0;
  int error_ = 0;
};

// Writes the ten spare images after the frames, copies of the last.
MediaResult WriteSpareImages(const MediaJob& job, const std::vector<std::uint8_t>& image, int count,
                             std::string* err) {
  int error = 0;
  for (int k = count; error == 0 && k < count + kUnusedImages; ++k) {
    error = WriteImage(JoinPath(job.folder, ImageName(k)), image);
  }
  if (error != 0) {
    *err = "cannot copy a frame image for " + job.files + ": " + ErrorText(error);
    return MediaResult::kFailed;
  }
  return MediaResult::kMade;
}

// Makes the frame images of a still or a slide show: each picture decoded
// once, as a video's frame is, and shown for its frames.
MediaResult MakePictureFrames(const MediaJob& job, const FrameCounter& counted, Frames* frames, std::string* err) {
  FrameWriter writer(job, counted);
  for (const JobPicture& picture : job.pictures) {
    if (job.stop != nullptr && job.stop->load()) return MediaResult::kStopped;
    std::vector<std::uint8_t> luma;
    ProgramOptions options;
    options.on_output = [&](std::span<const std::uint8_t> bytes) {
      luma.insert(luma.end(), bytes.begin(), bytes.end());
      return luma.size() < kLumaFrameBytes;
    };
    // Looped, the one picture is a stream of them that the frame rate takes.
    std::vector<std::string> args =
        FfmpegArgs({"-loop", "1", "-protocol_whitelist", "file", "-i", "file:" + picture.path});
    args.insert(args.end(), {"-map", "0:" + std::to_string(picture.info.video.index), "-vf",
                             PictureFilters(job.settings, picture.info, std::nullopt), "-frames:v", "1", "-f",
                             "rawvideo", "-pix_fmt", "gray16le", "pipe:1"});
    ProgramResult run = RunProgram(args, options);
    if (luma.size() < kLumaFrameBytes) {
      if (RunFailed(run, "ffmpeg", err)) return MediaResult::kFailed;
      *err = picture.path + ": ffmpeg made no picture of it";
      return MediaResult::kFailed;
    }
    for (long k = 0; k < picture.frames && writer.made() < job.most_frames; ++k) {
      const Placement place = PlacePicture(picture.info.shape, job.settings.fit, job.settings.crop);
      if (!(k == 0 ? writer.Write(luma.data(), place, true) : writer.WriteLast())) {
        *err = "cannot write " + ImageName(writer.made()) + " for " + job.files + ": " + ErrorText(writer.error());
        return MediaResult::kFailed;
      }
    }
  }
  frames->count = writer.made();
  return WriteSpareImages(job, writer.image(), frames->count, err);
}

// Makes the frame images of `job` in its folder from `read` of the video:
// ffmpeg hands over each frame as 16-bit luma on a pipe, which becomes grey,
// then levels and then the image of those levels.
MediaResult MakeFrames(const MediaJob& job, const PartRead& read, const FrameCounter& counted, Frames* frames,
                       std::string* err) {
  if (!job.pictures.empty()) return MakePictureFrames(job, counted, frames, err);
  std::vector<std::uint8_t> luma;
  luma.reserve(2 * kLumaFrameBytes);
  FrameWriter writer(job, counted);
  // Where the picture lies in the frame, as PictureFilters places it.
  const Placement place = PlacePicture(job.info.shape, job.settings.fit, job.settings.crop);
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
      if (writer.made() == job.most_frames) {
        frames->cut = true;
        break;
      }
      if (!writer.Write(luma.data() + used, place)) return false;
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
                           PictureFilters(job.settings, job.info, fields, read.lead), "-frames:v",
                           std::to_string(most), "-f", "rawvideo", "-pix_fmt", "gray16le", "pipe:1"});
  ProgramResult run = RunProgram(args, options);
  if (stopped) return MediaResult::kStopped;
  if (writer.error() != 0) {
    *err = "cannot write " + ImageName(writer.made()) + " for " + job.files + ": " + ErrorText(writer.error());
    return MediaResult::kFailed;
  }
  if (RunFailed(run, "ffmpeg", err)) return MediaResult::kFailed;
  const int made = writer.made();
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
  return WriteSpareImages(job, writer.image(), frames->count, err);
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
  // Fades the first samples of the `sound` bytes of sound in audio.wav in
  // when `in_start` and the last out when `out_end` (those after are
  // silence). Returns 0, or an errno value.
  int FadeEnds(std::size_t sound, bool in_start, bool out_end);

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
      read_(job.sound == job.video && job.pictures.empty() ? read : ReadFrom(job.sound_from)),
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
  const double seconds = read_.lead + (job_.expected_frames + 1.0) / kFramesPerSecond;
  return FindSoundLevel(job_.sound, read_, seconds, *job_.settings.loudness, level, &peaks_limited_, &err_);
}

void SoundMaker::Make() {
  SoundLevel level;
  if (job_.level) {
    level = *job_.level;
    peaks_limited_ = job_.peaks_limited;
  } else if (job_.settings.loudness && !FindLevel(&level)) {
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

int SoundMaker::FadeEnds(std::size_t sound, bool in_start, bool out_end) {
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
  if (in_start) {
    if (int error = fade(0, in_count, FadeIn); error != 0) return error;
  }
  return out_end ? fade(sound - out_count, out_count, FadeOut) : 0;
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
  if (error_ == 0 && job_.settings.fade && sound > 0) error_ = FadeEnds(sound, job_.fade_in, job_.fade_out);
  if (error_ == 0) error_ = WriteAt(out_.get(), 0, WavHeader(static_cast<std::uint32_t>(needed)));
  if (int close_error = out_.Close(); error_ == 0) error_ = close_error;
  if (error_ != 0) {
    *err = std::string("cannot write ") + kAudioFileName + " for " + job_.files + ": " + ErrorText(error_);
    return false;
  }
  return true;
}

}  // namespace

bool FindSoundLevel(const std::string& sound, const PartRead& read, double seconds, double target,
                    SoundLevel* level, double* peaks_limited, std::string* err) {
  Loudness measured;
  if (!MeasureLoudness(sound, read, seconds, std::nullopt, &measured, err)) return false;
  *level = LevelFor(measured, target);
  *peaks_limited = 0;
  if (!level->limit) return true;
  // The limiter takes some of the loudness with the peaks: measured through
  // it, the gain is raised by what is missing, by as much again as the
  // last step gave where the limiter took part of it.
  constexpr int kRounds = 3;
  constexpr double kClose = 0.2;
  double slope = 1, last_gain = 0, last_loudness = 0;
  for (int round = 0; round < kRounds; ++round) {
    Loudness limited;
    if (!MeasureLoudness(sound, read, seconds, level->gain_db, &limited, err)) return false;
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
  *peaks_limited = measured.true_peak + level->gain_db - kTruePeakCeiling;
  return true;
}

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
