// Calls the web core's C API as the page does, with the numbers the input
// gives, whatever they are: NaN, infinities, negatives, rates and sizes no
// decoder gives. The buffers are as large as each function says; every
// answer must be one the page can read: whole numbers where it counts,
// lengths within a disc, JSON with no "nan" or "inf" in it, and no
// undefined behaviour anywhere (the sanitizers).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc_plan.h"
#include "disc/part_time.h"
#include "fuzz/invariant.h"
#include "fuzz/web_api_input.h"
#include "signal/levels.h"
#include "track/track_encoder.h"
#include "web/web_api.h"

namespace zezoreduz {
namespace {

constexpr const char* kFits[] = {"refuse", "shorten", "drop", "sideways", ""};
constexpr const char* kDithers[] = {"ordered", "diffusion", "none", "triangular", "shaped", "loud"};
constexpr const char* kPictureFits[] = {"pad", "crop", "stretch", "squeeze"};
// The rates a sound is given: those decoders give, and a few odd ones. A
// rate the core takes that shares few factors with 44,100 makes its
// resampler build a filter of 44,100 phases, seconds of work under the
// sanitizers: the input's own rates go through only where they are refused.
constexpr int kRates[] = {1, 3, 8000, 11025, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000, 384000};

// Of the buffers the page hands over, at most this many elements a call.
constexpr int kMostParts = 16;
constexpr int kMostMoments = 4096;
constexpr std::size_t kLargestPlane = 1 << 20;

template <std::size_t N>
const char* Named(const char* const (&names)[N], std::uint8_t byte) {
  return names[byte % N];
}

// A JSON answer the page can parse as such, and that holds no number that is none.
void CheckJson(const std::string& json) {
  Require(json.size() >= 2 && json.front() == '{' && json.back() == '}', "an answer is a JSON object");
  Require(json.find("nan") == std::string::npos && json.find("inf") == std::string::npos,
          "an answer holds no number that is none");
}

// The input's rate where the core refuses it, else one of kRates.
int RateFor(int asked) {
  if (asked < 1 || asked > 384000) return asked;
  return kRates[static_cast<std::size_t>(asked) % std::size(kRates)];
}

bool IsWhole(double value) { return std::isfinite(value) && value == std::floor(value); }

// A count the core gave back: -1 for "none", or a whole number within `most`.
void CheckCount(double value, double most, const char* what) {
  Require(value == -1 || (IsWhole(value) && value >= 0 && value <= most), what);
}

void Plan(WebApiInput& in) {
  const int count = in.Int();
  const int tracks = in.Int();
  const double kilobytes = in.Double();
  const char* fit = Named(kFits, in.Byte());
  std::vector<double> frames(kMostParts);
  for (double& part : frames) part = in.Double();
  // A count the core takes reads that many parts; one it refuses, none.
  const int passed = count >= 0 && count <= 10000 ? count % (kMostParts + 1) : count;
  const std::string json = razi_plan(frames.data(), passed, tracks, kilobytes, fit);
  CheckJson(json);
  Require(json.find("\"frames\":-") == std::string::npos && json.find("\"kilobytes\":-") == std::string::npos,
          "no part of a plan holds a negative count");
}

void Times(WebApiInput& in) {
  const std::string text = in.Text();
  const double seconds = razi_parse_time(text.c_str());
  Require(seconds == -1 || (seconds >= 0 && seconds < kLongestTimeSeconds), "a time is -1 or one that counts");
  const double frames = razi_part_frames(in.Double(), in.Double(), in.Double());
  CheckCount(frames, static_cast<double>(kLongestPartFrames), "a part's frames are whole and within a part");
  Require(frames != -1, "a part has frames, 0 at the least");
  const std::string part = razi_part_text(in.Double(), in.Double());
  Require(part.find_first_not_of("0123456789:.-") == std::string::npos && part.find('-') != std::string::npos,
          "a part's text is two times");
}

void Lengths(WebApiInput& in) {
  CheckCount(razi_counted_kilobytes(in.Double()), 9.1e15, "counted kilobytes");
  CheckCount(razi_filler_length(in.Double()), static_cast<double>(kFillerBase), "a filler's length");
  const double frames = in.Double();
  CheckCount(razi_track_length(frames), static_cast<double>(TrackLength(kLongestPartFrames)), "a track's length");
  CheckCount(razi_track_kilobytes(frames), static_cast<double>(TrackLength(kLongestPartFrames)), "a track's kilobytes");
  const std::string playing = razi_playing_time(frames);
  Require(playing.find_first_not_of("0123456789:.") == std::string::npos, "a playing time is digits");
  const std::string name = razi_track_name(in.Int());
  Require(name.empty() || razi_track_number(name.c_str()) >= 0, "a track's name reads back as a track's");
}

void Sheet(WebApiInput& in) {
  const int files = in.Int();
  const std::string sheet = razi_cue_sheet(files, in.Int());
  if (sheet.empty()) return;
  std::vector<CueSheetEntry> entries;
  std::string err;
  Require(ParseCueSheet(sheet, &entries, &err) && entries.size() == static_cast<std::size_t>(files),
          "a sheet the core writes reads back with its files");
}

// Floats for `moments` moments of `channels` channels, from the input.
std::vector<float> Samples(WebApiInput& in, int moments, int channels) {
  std::vector<float> samples(static_cast<std::size_t>(moments) * static_cast<std::size_t>(channels));
  for (float& sample : samples) sample = in.Float();
  return samples;
}

// The moments and channels a buffer from the page may hold in a fuzzed call.
int MomentsFor(int asked, int channels) {
  if (channels < 1 || channels > 64) return 0;
  return static_cast<int>(static_cast<unsigned>(asked) % static_cast<unsigned>(kMostMoments / channels + 1));
}

void Sound(WebApiInput& in) {
  const int rate = RateFor(in.Int());
  const int channels = in.Int();
  const double gain = in.Double();
  const int handle = razi_sound_open(rate, channels, gain, Named(kDithers, in.Byte()));
  if (handle == 0) return;
  // A low rate makes 44,100 / rate samples of each moment (a moment at 1 Hz
  // is a second of sound): the moments are bounded by the samples they make
  // as well, so that one run takes milliseconds and not a minute.
  constexpr std::int64_t kMostMade = 1 << 20;
  const int moments = static_cast<int>(
      std::min<std::int64_t>(MomentsFor(in.Int(), channels), kMostMade * rate / kAudioSampleRate + 1));
  std::vector<float> samples = Samples(in, moments, channels);
  int ready = razi_sound_add(handle, samples.data(), moments);
  ready = razi_sound_finish(handle);
  Require(ready >= 0, "the samples ready are counted");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ready));
  Require(razi_sound_take(handle, out.data(), ready) == ready, "the samples ready are taken");
  razi_close(handle);
}

void Meter(WebApiInput& in) {
  const int rate = RateFor(in.Int());
  const int channels = in.Int();
  const double target = in.Double();
  const int handle = razi_meter_open(rate, channels);
  if (handle == 0) return;
  const int moments = MomentsFor(in.Int(), channels);
  std::vector<float> samples = Samples(in, moments, channels);
  razi_meter_add(handle, samples.data(), moments);
  CheckJson(razi_meter_figures(handle, target));
  razi_close(handle);
}

void Pushed(WebApiInput& in) {
  const int most = in.Int();
  const int handle = razi_pushed_open(most, Named(kDithers, in.Byte()));
  if (handle == 0) return;
  const int pictures = in.Byte() % 8;
  for (int k = 0; k < pictures; ++k) {
    std::vector<std::uint8_t> grey = in.Bytes(kGreyFrameBytes);
    razi_pushed_picture(handle, grey.data());
  }
  const int sound = static_cast<int>(static_cast<unsigned>(in.Int()) % (8 * kAudioBytesPerFrame + 1));
  std::vector<std::uint8_t> samples = in.Bytes(static_cast<std::size_t>(sound));
  razi_pushed_sound(handle, samples.data(), sound);
  const int take = static_cast<int>(static_cast<unsigned>(in.Int()) % 9);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(take) * kFrameSize + kClosingRunSize);
  for (int finishing = 0; finishing < 2; ++finishing) {
    for (int made; (made = razi_pushed_take(handle, out.data(), take, finishing)) > 0;) {
      Require(static_cast<std::size_t>(made) % kFrameSize == 0 || static_cast<std::size_t>(made) == kClosingRunSize,
              "a track is taken in whole frames and its closing run");
    }
  }
  razi_close(handle);
}

void Picture(WebApiInput& in) {
  const int width = in.Int(), height = in.Int(), stride = in.Int();
  const int limited = in.Byte() & 1;
  const char* fit = Named(kPictureFits, in.Byte());
  const bool fits = width >= 1 && width <= 16384 && height >= 1 && height <= 16384 && stride >= width &&
                    stride <= 65536;
  // A plane the core takes is read whole: only planes of a size a fuzz run can hold are made.
  if (fits && static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) > kLargestPlane) return;
  std::vector<std::uint8_t> luma = in.Bytes(fits ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) : 1);
  std::vector<std::uint8_t> grey(kGreyFrameBytes);
  const int result = razi_fit_picture(luma.data(), width, height, stride, limited, fit, grey.data());
  Require(result == 0 || result == -1, "a picture is fitted or refused");
  Require(result == -1 || fits, "a plane of no size, or wider than its stride, is refused");
}

void ReadFrame(WebApiInput& in) {
  const double frame = in.Double();
  std::vector<std::uint8_t> bytes = in.Bytes(kFrameSize);
  std::vector<std::uint8_t> levels(kGreyFrameBytes), audio(kAudioBytesPerFrame);
  if (razi_read_frame(bytes.data(), frame, levels.data(), audio.data()) != 0) return;
  for (std::uint8_t level : levels) Require(level < 16, "a picture's levels are 0 ... 15");
}

}  // namespace
}  // namespace zezoreduz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zezoreduz;
  WebApiInput in({data, size});
  for (int calls = 0; !in.empty() && calls < 64; ++calls) {
    switch (static_cast<WebApiOperation>(in.Byte() % kWebApiOperations)) {
      case WebApiOperation::kPlan: Plan(in); break;
      case WebApiOperation::kTimes: Times(in); break;
      case WebApiOperation::kLengths: Lengths(in); break;
      case WebApiOperation::kCueSheet: Sheet(in); break;
      case WebApiOperation::kSound: Sound(in); break;
      case WebApiOperation::kMeter: Meter(in); break;
      case WebApiOperation::kPushed: Pushed(in); break;
      case WebApiOperation::kPicture: Picture(in); break;
      case WebApiOperation::kReadFrame: ReadFrame(in); break;
    }
  }
  return 0;
}
