// make_seeds FOLDER: writes the seed inputs of each fuzz target into
// FOLDER/NAME/, made by the same code that makes the samples, so that no
// binary input is kept in the repository.

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "disc/cue_sheet.h"
#include "fuzz/track_input.h"
#include "fuzz/web_api_input.h"
#include "signal/levels.h"
#include "samples/bmp.h"
#include "samples/sample.h"
#include "services/window_services.h"
#include "system/files.h"
#include "system/pending_file.h"
#include "track/track_encoder.h"

namespace zezoreduz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// The frames of a sample track of `frames` frames, without its closing run.
Bytes SampleTrackFrames(int frames) {
  // The sample sound must cover all frames at once, because each frame below cuts its own slice
  // from it and consecutive frames carry on the same sound.
  const Bytes audio = SampleAudio(frames);
  Bytes track(static_cast<std::size_t>(frames) * kFrameSize);
  for (int k = 0; k < frames; ++k) {
    const Bytes image = SampleImage(k);
    FrameBuffer picture;
    // The decoder takes a span of fixed size, so SampleImage must give at least kImageBytesRead
    // bytes; anything after them is left out.
    DecodeFrameImage(std::span<const std::uint8_t, kImageBytesRead>(image.data(), kImageBytesRead), &picture);
    std::span<std::uint8_t, kFrameSize> out(track.data() + static_cast<std::size_t>(k) * kFrameSize, kFrameSize);
    // The first kAudioSkip bytes are passed over. Frame k then takes kAudioBytesPerFrame bytes
    // from kAudioSkip + k * kAudioBytesPerFrame, so frame 0 starts right at kAudioSkip.
    std::span<const std::uint8_t, kAudioBytesPerFrame> groups(
        audio.data() + kAudioSkip + static_cast<std::size_t>(k) * kAudioBytesPerFrame, kAudioBytesPerFrame);
    // Header, pixel and trailer blocks split the frame and its audio at the same group counts, so
    // group g of the frame gets audio byte g. Changing one split without the other would put the
    // sound in the wrong groups.
    WriteHeaderBlock(out.first<kHeaderGroups * kGroupSize>(), groups.first<kHeaderGroups>());
    WritePixelBlock(picture, out.subspan<kHeaderGroups * kGroupSize, kPixelGroups * kGroupSize>(),
                    groups.subspan<kHeaderGroups, kPixelGroups>());
    WriteTrailerBlock(out.last<kTrailerGroups * kGroupSize>(), groups.last<kTrailerGroups>());
  }
  return track;
}

// Packs the fields with EncodeTrackInput, so a seed follows the layout that DecodeTrackInput
// reads. The body is only borrowed as a span until the encoder copies it, which is why callers may
// pass a temporary such as {}.
Bytes TrackSeed(std::uint8_t flags, std::uint64_t count, const Bytes& body, std::int8_t adjust = 0,
                std::uint8_t repeats = 1, std::uint8_t stop_frame = 0) {
  TrackInput input;
  input.flags = flags;
  input.count = count;
  input.adjust = adjust;
  input.repeats = repeats;
  input.stop_frame = stop_frame;
  input.body = body;
  return EncodeTrackInput(input);
}

// Covers sound tracks, a stop, a wrong length and a stray byte. Seeds stay small because the head
// asks for the rest: frames-70 holds one frame and repeats it 70 times, 823,200 bytes, which is
// below kLargestWrite. In frames-huge only three frames are stored, so the fourth reads as zeros
// and is the first fault.
Seeds TrackReaderSeeds() {
  constexpr std::uint8_t kFrames = TrackInput::kLengthInFrames;
  // This local kVisit also sets kLengthInFrames, unlike TrackInput::kVisit, so the count of a seed
  // that uses it or kStop is a number of frames and not a length.
  constexpr std::uint8_t kVisit = TrackInput::kLengthInFrames | TrackInput::kVisit;
  constexpr std::uint8_t kStop = kVisit | TrackInput::kStopVisiting;
  const Bytes one = SampleTrackFrames(1);
  const Bytes three = SampleTrackFrames(3);
  Bytes one_then_byte = one;
  // The resize adds 100 zeros, which a closing run may hold, so the 7 lands 100 bytes into the
  // run: offset 11,860 of a one-frame track. That must be the first fault, since the frame before
  // it is sound.
  one_then_byte.resize(one.size() + 100);
  one_then_byte.push_back(7);
  return {
      {"frames-0", TrackSeed(kVisit, 0, {})},
      {"frames-1", TrackSeed(kVisit, 1, one)},
      {"frames-1-unvisited", TrackSeed(kFrames, 1, one)},
      {"frames-3", TrackSeed(kVisit, 3, three)},
      {"frames-3-stop-at-second", TrackSeed(kStop, 3, three, 0, 1, 1)},
      // More frames than the reader takes in one read.
      {"frames-70", TrackSeed(kVisit, 70, one, 0, 70)},
      {"frames-1-one-byte-long", TrackSeed(kVisit, 1, one, 1)},
      {"frames-1-byte-in-closing-run", TrackSeed(kVisit, 1, one_then_byte)},
      {"frames-huge", TrackSeed(kVisit, TrackInput::kLargestFrames, three)},
      {"length-odd", TrackSeed(0, 12345, {})},
      {"length-huge", TrackSeed(0, std::uint64_t{1} << 50, one)},
  };
}

// A check box that always reads `state`.
class FixedCheckBox : public WindowServices {
 public:
  explicit FixedCheckBox(int state) : state_(state) {}
  std::string GetCaption(Button) override { return {}; }
  void SetCaption(Button, const std::string&) override {}
  int CheckBoxState() override { return state_; }
  void MessageBox(const std::string&, const std::string&) override {}
  void EndProgram() override {}

 private:
  int state_;
};

// The choice of pregap reaches CueSheetText as the state of the window's check box, so `pregap` is
// 0 or 1 here. The sheet is made by the program's own code and follows any change to its format.
Bytes Sheet(const std::vector<std::string>& files, int pregap) {
  FixedCheckBox window(pregap);
  const std::string text = CueSheetText(files, window);
  return Bytes(text.begin(), text.end());
}

Seeds CueSheetSeeds() {
  const std::vector<std::string> three = {"0.bin", "1.bin", "2.bin"};
  return {
      {"one-track", Sheet({"0.bin"}, 0)},
      {"three-tracks", Sheet(three, 0)},
      {"three-tracks-pregap", Sheet(three, 1)},
      {"upper-case-pregap", Sheet({"0.BIN", "1.BIN", "2.BIN", "3.BIN"}, 1)},
  };
}

constexpr std::size_t kFileSizeAt = 2;     // bfSize
constexpr std::size_t kPixelOffsetAt = 10;  // bfOffBits

// Overwrites four bytes in place, lowest first, and needs at + 4 <= bytes->size(). The value 566
// (0x236) is stored as 36 02 00 00.
void PutLe32(Bytes* bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Seeds FrameImageSeeds() {
  // The cast keeps the low eight bits, so the pattern wraps: row 10, column 20 gives 130 + 140 =
  // 270, stored as 14. Rows and columns have different steps, so swapping or flipping them changes
  // the picture.
  const auto grey = [](int row, int col) { return static_cast<std::uint8_t>(row * 13 + col * 7); };
  const std::pair<const char*, BmpForm> forms[] = {
      {"classic", BmpForm::kClassic},         {"v5", BmpForm::kV5},
      {"v4-masks-32", BmpForm::kV4Masks32},   {"info-masks-32", BmpForm::kInfoMasks32},
      {"rgb-32", BmpForm::kRgb32},            {"top-row-first", BmpForm::kTopRowFirst},
  };
  Seeds seeds;
  for (const auto& [name, form] : forms) seeds.push_back({name, GreyBmp(grey, form)});
  // Pixels that do not follow the headers directly.
  Bytes gap = GreyBmp(grey, BmpForm::kClassic);
  constexpr std::uint32_t kPixelsAt = 54;
  constexpr std::uint32_t kGap = 512;
  // The pixels move from 54 to 54 + 512 = 566. The two header fields lie before the gap and keep
  // their places, but their values must be written anew: without the new pixel offset, a reader
  // would take the 0xEE filling for pixels.
  gap.insert(gap.begin() + kPixelsAt, kGap, 0xEE);
  PutLe32(&gap, kFileSizeAt, static_cast<std::uint32_t>(gap.size()));
  PutLe32(&gap, kPixelOffsetAt, kPixelsAt + kGap);
  seeds.push_back({"classic-after-gap", gap});
  Bytes sample = SampleImage(1);
  seeds.push_back({"sample", sample});
  // Cut after the last pixel's green byte, which still holds the picture.
  sample.resize(kImageBytesRead);
  seeds.push_back({"sample-cut", sample});
  return seeds;
}

Seeds AudioFormatSeeds() {
  Seeds seeds;
  const Bytes playable = SampleAudio(1);
  // 200 bytes hold the header and a little sound, which keeps the seed small. SampleAudio(1) must
  // give at least that many.
  seeds.push_back({"sample", Bytes(playable.begin(), playable.begin() + 200)});
  // The same header with another format in its fmt chunk: channels at 22,
  // rate at 24, bits at 34, the format tag at 20.
  Bytes stereo = seeds.back().second;
  stereo[22] = 2;
  seeds.push_back({"stereo", stereo});
  Bytes float_samples = seeds.back().second;
  // Tag 3 means floating-point samples in a WAVE file, which go with 32 bits each. The fields are
  // little-endian, so changing the low byte is enough while the high byte is 0.
  float_samples[20] = 3;
  float_samples[34] = 32;
  seeds.push_back({"float", float_samples});
  // 100 equal bytes have no RIFF tag, so there is no chunk to find.
  seeds.push_back({"no-header", Bytes(100, 0x80)});
  return seeds;
}

// Calls of the page's C API, each with the numbers the page sends, and
// with those no page should: NaN, infinities, negatives, a part of 2.7e20
// frames, a sample rate of 2^31 - 1.
Seeds WebApiSeeds() {
  using Op = WebApiOperation;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  auto plan = [](int count, std::vector<double> frames) {
    WebApiInputWriter in;
    in.Operation(Op::kPlan).Int(count).Int(0).Double(0).Byte(0);
    for (double part : frames) in.Double(part);
    return in.bytes();
  };
  auto sound = [](Op op, int rate, int channels, double gain_or_target, std::vector<float> samples) {
    WebApiInputWriter in;
    in.Operation(op).Int(rate).Int(channels).Double(gain_or_target);
    if (op == Op::kSound) in.Byte(3);
    in.Int(static_cast<int>(samples.size()) / std::max(channels, 1));
    for (float sample : samples) in.Float(sample);
    return in.bytes();
  };
  const float nan_sample = std::numeric_limits<float>::quiet_NaN();
  WebApiInputWriter times, lengths, sheet, pushed, picture, frame;
  times.Operation(Op::kTimes).Text("1:15.5").Double(125).Double(80).Double(45).Double(80).Double(675);
  lengths.Operation(Op::kLengths).Double(1023).Double(314999).Double(1800).Int(7);
  sheet.Operation(Op::kCueSheet).Int(3).Int(1);
  pushed.Operation(Op::kPushed).Int(2).Byte(0).Byte(2);
  for (std::size_t i = 0; i < 2 * kGreyFrameBytes; ++i) pushed.Byte(static_cast<std::uint8_t>(i * 7));
  pushed.Int(2 * 2940).Int(1);
  picture.Operation(Op::kPicture).Int(16).Int(9).Int(16).Byte(1).Byte(0);
  frame.Operation(Op::kReadFrame).Double(0);
  return {
      {"plan", plan(2, {1800, 675})},
      {"plan-2.7e20-frames", plan(1, {2.7e20})},
      {"plan-numbers-that-are-none", plan(4, {kNaN, -5, kInfinity, -kInfinity})},
      {"plan-count-below-zero", plan(-1, {})},
      {"times", times.bytes()},
      {"lengths", lengths.bytes()},
      {"cue-sheet", sheet.bytes()},
      {"sound-48000-stereo", sound(Op::kSound, 48000, 2, 0, {0.5f, -0.5f, nan_sample, 1e30f, 0, 0})},
      {"sound-rate-2^31-1", sound(Op::kSound, 2147483647, 1, 0, {0.5f})},
      {"sound-gain-nan", sound(Op::kSound, 44100, 1, kNaN, {0.5f})},
      {"meter", sound(Op::kMeter, 44100, 1, -16, {0.25f, -0.25f, nan_sample})},
      {"pushed", pushed.bytes()},
      {"picture", picture.bytes()},
      {"read-frame", frame.bytes()},
  };
}

// Stops at the first failure and leaves the files already written where they are. A folder that
// exists already is no error to create_directories.
bool WriteSeeds(const std::string& folder, const Seeds& seeds) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "make_seeds: error: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  for (const auto& [name, bytes] : seeds) {
    const std::string path = folder + "/" + name;
    if (int failure = WriteNewFile(path, bytes); failure != 0) {
      std::fprintf(stderr, "make_seeds: error: cannot write %s: %s\n", path.c_str(), ErrorText(failure).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace zezoreduz

int main(int argc, char** argv) {
  using namespace zezoreduz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool written = WriteSeeds(folder + "/track_reader", TrackReaderSeeds()) &&
                       WriteSeeds(folder + "/cue_sheet", CueSheetSeeds()) &&
                       WriteSeeds(folder + "/frame_image", FrameImageSeeds()) &&
                       WriteSeeds(folder + "/audio_format", AudioFormatSeeds()) &&
                       WriteSeeds(folder + "/web_api", WebApiSeeds());
  return written ? 0 : 1;
}
