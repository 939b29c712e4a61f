#include "web/web_api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "convert/files_check.h"
#include "convert/track_writer.h"
#include "disc/cue_sheet.h"
#include "disc/disc_folder.h"
#include "disc/disc_plan.h"
#include "disc/inspection.h"
#include "disc/part_time.h"
#include "list/disc_list.h"
#include "signal/grey_adjust.h"
#include "signal/grey_picture.h"
#include "signal/levels.h"
#include "signal/sound.h"
#include "system/files.h"
#include "track/frame_image.h"
#include "track/audio_format.h"
#include "track/track_encoder.h"
#include "track/track_reader.h"
#include "web/json_text.h"
#include "web/luma_fit.h"
#include "web/pushed_track.h"
#include "workspace/lookup.h"
#include "workspace/size_text.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

// What the numbers from the page may be: beyond these no decoder, picture
// or disc goes, and the memory the core would take for them grows with
// them (a resampler's filter for a rate of 2^31 - 1 a second would take
// hundreds of gigabytes).
constexpr int kMostSoundRate = 384000;
constexpr int kMostChannels = 64;
constexpr int kLargestPictureSide = 16384;
constexpr int kLargestStride = 4 * kLargestPictureSide;
constexpr int kMostFramesTaken = 1 << 16;
constexpr int kMostPlanParts = 10000;
constexpr double kMostGainDb = 100;
constexpr double kQuietestTarget = -70;
// A sample far beyond full scale, but one whose sums and scalings stay finite.
constexpr double kLoudestSample = 64;
constexpr std::int64_t kMostFrameIndex = std::int64_t{1} << 40;
constexpr std::int64_t kMostBytes = std::int64_t{1} << 53;
// Moments mixed to one channel at a time: no piece of sound from the page,
// however long it claims to be, makes the core take its length in memory.
constexpr std::size_t kMomentsAtATime = 4096;
// The most frames a track from pictures and sound may have: those whose
// sound a WAV file's 32-bit sizes can count (27 hours), more than any disc
// holds, so that a part too long for a disc still plays in a preview.
constexpr int kMostPushedFrames = static_cast<int>((UINT32_MAX - 64) / kAudioBytesPerFrame);

// The page shows what the operations say itself: captions and the end of
// the program have no meaning there, and the check box is the pregap
// setting of the disc being written.
class PageServices : public WindowServices {
 public:
  // razi_cue_sheet passes the caller's setting; the Files folder calls run with the default.
  explicit PageServices(int pregap = 1) : pregap_(pregap) {}
  std::string GetCaption(Button) override { return ""; }
  void SetCaption(Button, const std::string&) override {}
  int CheckBoxState() override { return pregap_; }
  void MessageBox(const std::string&, const std::string&) override {}
  void EndProgram() override {}

 private:
  int pregap_;
};

// `frames` is fixed at opening and `made` counts the frames handed out, so `made` never passes
// `frames`. The source still needs its Open before the first frame is asked for.
struct FilesTrack {
  FilesTrack(const Workspace& workspace, int track_frames) : source(workspace, track_frames), frames(track_frames) {}
  TrackFrameSource source;
  int frames = 0;
  int made = 0;
  bool closed = false;
};

// `ready` holds converted samples and `taken` counts those at its front already handed out, so
// ready.size() - taken are waiting. `taken` must never exceed the size, or that unsigned
// difference wraps.
struct Sound {
  int channels;
  SoundTo8Bits to_8_bits;
  std::vector<std::uint8_t> ready;
  std::size_t taken = 0;
};

struct Meter {
  int channels;
  LoudnessMeter meter;
};

struct TrackPictures {
  TrackSettings settings;
  GreyAdjuster adjuster;
};

using Held = std::variant<std::unique_ptr<FilesTrack>, std::unique_ptr<PushedTrack>, std::unique_ptr<Sound>,
                          std::unique_ptr<Meter>, std::unique_ptr<DiscList>, std::unique_ptr<TrackPictures>>;

// The table owns its objects through the unique_ptr in each entry, so erasing an entry destroys
// the object and any pointer Find gave for it.
std::map<int, Held>& Handles() {
  static std::map<int, Held> handles;
  return handles;
}

// Numbers start at 1 and are not reused after a close, so a stale handle finds nothing rather than
// a newer object, and 0 stays free to mean failure.
int Hold(Held held) {
  static int next = 0;
  Handles()[++next] = std::move(held);
  return next;
}

// Gives null both for an unknown handle and for one that holds another type: a sound's handle
// passed to razi_pushed_take finds no PushedTrack, and that call returns -1.
template <typename T>
T* Find(int handle) {
  auto found = Handles().find(handle);
  if (found == Handles().end()) return nullptr;
  auto* held = std::get_if<std::unique_ptr<T>>(&found->second);
  return held != nullptr ? held->get() : nullptr;
}

// Starts as an empty object, so razi_result gives valid JSON even before the first answer.
std::string& Result() {
  static std::string result = "{}";
  return result;
}

const char* Answer(const std::string& json) {
  Result() = json;
  return Result().c_str();
}

// Returns 0, so a function that answers with a handle or a flag can return the refusal directly.
// razi_files_take has to return -1 itself, because its 0 means that all is made.
int Refuse(const Message& message) {
  Answer(JsonObject().Flag("ok", false).Text("title", message.title).Text("prompt", message.prompt).Close());
  return 0;
}

// The whole number `value` is, rounded toward zero, when it lies within
// `low` ... `high`; nothing for a number outside, infinite or no number.
std::optional<std::int64_t> WholeWithin(double value, std::int64_t low, std::int64_t high) {
  if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high))) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

bool Within(int value, int low, int high) { return value >= low && value <= high; }

// The rate and channels of a sound from the page, when a decoder can give them.
bool UsableSound(int rate, int channels) {
  return Within(rate, 1, kMostSoundRate) && Within(channels, 1, kMostChannels);
}

// Mixes `moments` interleaved moments of `channels` samples to one channel,
// a piece at a time, and hands each piece to `take`. A sample that is no
// number or infinite is silence; one far beyond full scale is held there.
template <typename Take>
void MixToMono(const float* samples, int moments, int channels, Take take) {
  std::vector<float> mono;
  for (std::size_t at = 0, total = static_cast<std::size_t>(std::max(moments, 0)); at < total;) {
    const std::size_t count = std::min(kMomentsAtATime, total - at);
    mono.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double mixed = MonoMix(samples + (at + i) * static_cast<std::size_t>(channels), channels);
      mono[i] = std::isfinite(mixed) ? static_cast<float>(std::clamp(mixed, -kLoudestSample, kLoudestSample)) : 0.0f;
    }
    take(std::span<const float>(mono));
    at += count;
  }
}

int ReadyCount(const Sound& sound) {
  return static_cast<int>(std::min<std::size_t>(sound.ready.size() - sound.taken, std::numeric_limits<int>::max()));
}

// The program folder and the Files folder of what the page was given: a
// program folder when it holds a Files folder, or the Files folder itself.
Workspace WorkspaceOf(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder)) {
    if (SameNameWithoutCase(name, kFilesFolderName) && Entry(JoinPath(folder, name)).kind == EntryKind::kFolder) {
      return Workspace{folder, JoinPath(folder, name)};
    }
  }
  // A parent of "/" is kept as an empty program folder.
  return Workspace{FolderPart(folder) == "/" ? "" : FolderPart(folder), folder};
}

std::vector<std::string> FileNames(int files) {
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) names.push_back(TrackName(i));
  return names;
}

// The comma goes before each element but the first, so an empty list gives "[]".
std::string LinesJson(const std::vector<std::string>& lines) {
  std::string json = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) json += (i > 0 ? "," : "") + JsonString(lines[i]);
  return json + "]";
}

std::optional<PlanFit> PlanFitNamed(const std::string& name) {
  if (name == "refuse") return PlanFit::kRefuse;
  if (name == "shorten") return PlanFit::kShorten;
  if (name == "drop") return PlanFit::kDrop;
  return std::nullopt;
}

std::string TracksJson(const DiscPlan& plan) {
  std::string tracks = "[";
  for (std::size_t i = 0; i < plan.tracks.size(); ++i) {
    const PlannedTrack& track = plan.tracks[i];
    tracks += (i > 0 ? "," : "") + JsonObject()
                                       .Number("number", track.number)
                                       .Text("name", TrackName(track.number))
                                       .Number("frames", track.frames)
                                       .Number("kilobytes", track.kilobytes)
                                       .Number("room_left", track.room_left)
                                       .Flag("dropped", track.dropped)
                                       .Flag("too_short", TooShortToBurn(track))
                                       .Text("playing", PlayingTime(track.frames))
                                       .Close();
  }
  return tracks + "]";
}

// The entries of the cue sheet at `path`; false and *err when it cannot be
// read or does not read as a sheet of the disc's tracks.
bool SheetEntries(const std::string& path, std::vector<CueSheetEntry>* entries, std::string* err) {
  OpenedFile sheet;
  if (OpenForReading(path, &sheet) != 0 || sheet.size > kLargestCueSheet) {
    *err = "it cannot be read";
    return false;
  }
  std::string text(static_cast<std::size_t>(sheet.size), '\0');
  std::size_t got = 0;
  if (ReadFull(sheet.fd.get(), text.data(), text.size(), &got) != 0 || got != text.size()) {
    *err = "it cannot be read";
    return false;
  }
  if (!ParseCueSheet(text, entries, err)) return false;
  if (std::optional<std::string> problem = EntriesProblem(*entries)) {
    *err = *problem;
    return false;
  }
  return true;
}

}  // namespace

}  // namespace zezoreduz

using namespace zezoreduz;

extern "C" {

const char* razi_result() { return Result().c_str(); }

void razi_close(int handle) { Handles().erase(handle); }

const char* razi_format() {
  const Message memory = OutOfMemoryMessage();
  return Answer(JsonObject()
                    .Number("frames_per_second", kFramesPerSecond)
                    .Number("frame_bytes", kFrameSize)
                    .Number("closing_run_bytes", kClosingRunSize)
                    .Number("audio_bytes_per_frame", kAudioBytesPerFrame)
                    .Number("sample_rate", kAudioSampleRate)
                    .Number("frame_width", kFrameWidth)
                    .Number("frame_height", kFrameHeight)
                    .Number("picture_bytes", kGreyFrameBytes)
                    .Number("level_grey", LevelGrey(1))
                    .Number("silent_byte", kSilentByte)
                    .Number("header_marker", kHeaderMarker)
                    .Number("pregap_seconds", kPregapSeconds)
                    .Number("most_part_frames", kLongestPartFrames)
                    .Text("audio_file", kAudioFileName)
                    .Text("cue_sheet", kCueSheetName)
                    .Raw("out_of_memory", JsonObject().Text("title", memory.title).Text("prompt", memory.prompt).Close())
                    .Close());
}

double razi_parse_time(const char* text) {
  double seconds = 0;
  return ParseTime(text, &seconds) ? seconds : -1;
}

double razi_part_frames(double seconds, double start, double duration) {
  return static_cast<double>(PartFrames(seconds, start, duration >= 0 ? std::optional<double>(duration) : std::nullopt));
}

const char* razi_part_text(double start, double frames) {
  return Answer(PartUsedText(start, WholeWithin(frames, 0, kLongestPartFrames).value_or(0)));
}

double razi_counted_kilobytes(double bytes) {
  std::optional<std::int64_t> length = WholeWithin(bytes, 0, kMostBytes);
  return length ? static_cast<double>(CountedKilobytes(*length)) : -1;
}

const char* razi_track_name(int number) {
  return Answer(Within(number, 0, kFinalizeSlots - 1) ? TrackName(number) : "");
}

int razi_image_number(const char* name) { return NumberedName(name, ImageName(0).substr(1)); }

int razi_track_number(const char* name) { return NumberedName(name, TrackName(0).substr(1)); }

int razi_same_name(const char* a, const char* b) { return SameNameWithoutCase(a, b) ? 1 : 0; }

int razi_files_open(const char* folder) {
  PageServices page;
  const Workspace workspace = WorkspaceOf(folder);
  ImageCount images;
  if (std::optional<Message> refusal = CountImages(page, workspace, &images)) return Refuse(*refusal);
  if (images.count == 0) return Refuse(NoImagesMessage(workspace.program_folder));
  const int frames = TrackFramesOf(images);
  NameProbe audio = ProbeName(workspace.AudioPath());
  if (std::optional<Message> refusal = AudioPresence(workspace.program_folder, audio)) return Refuse(*refusal);
  if (std::optional<Message> refusal = CheckAudio(workspace, audio, frames)) return Refuse(*refusal);
  if (std::optional<Message> refusal = CheckImageSizes(workspace, images, frames)) return Refuse(*refusal);
  auto track = std::make_unique<FilesTrack>(workspace, frames);
  FramesFailure failure;
  if (!track->source.Open(&failure)) return Refuse({failure.reason, "Track not written!"});
  const int handle = Hold(std::move(track));
  Answer(JsonObject()
             .Flag("ok", true)
             .Number("handle", handle)
             .Number("frames", frames)
             .Number("images", images.count)
             .Number("first_missing", images.first_missing)
             .Text("files", workspace.FilesFolder())
             .Close());
  return handle;
}

int razi_files_take(int handle, std::uint8_t* out, int max_frames) {
  FilesTrack* track = Find<FilesTrack>(handle);
  if (track == nullptr) return -1;
  PageServices page;
  std::size_t made = 0;
  for (int left = std::clamp(max_frames, 0, kMostFramesTaken); left > 0 && track->made < track->frames;
       --left, ++track->made, made += kFrameSize) {
    FramesFailure failure;
    if (!track->source.NextFrame(page, std::span<std::uint8_t, kFrameSize>(out + made, kFrameSize), &failure)) {
      Refuse(failure.unusable_image ? *failure.unusable_image : Message{failure.reason, "Track not written!"});
      return -1;
    }
  }
  if (made == 0 && !track->closed) {
    std::fill_n(out, kClosingRunSize, 0);
    track->closed = true;
    made = kClosingRunSize;
  }
  return static_cast<int>(made);
}

int razi_pushed_open(int most_frames, const char* dither) {
  std::optional<Dither> named = DitherNamed(dither);
  if (!named || !Within(most_frames, 0, kMostPushedFrames)) return 0;
  return Hold(std::make_unique<PushedTrack>(most_frames, *named));
}

void razi_pushed_picture(int handle, const std::uint8_t* grey) {
  if (PushedTrack* track = Find<PushedTrack>(handle)) {
    track->AddPicture(std::span<const std::uint8_t, kGreyFrameBytes>(grey, kGreyFrameBytes));
  }
}

void razi_pushed_sound(int handle, const std::uint8_t* samples, int count) {
  if (PushedTrack* track = Find<PushedTrack>(handle)) {
    // A negative count is taken as none; cast directly, it would become a huge size.
    track->AddSound({samples, static_cast<std::size_t>(std::max(count, 0))});
  }
}

void razi_pushed_fades(int handle, int fade_in, int fade_out) {
  if (PushedTrack* track = Find<PushedTrack>(handle)) track->SetFades(fade_in == 1, fade_out == 1);
}

int razi_song_starts(const double* frames, int count, double* starts) {
  if (!Within(count, 0, kMostPlanParts)) return -1;
  std::vector<std::int64_t> counts;
  for (int i = 0; i < count; ++i) {
    std::optional<std::int64_t> whole = WholeWithin(frames[i], 0, kMostPushedFrames);
    if (!whole) return -1;
    counts.push_back(*whole);
  }
  const std::vector<double> found = SongStarts(counts);
  std::copy(found.begin(), found.end(), starts);
  return 0;
}

int razi_pushed_take(int handle, std::uint8_t* out, int max_frames, int finishing) {
  PushedTrack* track = Find<PushedTrack>(handle);
  if (track == nullptr) return -1;
  const int frames = std::clamp(max_frames, 0, kMostFramesTaken);
  const std::size_t room = std::max<std::size_t>(kFrameSize * static_cast<std::size_t>(frames), kClosingRunSize);
  return static_cast<int>(track->Take({out, room}, frames, finishing != 0));
}

int razi_fit_picture(const std::uint8_t* luma, int width, int height, int stride, int limited_range,
                     const char* fit, std::uint8_t* grey) {
  std::optional<PictureFit> named = PictureFitNamed(fit);
  if (!named || !Within(width, 1, kLargestPictureSide) || !Within(height, 1, kLargestPictureSide) ||
      !Within(stride, width, kLargestStride)) {
    return -1;
  }
  FitPicture({luma, width, height, stride, limited_range != 0}, *named,
             std::span<std::uint8_t, kGreyFrameBytes>(grey, kGreyFrameBytes));
  return 0;
}

}  // extern "C"

namespace {

// A plane from the page as FitLuma takes it, or nothing for one no decoder
// gives: of no size, wider than its stride, larger than any picture, or of
// bits outside 8 ... 16.
std::optional<LumaSamples> PageLuma(const std::uint8_t* luma, int width, int height, int stride, int bits,
                                    int limited_range, int pixel_width, int pixel_height, int turns, int one_field) {
  const int sample_bytes = bits > 8 ? 2 : 1;
  if (!Within(bits, 8, 16) || !Within(width, 1, kLargestPictureSide) || !Within(height, 1, kLargestPictureSide) ||
      !Within(stride, width * sample_bytes, 2 * kLargestStride)) {
    return std::nullopt;
  }
  // A sample shape beyond any video's is no shape: square.
  const bool shaped = Within(pixel_width, 1, kLargestPictureSide) && Within(pixel_height, 1, kLargestPictureSide);
  return LumaSamples{luma,  width,  height, stride, bits, limited_range != 0, shaped ? pixel_width : 1,
                     shaped ? pixel_height : 1, turns, one_field == 1};
}

}  // namespace

extern "C" {

int razi_fit_luma(const std::uint8_t* luma, int width, int height, int stride, int bits, int limited_range,
                  int pixel_width, int pixel_height, int turns, int one_field, const char* fit, std::uint8_t* grey) {
  std::optional<PictureFit> named = PictureFitNamed(fit);
  std::optional<LumaSamples> plane =
      PageLuma(luma, width, height, stride, bits, limited_range, pixel_width, pixel_height, turns, one_field);
  if (!named || !plane) return -1;
  FitLuma(*plane, *named, std::span<std::uint8_t, kGreyFrameBytes>(grey, kGreyFrameBytes));
  return 0;
}

int razi_picture_luma(int handle, const std::uint8_t* luma, int width, int height, int stride, int bits,
                      int limited_range, int pixel_width, int pixel_height, int turns, int one_field,
                      std::uint8_t* grey) {
  const TrackPictures* pictures = Find<TrackPictures>(handle);
  std::optional<LumaSamples> plane =
      PageLuma(luma, width, height, stride, bits, limited_range, pixel_width, pixel_height, turns, one_field);
  if (pictures == nullptr || !plane) return -1;
  FitLuma(*plane, pictures->settings.fit, std::span<std::uint8_t, kGreyFrameBytes>(grey, kGreyFrameBytes),
          pictures->settings.crop);
  return 0;
}

int razi_picture_adjust(int handle, std::uint8_t* grey, int width, int height, int pixel_width, int pixel_height,
                        int turns, int one_field, int restart) {
  TrackPictures* pictures = Find<TrackPictures>(handle);
  std::optional<LumaSamples> shape =
      PageLuma(nullptr, width, height, width, 8, 1, pixel_width, pixel_height, turns, one_field);
  if (pictures == nullptr || !shape) return -1;
  if (!pictures->adjuster.active()) return 0;
  if (restart == 1) pictures->adjuster.Restart();
  pictures->adjuster.Adjust(std::span<std::uint8_t, kGreyFrameBytes>(grey, kGreyFrameBytes),
                            LumaPlacement(*shape, pictures->settings.fit, pictures->settings.crop));
  return 0;
}

const char* razi_video_part(double pictures_start, double pictures_end, double start, double duration) {
  // What a player shows of the part: no picture before the pictures start
  // or after they end.
  const double first = std::isfinite(pictures_start) ? std::max(start, pictures_start) : start;
  double end = std::isfinite(pictures_end) ? pictures_end : first;
  if (duration >= 0) end = std::min(end, start + duration);
  const std::int64_t frames = std::isfinite(first) && std::isfinite(end) ? PartFrames(end, first, std::nullopt) : 0;
  return Answer(JsonObject()
                    .Real("start", std::isfinite(first) ? first : 0)
                    .Number("frames", frames)
                    .Text("part", PartUsedText(std::isfinite(first) ? first : 0, frames))
                    .Close());
}

int razi_check_frame_image(const std::uint8_t* head, int got, double size, const char* path) {
  std::optional<std::int64_t> length = WholeWithin(size, 0, kMostBytes);
  if (!length || got < 0) return Refuse({"The frame image " + std::string(path) + " cannot be read.", "Frame image not usable!"});
  std::string what;
  if (ReadFrameImageHeader({head, static_cast<std::size_t>(got)}, *length, &what)) {
    Answer(JsonObject().Flag("ok", true).Close());
    return 1;
  }
  return Refuse(UnusableImageMessage(path, what));
}

int razi_picture_open(const char* fit, const char* crop, const char* levels, int sharpen) {
  VideoSettings given;
  std::string err;
  for (const auto& [name, value] : {std::pair{"fit", fit}, {"crop", crop}, {"levels", levels}}) {
    if (!ParseSetting(name, value, &given, &err)) return Refuse({std::string(name) + " " + err + ".", "Pictures not made!"});
  }
  if (!given.fit) return 0;
  given.sharpen = sharpen == 1;
  TrackSettings settings = SettingsOver({}, given);
  return Hold(std::make_unique<TrackPictures>(TrackPictures{settings, GreyAdjuster(settings.levels, settings.sharpen)}));
}

int razi_picture_fit(int handle, const std::uint8_t* luma, int width, int height, int stride, int limited_range,
                     int pixel_width, int pixel_height, int restart, std::uint8_t* grey) {
  TrackPictures* pictures = Find<TrackPictures>(handle);
  if (pictures == nullptr || !Within(width, 1, kLargestPictureSide) || !Within(height, 1, kLargestPictureSide) ||
      !Within(stride, width, kLargestStride)) {
    return -1;
  }
  // A sample's shape beyond any video's is taken as square.
  const bool shaped = Within(pixel_width, 1, kLargestPictureSide) && Within(pixel_height, 1, kLargestPictureSide);
  const LumaPlane plane{luma,   width, height, stride, limited_range != 0, shaped ? pixel_width : 1,
                        shaped ? pixel_height : 1};
  const std::span<std::uint8_t, kGreyFrameBytes> frame(grey, kGreyFrameBytes);
  const TrackSettings& settings = pictures->settings;
  FitPicture(plane, settings.fit, frame, settings.crop);
  if (restart == 1) pictures->adjuster.Restart();
  pictures->adjuster.Adjust(frame, PlacePicture({width, height, plane.pixel_width, plane.pixel_height, false},
                                                settings.fit, settings.crop));
  return 0;
}

int razi_meter_open(int rate, int channels) {
  if (!UsableSound(rate, channels)) return 0;
  return Hold(std::make_unique<Meter>(Meter{channels, LoudnessMeter(rate)}));
}

void razi_meter_add(int handle, const float* samples, int moments) {
  Meter* meter = Find<Meter>(handle);
  if (meter == nullptr) return;
  MixToMono(samples, moments, meter->channels, [&](std::span<const float> mono) { meter->meter.Add(mono); });
}

const char* razi_meter_figures(int handle, double target) {
  Meter* meter = Find<Meter>(handle);
  if (meter == nullptr || !(target >= kQuietestTarget && target <= 0)) {
    return Answer(JsonObject().Flag("ok", false).Close());
  }
  const LoudnessFigures figures = meter->meter.Figures();
  const std::vector<double> blocks = meter->meter.Blocks();
  double gain = figures.silent ? 0 : MatchingGain(blocks, target);
  const bool held_back = !figures.silent && figures.true_peak + gain > kTruePeakCeiling;
  if (held_back) gain = kTruePeakCeiling - figures.true_peak;
  return Answer(JsonObject()
                    .Flag("ok", true)
                    .Real("integrated", figures.integrated)
                    .Real("true_peak", figures.true_peak)
                    .Flag("silent", figures.silent)
                    .Real("gain", gain)
                    .Flag("held_back", held_back)
                    .Real("reaches", GatedLoudness(blocks, gain))
                    .Close());
}

int razi_sound_open(int rate, int channels, double gain_db, const char* dither) {
  std::optional<SoundDither> named = SoundDitherNamed(dither);
  if (!named || !UsableSound(rate, channels) || !(std::abs(gain_db) <= kMostGainDb)) return 0;
  return Hold(std::make_unique<Sound>(Sound{channels, SoundTo8Bits(rate, gain_db, *named), {}, 0}));
}

int razi_sound_add(int handle, const float* samples, int moments) {
  Sound* sound = Find<Sound>(handle);
  if (sound == nullptr) return 0;
  MixToMono(samples, moments, sound->channels,
            [&](std::span<const float> mono) { sound->to_8_bits.Add(mono, &sound->ready); });
  return ReadyCount(*sound);
}

int razi_sound_finish(int handle) {
  Sound* sound = Find<Sound>(handle);
  if (sound == nullptr) return 0;
  sound->to_8_bits.Finish(&sound->ready);
  return ReadyCount(*sound);
}

int razi_sound_take(int handle, std::uint8_t* out, int max) {
  Sound* sound = Find<Sound>(handle);
  if (sound == nullptr || max <= 0) return 0;
  const std::size_t count = std::min(sound->ready.size() - sound->taken, static_cast<std::size_t>(max));
  std::copy_n(sound->ready.begin() + static_cast<std::ptrdiff_t>(sound->taken), count, out);
  sound->taken += count;
  // Taking only advances `taken`, which spares moving the remainder each time; the buffer is
  // emptied once all of it is out. With 1,000 ready and a max of 600, the calls give 600, then 400
  // and the reset.
  if (sound->taken == sound->ready.size()) {
    sound->ready.clear();
    sound->taken = 0;
  }
  return static_cast<int>(count);
}

const char* razi_plan(const double* frames, int count, int tracks_present, double kilobytes_present,
                      const char* fit) {
  const std::optional<PlanFit> how = PlanFitNamed(fit);
  const std::optional<std::int64_t> kilobytes = WholeWithin(kilobytes_present, 0, kMostBytes);
  if (!how || !Within(count, 0, kMostPlanParts) || !Within(tracks_present, 0, kFinalizeSlots) || !kilobytes) {
    Refuse({"No disc has " + std::to_string(count) + " parts after " + std::to_string(tracks_present) +
                " tracks, or the plan's way to fit them, " + fit + ", is unknown.",
            "Plan not made!"});
    return razi_result();
  }
  std::vector<std::int64_t> parts;
  for (int i = 0; i < count; ++i) {
    // NaN is no part at all; a part beyond any video holds the most frames one may.
    parts.push_back(std::isnan(frames[i]) ? 0 : static_cast<std::int64_t>(std::clamp<double>(frames[i], 0, kLongestPartFrames)));
  }
  const DiscPlan plan = PlanDisc(parts, tracks_present, *kilobytes, *how);
  return Answer(JsonObject()
                    .Flag("ok", true)
                    .Flag("fits", plan.fits)
                    .Number("kilobytes_over", plan.kilobytes_over)
                    .Flag("too_many_tracks", plan.too_many_tracks)
                    .Real("share", plan.share)
                    .Number("most_tracks", kMaxDiscTracks)
                    .Number("shortest_frames", kShortestTrackFrames)
                    .Number("shortest_seconds", kShortestTrackSeconds)
                    .Raw("tracks", TracksJson(plan))
                    .Close());
}

const char* razi_cue_sheet(int files, int pregap) {
  if (!Within(files, 1, kMostCdTracks)) return Answer("");
  PageServices page(pregap == 1 ? 1 : 0);
  return Answer(CueSheetText(FileNames(files), page));
}

double razi_filler_length(double kilobytes) {
  std::optional<std::int64_t> counted = WholeWithin(kilobytes, 0, kMaxDiscKilobytes - 1);
  return counted ? static_cast<double>(FillerLength(*counted)) : -1;
}

double razi_track_length(double frames) {
  std::optional<std::int64_t> count = WholeWithin(frames, 0, kLongestPartFrames);
  return count ? static_cast<double>(TrackLength(*count)) : -1;
}

double razi_track_kilobytes(double frames) {
  std::optional<std::int64_t> count = WholeWithin(frames, 0, kLongestPartFrames);
  return count ? static_cast<double>(TrackKilobytes(*count)) : -1;
}

const char* razi_playing_time(double frames) {
  std::optional<std::int64_t> count = WholeWithin(frames, 0, kLongestPartFrames);
  return Answer(count ? PlayingTime(*count) : "");
}

int razi_read_frame(const std::uint8_t* bytes, double frame, std::uint8_t* levels, std::uint8_t* audio) {
  std::optional<std::int64_t> index = WholeWithin(frame, 0, kMostFrameIndex);
  if (!index) {
    Answer(JsonObject().Flag("ok", false).Text("prompt", "no frame of a track has that number").Close());
    return -1;
  }
  FrameBuffer picture{};
  TrackCheck check;
  if (!ReadTrackFrame(std::span<const std::uint8_t, kFrameSize>(bytes, kFrameSize), *index,
                      *index * static_cast<std::int64_t>(kFrameSize), &picture,
                      std::span<std::uint8_t, kAudioBytesPerFrame>(audio, kAudioBytesPerFrame), &check)) {
    Answer(JsonObject().Flag("ok", false).Text("prompt", check.problem).Close());
    return -1;
  }
  for (std::size_t i = 0; i < kFrameBufferSize; ++i) {
    levels[2 * i] = picture[i] >> 4;
    levels[2 * i + 1] = picture[i] & 0x0F;
  }
  return 0;
}

int razi_inspect(const char* path) {
  std::vector<std::string> lines;
  std::string err;
  // Lines reported before a fault are kept and answered beside the error.
  const bool ok = InspectPath(path, [&](const std::string& line) { lines.push_back(line); }, &err);
  Answer(JsonObject().Flag("ok", ok).Raw("lines", LinesJson(lines)).Text("error", err).Close());
  return ok ? 1 : 0;
}

int razi_scan_disc(const char* folder) {
  Message refusal;
  std::optional<DiscFolder> disc = ScanDiscFolder(Workspace{folder}, kFinalizeSlots, &refusal);
  if (!disc) return Refuse(refusal);
  std::vector<std::string> names;
  for (const StoredTrack& track : disc->tracks) names.push_back(track.name);
  // The filler and the sheet are optional, and a missing one is answered as an empty string, so
  // the fields are present either way. The sheet is given by name, without its folder.
  Answer(JsonObject()
             .Flag("ok", true)
             .Raw("tracks", LinesJson(names))
             .Number("kilobytes", disc->kilobytes)
             .Text("filler", disc->filler ? disc->filler->name : "")
             .Text("sheet", disc->sheet_path ? NamePart(*disc->sheet_path) : "")
             .Close());
  return 1;
}

int razi_disc_tracks(const char* folder, int pregap) {
  Message refusal;
  std::optional<DiscFolder> disc = ScanDiscFolder(Workspace{folder}, kFinalizeSlots, &refusal);
  if (!disc) return Refuse(refusal);
  std::vector<CueSheetEntry> entries;
  std::string err;
  // A sheet that a burner would not read plays no disc: what it says is told.
  if (disc->sheet_path && !SheetEntries(*disc->sheet_path, &entries, &err)) {
    return Refuse({*disc->sheet_path + ": " + err + ". The disc would not burn as it is: make its cue sheet again with razi "
                   "finalize, or play its tracks one at a time with “Play a track file…”.",
                   "Disc not playable!"});
  }
  std::string tracks = "[";
  for (std::size_t i = 0; i < disc->tracks.size(); ++i) {
    const std::string& name = disc->tracks[i].name;
    // As the sheet has it, where it names the track; else as asked.
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const CueSheetEntry& e) { return SameNameWithoutCase(e.file, name); });
    const bool before = entry != entries.end() ? entry->pregap : i > 0 && pregap == 1;
    tracks += (i > 0 ? "," : "") + JsonObject().Text("name", name).Flag("pregap", before).Close();
  }
  Answer(JsonObject().Flag("ok", true).Raw("tracks", tracks + "]").Close());
  return 1;
}

}  // extern "C"

namespace {

// The settings given, {NAME: VALUE, ...}, each value in the words razi
// takes, unquoted.
std::string SettingsJson(const VideoSettings& given) {
  JsonObject settings;
  for (const std::string& word : SettingWords(given)) {
    const std::size_t equals = word.find('=');
    std::string value = word.substr(equals + 1);
    std::vector<ListWord> unquoted;
    std::string err;
    if (ListWords(value, &unquoted, &err) && unquoted.size() == 1) value = unquoted.front().text;
    settings.Text(word.substr(0, equals).c_str(), value);
  }
  return settings.Close();
}

// Every setting of a track made with `settings`, as a video would give it.
VideoSettings AllSettings(const TrackSettings& settings) {
  return {settings.fit,    settings.crop,         settings.deinterlace, settings.levels, settings.sharpen,
          settings.dither, settings.audio_dither, settings.loudness,    settings.fade,   std::nullopt};
}

// The settings a track is made with: `own` over the disc's `disc`, as razi
// disc makes them, and its sound: its own, else the disc's.
VideoSettings MadeWith(const VideoSettings& disc, const VideoSettings& own, bool all) {
  const TrackSettings made = SettingsOver(SettingsOver({}, disc), own);
  VideoSettings settings = all ? AllSettings(made) : SettingsBeside(made);
  settings.audio = own.audio ? own.audio : disc.audio;
  return settings;
}

}  // namespace

extern "C" {

int razi_list_read(const char* text, const char* name) {
  DiscList list;
  std::string err;
  if (!ReadDiscList(text, nullptr, &list, &err)) {
    const std::string list_name = *name == '\0' ? "" : std::string(name) + " ";
    return Refuse({"The disc list " + list_name + "cannot be read: " + err + ".", "List not read!"});
  }
  std::string tracks = "[";
  for (const ListedTrack& track : list.tracks) {
    std::string parts = "[";
    for (const ListedPart& part : track.parts) {
      JsonObject json;
      json.Text("path", part.path).Real("start", part.start);
      if (part.duration) {
        json.Real("duration", *part.duration);
      } else {
        json.Raw("duration", "null");
      }
      parts += (parts.size() > 1 ? "," : "") + json.Close();
    }
    tracks += (tracks.size() > 1 ? "," : "") + JsonObject()
                                                   .Raw("parts", parts + "]")
                                                   .Raw("settings", SettingsJson(track.settings))
                                                   .Text("line", TrackLine(track))
                                                   .Close();
  }
  JsonObject answer;
  answer.Flag("ok", true);
  if (list.audio_across) {
    answer.Text("audio_across", *list.audio_across);
  } else {
    answer.Raw("audio_across", "null");
  }
  Answer(answer.Raw("tracks", tracks + "]").Close());
  return 1;
}

const char* razi_list_settings() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kValues = {
      {"fit", {"pad", "crop", "stretch"}},
      {"crop", {"middle", "top", "bottom", "left", "right"}},
      {"deinterlace", {"auto", "on", "off"}},
      {"levels", {"as-is", "full", "auto"}},
      {"sharpen", {"off", "on"}},
      {"dither", {"ordered", "diffusion", "none"}},
      {"audio-dither", {"triangular", "shaped", "none"}},
      {"loudness", {"-16", "-23", "off"}},
      {"fade", {"on", "off"}},
      {"audio", {"none"}},
  };
  std::vector<std::string> names;
  JsonObject values;
  for (const auto& [name, choices] : kValues) {
    names.push_back(name);
    values.Raw(name.c_str(), LinesJson(choices));
  }
  return Answer(JsonObject().Flag("ok", true).Raw("names", LinesJson(names)).Raw("values", values.Close()).Close());
}

int razi_list_open() { return Hold(std::make_unique<DiscList>()); }

int razi_list_track(int handle, const char* path, double start, double duration) {
  DiscList* list = Find<DiscList>(handle);
  if (list == nullptr) return -1;
  if (!(start >= 0 && start < kLongestTimeSeconds) || duration == 0 || duration >= kLongestTimeSeconds) {
    Refuse({"No video has a part from " + TimeWord(start) + " seconds for " + TimeWord(duration) + ".",
            "Track not listed!"});
    return -1;
  }
  ListedPart part{path, start, std::nullopt};
  if (duration > 0) part.duration = duration;
  list->tracks.push_back({{part}, {}});
  return 0;
}

int razi_list_picture(int handle, const char* path, double duration) {
  DiscList* list = Find<DiscList>(handle);
  if (list == nullptr || list->tracks.empty()) return -1;
  if (duration == 0 || duration >= kLongestTimeSeconds) {
    Refuse({"No picture is shown for " + TimeWord(duration) + " seconds.", "Picture not listed!"});
    return -1;
  }
  ListedPart part{path, 0, std::nullopt};
  if (duration > 0) part.duration = duration;
  list->tracks.back().parts.push_back(part);
  return 0;
}

int razi_list_setting(int handle, const char* name, const char* value) {
  DiscList* list = Find<DiscList>(handle);
  if (list == nullptr || list->tracks.empty()) return -1;
  std::string err;
  if (!ParseSetting(name, value, &list->tracks.back().settings, &err)) {
    Refuse({std::string(name) + " " + err + ".", "Setting not taken!"});
    return -1;
  }
  return 0;
}

void razi_list_across(int handle, const char* song) {
  if (DiscList* list = Find<DiscList>(handle)) {
    list->audio_across = *song == '\0' ? std::nullopt : std::optional<std::string>(song);
  }
}

const char* razi_track_settings(int disc, int own) {
  const DiscList* disc_list = Find<DiscList>(disc);
  const DiscList* own_list = Find<DiscList>(own);
  if (disc_list == nullptr || own_list == nullptr || disc_list->tracks.empty() || own_list->tracks.empty()) {
    return Answer(JsonObject().Flag("ok", false).Close());
  }
  return Answer(JsonObject()
                    .Flag("ok", true)
                    .Raw("settings", SettingsJson(MadeWith(disc_list->tracks.back().settings,
                                                           own_list->tracks.back().settings, true)))
                    .Close());
}

int razi_list_made_with(int handle, int disc) {
  DiscList* list = Find<DiscList>(handle);
  const DiscList* disc_list = Find<DiscList>(disc);
  if (list == nullptr || disc_list == nullptr || list->tracks.empty() || disc_list->tracks.empty()) return -1;
  VideoSettings& settings = list->tracks.back().settings;
  settings = MadeWith(disc_list->tracks.back().settings, settings, false);
  return 0;
}

const char* razi_list_text(int handle) {
  const DiscList* list = Find<DiscList>(handle);
  return Answer(list == nullptr ? "" : WriteDiscList(*list));
}

}  // extern "C"
