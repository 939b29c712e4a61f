#include "convert/convert_track.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "convert/files_check.h"
#include "convert/track_writer.h"
#include "disc/disc_folder.h"
#include "system/files.h"
#include "system/folder_lock.h"
#include "system/pending_file.h"
#include "track/audio_format.h"
#include "track/track_encoder.h"
#include "workspace/lookup.h"
#include "workspace/size_text.h"
#include "workspace/workspace.h"

namespace zezoreduz {

namespace {

constexpr char kTrackNotWrittenTitle[] = "Track not written!";
// Begins with a space because it is appended to a reason that ends in a full stop.
constexpr char kNothingWritten[] = " Nothing was written, and the tracks made before are untouched.";

std::string Count(std::int64_t value) { return std::to_string(value); }

// How many of 0.BIN ... 98.BIN exist, the filler of a finalization aside; a
// gap does not stop the count.
int CountTrackSlots(const Workspace& workspace, const DiscFolder& disc) {
  // The result is also the number of the next track, so 0.BIN and 1.BIN give 2. Leaving the filler
  // out lets the new track take the filler's number.
  int present = 0;
  for (int x = 0; x < kTrackSlots; ++x) {
    if ((!disc.filler || disc.filler->number != x) && FileExists(workspace.TrackPath(x))) ++present;
  }
  return present;
}

// Tells two cases apart: a name held by something that does not count as a file, and a file that a
// gap in the numbering puts in the way.
Message TrackExistsMessage(const Workspace& workspace, int track_number) {
  std::string reason;
  if (!FileExists(workspace.TrackPath(track_number))) {
    reason = "It is not a track file that can be read (a folder, perhaps), but the new track "
             "needs its name. Nothing was written. Rename or move it, then try again.";
  } else {
    // With 0.BIN and 2.BIN present the count is 2 and 2.BIN is in the way; the search from 0 stops
    // at 1, the gap to name.
    int gap = 0;
    while (FileExists(workspace.TrackPath(gap))) ++gap;
    reason = "A new track is numbered by counting the track files present, " + Count(track_number) +
             " here, and the numbering has a gap at " + TrackName(gap) +
             ". Nothing was written. Fill the gap, or move the track files after it to another "
             "folder, then try again.";
  }
  return {workspace.TrackPath(track_number) +
              " already exists, and converting would write over it. " + reason,
          "Track file already exists!"};
}

Message TooManyTracksMessage(const Workspace& workspace, int track_number) {
  return {workspace.program_folder + " holds " + Count(track_number) + " track files, " +
              TrackName(0) + " to " + TrackName(track_number - 1) + ", and a disc holds at most " +
              Count(kMaxDiscTracks + 1) + " tracks, the filler track among them, so " +
              TrackName(track_number) + " could never be on it. Nothing was written. Finalize this "
              "disc, and make the next tracks in another program folder.",
          "Too many tracks for one disc!"};
}

Message DiscTooLargeMessage(const Workspace& workspace, const DiscFolder& disc, int track_number,
                            int frames) {
  // The same sum as in CheckInputs, so the figures in the message are those that caused the
  // refusal.
  const std::int64_t track_kilobytes = CountedKilobytes(TrackLength(frames));
  // The total must stay below the limit, so the most it may reach is one KB less. Beside 310,157
  // KB, 414 frames take 4,834 KB and come to 314,991, while 415 would come to 315,002. A negative
  // result means that not even a track without frames fits.
  const std::int64_t fit = MostFramesBeside(disc.kilobytes, kMaxDiscKilobytes - 1);
  std::string advice = fit >= 0 ? "Use at most " + Count(fit + kUnusedImages) + " frame images (" +
                                      Count(fit) + " frames), then try again."
                                : "Finalize this disc, and make the next tracks in another "
                                  "program folder.";
  return {"The new track " + workspace.TrackPath(track_number) + " would hold " + Count(frames) +
              " frames, " + Count(track_kilobytes) + " KB, and with the " + Count(disc.kilobytes) +
              " KB of the tracks before it the disc's tracks would add up to " +
              Count(disc.kilobytes + track_kilobytes) + " KB, but they must stay under " +
              Count(kMaxDiscKilobytes) + " KB to leave room for the filler track. Nothing was "
              "written. " + advice,
          "Tracks too large for one disc!"};
}

// Everything that would stop the run once the track file exists is checked
// before it is created.
std::optional<Message> CheckInputs(const Workspace& workspace, const ImageCount& images,
                                   int frames, const NameProbe& audio, const DiscFolder& disc,
                                   int track_number) {
  // Track numbers start at 0, so a number equal to the maximum is already one track too many.
  if (track_number >= kMaxDiscTracks) return TooManyTracksMessage(workspace, track_number);
  // The filler may hold the name now, since WriteTrack removes it before the new track is named.
  const bool takes_filler_place = disc.filler && disc.filler->number == track_number;
  if (!takes_filler_place && NameTaken(workspace.TrackPath(track_number))) {
    return TrackExistsMessage(workspace, track_number);
  }
  if (std::optional<Message> unfit = CheckAudio(workspace, audio, frames)) return unfit;
  // Reaching the limit exactly is refused too, because the filler still needs room after the
  // tracks.
  if (disc.kilobytes + CountedKilobytes(TrackLength(frames)) >= kMaxDiscKilobytes) {
    return DiscTooLargeMessage(workspace, disc, track_number, frames);
  }
  if (std::optional<Message> unfit = CheckImageSizes(workspace, images, frames)) return unfit;
  return std::nullopt;
}

// Removes the filler and the cue sheet of an earlier finalization: the new
// track takes the filler's place, so they describe a disc that no longer is.
// The filler goes first, so that a stop in between leaves a sheet that names
// a missing filler, which the next run recognises. False and *err when a
// file cannot be removed; *removed lists what was.
bool RemoveFinalization(const DiscFolder& disc, std::vector<std::string>* removed, std::string* err) {
  std::vector<std::string> doomed;
  if (disc.filler) doomed.push_back(disc.filler->path);
  // A sheet without its filler goes only when the scan found it stale; any other sheet is left
  // alone.
  if (disc.sheet_path && (disc.filler || disc.sheet_is_stale)) doomed.push_back(*disc.sheet_path);
  for (const std::string& path : doomed) {
    if (int error = RemoveFile(path); error != 0) {
      *err = "Could not remove " + path + ", left from the last finalization: " + ErrorText(error) + ".";
      return false;
    }
    // Noted one by one, so that if the second removal fails the caller can still say that the
    // first file is gone.
    removed->push_back(path);
  }
  return true;
}

// Writes the track into a pending file and gives it its name only once it is
// complete and on disk. On failure no track is left behind, and the failure
// says why.
std::optional<FramesFailure> WriteTrack(WindowServices& window, const Workspace& workspace, int frames,
                                        int track_number, const DiscFolder& disc,
                                        std::vector<std::string>* removed) {
  const std::string track_path = workspace.TrackPath(track_number);
  FramesFailure failure;
  std::string* err = &failure.reason;
  PendingFile track;
  std::string reason;
  if (!track.Create(workspace.program_folder, &reason)) {
    *err = "Could not create the track file " + track_path + ": " + reason + ".";
    return failure;
  }
  if (!WriteTrackFrames(window, workspace, frames, &track, track_path, &failure)) return failure;
  if (!track.Flush(&reason)) {
    *err = "Could not write the track file " + track_path + ": " + reason + ".";
    return failure;
  }
  if (!RemoveFinalization(disc, removed, err)) return failure;
  // Another program may have made a file of this name meanwhile.
  if (NameTaken(track_path)) {
    *err = track_path + " appeared while the track was being written, so it was left as it is.";
    return failure;
  }
  if (!track.Commit(TrackName(track_number), PendingFile::Replace::kNever, &reason)) {
    *err = "Could not save the track file " + track_path + ": " + reason + ".";
    return failure;
  }
  return std::nullopt;
}

// What a failed conversion says of the folder it leaves.
std::string WhatIsLeft(const std::vector<std::string>& removed) {
  // With nothing removed the folder is as it was before the run; otherwise the user must learn
  // that the disc needs finalizing again.
  if (removed.empty()) return kNothingWritten;
  std::string paths;
  for (const std::string& path : removed) paths += (paths.empty() ? "" : " and ") + path;
  return " No track was written, but " + paths + ", left by the last finalization, " +
         (removed.size() == 1 ? "was" : "were") + " removed: finalize the disc again.";
}

// Frame images numbered after `first_missing` in `folder`: images the user
// made but the count never reached.
int ImagesAfter(const std::string& folder, int first_missing) {
  // If 14 is the first missing number, 15.bmp and 20.BMP make 2.
  int count = 0;
  VisitFolder(folder, [&](const std::string& name) {
    if (NumberedName(name, ".bmp") > first_missing) ++count;
    return true;
  });
  return count;
}

Outcome Convert(WindowServices& window, const std::string& program_folder, ConvertReport* report,
                const std::string& files_folder) {
  if (window.GetCaption(Button::kConvert) == kDoneCaption) return EndAtOnce(window);
  const Workspace workspace{program_folder, files_folder};
  FolderLock lock;
  if (std::optional<Message> refusal = LockProgramFolder(workspace, &lock)) {
    return StopWithMessage(window, *refusal);
  }

  ImageCount images;
  if (std::optional<Message> refusal = CountImages(window, workspace, &images)) {
    return StopWithMessage(window, *refusal);
  }
  if (images.count == 0) return StopWithMessage(window, NoImagesMessage(program_folder));
  const int frames = TrackFramesOf(images);

  NameProbe audio = ProbeName(workspace.AudioPath());
  if (std::optional<Message> refusal = AudioPresence(program_folder, audio)) {
    return StopWithMessage(window, *refusal);
  }

  Message refusal;
  std::optional<DiscFolder> disc = ScanDiscFolder(workspace, kTrackSlots, &refusal);
  if (!disc) return StopWithMessage(window, refusal);
  const int track_number = CountTrackSlots(workspace, *disc);
  if (std::optional<Message> unfit =
          CheckInputs(workspace, images, frames, audio, *disc, track_number)) {
    return StopWithMessage(window, *unfit);
  }

  std::vector<std::string> removed;
  if (std::optional<FramesFailure> failure = WriteTrack(window, workspace, frames, track_number, *disc, &removed)) {
    // An unusable image says all there is: nothing was removed before one is met.
    if (failure->unusable_image) return StopWithMessage(window, *failure->unusable_image);
    return StopWithMessage(window, {failure->reason + WhatIsLeft(removed), kTrackNotWrittenTitle});
  }

  // The new track joins the run from track 0 only when it continues it.
  const bool joins_run = track_number == static_cast<int>(disc->tracks.size());
  const std::int64_t kilobyte_total =
      disc->kilobytes + (joins_run ? CountedKilobytes(TrackLength(frames)) : 0);
  if (report != nullptr) {
    report->track_number = track_number;
    report->track_path = workspace.TrackPath(track_number);
    report->frames = frames;
    report->kilobyte_total = kilobyte_total;
    report->first_missing_image = images.first_missing;
    report->images_after_gap = images.folder.empty() ? 0 : ImagesAfter(images.folder, images.first_missing);
    report->removed = removed;
  }
  window.MessageBox("Total file size of all tracks created so far is: " + Count(kilobyte_total) + "KB",
                    "RAZI track complete!");
  window.SetCaption(Button::kConvert, kDoneCaption);
  window.EndProgram();
  return Outcome::kCompleted;
}

}  // namespace

Outcome ConvertTrack(WindowServices& window, const std::string& program_folder, ConvertReport* report,
                     const std::string& files_folder) {
  // Running out of memory inside the conversion comes back as a message and a stop, not as an
  // exception.
  return RunGuarded(window, [&] { return Convert(window, program_folder, report, files_folder); });
}

}  // namespace zezoreduz
