// Feeds ReadTrack and TrackShapeProblem files made from the input (see
// track_input.h) and checks their findings against a model of the file read
// byte by byte: the same result, the same first fault, the same frames
// visited with the same pictures and audio.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz/invariant.h"
#include "fuzz/track_input.h"
#include "track/track_reader.h"
#include "workspace/lookup.h"
#include "workspace/workspace.h"

namespace zezoreduz {
namespace {

// The file as the reader should see it: the body repeated, then zeros.
class FileModel {
 public:
  // written_ counts what Fill writes before the file gets its length, so it can exceed length_;
  // stored() takes the smaller of the two.
  explicit FileModel(const TrackInput& input)
      : body_(input.body),
        length_(input.Length()),
        written_(static_cast<std::int64_t>(input.body.size() * input.Writes())) {}

  std::int64_t length() const { return length_; }
  std::int64_t stored() const { return written_ < length_ ? written_ : length_; }

  // A body of 5 bytes written 3 times and cut to 12 gives body_[1] at offset 11 and 0 at offset
  // 12. The test against stored() must come first: with an empty body stored() is 0, and the
  // remainder would divide by zero. Offsets must not be negative.
  std::uint8_t At(std::int64_t offset) const {
    if (offset >= stored()) return 0;
    return body_[static_cast<std::size_t>(offset % static_cast<std::int64_t>(body_.size()))];
  }

 private:
  std::span<const std::uint8_t> body_;
  std::int64_t length_;
  std::int64_t written_;
};

// What reading the modelled file must give.
struct Expected {
  TrackCheck::Result result = TrackCheck::Result::kWellFormed;
  // Stays -1 when there is no fault, and also when the length itself is the fault, which has no
  // place in the file.
  std::int64_t offset = -1;  // of the first fault
  std::int64_t visits = 0;   // frames handed to the visitor
};

// The first byte of frame `frame` that is not the marker its group needs, or -1.
std::int64_t FirstBadMarker(const FileModel& file, std::int64_t frame) {
  const std::int64_t start = frame * static_cast<std::int64_t>(kFrameSize);
  // A frame that lies wholly in the zeros fails on its first byte, unread.
  if (start >= file.stored()) return start;
  for (std::size_t g = 0; g < kGroupsPerFrame; ++g) {
    const bool pixels = g >= kHeaderGroups && g < kHeaderGroups + kPixelGroups;
    const std::uint8_t marker = g < kHeaderGroups ? kHeaderMarker : pixels ? kPixelMarker : kTrailerMarker;
    // A pixel group starts with two picture bytes, so only its third byte is a marker, while
    // header and trailer groups have three. The fourth byte is audio in each group and may hold
    // any value.
    for (std::size_t b = pixels ? 2 : 0; b < 3; ++b) {
      const std::int64_t at = start + static_cast<std::int64_t>(g * kGroupSize + b);
      if (file.At(at) != marker) return at;
    }
  }
  return -1;
}

// Checks in the order in which the first fault counts: the length, then frame by frame, then the
// closing run. A frame is counted as visited only after its markers pass, so a bad frame 2 leaves
// visits at 2, for frames 0 and 1.
Expected Model(const FileModel& file, const TrackInput& input) {
  Expected expected;
  const std::optional<std::int64_t> frames = TrackFrames(file.length());
  if (!frames) return {TrackCheck::Result::kFault, -1, 0};
  for (std::int64_t frame = 0; frame < *frames; ++frame) {
    if (std::int64_t bad = FirstBadMarker(file, frame); bad >= 0) {
      return {TrackCheck::Result::kFault, bad, expected.visits};
    }
    if (input.Has(TrackInput::kVisit)) {
      ++expected.visits;
      // A stop ends the check at once, even at the last frame, so a stray byte in the closing run
      // is then not reported.
      if (input.Has(TrackInput::kStopVisiting) && frame == input.stop_frame) {
        expected.result = TrackCheck::Result::kStopped;
        return expected;
      }
    }
  }
  const std::int64_t run = *frames * static_cast<std::int64_t>(kFrameSize);
  // Past stored() the file is zeros by construction, so scanning further could find nothing.
  for (std::int64_t at = run; at < file.stored(); ++at) {
    if (file.At(at) != 0) return {TrackCheck::Result::kFault, at, expected.visits};
  }
  return expected;
}

// The frame's picture and audio as the model holds them.
bool SameFrame(const FileModel& file, std::int64_t frame, const FrameBuffer& picture,
               std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
  // Audio byte g is the fourth byte of group g. Pixel group j holds picture bytes 2j and 2j + 1 as
  // its first two, so the fourth pixel group (j = 3) gives picture[6] and picture[7].
  const std::int64_t start = frame * static_cast<std::int64_t>(kFrameSize);
  for (std::size_t g = 0; g < kGroupsPerFrame; ++g) {
    const std::int64_t group = start + static_cast<std::int64_t>(g * kGroupSize);
    if (audio[g] != file.At(group + 3)) return false;
    if (g >= kHeaderGroups && g < kHeaderGroups + kPixelGroups) {
      const std::size_t j = g - kHeaderGroups;
      if (picture[2 * j] != file.At(group) || picture[2 * j + 1] != file.At(group + 1)) return false;
    }
  }
  return true;
}

// One memfd for every run, emptied and filled again each time.
int TrackFd() {
  // The static is set on the first call and the descriptor stays open for the life of the process,
  // so runs do not use up descriptors.
  static const int fd = ::memfd_create("track", MFD_CLOEXEC);
  Require(fd >= 0, "memfd_create works");
  return fd;
}

void Fill(int fd, const TrackInput& input) {
  // Emptying comes first, since a longer body from the last run would otherwise leave bytes where
  // this run's file must read as zeros.
  Require(::ftruncate(fd, 0) == 0, "the memfd can be emptied");
  const std::size_t writes = input.Writes();
  for (std::size_t i = 0; i < writes; ++i) {
    const auto at = static_cast<off_t>(i * input.body.size());
    Require(::pwrite(fd, input.body.data(), input.body.size(), at) ==
                static_cast<ssize_t>(input.body.size()),
            "the body can be written");
  }
  // The length is set last because it may cut the body just written, or extend the file without
  // storing the zeros.
  Require(::ftruncate(fd, static_cast<off_t>(input.Length())) == 0, "the memfd takes the length");
}

// Only the length and the first three bytes count here, so a track with a fault further on still
// has the right shape. With no frames there is no marker to look at, and the right length alone is
// enough.
void CheckShape(const std::string& path, const FileModel& file) {
  OpenedFile opened;
  Require(OpenForReading(path, &opened) == 0, "the track opens");
  const std::optional<std::int64_t> frames = TrackFrames(file.length());
  const bool shaped = frames && (*frames == 0 || (file.At(0) == kHeaderMarker &&
                                                  file.At(1) == kHeaderMarker &&
                                                  file.At(2) == kHeaderMarker));
  Require(TrackShapeProblem(opened).has_value() != shaped,
          "TrackShapeProblem finds a problem exactly when the length or the first marker is wrong");
}

}  // namespace
}  // namespace zezoreduz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zezoreduz;
  const TrackInput input = DecodeTrackInput({data, size});
  const int fd = TrackFd();
  Fill(fd, input);
  // Opening this path gives a new open file of the same memfd, with its own position at 0.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const FileModel file(input);

  std::int64_t visits = 0;
  bool frames_match = true;
  FrameVisitor visit = [&](std::int64_t frame, const FrameBuffer& picture,
                           std::span<const std::uint8_t, kAudioBytesPerFrame> audio) {
    // Once false, frames_match stays false. `visits` is compared before it is raised, so it is the
    // number of the frame due next, and a skipped or repeated frame shows.
    frames_match = frames_match && frame == visits && SameFrame(file, frame, picture, audio);
    ++visits;
    return !(input.Has(TrackInput::kStopVisiting) && frame == input.stop_frame);
  };
  // Without kVisit the reader gets an empty visitor, and the model then expects 0 visits.
  const TrackCheck check = ReadTrack(path, input.Has(TrackInput::kVisit) ? visit : FrameVisitor());
  const Expected expected = Model(file, input);

  Require(check.result != TrackCheck::Result::kUnread, "a file that stays readable is read");
  Require(check.length == file.length(), "the length is the file's");
  Require(check.result == expected.result, "the result is the model's");
  Require(visits == expected.visits, "the visitor sees every sound frame up to a fault or a stop");
  Require(frames_match, "the visitor gets frames 0, 1, ... with the file's pictures and audio");
  const std::optional<std::int64_t> frames = TrackFrames(file.length());
  // This holds for odd lengths too: for 12,345 TrackFrames must give nothing, and whatever count
  // the reader reports must not turn back into 12,345.
  Require(frames.has_value() == (TrackLength(check.frames) == file.length()),
          "TrackFrames gives F exactly for lengths 11760 x F + 81620");
  if (frames) Require(check.frames == *frames, "the frames counted are the length's");
  if (check.result == TrackCheck::Result::kWellFormed) {
    // The numbers are written out because the file's length came from TrackLength, which could not
    // show its own mistake. One frame makes 93,380 bytes.
    Require(check.length == 11760 * check.frames + 81620, "a sound track has a track's length");
    if (input.Has(TrackInput::kVisit)) Require(visits == check.frames, "every frame is visited");
  }
  if (check.result == TrackCheck::Result::kFault) {
    // For a wrong length both offsets must be -1, which also passes the next test.
    Require(check.offset == expected.offset, "the fault is the first one");
    Require(check.offset < file.length(), "a fault lies inside the file");
    Require(!check.problem.empty(), "a fault is described");
  }
  CheckShape(path, file);
  return 0;
}
