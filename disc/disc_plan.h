#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/cue_sheet.h"
#include "track/track_encoder.h"
#include "workspace/size_text.h"

// What a disc holds and what fits on it: its limits, the filler rule, and
// the plan of a disc made of several videos. Plain functions on numbers.

namespace zezoreduz {

/// Track files one disc takes: with the filler that makes 99, the most a CD holds.
inline constexpr int kMaxDiscTracks = 98;
/// Track files a finalization scans at most: 0.bin ... 99.bin.
inline constexpr int kFinalizeSlots = 100;

/// The filler track is this many bytes less 1,000 for every kilobyte of the others.
inline constexpr std::int64_t kFillerBase = 315000000;
inline constexpr std::int64_t kFillerBytesPerKilobyte = 1000;
/// The tracks of one disc must stay under this many kilobytes together, so
/// that the filler has at least one byte.
inline constexpr std::int64_t kMaxDiscKilobytes = kFillerBase / kFillerBytesPerKilobyte;

/// The filler's length after tracks of `kilobytes` counted kilobytes.
constexpr std::int64_t FillerLength(std::int64_t kilobytes) {
  return kFillerBase - kFillerBytesPerKilobyte * kilobytes;
}

/// The shortest filler a burner takes: it fills the 300 sectors of 4
/// seconds, the last one in part, with whole samples of 4 bytes (cdrdao
/// leaves out a last sample cut short).
inline constexpr std::int64_t kShortestFillerLength = (kShortestTrackSectors - 1) * kSectorSize + 4;

/// The most kilobytes the tracks of a disc may count together, so that its
/// filler lasts the 4 seconds a burner needs of a track.
inline constexpr std::int64_t kMostDiscKilobytes =
    (kFillerBase - kShortestFillerLength) / kFillerBytesPerKilobyte;
static_assert(FillerLength(kMostDiscKilobytes) >= kShortestFillerLength &&
                  FillerLength(kMostDiscKilobytes + 1) < kShortestFillerLength,
              "the disc's tracks leave its filler 4 seconds and no more than a kilobyte beyond");

/// The most frames a new track may have beside tracks of `kilobytes` counted
/// kilobytes, for the disc's tracks to count `most` kilobytes at most: by
/// default, to keep room for a filler a burner takes; -1 when none fit.
constexpr std::int64_t MostFramesBeside(std::int64_t kilobytes, std::int64_t most = kMostDiscKilobytes) {
  // The counted kilobytes grow with the frames: search the largest that fits.
  std::int64_t low = -1,
               high = kMaxDiscKilobytes * 1024 / static_cast<std::int64_t>(kFrameSize) + 1;
  while (high - low > 1) {
    std::int64_t middle = (low + high) / 2;
    (kilobytes + CountedKilobytes(TrackLength(middle)) <= most ? low : high) = middle;
  }
  return low;
}
static_assert(MostFramesBeside(0) == 27360, "one track may last about 30 minutes");

/// The kilobytes a track of `frames` frames counts for.
constexpr std::int64_t TrackKilobytes(std::int64_t frames) {
  return CountedKilobytes(TrackLength(frames));
}

/// What room tracks of `kilobytes` counted kilobytes leave on the disc: "Room
/// left on the disc: 282189 KB, a track of 24564 frames (27:17.60)", or that
/// there is too little for another track, or none.
std::string RoomLeftText(std::int64_t kilobytes);

/// What a plan does with videos that do not fit on the disc together.
enum class PlanFit {
  kRefuse,   ///< nothing: the plan does not fit
  kShorten,  ///< cuts every video by the same share, so that they fit
  kDrop,     ///< leaves out the last videos, as many as must go
};

/// A video's track in a plan.
struct PlannedTrack {
  int number = 0;              ///< its track number, counted from 0
  std::int64_t frames = 0;     ///< the frames it is given: at most those of its part
  std::int64_t kilobytes = 0;  ///< what the track counts for
  std::int64_t room_left = 0;  ///< the kilobytes left on the disc after it
  bool dropped = false;        ///< left out (PlanFit::kDrop); then it has no number
  /// Shortened (PlanFit::kShorten), it keeps the fewest frames a burner
  /// takes of a track, more than the share the others keep.
  bool kept_shortest = false;
};

/// Whether the planned track would be too short for a burner to take.
inline bool TooShortToBurn(const PlannedTrack& track) {
  return !track.dropped && track.frames < kShortestTrackFrames;
}

/// The plan of a disc: a track for each video, after the tracks present.
struct DiscPlan {
  std::vector<PlannedTrack> tracks;
  bool fits = true;
  /// When it does not fit: the kilobytes over, and whether more tracks than
  /// a disc takes are the reason.
  std::int64_t kilobytes_over = 0;
  bool too_many_tracks = false;
  /// With PlanFit::kShorten: the share of its part that each video kept.
  double share = 1;
};

/// Plans a disc of videos whose parts hold `frames` frames each, in order,
/// after `tracks_present` tracks of `kilobytes_present` kilobytes. The tracks
/// fit when there are at most kMaxDiscTracks in all and they count fewer than
/// kMostDiscKilobytes kilobytes together, so that the filler can be burned. When
/// they do not, `fit` says what to do. Shortened, every video keeps the same
/// share of its frames, the largest that fits, but none fewer than
/// kShortestTrackFrames (a part shorter than that stays whole), and the
/// room that is left is given out a frame at a time, in order, so that no
/// frame more would fit.
DiscPlan PlanDisc(const std::vector<std::int64_t>& frames, int tracks_present,
                  std::int64_t kilobytes_present, PlanFit fit);

/// The byte of its audio file a track plays before its sound: the last of
/// the WAV header that kAudioSkip does not skip, which plays as silence.
inline constexpr std::int64_t kHeaderBytesPlayed = 1;

/// Where a song that plays on across tracks of `frames` frames each, in
/// order, starts on each, in seconds of the song: the first at sample
/// `first_sample` (0, or where the tracks of an interrupted disc left it),
/// each next from the sample where the track before left it. A track plays
/// one sample of its sound fewer than its frames carry (see
/// kHeaderBytesPlayed), and the next goes on from there.
std::vector<double> SongStarts(const std::vector<std::int64_t>& frames, std::int64_t first_sample = 0);

}  // namespace zezoreduz
