#include "disc/disc_plan.h"

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

namespace zezoreduz {
namespace {

std::int64_t Total(const DiscPlan& plan, std::int64_t present) {
  std::int64_t total = present;
  for (const PlannedTrack& track : plan.tracks) total += track.dropped ? 0 : track.kilobytes;
  return total;
}

TEST(DiscPlanTest, VideosThatFitKeepTheirFramesAndFollowTheTracksPresent) {
  // The three tracks count 10,415, 20,751 and 5,247 kilobytes, each rounded down by itself, so the
  // 294,296 left at the start shrink to 257,883.
  const DiscPlan plan = PlanDisc({900, 1800, 450}, 2, 20000, PlanFit::kRefuse);
  ASSERT_TRUE(plan.fits);
  ASSERT_EQ(plan.tracks.size(), 3u);
  std::int64_t left = kMostDiscKilobytes - 20000;
  for (std::size_t i = 0; i < 3; ++i) {
    const PlannedTrack& track = plan.tracks[i];
    EXPECT_EQ(track.number, 2 + static_cast<int>(i));
    EXPECT_FALSE(track.dropped);
    EXPECT_EQ(track.kilobytes, (11760 * track.frames + 81620) / 1024);
    left -= track.kilobytes;
    EXPECT_EQ(track.room_left, left);
  }
  EXPECT_EQ(plan.tracks[1].frames, 1800);
}

// The limit is the filler's: 4 seconds of it at least, 703,252 bytes that
// fill 300 sectors, so tracks of 314,296 kilobytes together fit and of
// 314,297 do not.
TEST(DiscPlanTest, TheLastKilobyteIsTheFillersRule) {
  EXPECT_EQ(kMostDiscKilobytes, 314296);
  EXPECT_EQ(SectorsOf(FillerLength(314296)), kShortestTrackSectors);
  EXPECT_LT(SectorsOf(FillerLength(314297)), kShortestTrackSectors);
  for (std::int64_t present : {std::int64_t{0}, std::int64_t{6970}, std::int64_t{314000}}) {
    const std::int64_t most = MostFramesBeside(present);
    ASSERT_GE(most, 0);
    EXPECT_TRUE(PlanDisc({most}, 1, present, PlanFit::kRefuse).fits) << present;
    // One frame more must fail. Beside 314,000 kilobytes, 18 frames count 286 and fit in the 296
    // left, while 19 count 297 and are 1 over.
    const DiscPlan over = PlanDisc({most + 1}, 1, present, PlanFit::kRefuse);
    EXPECT_FALSE(over.fits) << present;
    EXPECT_EQ(over.kilobytes_over, present + TrackKilobytes(most + 1) - kMostDiscKilobytes);
  }
}

// Shortened, each video keeps the same share, up to the frame that the room
// left hands out, and no frame more would fit on any of them.
TEST(DiscPlanTest, ShorteningCutsEveryVideoByOneShareToTheLastFrameThatFits) {
  const std::vector<std::int64_t> frames{10000, 20000, 5000};
  for (std::int64_t present : {std::int64_t{0}, std::int64_t{50000}}) {
    // Uncut, the three count 114,923 + 229,767 + 57,501 = 402,191 kilobytes, too many even on an
    // empty disc.
    EXPECT_FALSE(PlanDisc(frames, 1, present, PlanFit::kRefuse).fits);
    const DiscPlan plan = PlanDisc(frames, 1, present, PlanFit::kShorten);
    ASSERT_TRUE(plan.fits);
    const std::int64_t total = Total(plan, present);
    EXPECT_LE(total, kMostDiscKilobytes);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const PlannedTrack& track = plan.tracks[i];
      // The tolerance of two frames covers the rounding down to whole frames and the frames handed
      // out afterwards.
      EXPECT_NEAR(static_cast<double>(track.frames), plan.share * static_cast<double>(frames[i]),
                  2.0)
          << i;
      EXPECT_GT(total + TrackKilobytes(track.frames + 1) - track.kilobytes, kMostDiscKilobytes)
          << "track " << i << " could take a frame more";
    }
  }
}

// Shortened, a part never falls below the shortest track a burner takes: it
// keeps that many frames (a part shorter still, all of its own) and the
// others share what is left, to the last frame that fits.
TEST(DiscPlanTest, ShorteningKeepsEveryPartAtTheShortestTrackAtLeast) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> frames;
    std::int64_t present;
    std::vector<bool> kept_shortest;
  };
  const Case cases[] = {
      {"a 4-second part beside a long one", {60, 40000}, 0, {true, false}},
      {"a part under the shortest track, one just above it", {40, 70, 40000}, 0, {false, true, false}},
      {"a short part on a disc nearly full", {80, 2000}, 300000, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DiscPlan plan = PlanDisc(c.frames, 1, c.present, PlanFit::kShorten);
    ASSERT_TRUE(plan.fits);
    ASSERT_LT(plan.share, 1);
    const std::int64_t total = Total(plan, c.present);
    EXPECT_LE(total, kMostDiscKilobytes);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const PlannedTrack& track = plan.tracks[i];
      EXPECT_EQ(track.kept_shortest, c.kept_shortest[i]) << i;
      EXPECT_GE(track.frames, std::min(c.frames[i], kShortestTrackFrames)) << i;
      EXPECT_LE(track.frames, c.frames[i]) << i;
      if (!track.kept_shortest && track.frames > kShortestTrackFrames) {
        EXPECT_NEAR(static_cast<double>(track.frames), plan.share * static_cast<double>(c.frames[i]), 2.0) << i;
      }
      EXPECT_TRUE(track.frames == c.frames[i] ||
                  total + TrackKilobytes(track.frames + 1) - track.kilobytes > kMostDiscKilobytes)
          << "track " << i << " could take a frame more";
    }
  }
  // When even the shortest tracks do not fit, the plan does not.
  EXPECT_FALSE(PlanDisc({60, 60}, 1, kMostDiscKilobytes - TrackKilobytes(60), PlanFit::kShorten).fits);
}

TEST(DiscPlanTest, DroppingLeavesOutTheLastVideosThatDoNotFit) {
  // The first two count 287,268 kilobytes. The third adds 34,532, which passes 314,296, so it
  // goes; the fourth would add just 1,228 but goes too, because videos are dropped from the end.
  const DiscPlan plan = PlanDisc({20000, 5000, 3000, 100}, 0, 0, PlanFit::kDrop);
  ASSERT_TRUE(plan.fits);
  EXPECT_FALSE(plan.tracks[0].dropped);
  EXPECT_FALSE(plan.tracks[1].dropped);
  EXPECT_TRUE(plan.tracks[2].dropped);
  EXPECT_TRUE(plan.tracks[3].dropped) << "only the last videos go, though this one would fit";
  EXPECT_LE(Total(plan, 0), kMostDiscKilobytes);
  EXPECT_FALSE(PlanDisc({30000}, 0, 0, PlanFit::kDrop).fits) << "nothing left to make a disc of";
}

// A disc holds 98 tracks and the filler: more videos than that cannot be
// shortened onto it, only dropped.
TEST(DiscPlanTest, MoreTracksThanADiscHoldsAreRefusedOrDropped) {
  const std::vector<std::int64_t> frames(5, 10);
  // With 95 tracks present only 3 of the 5 videos find a number, however short they are.
  const DiscPlan refused = PlanDisc(frames, 95, 1000, PlanFit::kShorten);
  EXPECT_FALSE(refused.fits);
  EXPECT_TRUE(refused.too_many_tracks);
  const DiscPlan dropped = PlanDisc(frames, 95, 1000, PlanFit::kDrop);
  ASSERT_TRUE(dropped.fits);
  EXPECT_EQ(std::count_if(dropped.tracks.begin(), dropped.tracks.end(),
                          [](const PlannedTrack& t) { return !t.dropped; }),
            3);
  EXPECT_EQ(dropped.tracks[2].number, 97);
}

// A track holds 79 KB even without frames, its closing run: less room than
// that takes no track.
TEST(DiscPlanTest, TheRoomLeftIsTheTrackThatStillFits) {
  const struct {
    std::int64_t kilobytes;
    const char* text;
  } cases[] = {
      {0, "Room left on the disc: 314296 KB, a track of 27360 frames (30:24.00)"},
      {20751, "Room left on the disc: 293545 KB, a track of 25553 frames (28:23.53)"},
      {314296 - 91, "Room left on the disc: 91 KB, a track of 1 frame (0:00.06)"},
      {314296 - 90, "Room left on the disc: 90 KB, too little for another track"},
      {314296, "Room left on the disc: 0 KB, too little for another track"},
      {314300, "No room left on the disc: its tracks are 4 KB over what leaves the filler the 4 seconds a "
               "burner takes"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoomLeftText(c.kilobytes), c.text) << c.kilobytes;
}

}  // namespace
}  // namespace zezoreduz
