#include "media/prepare_media.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "disc/part_time.h"
#include "media/ffmpeg.h"
#include "signal/levels.h"
#include "samples/wav.h"
#include "system/files.h"
#include "system/pending_file.h"
#include "track/audio_format.h"
#include "track/frame_image.h"
#include "track/track_encoder.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// Writes the new file `path`. The scratch folder it goes into is no one
// else's until it is complete, and a killed run's is removed whole.
int WriteImage(const std::string& path, std::span<const std::uint8_t> bytes) { return CreateFileWith(path, bytes); }

// A number ffmpeg printed, as C prints it whatever razi's locale.
std::optional<double> NumberIn(std::string_view text) {
  const std::size_t start = text.find_first_of("-0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// "%.3f" as C prints it, whatever razi's locale.
std::string Decimal(double value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  return error == std::errc() ? std::string(text, end) : "0";
}

// The sound of a file as the disc plays it, before any level is matched:
// its channels mixed to one, in floating point, so that nothing is lost
// before the last step.
constexpr char kMonoMix[] = "aformat=sample_fmts=dbl:channel_layouts=mono";

// ffmpeg's dither methods for the step to 8 bits.
const char* DitherMethod(AudioDither dither) {
  switch (dither) {
    case AudioDither::kTriangular: return "triangular";
    case AudioDither::kShaped: return "lipshitz";
    case AudioDither::kNone: break;
  }
  return nullptr;
}

// The level a loudness filter may not exceed: one decibel under full scale,
// between the samples too, so that nothing clips.
constexpr double kTruePeakCeiling = -1.0;
// The loudness range that loudnorm keeps by scaling alone: wider than most
// music has, so that it is not compressed.
constexpr double kLoudnessRange = 20.0;
// loudnorm scales only for a measured range above zero; a steady sound,
// which has none, is scaled all the same.
constexpr double kSteadyRange = 0.01;

// The options that take the part of `file` that `part` names, before its -i.
std::vector<std::string> PartInput(const std::string& file, const MediaPart& part) {
  std::vector<std::string> args;
  if (part.start > 0) args.insert(args.end(), {"-ss", Decimal(part.start)});
  if (part.duration) args.insert(args.end(), {"-t", Decimal(*part.duration)});
  args.insert(args.end(), {"-protocol_whitelist", "file", "-i", "file:" + file});
  return args;
}

}  // namespace

// The picture filters for each way of fitting a picture into 80 x 80, in
// grey at full range: a video's black and white become 0 and 255. Nothing
// for a way that is not one of them.
std::optional<std::string> FitFilter(const std::string& fit) {
  const std::string size = std::to_string(kFrameWidth) + ":" + std::to_string(kFrameHeight);
  const std::string rate = "fps=" + std::to_string(kFramesPerSecond) + ",";
  const std::string grey = "setsar=1,format=gray";
  if (fit == "pad") {
    // The bars are drawn in full-range YUV, whose black the step to grey
    // keeps at 0: drawn in grey itself they would be 16, a level above the
    // picture's own black.
    return rate + "scale=" + size + ":force_original_aspect_ratio=decrease,format=yuvj420p,pad=" + size +
           ":(ow-iw)/2:(oh-ih)/2:color=black," + grey;
  }
  if (fit == "crop") {
    return rate + "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size + "," + grey;
  }
  if (fit == "stretch") return rate + "scale=" + size + "," + grey;
  return std::nullopt;
}

bool Probe(const std::string& path, MediaInfo* info, std::string* err) {
  // "file:" keeps ffmpeg from taking a name such as "http://..." as an address,
  // and the protocol list keeps a playlist from reaching beyond local files.
  // ffprobe's flat form names each value's section: each stream's type and
  // then its length ("N/A" where the file keeps none), then the file's:
  // streams.stream.0.codec_type="video", streams.stream.0.duration="120.0",
  // ..., format.duration="120.0".
  std::string stream, stream_type;
  ProgramResult probe = RunProgram(
      {"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-show_entries",
       "format=duration:stream=codec_type,duration", "-of", "flat", "-i", "file:" + path},
      [&](std::string_view line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return;
        const std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (key == "format.duration") {
          info->seconds = NumberIn(value).value_or(0);
          return;
        }
        constexpr std::string_view kStream = "streams.stream.";
        if (!key.starts_with(kStream)) return;
        const std::size_t dot = key.find('.', kStream.size());
        if (dot == std::string_view::npos) return;
        const std::string_view index = key.substr(kStream.size(), dot - kStream.size());
        const std::string_view field = key.substr(dot + 1);
        if (field == "codec_type") {
          stream = index;
          stream_type = value;
          if (value == "video") info->has_video = true;
          if (value == "audio") info->has_audio = true;
        } else if (field == "duration" && index == stream && stream_type == "video" && info->video_seconds == 0) {
          info->video_seconds = NumberIn(value).value_or(0);  // the first video stream, the one ffmpeg takes
        }
      });
  if (probe.interrupted || !probe.started) return !RunFailed(probe, "ffprobe", err);
  if (probe.exit_status != 0) {
    *err = path + ": ffprobe cannot read it: " + LastLine(probe.errors);
    return false;
  }
  return true;
}

long PartFrames(double seconds, const MediaPart& part) {
  return static_cast<long>(PartFrames(seconds, part.start, part.duration));
}

std::optional<AudioDither> AudioDitherNamed(const std::string& name) {
  if (name == "triangular") return AudioDither::kTriangular;
  if (name == "shaped") return AudioDither::kShaped;
  if (name == "none") return AudioDither::kNone;
  return std::nullopt;
}

bool MeasureLoudness(const std::string& sound, const MediaPart& part, double seconds, Loudness* loudness,
                     std::string* err) {
  // ebur128 prints its summary at the end, after every frame's line.
  std::string section;
  std::optional<double> integrated, threshold, range, peak;
  std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "info"};
  std::vector<std::string> input = PartInput(sound, part);
  args.insert(args.end(), input.begin(), input.end());
  args.insert(args.end(), {"-vn", "-sn", "-dn", "-t", Decimal(seconds), "-af",
                           std::string(kMonoMix) + ",ebur128=peak=true:framelog=verbose", "-f", "null", "-"});
  ProgramResult run = RunProgram(args);
  if (RunFailed(run, "ffmpeg", err)) return false;
  // The summary's lines: "Integrated loudness:", "I: -21.7 LUFS",
  // "Threshold: -31.7 LUFS", "Loudness range:", "LRA: 0.0 LU", ...,
  // "True peak:", "Peak: -12.1 dBFS".
  const std::string& text = run.errors;
  const std::size_t summary = text.rfind("Summary:");
  if (summary == std::string::npos) {
    *err = "ffmpeg measured no loudness";
    return false;
  }
  std::size_t start = summary;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.starts_with("Integrated loudness:") || line.starts_with("Loudness range:") ||
        line.starts_with("True peak:")) {
      section = std::string(line);
    } else if (line.starts_with("I:")) {
      integrated = NumberIn(line.substr(2));
    } else if (line.starts_with("Threshold:") && section.starts_with("Integrated")) {
      threshold = NumberIn(line.substr(10));
    } else if (line.starts_with("LRA:")) {
      range = NumberIn(line.substr(4));
    } else if (line.starts_with("Peak:")) {
      peak = NumberIn(line.substr(5));
    }
    start = end + 1;
  }
  // Silence: no block is above the absolute gate, and the peak is -inf.
  loudness->silent = !integrated || !peak || *integrated <= -70.0;
  loudness->integrated = integrated.value_or(-70.0);
  loudness->threshold = threshold.value_or(-70.0);
  loudness->range = range.value_or(0.0);
  loudness->true_peak = peak.value_or(-99.0);
  return true;
}

std::string SoundFilters(const MediaSettings& settings, const std::optional<Loudness>& measured) {
  std::string filters = kMonoMix;
  if (settings.loudness && measured && !measured->silent) {
    // The second of loudnorm's two passes: with what the first measured, it
    // scales the whole sound by one gain where the ceiling allows, and
    // limits it only where it does not.
    filters += ",loudnorm=I=" + Decimal(*settings.loudness) + ":TP=" + Decimal(kTruePeakCeiling) +
               ":LRA=" + Decimal(kLoudnessRange) + ":measured_I=" + Decimal(measured->integrated) +
               ":measured_TP=" + Decimal(measured->true_peak) +
               ":measured_LRA=" + Decimal(std::max(measured->range, kSteadyRange)) +
               ":measured_thresh=" + Decimal(measured->threshold) + ":linear=true";
  }
  // Resampled in floating point, then rounded to 8 bits, with dither
  // unless it is turned off.
  filters += ",aresample=" + std::to_string(kAudioSampleRate) + ":osf=u8";
  if (const char* method = DitherMethod(settings.audio_dither)) filters += std::string(":dither_method=") + method;
  return filters;
}

std::string ShortVideoProblem(long made, long expected, const std::string& errors) {
  const long missing = expected - made;
  const bool damaged = errors.find_first_not_of(" \t\r\n") != std::string::npos;
  const long allowed = damaged ? std::max<long>(2 * kFramesPerSecond, expected / 50) : expected / 2;
  if (missing <= allowed) return "";
  // ffmpeg's last word on it, without the "[mov,mp4,... @ 0x55d0c1a0] " of
  // the part that said it.
  std::string said = LastLine(errors);
  if (said.starts_with('[')) {
    if (const std::size_t end = said.find("] "); end != std::string::npos) said.erase(0, end + 2);
  }
  return "it seems cut short: ffmpeg made " + std::to_string(made) + " frames (" + PlayingTime(made) +
         ") of the " + std::to_string(expected) + " (" + PlayingTime(expected) + ") its length declares" +
         (damaged ? " and said \"" + said + "\"" : "") + "; give --allow-short to keep what could be read";
}

namespace {

// Makes the frame images of `job` in its folder: ffmpeg hands over each
// frame as 6,400 bytes of grey on a pipe, which become levels and then the
// image of those levels.
bool MakeFrames(const MediaJob& job, const FrameCounter& counted, Frames* frames, std::string* err) {
  std::vector<std::uint8_t> grey;
  grey.reserve(2 * kGreyFrameBytes);
  std::array<std::uint8_t, kGreyFrameBytes> levels{};
  std::vector<std::uint8_t> image;
  int made = 0;
  int error = 0;
  auto write = [&](const std::uint8_t* picture) {
    QuantizeFrame(std::span<const std::uint8_t, kGreyFrameBytes>(picture, kGreyFrameBytes), job.settings.dither,
                  levels);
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
    grey.insert(grey.end(), bytes.begin(), bytes.end());
    std::size_t used = 0;
    for (; grey.size() - used >= kGreyFrameBytes; used += kGreyFrameBytes) {
      if (made == job.most_frames) {
        frames->cut = true;
        break;
      }
      if (!write(grey.data() + used)) return false;
    }
    grey.erase(grey.begin(), grey.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
  };
  // ffmpeg's own number of filter threads, one for every core, costs more
  // than it gains on pictures this small: scaling is quickest on a few.
  std::vector<std::string> input{"-filter_threads", std::to_string(job.filter_threads)};
  std::vector<std::string> part = PartInput(job.video, job.part);
  input.insert(input.end(), part.begin(), part.end());
  std::vector<std::string> args = FfmpegArgs(input);
  args.insert(args.end(), {"-an", "-sn", "-dn", "-vf", *FitFilter(job.settings.fit), "-frames:v",
                           std::to_string(job.most_frames + 1), "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  ProgramResult run = RunProgram(args, options);
  if (stopped) {
    *err = "stopped";
    return false;
  }
  if (error != 0) {
    *err = "cannot write " + ImageName(made) + " for " + job.files + ": " + ErrorText(error);
    return false;
  }
  if (RunFailed(run, "ffmpeg", err)) return false;
  frames->count = made;
  if (frames->count == 0) {
    *err = "ffmpeg made no frames from the video";
    return false;
  }
  if (!job.settings.allow_short && !frames->cut) {
    if (std::string problem = ShortVideoProblem(made, job.expected_frames, run.errors); !problem.empty()) {
      *err = problem;
      return false;
    }
  }
  // The converter never uses the last ten images: repeat the last frame.
  for (int k = frames->count; error == 0 && k < frames->count + kUnusedImages; ++k) {
    error = WriteImage(JoinPath(job.folder, ImageName(k)), image);
  }
  if (error != 0) {
    *err = "cannot copy a frame image for " + job.files + ": " + ErrorText(error);
    return false;
  }
  return true;
}

// Makes audio.wav with ffmpeg on a thread of its own while the frames are
// made: measures the loudness of the part the frames are likely to take,
// then writes the sound through SoundFilters, as much as the most frames
// take; Finish cuts it to the frames made, or fills it with silence, so
// that it holds exactly their bytes.
class SoundMaker {
 public:
  explicit SoundMaker(const MediaJob& job);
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

 private:
  void Make();
  // Make, on a thread of its own: an exception, memory that cannot be had,
  // fails the sound instead of ending razi.
  void MakeGuarded();

  const MediaJob& job_;
  // The part of the file the sound comes from: the video's own part, or
  // another file from its start.
  MediaPart part_;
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
};

SoundMaker::SoundMaker(const MediaJob& job)
    : job_(job),
      part_(job.sound == job.video ? job.part : MediaPart{}),
      limit_(kAudioBytesPerFrame * static_cast<std::size_t>(job.most_frames)) {}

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

void SoundMaker::Make() {
  std::optional<Loudness> measured;
  if (job_.settings.loudness) {
    Loudness loudness;
    const double seconds = (job_.expected_frames + 1.0) / kFramesPerSecond;
    if (!MeasureLoudness(job_.sound, part_, seconds, &loudness, &err_)) {
      failed_ = true;
      return;
    }
    measured = loudness;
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
  std::vector<std::string> args = FfmpegArgs(PartInput(job_.sound, part_));
  args.insert(args.end(), {"-vn", "-sn", "-dn", "-t", Decimal((job_.most_frames + 1.0) / kFramesPerSecond), "-af",
                           SoundFilters(job_.settings, measured), "-c:a", "pcm_u8", "-f", "u8", "pipe:1"});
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
  if (error_ == 0) error_ = WriteAt(out_.get(), 0, WavHeader(static_cast<std::uint32_t>(needed)));
  if (int close_error = out_.Close(); error_ == 0) error_ = close_error;
  if (error_ != 0) {
    *err = std::string("cannot write ") + kAudioFileName + " for " + job_.files + ": " + ErrorText(error_);
    return false;
  }
  return true;
}

}  // namespace

bool MakeMedia(const MediaJob& job, const FrameCounter& counted, Frames* frames, std::string* err) {
  SoundMaker sound(job);
  return sound.Start(err) && MakeFrames(job, counted, frames, err) && sound.Finish(frames->count, err);
}

}  // namespace zezoreduz
