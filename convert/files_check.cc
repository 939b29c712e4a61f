/*
 * Checks the numbered frame images and the audio file before a track is made, and turns each
 * problem into a Message for the user; an empty optional means the check passed. CountImages fills
 * an ImageCount, and CheckImageSizes later judges the short image recorded there against the
 * number of frames. AudioPresence and CheckAudio work from a NameProbe of the audio file, presence
 * first, because CheckAudio does not look at the probe's found state. Several messages say that
 * nothing was written, so these checks have to run before any output.
 */
#include "convert/files_check.h"

#include <algorithm>
#include <vector>

#include "system/files.h"
#include "track/audio_format.h"

namespace zezoreduz {

namespace {

std::string Count(std::int64_t value) { return std::to_string(value); }

// The advice covers the later images too because CountImages stops at the first missing number, so
// anything after a gap is not counted.
Message UnreadableImageMessage(const NameProbe& probe) {
  return {"The frame image " + probe.path + " cannot be read: " + probe.reason +
              ". Nothing was written. Replace it with a frame image, or remove it and the images "
              "after it, then try again.",
          "Frame image not readable!"};
}

}  // namespace

// Probes images from number 0 until one is missing or kMaxImages is reached; in the latter case
// first_missing keeps the caller's value. The caller must pass count at zero and first_short
// negative, since both are read before they are set here.
std::optional<Message> CountImages(WindowServices& window, const Workspace& workspace,
                                   ImageCount* images) {
  for (int x = 0; x < kMaxImages; ++x) {
    window.SetCaption(Button::kConvert, CountCaption(images->count));
    NameProbe probe = ProbeName(workspace.ImagePath(x));
    if (probe.found == NameProbe::Found::kNothing) {
      images->first_missing = x;
      break;
    }
    if (probe.found == NameProbe::Found::kUnusable) return UnreadableImageMessage(probe);
    if (x == 0) images->folder = FolderPart(probe.path);
    // A short image is noted but still counted, as it may lie beyond the frames in use. The test
    // for a negative first_short keeps the earliest one, with its size.
    if (probe.size < static_cast<std::int64_t>(kImageBytesRead) && images->first_short < 0) {
      images->first_short = x;
      images->first_short_size = probe.size;
    }
    ++images->count;
  }
  return std::nullopt;
}


namespace {

Message AudioTooShortMessage(const std::string& audio_path, std::int64_t size, int frames) {
  std::string need =
      frames > 0 ? Count(frames) + (frames == 1 ? " frame needs " : " frames need ") +
                       Count(AudioBytesNeeded(frames)) + " (" + Count(kAudioSkip) + " + " +
                       Count(kAudioBytesPerFrame) + " per frame)"
                 : "even a track without frames needs " + Count(AudioBytesNeeded(0));
  return {"The audio file " + audio_path + " holds " + Count(size) + " bytes, but " + need +
              ". Nothing was written. Use a longer audio file or fewer frame images, then try "
              "again.",
          "Audio file too short!"};
}

// The format of the audio file, when it is a WAV file a disc cannot play;
// nothing when it plays, or has no WAV header and is carried as it is.
std::optional<std::string> UnplayableAudio(const NameProbe& audio, std::string* reason) {
  OpenedFile file;
  // A failure returns an empty string rather than nothing and puts the cause in *reason, so the
  // caller must look at the reason before using the string as a format.
  if (int error = OpenForReading(audio.path, &file); error != 0) {
    *reason = UnreadableReason(audio.path, error);
    return "";
  }
  auto read = [&file](std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) {
    return ReadAt(file.fd.get(), static_cast<std::int64_t>(offset), out.data(), out.size(), got);
  };
  int error = 0;
  AudioFormatCheck check = CheckAudioFile(static_cast<std::uint64_t>(file.size), read, &error);
  // Tested before the verdict, so that a failed read is not reported as a wrong format.
  if (error != 0) {
    *reason = ErrorText(error);
    return "";
  }
  if (check.playable) return std::nullopt;
  return check.found;
}

Message UnplayableAudioMessage(const std::string& path, const std::string& found) {
  const std::string rate = Count(kAudioSampleRate);
  return {"The audio file " + path + " is " + found + ", but a disc plays its bytes as 8-bit mono "
              "PCM at " + rate + " Hz: any other format comes out as noise or at the wrong speed. "
              "Nothing was written. Make it with razi prepare, or convert it with ffmpeg (ffmpeg -i "
              "IN -ac 1 -ar " + rate + " -c:a pcm_u8 audio.wav), then try again.",
          "Audio file not playable!"};
}

// The layout in the text is fixed: 80 x 80 x 3 + 54 = 19254 bytes. The minimum comes from
// kImageBytesRead, so change the two together.
Message ImageTooShortMessage(const std::string& path, std::int64_t size) {
  return {"The frame image " + path + " holds " + Count(size) +
              " bytes, but a frame image needs at least " + Count(kImageBytesRead) +
              " (80 x 80 pixels of 24 bits after a 54-byte header). Nothing was written. "
              "Replace it, then try again.",
          "Frame image too short!"};
}

}  // namespace

Message NoImagesMessage(const std::string& program_folder) {
  return {"I couldn't find .bmp files in " + program_folder + kPathSeparator + kFilesFolderName +
              kPathSeparator + " please read user guide and try again.",
          "BMP files not found!"};
}

Message NoAudioMessage(const std::string& program_folder) {
  return {"I couldn't find " + program_folder + kPathSeparator + kFilesFolderName + kPathSeparator +
              "Audio.wav please read user guide and try again.",
          "BIN file not found!"};
}

std::optional<Message> AudioPresence(const std::string& program_folder, const NameProbe& audio) {
  if (audio.found == NameProbe::Found::kNothing) return NoAudioMessage(program_folder);
  if (audio.found == NameProbe::Found::kUnusable) {
    return Message{"The audio file " + audio.path + " cannot be read: " + audio.reason +
                       ". Nothing was written. Replace it, then try again.",
                   "Audio file not readable!"};
  }
  return std::nullopt;
}

std::optional<Message> CheckAudio(const Workspace& workspace, const NameProbe& audio, int frames) {
  std::string unreadable;
  if (std::optional<std::string> found = UnplayableAudio(audio, &unreadable)) {
    if (!unreadable.empty()) {
      return Message{"Could not read the audio file " + audio.path + ": " + unreadable +
                         ". Nothing was written.",
                     "Track not written!"};
    }
    return UnplayableAudioMessage(audio.path, *found);
  }
  // Length is judged only once the format is accepted. A file of exactly the needed size passes.
  if (audio.size < AudioBytesNeeded(frames)) {
    return AudioTooShortMessage(workspace.AudioPath(), audio.size, frames);
  }
  return std::nullopt;
}

std::optional<Message> CheckImageSizes(const Workspace& workspace, const ImageCount& images, int frames) {
  // Images count from 0, so with first_short at 5, a track of 5 frames passes and one of 6 is
  // refused.
  if (images.first_short >= 0 && images.first_short < frames) {
    return ImageTooShortMessage(workspace.ImagePath(images.first_short), images.first_short_size);
  }
  return std::nullopt;
}

}  // namespace zezoreduz
