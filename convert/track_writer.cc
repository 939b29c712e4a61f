#include "convert/track_writer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <vector>

#include "system/pending_file.h"
#include "track/audio_format.h"
#include "track/frame_image.h"
#include "track/track_encoder.h"
#include "workspace/lookup.h"

namespace zezoreduz {

namespace {

// Frames gathered in memory before one write.
constexpr std::size_t kFramesPerWrite = 16;

std::string Count(std::int64_t value) { return std::to_string(value); }

// The audio file, read in order in large blocks, never past the bytes the
// track needs; of a WAV file only the samples are sound, the rest silence.
class AudioStream {
 public:
  AudioStream(OpenedFile file, std::int64_t bytes_needed)
      : file_(std::move(file)), left_(bytes_needed), buffer_(kFramesPerWrite * kAudioBytesPerFrame) {}

  // The next `size` bytes; false and *err when the file cannot give them.
  bool Next(std::size_t size, const std::uint8_t** bytes, std::string* err) {
    if (end_ - next_ < size && !Refill(size, err)) return false;
    *bytes = buffer_.data() + next_;
    next_ += size;
    return true;
  }

 private:
  bool Refill(std::size_t size, std::string* err) {
    std::memmove(buffer_.data(), buffer_.data() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
    auto want = static_cast<std::size_t>(std::min<std::int64_t>(left_, buffer_.size() - end_));
    std::size_t got = 0;
    if (int error = ReadFull(file_.fd.get(), buffer_.data() + end_, want, &got); error != 0) {
      *err = "Could not read the audio file " + file_.path + ": " + ErrorText(error) + ".";
      return false;
    }
    // The first bytes read, 43 at least unless the file is shorter, tell
    // whether it is a WAV file.
    if (!sound_) sound_.emplace(std::span<const std::uint8_t>(buffer_.data() + end_, got));
    sound_->Filter({buffer_.data() + end_, got});
    read_ += static_cast<std::int64_t>(got);
    left_ -= static_cast<std::int64_t>(got);
    end_ += got;
    if (end_ < size) {
      *err = "The audio file " + file_.path + " ended after " + Count(read_) +
             " bytes, before the track was complete.";
      return false;
    }
    return true;
  }

  OpenedFile file_;
  std::optional<SoundFilter> sound_;
  std::int64_t left_;
  std::int64_t read_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

// The track being written: frames are built in a buffer and written to the
// pending file in large blocks.
class TrackOutput {
 public:
  TrackOutput(PendingFile* file, std::string path)
      : file_(file), path_(std::move(path)), buffer_(kFramesPerWrite * kFrameSize) {}

  // Room for the next frame, or null and *err when writing out the frames
  // before it failed.
  std::uint8_t* NextFrame(std::string* err) {
    if (used_ + kFrameSize > buffer_.size() && !Flush(err)) return nullptr;
    std::uint8_t* frame = buffer_.data() + used_;
    used_ += kFrameSize;
    return frame;
  }

  bool WriteClosingRun(std::string* err) {
    static_assert(kClosingRunSize <= kFramesPerWrite * kFrameSize);
    if (used_ + kClosingRunSize > buffer_.size() && !Flush(err)) return false;
    std::fill_n(buffer_.data() + used_, kClosingRunSize, 0);
    used_ += kClosingRunSize;
    return Flush(err);
  }

 private:
  bool Flush(std::string* err) {
    std::string reason;
    if (!file_->Write({buffer_.data(), used_}, &reason)) {
      *err = "Could not write the track file " + path_ + ": " + reason + ".";
      return false;
    }
    used_ = 0;
    return true;
  }

  PendingFile* file_;
  std::string path_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};


// Reads frame image `path` into `frame`. One read of its first bytes holds
// the header and, in every common form, the pixels too; pixels stored far
// after the header take a second read of their own, at their offset, into
// the same buffer: a frame image costs at most kFrameImageReadBytes of
// memory, whatever its header says. On failure *failure says why.
bool ReadFrameImage(const std::string& path, std::span<std::uint8_t, kFrameImageReadBytes> buffer,
                    FrameBuffer* frame, FramesFailure* failure) {
  OpenedFile file;
  if (int error = OpenForReading(path, &file); error != 0) {
    failure->reason = "Could not open the frame image " + path + ": " + UnreadableReason(path, error) + ".";
    return false;
  }
  const auto first_read = static_cast<std::size_t>(
      std::min<std::int64_t>(file.size, static_cast<std::int64_t>(buffer.size())));
  std::size_t got = 0;
  if (int error = ReadFull(file.fd.get(), buffer.data(), first_read, &got); error != 0) {
    failure->reason = "Could not read the frame image " + file.path + ": " + ErrorText(error) + ".";
    return false;
  }
  if (got < kImageBytesRead) {
    failure->reason = "The frame image " + file.path + " now holds only " +
                      Count(static_cast<std::int64_t>(got)) + " bytes, but a frame image needs at least " +
                      Count(kImageBytesRead) + ".";
    return false;
  }
  std::string what;
  // A file that shrank since it was opened holds only what was read.
  const std::int64_t size = got < first_read ? static_cast<std::int64_t>(got) : file.size;
  std::optional<FrameImageLayout> layout = ReadFrameImageHeader({buffer.data(), got}, size, &what);
  if (!layout) {
    failure->unusable_image = UnusableImageMessage(file.path, what);
    return false;
  }
  if (layout->bytes_needed <= got) {
    DecodeFrameImage(*layout, {buffer.data(), layout->bytes_needed}, frame);
    return true;
  }
  const FrameImageLayout pixels = PixelsOnly(*layout);
  std::size_t more = 0;
  int error = ReadAt(file.fd.get(), static_cast<std::int64_t>(layout->pixel_offset), buffer.data(),
                     pixels.bytes_needed, &more);
  if (error != 0 || more < pixels.bytes_needed) {
    failure->reason = "Could not read the frame image " + file.path + ": " +
                      (error != 0 ? ErrorText(error) : std::string("it ended early")) + ".";
    return false;
  }
  DecodeFrameImage(pixels, {buffer.data(), pixels.bytes_needed}, frame);
  return true;
}

}  // namespace

Message UnusableImageMessage(const std::string& path, const std::string& what) {
  const std::string name = NamePart(path);
  return {"The frame image " + path + " cannot be a frame: it is " + what + ". A frame image "
              "must be an uncompressed 80 × 80 BMP of 24 or 32 bits. Nothing was written. Make the frames "
              "with razi prepare, or convert each picture with ImageMagick (convert IN -resize "
              "80x80! -type TrueColor BMP3:" + name + ") or ffmpeg (ffmpeg -i IN -vf scale=80:80 "
              "-pix_fmt bgr24 " + name + "), then try again.",
          "Frame image not usable!"};
}

struct TrackFrameSource::Stream {
  AudioStream audio;
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kFrameImageReadBytes);
  FrameBuffer frame{};
};

TrackFrameSource::TrackFrameSource(Workspace workspace, int frames)
    : workspace_(std::move(workspace)), frames_(frames) {}

TrackFrameSource::~TrackFrameSource() = default;

bool TrackFrameSource::Open(FramesFailure* failure) {
  std::string* err = &failure->reason;
  OpenedFile audio_file;
  if (int error = OpenForReading(workspace_.AudioPath(), &audio_file); error != 0) {
    *err = "Could not open the audio file " + workspace_.AudioPath() + ": " +
           UnreadableReason(workspace_.AudioPath(), error) + ".";
    return false;
  }
  stream_ = std::make_unique<Stream>(Stream{AudioStream(std::move(audio_file), AudioBytesNeeded(frames_))});
  const std::uint8_t* skipped = nullptr;
  return stream_->audio.Next(kAudioSkip, &skipped, err);
}

bool TrackFrameSource::NextFrame(WindowServices& window, std::span<std::uint8_t, kFrameSize> out,
                                 FramesFailure* failure) {
  const std::uint8_t* audio_bytes = nullptr;
  if (!stream_->audio.Next(kAudioBytesPerFrame, &audio_bytes, &failure->reason)) return false;
  std::span<const std::uint8_t, kAudioBytesPerFrame> groups(audio_bytes, kAudioBytesPerFrame);
  WriteHeaderBlock(out.first<kHeaderGroups * kGroupSize>(), groups.first<kHeaderGroups>());
  window.SetCaption(Button::kConvert, CountCaption(frames_ - 1 - made_));
  const std::span<std::uint8_t, kFrameImageReadBytes> image(stream_->image.data(), kFrameImageReadBytes);
  if (!ReadFrameImage(workspace_.ImagePath(made_), image, &stream_->frame, failure)) return false;
  WritePixelBlock(stream_->frame, out.subspan<kHeaderGroups * kGroupSize, kPixelGroups * kGroupSize>(),
                  groups.subspan<kHeaderGroups, kPixelGroups>());
  WriteTrailerBlock(out.last<kTrailerGroups * kGroupSize>(), groups.last<kTrailerGroups>());
  ++made_;
  return true;
}

bool WriteTrackFrames(WindowServices& window, const Workspace& workspace, int frames,
                      PendingFile* track, const std::string& track_path, FramesFailure* failure) {
  std::string* err = &failure->reason;
  TrackFrameSource source(workspace, frames);
  if (!source.Open(failure)) return false;
  TrackOutput output(track, track_path);
  for (int k = 0; k < frames; ++k) {
    std::uint8_t* frame_bytes = output.NextFrame(err);
    if (frame_bytes == nullptr) return false;
    if (!source.NextFrame(window, std::span<std::uint8_t, kFrameSize>(frame_bytes, kFrameSize), failure)) {
      return false;
    }
  }
  return output.WriteClosingRun(err);
}

}  // namespace zezoreduz
