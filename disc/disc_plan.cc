#include "disc/disc_plan.h"

#include <algorithm>
#include <numeric>

namespace zezoreduz {

std::string RoomLeftText(std::int64_t kilobytes) {
  const std::int64_t left = kMostDiscKilobytes - kilobytes;
  if (left < 0) {
    return "No room left on the disc: its tracks are " + std::to_string(-left) +
           " KB over what leaves the filler the 4 seconds a burner takes";
  }
  const std::int64_t frames = MostFramesBeside(kilobytes);
  const std::string room = "Room left on the disc: " + std::to_string(left) + " KB";
  if (frames < 1) return room + ", too little for another track";
  return room + ", a track of " + std::to_string(frames) + (frames == 1 ? " frame (" : " frames (") +
         PlayingTime(frames) + ")";
}

namespace {

std::int64_t KilobytesOf(const std::vector<std::int64_t>& frames) {
  return std::accumulate(frames.begin(), frames.end(), std::int64_t{0},
                         [](std::int64_t sum, std::int64_t f) { return sum + TrackKilobytes(f); });
}

// The frames of each part at `share` of its own, but never fewer than a
// burner takes of a track (or, of a shorter part, all of it).
std::vector<std::int64_t> Shortened(const std::vector<std::int64_t>& frames, double share) {
  std::vector<std::int64_t> kept;
  for (std::int64_t f : frames) {
    const auto part = static_cast<std::int64_t>(static_cast<double>(f) * share);
    kept.push_back(std::max(part, std::min(f, kShortestTrackFrames)));
  }
  return kept;
}

// Cuts every part by the same share, the largest that fits in `room`
// kilobytes, none below the shortest track, then hands out what room is
// left a frame at a time.
bool Shorten(const std::vector<std::int64_t>& frames, std::int64_t room,
             std::vector<std::int64_t>* kept, double* share) {
  if (KilobytesOf(Shortened(frames, 0)) > room) return false;
  double low = 0, high = 1;
  for (int step = 0; step < 60; ++step) {
    const double middle = (low + high) / 2;
    (KilobytesOf(Shortened(frames, middle)) <= room ? low : high) = middle;
  }
  *share = low;
  *kept = Shortened(frames, low);
  std::int64_t used = KilobytesOf(*kept);
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < kept->size(); ++i) {
      std::int64_t& f = (*kept)[i];
      if (f >= frames[i]) continue;
      const std::int64_t more = TrackKilobytes(f + 1) - TrackKilobytes(f);
      if (used + more > room) continue;
      ++f;
      used += more;
      grew = true;
    }
  }
  return true;
}

}  // namespace

DiscPlan PlanDisc(const std::vector<std::int64_t>& frames, int tracks_present,
                  std::int64_t kilobytes_present, PlanFit fit) {
  DiscPlan plan;
  const std::int64_t room = kMostDiscKilobytes - kilobytes_present;
  const int room_for_tracks = kMaxDiscTracks - tracks_present;
  const bool too_many = static_cast<int>(frames.size()) > room_for_tracks;
  std::vector<std::int64_t> kept = frames;
  std::size_t used = frames.size();
  if (too_many || KilobytesOf(frames) > room) {
    switch (fit) {
      case PlanFit::kRefuse:
        plan.fits = false;
        break;
      case PlanFit::kShorten:
        plan.fits = !too_many && Shorten(frames, room, &kept, &plan.share);
        break;
      case PlanFit::kDrop:
        used = static_cast<std::size_t>(
            std::clamp(room_for_tracks, 0, static_cast<int>(frames.size())));
        while (used > 0 &&
               KilobytesOf({frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(used)}) >
                   room) {
          --used;
        }
        plan.fits = used > 0;
        break;
    }
  }
  if (!plan.fits) {
    plan.too_many_tracks = too_many;
    plan.kilobytes_over = std::max<std::int64_t>(0, KilobytesOf(frames) - room);
  }
  std::int64_t total = kilobytes_present;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    PlannedTrack track;
    track.frames = kept[i];
    track.kept_shortest = plan.fits && plan.share < 1 && frames[i] > kShortestTrackFrames &&
                          static_cast<double>(frames[i]) * plan.share < static_cast<double>(kShortestTrackFrames);
    track.kilobytes = TrackKilobytes(kept[i]);
    track.dropped = i >= used;
    track.number = tracks_present + static_cast<int>(std::min(i, used));
    if (!track.dropped) total += track.kilobytes;
    track.room_left = kMostDiscKilobytes - total;
    plan.tracks.push_back(track);
  }
  return plan;
}

std::vector<double> SongStarts(const std::vector<std::int64_t>& frames, std::int64_t first_sample) {
  std::vector<double> starts;
  std::int64_t samples = first_sample;
  for (std::int64_t count : frames) {
    starts.push_back(static_cast<double>(samples) / kAudioSampleRate);
    samples += count * static_cast<std::int64_t>(kAudioBytesPerFrame) - kHeaderBytesPlayed;
  }
  return starts;
}

}  // namespace zezoreduz
