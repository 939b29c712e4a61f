/*
 * Exposes the core to the page as flat C functions. Work that spans several calls lives in one
 * handle table: an open function adds an object, the add and take functions look it up by handle
 * and type, and razi_close destroys it. Answers in text share one static string, so a returned
 * pointer holds only until the next answer is written. Neither the table nor the string is locked,
 * so calls have to come one at a time. For a video's sound, the meter's gain is meant to be known
 * before the conversion opens, since razi_sound_open takes it as an argument.
 */
#include "web/web_api.h"

#include <cmath>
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
#include "signal/grey_picture.h"
#include "signal/levels.h"
#include "signal/sound.h"
#include "system/files.h"
#include "track/track_encoder.h"
#include "track/track_reader.h"
#include "web/json_text.h"
#include "web/pushed_track.h"
#include "workspace/lookup.h"
#include "workspace/size_text.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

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

using Held = std::variant<std::unique_ptr<FilesTrack>, std::unique_ptr<PushedTrack>, std::unique_ptr<Sound>,
                          std::unique_ptr<Meter>>;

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

}  // namespace

}  // namespace zezoreduz

using namespace zezoreduz;

extern "C" {

const char* razi_result() { return Result().c_str(); }

void razi_close(int handle) { Handles().erase(handle); }

// The first check that refuses decides the message. The images are counted first because the frame
// count, which the audio and size checks need, comes from them.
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
  Message failure;
  // Message takes its prompt first and its title second. The track is held only after Open
  // succeeds, so a failure leaves no handle to close.
  if (!track->source.Open(&failure)) return Refuse({failure.prompt, "Track not written!"});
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

// Taking 40 frames 7 at a time gives five calls of 7 frames, one of 5, one with the closing run,
// and then 0.
int razi_files_take(int handle, std::uint8_t* out, int max_frames) {
  FilesTrack* track = Find<FilesTrack>(handle);
  if (track == nullptr) return -1;
  PageServices page;
  std::size_t made = 0;
  for (; max_frames > 0 && track->made < track->frames; --max_frames, ++track->made, made += kFrameSize) {
    Message failure;
    // A failure gives up the whole call: it returns -1 even when earlier frames of the batch are
    // already in `out`.
    if (!track->source.NextFrame(page, std::span<std::uint8_t, kFrameSize>(out + made, kFrameSize), &failure)) {
      Refuse({failure.prompt, failure.title.empty() ? "Track not written!" : failure.title});
      return -1;
    }
  }
  // With a max_frames of 1 or more, `made` is 0 here only when no frames are left. The run starts
  // at the beginning of `out`, so it needs no room beyond its own size.
  if (made == 0 && !track->closed) {
    std::fill_n(out, kClosingRunSize, 0);
    track->closed = true;
    made = kClosingRunSize;
  }
  return static_cast<int>(made);
}

// An unknown dither name gives 0 before anything is held. A most_frames of 0 or less still gives a
// handle, whose track is just the closing run.
int razi_pushed_open(int most_frames, const char* dither) {
  std::optional<Dither> named = DitherNamed(dither);
  if (!named) return 0;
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

// While `finishing` is 0, a return of 0 only means that the next frame's picture or sound is not
// in yet.
int razi_pushed_take(int handle, std::uint8_t* out, int max_frames, int finishing) {
  PushedTrack* track = Find<PushedTrack>(handle);
  if (track == nullptr) return -1;
  // This is the size the caller's buffer must have. For 4 frames, 47,040 bytes are fewer than the
  // closing run's 81,620, so the run sets the room; from 7 frames, 82,320 bytes, the frames do.
  const std::size_t room = std::max<std::size_t>(kFrameSize * static_cast<std::size_t>(std::max(max_frames, 0)), kClosingRunSize);
  return static_cast<int>(track->Take({out, room}, max_frames, finishing != 0));
}

// Needs no handle, and writes the 6,400 greys that razi_pushed_picture takes. An unknown fit name
// returns before `grey` is touched.
int razi_fit_picture(const std::uint8_t* luma, int width, int height, int stride, int limited_range,
                     const char* fit, std::uint8_t* grey) {
  std::optional<PictureFit> named = PictureFitNamed(fit);
  if (!named) return -1;
  FitPicture({luma, width, height, stride, limited_range != 0}, *named,
             std::span<std::uint8_t, kGreyFrameBytes>(grey, kGreyFrameBytes));
  return 0;
}

int razi_meter_open(int rate, int channels) {
  return Hold(std::make_unique<Meter>(Meter{std::max(channels, 1), LoudnessMeter(rate)}));
}

void razi_meter_add(int handle, const float* samples, int moments) {
  Meter* meter = Find<Meter>(handle);
  if (meter == nullptr) return;
  std::vector<float> mono(static_cast<std::size_t>(std::max(moments, 0)));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    // `samples` must hold moments x channels floats. In stereo, moment 3 starts at sample 6.
    mono[i] = static_cast<float>(MonoMix(samples + i * static_cast<std::size_t>(meter->channels), meter->channels));
  }
  meter->meter.Add(mono);
}

// `target` enters only the gain; the other figures describe the sound as it was measured.
const char* razi_meter_figures(int handle, double target) {
  Meter* meter = Find<Meter>(handle);
  if (meter == nullptr) return Answer(JsonObject().Flag("ok", false).Close());
  const LoudnessFigures figures = meter->meter.Figures();
  return Answer(JsonObject()
                    .Flag("ok", true)
                    .Real("integrated", figures.integrated)
                    .Real("true_peak", figures.true_peak)
                    .Flag("silent", figures.silent)
                    .Real("gain", LoudnessGain(figures, target, kTruePeakCeiling))
                    .Close());
}

int razi_sound_open(int rate, int channels, double gain_db, const char* dither) {
  std::optional<SoundDither> named = SoundDitherNamed(dither);
  if (!named || rate <= 0) return 0;
  return Hold(std::make_unique<Sound>(Sound{std::max(channels, 1), SoundTo8Bits(rate, gain_db, *named), {}, 0}));
}

// The return value counts everything waiting, including samples left from earlier calls, so it can
// exceed what this call added.
int razi_sound_add(int handle, const float* samples, int moments) {
  Sound* sound = Find<Sound>(handle);
  if (sound == nullptr) return 0;
  std::vector<float> mono(static_cast<std::size_t>(std::max(moments, 0)));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    mono[i] = static_cast<float>(MonoMix(samples + i * static_cast<std::size_t>(sound->channels), sound->channels));
  }
  sound->to_8_bits.Add(mono, &sound->ready);
  return static_cast<int>(sound->ready.size() - sound->taken);
}

int razi_sound_finish(int handle) {
  Sound* sound = Find<Sound>(handle);
  if (sound == nullptr) return 0;
  // Finish may append more samples, so the count is read after it and razi_sound_take has to be
  // called again.
  sound->to_8_bits.Finish(&sound->ready);
  return static_cast<int>(sound->ready.size() - sound->taken);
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

// Counts cross as doubles, the page's own number type, which hold whole numbers exactly up to
// 2^53.
const char* razi_plan(const double* frames, int count, int tracks_present, double kilobytes_present,
                      const char* fit) {
  const std::string name = fit;
  // Any other name counts as "refuse".
  const PlanFit how = name == "shorten" ? PlanFit::kShorten : name == "drop" ? PlanFit::kDrop : PlanFit::kRefuse;
  std::vector<std::int64_t> parts;
  // Fractions are cut off and negative counts become 0. With 0.0 as the first argument, std::max
  // turns a NaN into 0 too.
  for (int i = 0; i < count; ++i) parts.push_back(static_cast<std::int64_t>(std::max(0.0, frames[i])));
  const DiscPlan plan = PlanDisc(parts, tracks_present, static_cast<std::int64_t>(kilobytes_present), how);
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
  // "ok" is true even for parts that do not fit; the page has to read "fits" for that.
  return Answer(JsonObject()
                    .Flag("ok", true)
                    .Flag("fits", plan.fits)
                    .Number("kilobytes_over", plan.kilobytes_over)
                    .Flag("too_many_tracks", plan.too_many_tracks)
                    .Real("share", plan.share)
                    .Number("most_tracks", kMaxDiscTracks)
                    .Number("shortest_frames", kShortestTrackFrames)
                    .Number("shortest_seconds", kShortestTrackSeconds)
                    .Raw("tracks", tracks + "]")
                    .Close());
}

// The answer is the sheet's plain text, not JSON. The pregap setting reaches CueSheetText through
// the page's CheckBoxState.
const char* razi_cue_sheet(int files, int pregap) {
  PageServices page(pregap);
  return Answer(CueSheetText(FileNames(files), page));
}

double razi_filler_length(double kilobytes) { return static_cast<double>(FillerLength(static_cast<std::int64_t>(kilobytes))); }

// The length includes the closing run: one frame gives 11,760 + 81,620 = 93,380 bytes.
double razi_track_length(double frames) { return static_cast<double>(TrackLength(static_cast<std::int64_t>(frames))); }

double razi_track_kilobytes(double frames) {
  return static_cast<double>(TrackKilobytes(static_cast<std::int64_t>(frames)));
}

const char* razi_playing_time(double frames) { return Answer(PlayingTime(static_cast<std::int64_t>(frames))); }

// `bytes` points at this frame, not at the start of the track; the index and the byte position
// made from it tell the reader where the frame stands.
int razi_read_frame(const std::uint8_t* bytes, double frame, std::uint8_t* levels, std::uint8_t* audio) {
  FrameBuffer picture{};
  TrackCheck check;
  const auto index = static_cast<std::int64_t>(frame);
  if (!ReadTrackFrame(std::span<const std::uint8_t, kFrameSize>(bytes, kFrameSize), index,
                      index * static_cast<std::int64_t>(kFrameSize), &picture,
                      std::span<std::uint8_t, kAudioBytesPerFrame>(audio, kAudioBytesPerFrame), &check)) {
    Answer(JsonObject().Flag("ok", false).Text("prompt", check.problem).Close());
    return -1;
  }
  // Undoes the packing in PushedTrack::AddPicture: 0x3A gives levels 3 and 10. After a fault,
  // `levels` is left as it was.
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

}  // extern "C"
