#include "web/pushed_track.h"

#include <algorithm>
#include <array>

#include "samples/wav.h"
#include "signal/sound.h"

namespace zezoreduz {

namespace {

std::vector<std::uint8_t> Header(int most_frames) {
  return WavHeader(static_cast<std::uint32_t>(kAudioBytesPerFrame * static_cast<std::size_t>(most_frames)));
}

}  // namespace

PushedTrack::PushedTrack(int most_frames, Dither dither)
    : most_frames_(std::max(0, most_frames)), dither_(dither), filter_(Header(most_frames_)) {
  // The file starts with its header, which the disc carries as silence
  // from byte 43 on.
  std::vector<std::uint8_t> header = Header(most_frames_);
  filter_.Filter(header);
  audio_.assign(header.begin() + kAudioSkip, header.end());
  sound_start_ = audio_.size();
}

void PushedTrack::AddPicture(std::span<const std::uint8_t, kGreyFrameBytes> grey) {
  // This counts pictures accepted, not pictures waiting, so taking frames makes no room for more.
  if (pictures_in_ >= most_frames_) return;
  std::array<std::uint8_t, kGreyFrameBytes> levels{};
  QuantizeFrame(grey, dither_, levels);
  // Prepare stores level L as grey 17 x L, which the converter reads back
  // as L: the frame holds the levels themselves, two a byte.
  FrameBuffer frame{};
  for (std::size_t i = 0; i < kFrameBufferSize; ++i) {
    // The first level of a pair goes in the high half: levels 3 and 10 make 0x3A.
    frame[i] = static_cast<std::uint8_t>(levels[2 * i] << 4 | levels[2 * i + 1]);
  }
  pictures_.push_back(frame);
  ++pictures_in_;
}

void PushedTrack::AddSound(std::span<const std::uint8_t> samples) {
  // samples_in_ leaves out the header byte. A limit of 2 frames has room for 5,880 samples: after
  // 5,000 of them, a push of 2,000 keeps 880.
  const std::int64_t room = static_cast<std::int64_t>(kAudioBytesPerFrame) * most_frames_ - samples_in_;
  samples = samples.first(static_cast<std::size_t>(std::clamp<std::int64_t>(room, 0, static_cast<std::int64_t>(samples.size()))));
  const std::size_t at = audio_.size();
  audio_.insert(audio_.end(), samples.begin(), samples.end());
  filter_.Filter({audio_.data() + at, samples.size()});
  samples_in_ += static_cast<std::int64_t>(samples.size());
}

std::size_t PushedTrack::Take(std::span<std::uint8_t> out, int max_frames, bool finishing) {
  std::size_t made = 0;
  while (max_frames-- > 0 && !pictures_.empty() && out.size() - made >= kFrameSize) {
    const bool last = made_ + 1 == most_frames_ || (finishing && pictures_.size() == 1);
    if (!last && pictures_.size() == 1 && !finishing) break;
    if (audio_.size() - audio_used_ < kAudioBytesPerFrame) {
      if (!finishing) break;
      audio_.resize(audio_used_ + kAudioBytesPerFrame, kSilentByte);
    }
    // The sound as the audio file holds it: the frames' bytes, its first
    // and last samples faded. The first frame's sound holds the samples
    // faded in; the last frame's those faded out, to the audio file's end,
    // one sample past what the disc carries.
    if (made_ == 0 && fade_in_) {
      FadeIn({audio_.data() + sound_start_, std::min(kFadeSamples, audio_.size() - sound_start_)});
    }
    if (last) {
      const std::int64_t sound_end =
          static_cast<std::int64_t>(kAudioBytesPerFrame) * (made_ + 1) + static_cast<std::int64_t>(sound_start_);
      const std::size_t end = static_cast<std::size_t>(sound_end - audio_dropped_);
      if (audio_.size() < end) audio_.resize(end, kSilentByte);
      const std::size_t count = std::min(kFadeSamples, static_cast<std::size_t>(kAudioBytesPerFrame) * (made_ + 1) / 2);
      if (fade_out_) FadeOut({audio_.data() + end - count, count});
    }
    std::span<std::uint8_t, kFrameSize> frame(out.data() + made, kFrameSize);
    std::span<const std::uint8_t, kAudioBytesPerFrame> groups(audio_.data() + audio_used_, kAudioBytesPerFrame);
    WriteHeaderBlock(frame.first<kHeaderGroups * kGroupSize>(), groups.first<kHeaderGroups>());
    WritePixelBlock(pictures_.front(), frame.subspan<kHeaderGroups * kGroupSize, kPixelGroups * kGroupSize>(),
                    groups.subspan<kHeaderGroups, kPixelGroups>());
    WriteTrailerBlock(frame.last<kTrailerGroups * kGroupSize>(), groups.last<kTrailerGroups>());
    pictures_.pop_front();
    audio_used_ += kAudioBytesPerFrame;
    made += kFrameSize;
    ++made_;
  }
  if (audio_used_ > 1 << 20) {
    audio_.erase(audio_.begin(), audio_.begin() + static_cast<std::ptrdiff_t>(audio_used_));
    audio_dropped_ += static_cast<std::int64_t>(audio_used_);
    audio_used_ = 0;
  }
  if (finishing && pictures_.empty() && made == 0 && !closed_ && out.size() >= kClosingRunSize) {
    std::fill_n(out.begin(), kClosingRunSize, 0);
    closed_ = true;
    return kClosingRunSize;
  }
  return made;
}

}  // namespace zezoreduz
