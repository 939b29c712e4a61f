#include "media/prepare_media.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

#include "media/ffmpeg.h"
#include "signal/sound.h"
#include "track/audio_format.h"
#include "track/track_encoder.h"

namespace zezoreduz {

namespace {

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

// A seek lands this much before the first picture of a part, a few
// microseconds: at its very time, a rounding of the times ffprobe prints
// could leave that picture out. Any time base rounds so little away, and
// the frames keep to the picture's time.
constexpr double kSeekMargin = 5e-6;

// A part is read from this much before its start, and what comes before it
// dropped by the filters: ffmpeg's seek in MPEG-TS lands near the time
// asked, not at a key picture before it, and the pictures up to the next
// one would be lost. Whole frame times, so that the frames keep to the
// part's own.
constexpr double kLookBack = 2.0;

// The resampler fills a gap in the sound with silence, or cuts off what
// overlaps, where it is at least this long; below it the sound is in step.
constexpr double kSoundSlip = 0.005;

// The limiter works on the sound at four times the rate, so that it holds
// the peaks between the samples too (the true peak).
constexpr int kLimiterRate = 4 * kAudioSampleRate;

// The limiter holds the peaks this much under the ceiling: the step back
// to 44,100 Hz and the dither of the last bit add a little to them.
constexpr double kLimiterRoom = 0.2;

// The filters from a mono mix to the level asked for, at 44,100 Hz or, for
// the limiter, at four times that: the sound set in time from where it is
// read, a gap before it filled with silence, and `lead` seconds of it then
// dropped, so that it starts where the part's first picture does.
std::string LevelFilters(const SoundLevel& level, double lead) {
  const int rate = level.limit ? kLimiterRate : kAudioSampleRate;
  std::string filters = std::string(kMonoMix) + ",aresample=" + std::to_string(rate) +
                        ":async=1:min_hard_comp=" + Decimal(kSoundSlip) +
                        ":first_pts=0,atrim=start_sample=" + std::to_string(std::lround(lead * rate));
  if (level.gain_db != 0) filters += ",volume=" + Decimal(level.gain_db) + "dB:precision=double";
  if (level.limit) {
    // A look-ahead limiter at the ceiling: it lowers the sound only around
    // the peaks that pass it, its delay made good, its level left as it is.
    filters += ",alimiter=limit=" + Decimal(std::pow(10.0, (kTruePeakCeiling - kLimiterRoom) / 20), 6) +
               ":level=false:latency=true";
  }
  return filters;
}

// The loudness of each 100 ms that ffmpeg's meter prints, "lavfi.r128.M=-23.4",
// after a line that names the frame.
void TakeMomentary(std::string_view line, std::vector<double>* blocks, int* frames) {
  constexpr std::string_view kMomentary = "lavfi.r128.M=";
  if (!line.starts_with(kMomentary)) return;
  // The first three are of a window not yet filled; a block of digital
  // silence is printed as -120.7, and counts at no gain.
  constexpr int kWindowFilling = 3;
  constexpr double kNothing = -120;
  const std::optional<double> value = NumberIn(line.substr(kMomentary.size()));
  if (++*frames > kWindowFilling && value && *value > kNothing) blocks->push_back(*value);
}

}  // namespace

PartRead ReadFromStart() { return ReadFrom(0); }

PartRead ReadFrom(double seconds) {
  // Read from the start and dropped by the filters to the very sample at
  // the disc's rate, so that a song goes on at the sample where the track
  // before left it: a seek lands within a sample, not on one.
  return {-kSeekMargin, std::nullopt, seconds + kSeekMargin, std::nullopt};
}

std::vector<std::string> PartInput(const std::string& file, const PartRead& read) {
  // Always a seek, if only to just before the start: without one ffmpeg
  // puts a file of MPEG-TS or MPEG-PS at the start of the streams it
  // reads, and the sound alone would start where it starts, not where the
  // pictures do.
  std::vector<std::string> args{"-ss", Decimal(read.from, 6)};
  if (read.seconds) args.insert(args.end(), {"-t", Decimal(*read.seconds, 6)});
  args.insert(args.end(), {"-protocol_whitelist", "file", "-i", "file:" + file});
  return args;
}

PartRead ReadOfPart(const std::string& path, const MediaInfo& info, const MediaPart& part) {
  const TimeSpan span = PictureSpan(info, part);
  const double pictures_start = info.video.start - info.start;
  double first = span.start;
  if (part.start > pictures_start) first = std::max(part.start, FirstPictureAt(path, info, part.start));
  PartRead read;
  const double before = part.start > pictures_start ? kLookBack : 0;
  read.from = first - before - kSeekMargin;
  read.lead = before + kSeekMargin;
  if (part.duration) {
    // As many frames as the plan of a disc counts in the part (PartFrames),
    // by the one rule both keep. ffmpeg counts a read's length from the
    // first picture it finds, which a seek before the file's start puts
    // later: the frames are counted instead, and the read lasts for them.
    read.frames = PartFrames(info, part);
    const double seconds =
        std::max(std::max(0.0, span.end - first), static_cast<double>(*read.frames) / kFramesPerSecond);
    read.seconds = seconds + before;
  }
  return read;
}

std::string PictureFilters(const TrackSettings& settings, const MediaInfo& info,
                           const std::optional<FieldOrder>& fields, double lead) {
  std::string filters;
  if (fields) {
    // One picture for each, from the field shown first and what the other
    // and the pictures around it tell.
    const char* parity = *fields == FieldOrder::kTopFirst      ? "tff"
                         : *fields == FieldOrder::kBottomFirst ? "bff"
                                                               : "auto";
    filters += std::string("bwdif=mode=send_frame:parity=") + parity + ":deint=all,";
  }
  if (TurnsHere(info, fields)) {
    // As ffmpeg turns them itself.
    static constexpr const char* kTurns[] = {"", "transpose=clock,", "hflip,vflip,", "transpose=cclock,"};
    filters += kTurns[info.turns % 4];
  }
  // The frames at 15 a second from the part's first picture on, each the
  // picture shown nearest its time, then counted from 0 so that ffmpeg adds
  // no copies before them; scaled in 16 bits, in limited range whatever
  // the source's, so that LumaGrey is the one step to grey. The bars are
  // drawn in the same format, whose black LumaGrey takes to 0.
  const Placement place = PlacePicture(info.shape, settings.fit, settings.crop);
  const std::string frame = std::to_string(kFrameWidth) + ":" + std::to_string(kFrameHeight);
  const long first_frame = std::lround(lead * kFramesPerSecond);
  filters += "fps=" + std::to_string(kFramesPerSecond) + ":start_time=" + std::to_string(first_frame) + "/" +
             std::to_string(kFramesPerSecond) + ",setpts=PTS-STARTPTS,scale=" + std::to_string(place.width) + ":" +
             std::to_string(place.height) + (settings.sharpen ? ":flags=area" : "") + ":out_range=tv,format=yuv444p16le,";
  if (place.left > 0 || place.top > 0) {
    filters += "pad=" + frame + ":" + std::to_string(place.left) + ":" + std::to_string(place.top) + ":color=black,";
  } else if (place.width > kFrameWidth || place.height > kFrameHeight) {
    // Cropped, even where the frame keeps the left or top edge and nothing
    // is cut before it.
    filters += "crop=" + frame + ":" + std::to_string(-place.left) + ":" + std::to_string(-place.top) + ",";
  }
  return filters + "extractplanes=y";
}

bool TurnsHere(const MediaInfo& info, const std::optional<FieldOrder>& fields) {
  return fields.has_value() && info.turns % 4 != 0;
}

bool MeasureLoudness(const std::string& sound, const PartRead& read, double seconds,
                     const std::optional<double>& gain, Loudness* loudness, std::string* err) {
  // The meter hands the loudness of every 100 ms on as the sound's own
  // notes, which are printed to stdout; its summary goes to stderr at the
  // end: "Integrated loudness:", "I: -21.7 LUFS", ..., "True peak:",
  // "Peak: -12.1 dBFS".
  std::string filters = LevelFilters({gain.value_or(0), gain.has_value()}, read.lead);
  if (gain) filters += ",aresample=" + std::to_string(kAudioSampleRate);
  filters += ",ebur128=peak=true:metadata=1:framelog=verbose,ametadata=mode=print:key=lavfi.r128.M:file=pipe\\\\\\:1";
  std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "info"};
  std::vector<std::string> input = PartInput(sound, read);
  args.insert(args.end(), input.begin(), input.end());
  args.insert(args.end(), {"-vn", "-sn", "-dn", "-t", Decimal(seconds), "-af", filters, "-f", "null", "-"});
  loudness->blocks.clear();
  int frames = 0;
  ProgramResult run = RunProgram(args, [&](std::string_view line) { TakeMomentary(line, &loudness->blocks, &frames); });
  if (RunFailed(run, "ffmpeg", err)) return false;
  const std::string& text = run.errors;
  const std::size_t summary = text.rfind("Summary:");
  if (summary == std::string::npos) {
    *err = "ffmpeg measured no loudness";
    return false;
  }
  const std::size_t peak = text.find("Peak:", summary);
  std::optional<double> true_peak;
  if (peak != std::string::npos) true_peak = NumberIn(std::string_view(text).substr(peak + 5, 32));
  loudness->integrated = GatedLoudness(loudness->blocks, 0);
  loudness->true_peak = true_peak.value_or(-99.0);
  // Silence: no block is above the absolute gate, and the peak is -inf.
  loudness->silent = !true_peak || loudness->integrated <= -70.0;
  return true;
}

SoundLevel LevelFor(const Loudness& measured, double target) {
  SoundLevel level;
  if (measured.silent) return level;
  level.gain_db = MatchingGain(measured.blocks, target);
  level.limit = measured.true_peak + level.gain_db > kTruePeakCeiling;
  return level;
}

std::string SoundFilters(const MediaSettings& settings, const SoundLevel& level, double lead) {
  // Resampled in floating point, then rounded to 8 bits, with dither
  // unless it is turned off.
  std::string filters = LevelFilters(level, lead) + ",aresample=" + std::to_string(kAudioSampleRate) + ":osf=u8";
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

std::vector<std::string> MediaNotes(const Frames& frames, const MediaSettings& settings) {
  std::vector<std::string> notes;
  if (frames.deinterlaced) notes.push_back("its pictures deinterlaced");
  if (frames.peaks_limited > 0 && settings.loudness) {
    // Tenths of a decibel, at least one.
    const std::string limited = Decimal(std::max(0.1, std::ceil(frames.peaks_limited * 10) / 10), 1);
    notes.push_back("its sound's loudest peaks limited by up to " + limited + " dB to reach " +
                    Decimal(*settings.loudness, 0) + " LUFS");
  }
  return notes;
}

std::string ShortfallNote(long made, long planned) {
  if (made + 1 >= planned) return "";
  return "not the " + std::to_string(planned) + " planned: its pictures end sooner than its length says";
}

}  // namespace zezoreduz
