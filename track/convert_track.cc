/*
 * Turns the numbered frame images and the audio file of a program folder into the next track file.
 * ConvertTrack counts the images, sizes the audio, derives the track number from the files present
 * and has CheckInputs look for problems before anything is created. WriteTrack then builds one
 * frame at a time: AudioStream hands out the audio bytes, ReadFrameImage decodes the picture, and
 * TrackOutput gathers frames for large writes to a pending file. That file gets its name only
 * after the closing run is written. Problems come back as text or a Message, which ConvertTrack
 * shows through StopWithMessage.
 */
#include "track/convert_track.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "track/track_encoder.h"
#include "workspace/files.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kTrackNotWrittenTitle[] = "Track not written!";
// Starts with a space because it is appended to a complete sentence from WriteTrack.
constexpr char kNothingWritten[] = " Nothing was written, and the tracks made before are untouched.";

// Frames gathered in memory before one write.
constexpr std::size_t kFramesPerWrite = 16;

std::string Count(std::int64_t value) { return std::to_string(value); }

// The images counted from 0.bmp up to the first missing one, and the first of
// them too short to be a frame, if any.
struct ImageCount {
  int count = 0;
  int first_short = -1;
  std::int64_t first_short_size = 0;
};

// Images behind a gap are not counted: with 0.bmp, 1.bmp and 3.bmp the count is 2. A short image
// is counted all the same, since it matters only if it is among those converted.
ImageCount CountImages(WindowServices& window, const Workspace& workspace) {
  ImageCount images;
  for (int x = 0; x < kMaxImages; ++x) {
    window.SetCaption(Button::kConvert, CountCaption(images.count));
    std::optional<std::int64_t> size = ProbeFile(workspace.ImagePath(x));
    if (!size) break;
    // Keeping the lowest short image is enough: if that one lies beyond the frames to convert, so
    // do later ones.
    if (*size < static_cast<std::int64_t>(kImageBytesRead) && images.first_short < 0) {
      images.first_short = x;
      images.first_short_size = *size;
    }
    ++images.count;
  }
  return images;
}

// How many of 0.BIN ... 98.BIN exist; a gap does not stop the count.
int CountTrackSlots(const Workspace& workspace) {
  int present = 0;
  for (int x = 0; x < kTrackSlots; ++x) {
    if (FileExists(workspace.TrackPath(x))) ++present;
  }
  return present;
}

// Expects a name already found taken, with TrackNumber equal to the count from CountTrackSlots.
// The three branches tell apart a name held by something other than a readable file, a full set of
// tracks, and a gap in the numbering.
Message TrackExistsMessage(const Workspace& workspace, int TrackNumber) {
  std::string reason;
  if (!FileExists(workspace.TrackPath(TrackNumber))) {
    reason = "It is not a track file that can be read (a folder, perhaps), but the new track "
             "needs its name. Nothing was written. Rename or move it, then try again.";
  } else if (TrackNumber == kTrackSlots) {
    reason = "All of 0.BIN to 98.BIN are present, and so is " + TrackName(TrackNumber) +
             ": no number is left for a new track. Nothing was written. Move some track files "
             "to another folder, then try again.";
  } else {
    // The search ends below TrackNumber. With 0.BIN, 1.BIN and 3.BIN present the count is 3 and
    // 3.BIN is taken, so one of 0 to 2 must be missing: here 2. Without a gap, the count would
    // have included 3.BIN and been 4.
    int gap = 0;
    while (FileExists(workspace.TrackPath(gap))) ++gap;
    reason = "A new track is numbered by counting the track files present, " + Count(TrackNumber) +
             " here, and the numbering has a gap at " + TrackName(gap) +
             ". Nothing was written. Fill the gap, or move the track files after it to another "
             "folder, then try again.";
  }
  return {workspace.TrackPath(TrackNumber) + " already exists, and converting would write over it. " +
              reason,
          "Track file already exists!"};
}

Message AudioTooShortMessage(const Workspace& workspace, std::int64_t size, int frames) {
  std::string need =
      frames > 0 ? Count(frames) + (frames == 1 ? " frame needs " : " frames need ") +
                       Count(AudioBytesNeeded(frames)) + " (43 + 2940 per frame)"
                 : "even a track without frames needs " + Count(AudioBytesNeeded(0));
  return {"The audio file " + workspace.AudioPath() + " holds " + Count(size) + " bytes, but " +
              need + ". Nothing was written. Use a longer audio file or fewer frame images, "
              "then try again.",
          "Audio file too short!"};
}

Message ImageTooShortMessage(const std::string& path, std::int64_t size) {
  return {"The frame image " + path + " holds " + Count(size) +
              " bytes, but a frame image needs at least " + Count(kImageBytesRead) +
              " (80 x 80 pixels of 24 bits after a 54-byte header). Nothing was written. "
              "Replace it, then try again.",
          "Frame image too short!"};
}

// Everything that would stop the run once the track file exists is checked
// before it is created.
std::optional<Message> CheckInputs(const Workspace& workspace, const ImageCount& images,
                                   int FramesToConvert, std::int64_t audio_size, int TrackNumber) {
  // The first problem found is the one reported. The name comes first, as neither better audio nor
  // better images would help while it is taken.
  if (NameTaken(workspace.TrackPath(TrackNumber))) {
    return TrackExistsMessage(workspace, TrackNumber);
  }
  if (audio_size < AudioBytesNeeded(FramesToConvert)) {
    return AudioTooShortMessage(workspace, audio_size, FramesToConvert);
  }
  // A short image among the unused last ones does not matter: of 30 images 20 are converted, so a
  // short 25.bmp passes and a short 19.bmp does not.
  if (images.first_short >= 0 && images.first_short < FramesToConvert) {
    return ImageTooShortMessage(workspace.ImagePath(images.first_short), images.first_short_size);
  }
  return std::nullopt;
}

// The audio file, read in order in large blocks, never past the bytes the
// track needs.
class AudioStream {
 public:
  AudioStream(OpenedFile file, std::int64_t bytes_needed)
      : file_(std::move(file)), left_(bytes_needed), buffer_(kFramesPerWrite * kAudioBytesPerFrame) {}

  // The next `size` bytes; false and *err when the file cannot give them.
  bool Next(std::size_t size, const std::uint8_t** bytes, std::string* err) {
    // The pointer handed out points into the buffer and holds only until the next call, which may
    // move the bytes. A size larger than the buffer could never be met.
    if (end_ - next_ < size && !Refill(size, err)) return false;
    *bytes = buffer_.data() + next_;
    next_ += size;
    return true;
  }

 private:
  // Moves the unread bytes to the front and fills up behind them. Taking the 43 and 2940 of the
  // too-short message, a full buffer of 47040 bytes gives the skip and 15 frames and has 2897
  // left; the 16th frame needs 43 more, so those 2897 are kept and up to 44143 are read.
  bool Refill(std::size_t size, std::string* err) {
    // The two ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(buffer_.data(), buffer_.data() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
    auto want = static_cast<std::size_t>(std::min<std::int64_t>(left_, buffer_.size() - end_));
    std::int64_t got = ReadFull(file_.fd.get(), buffer_.data() + end_, want);
    if (got < 0) {
      // Saved at once, because building the message could change errno.
      int error = errno;
      *err = "Could not read the audio file " + file_.path + ": " + ErrorText(error) + ".";
      return false;
    }
    read_ += got;
    left_ -= got;
    end_ += static_cast<std::size_t>(got);
    // A read that comes up short is no error while it still covers this request; the shortage is
    // reported when a later request cannot be met.
    if (end_ < size) {
      *err = "The audio file " + file_.path + " ended after " + Count(read_) +
             " bytes, before the track was complete.";
      return false;
    }
    return true;
  }

  OpenedFile file_;
  // Bytes the track needs that are still to be read from the file; Refill caps its reads with it.
  std::int64_t left_;
  std::int64_t read_ = 0;
  std::vector<std::uint8_t> buffer_;
  // The unread bytes are those from next_ up to end_, so next_ never passes end_.
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

// The track being written: frames are built in a buffer and written to the
// pending file in large blocks.
class TrackOutput {
 public:
  // Keeps the pointer without owning the file, so the PendingFile has to outlive this object.
  TrackOutput(PendingFile* file, std::string path)
      : file_(file), path_(std::move(path)), buffer_(kFramesPerWrite * kFrameSize) {}

  // Room for the next frame, or null and *err when writing out the frames
  // before it failed.
  std::uint8_t* NextFrame(std::string* err) {
    // Writing happens when a frame no longer fits, so the 17th call writes out the first 16. The
    // new frame counts as used before it is filled: the caller must fill it completely before the
    // next call, or old bytes from the buffer go to the file.
    if (used_ + kFrameSize > buffer_.size() && !Flush(err)) return nullptr;
    std::uint8_t* frame = buffer_.data() + used_;
    used_ += kFrameSize;
    return frame;
  }

  bool WriteClosingRun(std::string* err) {
    // Guarantees that the run fits once the buffer has been emptied, so one Flush before it is
    // enough.
    static_assert(kClosingRunSize <= kFramesPerWrite * kFrameSize);
    if (used_ + kClosingRunSize > buffer_.size() && !Flush(err)) return false;
    std::fill_n(buffer_.data() + used_, kClosingRunSize, 0);
    used_ += kClosingRunSize;
    // Also writes the frames still waiting in the buffer; without this call the end of the track
    // would stay in memory.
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

// Reads frame image `path` into `frame` with one read of its first bytes.
bool ReadFrameImage(const std::string& path, std::array<std::uint8_t, kImageBytesRead>* image,
                    FrameBuffer* frame, std::string* err) {
  OpenedFile file;
  if (int error = OpenForReading(path, &file); error != 0) {
    *err = "Could not open the frame image " + path + ": " + ErrorText(error) + ".";
    return false;
  }
  std::int64_t got = ReadFull(file.fd.get(), image->data(), image->size());
  if (got < 0) {
    int error = errno;
    *err = "Could not read the frame image " + file.path + ": " + ErrorText(error) + ".";
    return false;
  }
  // CountImages has already checked the size, but the file may have shrunk or been replaced since
  // then.
  if (got < static_cast<std::int64_t>(image->size())) {
    *err = "The frame image " + file.path + " now holds only " + Count(got) +
           " bytes, but a frame image needs at least " + Count(kImageBytesRead) + ".";
    return false;
  }
  DecodeFrameImage(*image, frame);
  return true;
}

// Writes the track into a pending file and gives it its name only once it is
// complete and on disk. On failure *err says why and nothing is left behind.
bool WriteTrack(WindowServices& window, const Workspace& workspace, int FramesToConvert,
                int TrackNumber, std::string* err) {
  const std::string track_path = workspace.TrackPath(TrackNumber);
  OpenedFile audio_file;
  if (int error = OpenForReading(workspace.AudioPath(), &audio_file); error != 0) {
    *err = "Could not open the audio file " + workspace.AudioPath() + ": " + ErrorText(error) + ".";
    return false;
  }
  AudioStream audio(std::move(audio_file), AudioBytesNeeded(FramesToConvert));
  // Declared before `output`, which points to it, so it is destroyed after it.
  PendingFile track;
  std::string reason;
  if (!track.Create(workspace.program_folder, &reason)) {
    *err = "Could not create the track file " + track_path + ": " + reason + ".";
    return false;
  }
  TrackOutput output(&track, track_path);
  const std::uint8_t* skipped = nullptr;
  // The stream only moves forward, so the bytes before the first sample used are fetched and
  // ignored.
  if (!audio.Next(kAudioSkip, &skipped, err)) return false;

  std::array<std::uint8_t, kImageBytesRead> image;
  FrameBuffer frame;
  // Counts up as the image number while FramesToConvert counts down for the caption: 3 frames use
  // images 0, 1, 2 and show 2, 1, 0.
  int k = 0;
  while (FramesToConvert > 0) {
    --FramesToConvert;
    std::uint8_t* frame_bytes = output.NextFrame(err);
    const std::uint8_t* audio_bytes = nullptr;
    // The order matters: when NextFrame has failed, the audio is not asked for, so *err keeps the
    // write error.
    if (frame_bytes == nullptr || !audio.Next(kAudioBytesPerFrame, &audio_bytes, err)) return false;
    std::span<std::uint8_t, kFrameSize> out(frame_bytes, kFrameSize);
    std::span<const std::uint8_t, kAudioBytesPerFrame> groups(audio_bytes, kAudioBytesPerFrame);
    // The header, pixel and trailer blocks each take as many audio bytes as they have groups, one
    // per group, so the sound runs on in order through the frame. The spans' fixed sizes let the
    // compiler check each block against its share.
    WriteHeaderBlock(out.first<kHeaderGroups * kGroupSize>(), groups.first<kHeaderGroups>());
    window.SetCaption(Button::kConvert, CountCaption(FramesToConvert));
    if (!ReadFrameImage(workspace.ImagePath(k), &image, &frame, err)) return false;
    ++k;
    WritePixelBlock(frame, out.subspan<kHeaderGroups * kGroupSize, kPixelGroups * kGroupSize>(),
                    groups.subspan<kHeaderGroups, kPixelGroups>());
    WriteTrailerBlock(out.last<kTrailerGroups * kGroupSize>(), groups.last<kTrailerGroups>());
  }
  if (!output.WriteClosingRun(err)) return false;

  // Another copy of the program may have made this track meanwhile.
  if (NameTaken(track_path)) {
    *err = track_path + " appeared while the track was being written, so it was left as it is.";
    return false;
  }
  // The name could still be taken after the check above, so the commit itself is told not to
  // replace a file.
  if (!track.Commit(TrackName(TrackNumber), PendingFile::Replace::kNever, &reason)) {
    *err = "Could not save the track file " + track_path + ": " + reason + ".";
    return false;
  }
  return true;
}

}  // namespace

std::string CountCaption(int count) { return " " + std::to_string(count); }

Outcome ConvertTrack(WindowServices& window, const std::string& program_folder,
                     std::string* track_path) {
  // The caption serves as the memory of a finished run. It has to be read before CountImages,
  // which overwrites it with counts.
  if (window.GetCaption(Button::kConvert) == kDoneCaption) return EndAtOnce(window);
  const Workspace workspace{program_folder};

  ImageCount images = CountImages(window, workspace);
  if (images.count == 0) {
    return StopWithMessage(window, {"I couldn't find .bmp files in " + program_folder +
                             "\\Files\\ please read user guide and try again.",
                         "BMP files not found!"});
  }
  // 25 images give 15 frames, 0.bmp to 14.bmp. With 10 images or fewer the result is 0 or
  // negative, and the frame loop in WriteTrack does not run.
  int FramesToConvert = images.count - kUnusedImages;

  std::optional<std::int64_t> audio_size = ProbeFile(workspace.AudioPath());
  if (!audio_size) {
    return StopWithMessage(window, {"I couldn't find " + program_folder +
                             "\\Files\\Audio.wav please read user guide and try again.",
                         "BIN file not found!"});
  }

  int TrackNumber = CountTrackSlots(workspace);
  if (std::optional<Message> refusal =
          CheckInputs(workspace, images, FramesToConvert, *audio_size, TrackNumber)) {
    return StopWithMessage(window, *refusal);
  }

  std::string failure;
  if (!WriteTrack(window, workspace, FramesToConvert, TrackNumber, &failure)) {
    return StopWithMessage(window, {failure + kNothingWritten, kTrackNotWrittenTitle});
  }
  // Set only after success; on the earlier returns the caller's string is left as it was.
  if (track_path != nullptr) *track_path = workspace.TrackPath(TrackNumber);

  // Scanned after the commit, so that the new track can count towards the total.
  std::int64_t KilobyteTotal = ScanTrackRun(workspace, kTrackSlots).kilobytes;
  window.MessageBox("Total file size of all tracks created so far is: " + Count(KilobyteTotal) + "KB",
                    "RAZI track complete!");
  window.SetCaption(Button::kConvert, kDoneCaption);
  window.EndProgram();
  return Outcome::kCompleted;
}

}  // namespace zezoreduz
