#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "track/track_encoder.h"

// What a video of a track or of a whole disc shows: its frames scaled up in
// grey, with the sound the tracks carry, in the order a player plays them.

namespace zezoreduz {

/// The video's picture: each frame scaled up 4 times, square pixels.
inline constexpr int kVideoScale = 4;
inline constexpr int kVideoWidth = kFrameWidth * kVideoScale;
inline constexpr int kVideoHeight = kFrameHeight * kVideoScale;
inline constexpr std::size_t kVideoFrameBytes = static_cast<std::size_t>(kVideoWidth) * kVideoHeight;
/// 8-bit unsigned silence.
inline constexpr std::uint8_t kSilentSample = 128;

/// A stretch of the video: a track's frames, or black and silence (a
/// pregap, or the filler shown as black), or the closing card.
struct VideoPart {
  enum class Kind { kTrack, kSilence, kCard };
  Kind kind = Kind::kSilence;
  std::string track_path;  ///< for kTrack; for a filler part, the filler's file
  std::int64_t frames = 0;
  /// The chapter that starts with this part ("Track 01"), if any.
  std::string chapter;
  /// For kCard: what it says, in lines.
  std::string card_text;
  /// The disc's filler, shown as black or as the card: no chapter's.
  bool filler = false;
};

/// How the filler of a disc appears: as its length on a closing card, or as
/// the black and silence it plays.
enum class FillerShown { kSkip, kBlack };

/// The parts of a video of the track file `track`: its frames, as one
/// chapter. False and *err when it is no well-formed track.
bool PlanTrackVideo(const std::string& track, std::vector<VideoPart>* parts, std::string* err);

/// The parts of a video of the finished disc in `folder`, in its cue sheet's
/// order: each pregap 2 seconds of black and silence, each track a chapter
/// "Track 01", "Track 02", ..., and the filler as `filler` says. False and
/// *err when the folder holds no readable cue sheet or a track is missing.
bool PlanDiscVideo(const std::string& folder, FillerShown filler, std::vector<VideoPart>* parts,
                   std::string* err);

/// The card that closes a disc's video in place of a filler of `sectors`:
/// "FILLER" over how long it plays, to the nearest second ("28 min 36 s").
std::string FillerCardText(std::int64_t sectors);

/// The frames all parts last together.
std::int64_t VideoFrames(const std::vector<VideoPart>& parts);

/// ffmpeg's metadata text that names the parts' chapters, in milliseconds.
std::string ChapterMetadata(const std::vector<VideoPart>& parts);

/// Gets each of the video's frames, kVideoFrameBytes of grey, and its sound,
/// kAudioBytesPerFrame bytes; returns false to stop.
using VideoFrameSink = std::function<bool(std::span<const std::uint8_t> picture,
                                          std::span<const std::uint8_t> sound)>;

/// Makes every frame of the parts in order and hands it to `sink`. False and
/// *err when a track cannot be read whole, or the sink stops.
bool RenderVideo(const std::vector<VideoPart>& parts, const VideoFrameSink& sink, std::string* err);

/// Gets the sound of each of the video's frames, kAudioBytesPerFrame bytes;
/// returns false to stop.
using VideoSoundSink = std::function<bool(std::span<const std::uint8_t> sound)>;

/// Hands the sound of every frame of the parts in order to `sink`, without
/// drawing their pictures. False and *err as RenderVideo.
bool RenderSound(const std::vector<VideoPart>& parts, const VideoSoundSink& sink, std::string* err);

/// A frame's picture scaled up to the video's size, level L as grey 17 x L.
void ScaleFrame(const FrameBuffer& frame, std::span<std::uint8_t, kVideoFrameBytes> out);

}  // namespace zezoreduz
