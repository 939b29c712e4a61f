#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "signal/levels.h"
#include "track/audio_format.h"
#include "track/track_encoder.h"

// A track made from the pictures and the sound of a video as a decoder
// hands them over, the bytes that prepare and then convert would make of
// them: each picture in the 16 levels, and the sound as the audio.wav that
// prepare writes would carry it, its header included, faded in at its
// start and out at its end as prepare fades it.

namespace zezoreduz {

class PushedTrack {
 public:
  /// A track of at most `most_frames` frames, its pictures dithered as `dither` says.
  PushedTrack(int most_frames, Dither dither);

  /// The next frame's picture: 80 x 80 greys, row by row from the top.
  /// Pictures past the most frames are not used.
  void AddPicture(std::span<const std::uint8_t, kGreyFrameBytes> grey);
  /// The next samples of the sound, 8-bit at 44,100 Hz; those past what the
  /// most frames carry are not used.
  void AddSound(std::span<const std::uint8_t> samples);

  /// Makes the frames whose picture and sound are in, at most `max_frames`,
  /// into `out`, and returns the bytes made. Once `finishing`, the pictures
  /// in are all there are: the sound is filled with silence where it ends
  /// first, and after the last frame comes the closing run (which `out` must
  /// have room for). 0 when everything is made. The last picture in waits
  /// for `finishing`, unless the most frames are in: only then is it known
  /// to be the last, whose sound fades out.
  std::size_t Take(std::span<std::uint8_t> out, int max_frames, bool finishing);

  /// Whether the sound fades in at the track's start and out at its end
  /// (both, unless told otherwise before the first frame is made).
  void SetFades(bool fade_in, bool fade_out) {
    fade_in_ = fade_in;
    fade_out_ = fade_out;
  }

  int frames_made() const { return made_; }
  int pictures() const { return pictures_in_; }

 private:
  int most_frames_;
  Dither dither_;
  std::deque<FrameBuffer> pictures_;
  int pictures_in_ = 0;
  // The audio bytes the track carries from here on: the file's bytes after
  // its first 43, the header's last byte as silence, then the samples.
  std::vector<std::uint8_t> audio_;
  std::size_t audio_used_ = 0;
  std::size_t sound_start_ = 0;   // where the samples start in audio_, until it is trimmed
  std::int64_t audio_dropped_ = 0;  // bytes of audio_ trimmed off its front
  std::int64_t samples_in_ = 0;
  SoundFilter filter_;
  int made_ = 0;
  bool closed_ = false;
  bool fade_in_ = true;
  bool fade_out_ = true;
};

}  // namespace zezoreduz
