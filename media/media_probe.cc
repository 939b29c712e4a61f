#include "media/media_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

#include "disc/part_time.h"
#include "list/disc_list.h"
#include "media/ffmpeg.h"
#include "track/track_encoder.h"

namespace zezoreduz {

namespace {

// "[-]H:MM:SS.fraction", as the DURATION tags of Matroska files give it.
std::optional<double> ClockTime(std::string_view text) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<double> hours = NumberIn(text.substr(0, first));
  const std::optional<double> minutes = NumberIn(text.substr(first + 1, second - first - 1));
  const std::optional<double> seconds = NumberIn(text.substr(second + 1));
  if (!hours || !minutes || !seconds) return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

// A stream as ffprobe lists it.
struct ProbedStream {
  int index = -1;
  std::string type;
  std::optional<double> start, duration, tagged_end;
  int width = 0, height = 0;
  int pixel_width = 1, pixel_height = 1;
  std::string field_order;
  int channels = 0;
  bool is_default = false;
  bool cover = false;  // an attached picture: a cover, no video
  double rotation = 0;  // counter-clockwise degrees, as ffprobe prints the display matrix's
};

// "N:M" as two numbers; nothing for "0:1", "N/A" and the like.
std::optional<std::pair<int, int>> Ratio(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  int num = 0, den = 0;
  auto first = std::from_chars(text.data(), text.data() + colon, num);
  auto second = std::from_chars(text.data() + colon + 1, text.data() + text.size(), den);
  if (first.ec != std::errc() || second.ec != std::errc() || num <= 0 || den <= 0) return std::nullopt;
  return std::pair{num, den};
}

void Take(ProbedStream* stream, std::string_view field, std::string_view value) {
  auto whole = [&] { return static_cast<int>(std::clamp(NumberIn(value).value_or(0), 0.0, 1e6)); };
  if (field == "codec_type") {
    stream->type = value;
  } else if (field == "start_time") {
    stream->start = NumberIn(value);
  } else if (field == "duration") {
    stream->duration = NumberIn(value);
  } else if (field == "tags.DURATION") {
    stream->tagged_end = ClockTime(value);
  } else if (field == "width") {
    stream->width = whole();
  } else if (field == "height") {
    stream->height = whole();
  } else if (field == "sample_aspect_ratio") {
    if (std::optional<std::pair<int, int>> ratio = Ratio(value)) {
      stream->pixel_width = ratio->first;
      stream->pixel_height = ratio->second;
    }
  } else if (field == "field_order") {
    stream->field_order = value;
  } else if (field == "channels") {
    stream->channels = whole();
  } else if (field == "disposition.default") {
    stream->is_default = value == "1";
  } else if (field == "disposition.attached_pic") {
    stream->cover = value == "1";
  } else if (field.starts_with("side_data_list.") && field.ends_with(".rotation")) {
    stream->rotation = NumberIn(value).value_or(0);
  }
}

// The stream ffmpeg takes of `type` when none is named: the pictures of the
// most pixels that are no cover, the sound of the most channels, a stream
// marked default before the others, the first of equals.
const ProbedStream* Chosen(const std::vector<ProbedStream>& streams, const std::string& type) {
  const ProbedStream* best = nullptr;
  double best_score = 0;
  for (const ProbedStream& stream : streams) {
    if (stream.type != type) continue;
    double score = type == "video" ? (stream.cover ? 1.0 : static_cast<double>(stream.width) * stream.height)
                                   : stream.channels;
    score += stream.is_default ? 5e6 : 0;
    if (best == nullptr || score > best_score) {
      best = &stream;
      best_score = score;
    }
  }
  return best;
}

FieldOrder FieldOrderNamed(const std::string& name) {
  // ffmpeg writes a top-first picture as "tb" and a bottom-first one as
  // "bt", in every container: the first letter is the field shown first.
  if (name == "progressive") return FieldOrder::kProgressive;
  if (name == "tt" || name == "tb") return FieldOrder::kTopFirst;
  if (name == "bb" || name == "bt") return FieldOrder::kBottomFirst;
  return FieldOrder::kUnknown;
}

StreamTimes TimesOf(const ProbedStream& stream) {
  StreamTimes times;
  times.index = stream.index;
  times.start = stream.start.value_or(0);
  // Matroska's DURATION tag, as ffmpeg writes it, is where the stream ends.
  if (stream.duration && *stream.duration > 0) {
    times.end = times.start + *stream.duration;
  } else if (stream.tagged_end && *stream.tagged_end > times.start) {
    times.end = *stream.tagged_end;
  }
  return times;
}

void TakeVideo(const ProbedStream& stream, MediaInfo* info) {
  info->video = TimesOf(stream);
  // A display matrix turns the picture counter-clockwise by its rotation:
  // ffmpeg shows it turned clockwise by the rest of a whole turn.
  const long quarter = std::lround(-stream.rotation / 90);
  info->turns = std::abs(-stream.rotation / 90 - static_cast<double>(quarter)) < 0.02
                    ? static_cast<int>(((quarter % 4) + 4) % 4)
                    : 0;
  info->shape = {stream.width, stream.height, stream.pixel_width, stream.pixel_height, info->turns % 2 == 1};
  info->fields = FieldOrderNamed(stream.field_order);
}

// The rotation of the first picture of stream `index` of `path`, as its
// decoder marks it: a camera's JPEG keeps its turn in its EXIF Orientation,
// which the decoder hands on with the picture alone (the stream has none),
// and ffmpeg turns the picture by it. 0 when it has none or ffprobe cannot
// tell.
double FirstPictureRotation(const std::string& path, int index) {
  double rotation = 0;
  RunProgram({"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-select_streams", std::to_string(index),
              "-read_intervals", "%+#1", "-show_entries", "frame_side_data_list", "-of", "flat", "-i", "file:" + path},
             [&](std::string_view line) {
               const std::size_t equals = line.find('=');
               if (equals == std::string_view::npos) return;
               const std::string_view key = line.substr(0, equals);
               if (key.starts_with("frames.frame.0.side_data_list.") && key.ends_with(".rotation")) {
                 rotation = NumberIn(line.substr(equals + 1)).value_or(0);
               }
             });
  return rotation;
}

}  // namespace

bool Probe(const std::string& path, MediaInfo* info, std::string* err) {
  // "file:" keeps ffmpeg from taking a name such as "http://..." as an address,
  // and the protocol list keeps a playlist from reaching beyond local files.
  // ffprobe's flat form names each value's section: each stream's values
  // ("N/A" where the file keeps none), then the file's:
  // streams.stream.0.codec_type="video", streams.stream.0.duration="120.0",
  // streams.stream.0.tags.DURATION="00:02:00.000000000", ...,
  // format.duration="120.0".
  std::vector<ProbedStream> streams;
  ProgramResult probe = RunProgram(
      {"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-show_entries",
       "format=format_name,start_time,duration:stream=index,codec_type,start_time,duration,width,height,sample_aspect_ratio,"
       "field_order,channels:stream_tags=DURATION:stream_disposition=default,attached_pic:stream_side_data_list",
       "-of", "flat", "-i", "file:" + path},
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
        if (key == "format.format_name") {
          // The demuxers of single pictures: "png_pipe", "jpeg_pipe", ...,
          // and image2, which reads a picture by its file name.
          info->still = value == "image2" || value.ends_with("_pipe");
          return;
        }
        if (key == "format.start_time") {
          info->start = NumberIn(value).value_or(0);
          return;
        }
        constexpr std::string_view kStream = "streams.stream.";
        if (!key.starts_with(kStream)) return;
        const std::size_t dot = key.find('.', kStream.size());
        if (dot == std::string_view::npos) return;
        int index = 0;
        const std::string_view number = key.substr(kStream.size(), dot - kStream.size());
        if (std::from_chars(number.data(), number.data() + number.size(), index).ec != std::errc()) return;
        if (streams.empty() || streams.back().index != index) {
          streams.emplace_back();
          streams.back().index = index;
        }
        Take(&streams.back(), key.substr(dot + 1), value);
      });
  if (probe.interrupted || !probe.started) return !RunFailed(probe, "ffprobe", err);
  if (probe.exit_status != 0) {
    *err = path + ": ffprobe cannot read it: " + LastLine(probe.errors);
    return false;
  }
  if (const ProbedStream* video = Chosen(streams, "video")) {
    info->has_video = true;
    ProbedStream shown = *video;
    if (info->still && shown.rotation == 0) shown.rotation = FirstPictureRotation(path, shown.index);
    TakeVideo(shown, info);
  }
  if (const ProbedStream* audio = Chosen(streams, "audio")) {
    info->has_audio = true;
    info->audio = TimesOf(*audio);
  }
  return true;
}

TimeSpan PictureSpan(const MediaInfo& info, const MediaPart& part) {
  TimeSpan span;
  const double first = info.video.start - info.start;
  // Without a length of their own, the pictures last as long as the file.
  const double last = info.video.end > 0 ? info.video.end - info.start : info.seconds;
  span.start = std::max(part.start, first);
  span.end = part.duration ? std::min(last, part.start + *part.duration) : last;
  return span;
}

long PartFrames(const MediaInfo& info, const MediaPart& part) {
  if (info.still) {
    if (part.start > 0) return 0;
    return static_cast<long>(PartFrames(part.duration.value_or(kPictureSeconds), 0, std::nullopt));
  }
  const TimeSpan span = PictureSpan(info, part);
  return static_cast<long>(PartFrames(span.end, span.start, std::nullopt));
}

double FirstPictureAt(const std::string& path, const MediaInfo& info, double seconds) {
  // ffprobe seeks to the key picture before the time and lists the packets
  // from there, in the order they are decoded: the earliest one shown at or
  // after the time is the one. Packets an edit list leaves out are marked D.
  // A seek in MPEG-TS lands near the time, not before it: from two seconds
  // before, to one after.
  constexpr double kLookBack = 2.0, kLookAhead = 1.0;
  constexpr double kSameTime = 1e-4;
  const double at = info.start + seconds;
  std::optional<double> first;
  RunProgram({"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-select_streams",
              std::to_string(info.video.index), "-read_intervals",
              Decimal(at - kLookBack, 6) + "%+" + Decimal(kLookBack + kLookAhead, 6),
              "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", "-i", "file:" + path},
             [&](std::string_view line) {
               const std::size_t comma = line.find(',');
               if (comma == std::string_view::npos || line.substr(comma + 1).find('D') != std::string_view::npos) return;
               const std::optional<double> time = NumberIn(line.substr(0, comma));
               if (time && *time >= at - kSameTime && (!first || *time < *first)) first = *time;
             });
  return first ? *first - info.start : seconds;
}

std::optional<FieldOrder> DetectFields(const std::string& path, const MediaInfo& info, double seconds) {
  // Its summary, at the end: "Multi frame detection: TFF: 52 BFF: 0
  // Progressive: 3 Undetermined: 5". Two seconds of pictures tell.
  constexpr int kPictures = 60;
  constexpr long kFewest = 6;
  std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "info"};
  if (seconds > 0) args.insert(args.end(), {"-ss", Decimal(seconds, 6)});
  args.insert(args.end(), {"-protocol_whitelist", "file", "-i", "file:" + path, "-map",
                           "0:" + std::to_string(info.video.index), "-frames:v", std::to_string(kPictures), "-vf",
                           "idet", "-f", "null", "-"});
  ProgramResult run = RunProgram(args);
  if (run.interrupted || !run.started || run.exit_status != 0) return std::nullopt;
  const std::size_t at = run.errors.rfind("Multi frame detection:");
  if (at == std::string::npos) return std::nullopt;
  const std::string_view line = std::string_view(run.errors).substr(at, run.errors.find('\n', at) - at);
  auto count = [&](std::string_view name) {
    const std::size_t where = line.find(name);
    return where == std::string_view::npos ? 0L : std::lround(NumberIn(line.substr(where + name.size())).value_or(0));
  };
  const long top = count("TFF:"), bottom = count("BFF:"), whole = count("Progressive:");
  if (top + bottom < kFewest || top + bottom <= whole) return FieldOrder::kProgressive;
  return top >= bottom ? FieldOrder::kTopFirst : FieldOrder::kBottomFirst;
}

}  // namespace zezoreduz
